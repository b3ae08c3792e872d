#include "hostloader/cli/GangLoad.h"

#include <chrono>
#include <memory>
#include <thread>

#include "hostloader/cli/CliInterrupt.h"
#include "hostloader/cli/CliOptions.h"
#include "hostloader/cli/CommandChecks.h"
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

// False (and the problem, exit status 2) when the command may not go to the boards as given.
bool CheckGangCommand(const CliOptions& o, CommandProblem* problem)
{
    if (o.command != "load" && o.command != "verify" && o.command != "erase") {
        *problem = {true, o.command.empty() ? "no command"
                                            : "several ports work with load, verify and erase "
                                              "only, not " +
                                                  o.command};
        return false;
    }
    return CheckCommandWords(o, problem) && (o.command != "erase" || CheckEraseRange(o, problem));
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

// Every board on a thread of its own, the view drawing their snapshots a few times a second
// (the engines never wait for it) until all have finished; gives their last snapshots.
std::vector<BoardSnapshot> RunBoards(Boards& boards, GangView& view, bool terminal)
{
    auto snapshots = [&]() {
        std::vector<BoardSnapshot> s;
        for (const auto& b : boards) s.push_back(b->Snapshot());
        return s;
    };
    SetInterruptStopper(StopBoards, &boards);
    std::vector<std::thread> threads;
    for (const auto& b : boards) threads.emplace_back(&GangBoard::Run, b.get());
    for (;;) {
        const std::vector<BoardSnapshot> now = snapshots();
        view.Update(now);
        bool all = true;
        for (const BoardSnapshot& s : now) all = all && s.finished;
        if (all) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(terminal ? 100 : 50));
    }
    for (std::thread& t : threads) t.join();
    SetInterruptStopper(nullptr, nullptr);
    return snapshots();
}

// The outcome of the boards' work: the table on `out`, the JSON document into `json` (when
// asked for), and the exit status.
int Conclude(const CliOptions& o, const GangImage& image, const std::vector<std::string>& ports,
             std::vector<BoardSnapshot> boards, OutputFile* json, std::ostream& out,
             std::ostream& err)
{
    GangOutcome outcome;
    outcome.command = o.command;
    if (o.command != "erase") {
        outcome.image = o.file;
        outcome.imageBytes = image.totalBytes;
        outcome.imageCrc32 = image.crc32;
    }
    outcome.ports = ports;
    outcome.boards = std::move(boards);
    bool allOk = true;
    for (const BoardSnapshot& s : outcome.boards) {
        allOk = allOk && s.ok;
        outcome.interrupted = outcome.interrupted || s.stopped;
    }
    outcome.interrupted = outcome.interrupted || InterruptRequested();
    outcome.exitStatus = outcome.interrupted ? CLI_INTERRUPTED : allOk ? CLI_OK : CLI_BOARD_FAILED;
    PrintGangTable(outcome, out);
    if (json) {
        const std::string text = GangJson(outcome);
        json->Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        std::string why;
        if (!json->Commit(&why)) {
            err << "romlift-cli: cannot write " << why << "\n";
            if (outcome.exitStatus == CLI_OK) outcome.exitStatus = CLI_USAGE;
        }
    }
    SetInterruptCleanupPath("");
    return outcome.exitStatus;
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
    CommandProblem problem;
    if (!CheckGangCommand(o, &problem))
        return problem.usage ? usage(problem.why) : refuse(problem.why);

    // Everything is judged before any board is touched.
    GangImage image;
    if (o.command != "erase" && !ReadGangImage(o, &image, &why)) return refuse(why);
    std::vector<MemorySpan> spans;
    for (const ImageRegion& r : image.regions) spans.push_back({r.address, r.End()});
    if (!(why = CheckRanges(o, spans)).empty()) return refuse(why);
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
    SetInterruptProgress(o.command + " on " + std::to_string(boards.size()) + " boards");
    std::vector<BoardSnapshot> finished = RunBoards(boards, view, errIsTerminal);
    return Conclude(o, image, ports, std::move(finished),
                    request.jsonPath.empty() ? nullptr : &json, out, err);
}

}  // namespace romlift
