#include "hostloader/cli/GangLoad.h"

#include <chrono>
#include <memory>
#include <thread>

#include "hostloader/cli/BoardMemoryMap.h"
#include "hostloader/cli/CliInterrupt.h"
#include "hostloader/cli/CliOptions.h"
#include "hostloader/cli/GangBoard.h"
#include "hostloader/cli/GangImage.h"
#include "hostloader/cli/GangReport.h"
#include "hostloader/cli/GangView.h"
#include "hostloader/cli/OutputFile.h"
#include "hostloader/cli/PortList.h"
#include "hostloader/cli/RomliftCli.h"
#include "hostloader/engine/SerialComm.h"
#include "protocol/LoaderProtocol.h"

namespace romlift {

namespace {

using Boards = std::vector<std::unique_ptr<GangBoard>>;

// Ctrl-C: every board stops after its current frame (called from the signal handler).
void StopBoards(void* context)
{
    for (const std::unique_ptr<GangBoard>& board : *static_cast<Boards*>(context))
        board->RequestStop();
}

// Empty when the command may go to the boards as given; else why not (exit status 2).
std::string CheckCommand(const CliOptions& o)
{
    if (o.command != "load" && o.command != "verify" && o.command != "erase")
        return o.command.empty()
                   ? "no command"
                   : "several ports work with load, verify and erase only, not " + o.command;
    std::string why;
    if (!CheckOperands(o, &why)) return why;
    if (o.command != "erase") {
        // The agent reads and writes whole words.
        if (o.baseGiven && o.base % 4 != 0) return "--base must be a multiple of 4";
        return "";
    }
    if (!o.baseGiven || o.chip == o.upperGiven)
        return "erase needs --base HEX and one of --upper HEX, --chip";
    if (!o.flash) return "erase works on flash only";
    return "";
}

// Empty when every range the command sends lies in the board's memory; else the refusal.
std::string CheckRanges(const CliOptions& o, const GangImage& image)
{
    std::string why;
    if (o.command == "erase") {
        const uint64_t end = o.chip ? uint64_t(o.base) + loader::CHIP_SPAN_BYTES : o.upper;
        if (end <= o.base) return "End Address must be >= Base Address";
        if (end > 0xFFFFFFFFull) return "Erase Runs Past Address FFFFFFFF: Nothing Erased.";
        why = CheckMemoryRange(true, MemoryAccess::Write, o.base, end);
    } else {
        const MemoryAccess access = o.command == "load" ? MemoryAccess::Write : MemoryAccess::Read;
        for (const ImageRegion& r : image.regions) {
            if (!why.empty()) break;
            why = CheckMemoryRange(o.flash != 0, access, r.address, r.End());
        }
    }
    if (why.empty() || o.force) return "";
    return why + ": nothing sent (--force sends it anyway)";
}

// The ports of the command line, in order: --port values, the --ports file, --all-ports.
bool CollectPorts(const GangRequest& r, std::vector<std::string>* ports, std::string* error)
{
    *ports = r.ports;
    if (!r.portsFile.empty() && !ReadPortsFile(r.portsFile, ports, error)) {
        *error = "cannot read the ports file " + *error;
        return false;
    }
    if (r.allPorts) {
        for (const std::string& device : AllSerialDevices(CSerialComm::SETTINGS_PATH))
            ports->push_back(device);
    }
    if (ports->empty()) {
        *error = r.allPorts ? "--all-ports found no serial device" : "no port to work on";
        return false;
    }
    *error = FindSharedDevice(*ports, CSerialComm::SETTINGS_PATH);
    return error->empty();
}

// --all-ports without --yes: the list, then a question answered on `in`.
bool Confirmed(const std::vector<std::string>& ports, const CliOptions& o, std::istream& in,
               std::ostream& err)
{
    err << "romlift-cli: " << o.command << " on these " << ports.size() << " ports:\n";
    for (const std::string& p : ports) err << "  " << p << "\n";
    err << "Go on? [y/N] " << std::flush;
    std::string answer;
    if (!std::getline(in, answer)) answer.clear();
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES";
}

}  // namespace

int RunGang(const std::vector<std::string>& args, platform::SerialSystem& serials, std::istream& in,
            std::ostream& out, std::ostream& err, bool errIsTerminal)
{
    auto usage = [&](const std::string& why) { return UsageError(err, why); };
    auto refuse = [&](const std::string& why) { return Refusal(err, why); };
    GangRequest request;
    CliOptions o;
    std::string why;
    if (!SplitGangOptions(args, &request, &why)) return usage(why);
    if (!ParseCliOptions(request.rest, &o, &why)) return usage(why);
    if (o.help || o.version) return RunCli(request.rest, serials, out, err, errIsTerminal);
    if (!(why = CheckCommand(o)).empty()) return usage(why);

    GangImage image;
    if (o.command != "erase" && !ReadGangImage(o, &image, &why)) return refuse(why);
    if (!(why = CheckRanges(o, image)).empty()) return refuse(why);
    std::vector<std::string> ports;
    if (!CollectPorts(request, &ports, &why)) return refuse(why);
    OutputFile json;
    if (!request.jsonPath.empty() && !json.Create(request.jsonPath, &why))
        return refuse("cannot write " + why);
    // A second Ctrl-C ends the program at once: no half-written document stays behind.
    SetInterruptCleanupPath(json.TempPath());
    if (request.allPorts && !request.yes && !Confirmed(ports, o, in, err))
        return refuse("nothing done");

    Boards boards;
    for (const std::string& port : ports)
        boards.push_back(std::make_unique<GangBoard>(port, serials, o, image));
    GangView view(err, errIsTerminal, o.quiet, ports);
    auto snapshots = [&]() {
        std::vector<BoardSnapshot> s;
        for (const auto& b : boards) s.push_back(b->Snapshot());
        return s;
    };

    SetInterruptProgress(o.command + " on " + std::to_string(boards.size()) + " boards");
    SetInterruptStopper(StopBoards, &boards);
    std::vector<std::thread> threads;
    for (const auto& b : boards) threads.emplace_back(&GangBoard::Run, b.get());
    // The view reads the boards' snapshots a few times a second; the engines never wait for it.
    for (;;) {
        const std::vector<BoardSnapshot> now = snapshots();
        view.Update(now);
        bool all = true;
        for (const BoardSnapshot& s : now) all = all && s.finished;
        if (all) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(errIsTerminal ? 100 : 50));
    }
    for (std::thread& t : threads) t.join();
    SetInterruptStopper(nullptr, nullptr);

    GangOutcome outcome;
    outcome.command = o.command;
    if (o.command != "erase") {
        outcome.image = o.file;
        outcome.imageBytes = image.totalBytes;
        outcome.imageCrc32 = image.crc32;
    }
    outcome.ports = ports;
    outcome.boards = snapshots();
    bool allOk = true;
    for (const BoardSnapshot& s : outcome.boards) {
        allOk = allOk && s.ok;
        outcome.interrupted = outcome.interrupted || s.stopped;
    }
    outcome.interrupted = outcome.interrupted || InterruptRequested();
    outcome.exitStatus = outcome.interrupted ? CLI_INTERRUPTED : allOk ? CLI_OK : CLI_BOARD_FAILED;
    PrintGangTable(outcome, out);
    if (!request.jsonPath.empty()) {
        const std::string text = GangJson(outcome);
        json.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        if (!json.Commit(&why)) {
            err << "romlift-cli: cannot write " << why << "\n";
            if (outcome.exitStatus == CLI_OK) outcome.exitStatus = CLI_USAGE;
        }
    }
    SetInterruptCleanupPath("");
    return outcome.exitStatus;
}

}  // namespace romlift
