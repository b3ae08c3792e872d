#include "hostloader/cli/RomliftCli.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "hostloader/cli/BoardMemoryMap.h"
#include "hostloader/cli/CliInterrupt.h"
#include "hostloader/cli/CliOptions.h"
#include "hostloader/cli/CommandImage.h"
#include "hostloader/cli/EngineSetup.h"
#include "hostloader/cli/GangLoad.h"
#include "hostloader/cli/OutputFile.h"
#include "hostloader/cli/PortList.h"
#include "hostloader/cli/ProgressLine.h"
#include "hostloader/cli/ProgressPrinter.h"
#include "hostloader/cli/RecordedOpenError.h"
#include "hostloader/engine/LoaderEngine.h"
#include "platform/PortNames.h"
#include "platform/Profile.h"
#include "platform/RegularFile.h"
#include "protocol/LoaderProtocol.h"

namespace romlift {

namespace {

constexpr const char* USAGE =
    "usage: romlift-cli [--port NAME] [--flash | --sram] [--quiet] [--retries N]\n"
    "                   [--force] [--baud N] [--no-check] [--unchecked] COMMAND\n"
    "commands:\n"
    "  load --base HEX FILE          erase the range, then write and verify FILE\n"
    "  load IMAGE                    an Intel HEX, S-record or ELF image: the same for\n"
    "                                each region at its own address\n"
    "  verify --base HEX FILE        compare memory with FILE (region checksum, then\n"
    "                                read-and-verify frames to find a difference)\n"
    "  verify IMAGE\n"
    "  read --base HEX --length N OUT\n"
    "                                read N bytes of memory into OUT (plain read frames);\n"
    "                                OUT is replaced only when the whole read succeeded\n"
    "  erase --base HEX (--upper HEX | --chip)\n"
    "                                erase [base, upper) or 16 MiB from base (flash)\n"
    "  ports                         list serial devices and the COM names mapped to them\n"
    "options (a value may also follow '=', as in --port=COM3):\n"
    "  --port NAME     COMn (mapped through [Ports] of ./Romlift.ini) or a device path;\n"
    "                  default: the port Romlift stored in ./Romlift.ini (read, never\n"
    "                  written)\n"
    "  --flash, --sram memory to work on (default flash)\n"
    "  --retries N     write a block that did not verify up to N more times (default 0)\n"
    "  --baud N        line speed after connecting: 115200, 230400 or 460800 (default\n"
    "                  57600; an agent that cannot change speed stays at 57600)\n"
    "  --no-check      skip the region checksum that ends every load on a checked line\n"
    "  --unchecked     plain frames only: do not ask the agent for checked frames (CRC-16)\n"
    "  --format F      raw, hex, srec or elf (default: by the file's content, whatever\n"
    "                  its name: ELF by its magic bytes, Intel HEX and S-records when it\n"
    "                  is text in their records, else raw bytes; text that looks like\n"
    "                  records but does not decode is refused with its line)\n"
    "  --force         send what lies outside the board's memory (flash\n"
    "                  00000000..00FFFFFF, SRAM 10000000..10FFFFFF), the agent's own\n"
    "                  block 20000000..200FFFFF among it; without it such a command is\n"
    "                  refused before anything is sent\n"
    "  --quiet         print errors only\n"
    "  --version       print the version and exit\n"
    "connecting: input is discarded until the line has been quiet for 0.3 s (a board\n"
    "may still be finishing an interrupted erase and answering it), then the\n"
    "handshake is sent; a failed handshake is tried again, 5 times at most within 10 s.\n"
    "Ctrl-C stops after the current frame and says what was done; a second one stops\n"
    "at once.\n"
    "several boards at once (load, verify and erase; each board on its own line):\n"
    "  --port NAME     given more than once: each of these ports\n"
    "  --ports FILE    the ports listed in FILE, one a line ('#' begins a comment)\n"
    "  --all-ports     every serial device that ports lists; asks first unless --yes\n"
    "  --json FILE     also write the closing table to FILE as JSON\n"
    "A line per board while they work, then a table; exit status 0 only when every\n"
    "board succeeded, 1 when any failed. Ctrl-C stops all after their current frame.\n"
    "addresses are hexadecimal with or without 0x; N is decimal, 0x hexadecimal, K or M.\n"
    "exit status: 0 success, 1 the board failed or did not answer, 2 usage or file error,\n"
    "130 interrupted\n";

constexpr uint64_t ADDRESS_SPACE = 0x100000000ull;

int ListPorts(std::ostream& out)
{
    for (int n = 1; n <= 8; ++n) {
        std::string name = "COM" + std::to_string(n);
        std::string device = platform::ResolvePortDevice(name, CSerialComm::SETTINGS_PATH);
        out << name << " -> " << device << (platform::FileExists(device) ? "" : " (missing)")
            << "\n";
    }
    if (DIR* dir = opendir("/sys/class/tty")) {
        while (dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            if (name.rfind("ttyUSB", 0) != 0 && name.rfind("ttyACM", 0) != 0) continue;
            // The USB device's own description, where the system knows it.
            std::string product;
            std::ifstream info("/sys/class/tty/" + name + "/device/../../product");
            if (info) std::getline(info, product);
            out << "/dev/" << name << (product.empty() ? "" : "  " + product) << "\n";
        }
        closedir(dir);
    }
    return CLI_OK;
}

std::string Hex32(uint64_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(value));
    return text;
}

void WriteToOutput(void* context, const uint8_t* bytes, size_t count)
{
    static_cast<OutputFile*>(context)->Write(bytes, count);
}

// Empty when every range the command sends lies in the board's memory; else the refusal.
std::string CheckRanges(const CliOptions& o, const LoadableImage& image)
{
    const bool flash = o.flash != 0;
    std::string why;
    if (o.command == "read") {
        why = CheckMemoryRange(flash, MemoryAccess::Read, o.base, uint64_t(o.base) + o.length);
    } else if (o.command == "erase") {
        const uint64_t end = o.chip ? uint64_t(o.base) + loader::CHIP_SPAN_BYTES : o.upper;
        why = CheckMemoryRange(true, MemoryAccess::Write, o.base, end);
    } else {
        const MemoryAccess access = o.command == "load" ? MemoryAccess::Write : MemoryAccess::Read;
        if (image.format == ImageFormat::Raw)
            why = CheckMemoryRange(flash, access, o.base, uint64_t(o.base) + image.rawLength);
        for (const ImageRegion& r : image.regions) {
            if (!why.empty()) break;
            why = CheckMemoryRange(flash, access, r.address, r.End());
        }
    }
    return why.empty() ? why : why + ": nothing sent (--force sends it anyway)";
}

// Ctrl-C asks the engine to stop after its current frame.
void StopEngine(void* engine) { static_cast<LoaderEngine*>(engine)->RequestStop(); }

// One command against a connected board; each gives the engine's result.
class Session {
public:
    Session(LoaderEngine& engine, ProgressPrinter& printer, const CliOptions& o)
        : engine_(engine), printer_(printer), o_(o)
    {}

    OperationResult Load(const LoadableImage& image)
    {
        ShowSpan(image);
        if (image.format != ImageFormat::Raw) return engine_.LoadRegions(image.regions, o_.flash);
        // The window's own "Load Memory": erase the range, then write the file.
        CImageFile file;
        if (!file.Open(o_.file)) return FileFailed(Operation::Load, file);
        return engine_.LoadImage(file, o_.base, image.rawLength, o_.flash);
    }

    OperationResult Verify(const LoadableImage& image)
    {
        ShowSpan(image);
        if (image.format != ImageFormat::Raw) return engine_.VerifyRegions(image.regions, o_.flash);
        CImageFile file;
        if (!file.Open(o_.file)) return FileFailed(Operation::Verify, file);
        return engine_.VerifyImage(file, o_.base, o_.base + image.rawLength, o_.flash);
    }

    OperationResult Read(OutputFile& out)
    {
        printer_.SetSpan(0, o_.length, o_.length);
        return engine_.ReadMemory(o_.base, o_.length, o_.flash, WriteToOutput, &out);
    }

    OperationResult Erase()
    {
        const uint64_t span =
            o_.chip ? uint64_t(loader::CHIP_SPAN_BYTES) : o_.upper - uint64_t(o_.base);
        printer_.SetSpan(0, span, span);
        return engine_.EraseFlash(o_.base, static_cast<uint32_t>(o_.base + span), o_.flash);
    }

private:
    // The region headings, once per command, and the printer set to count the whole image.
    void ShowSpan(const LoadableImage& image)
    {
        const uint64_t total = image.TotalBytes();
        for (size_t i = 0; i < image.regions.size(); ++i) {
            const ImageRegion& r = image.regions[i];
            printer_.Note("region " + std::to_string(i + 1) + " of " +
                          std::to_string(image.regions.size()) + ": 0x" + Hex32(r.address) +
                          "..0x" + Hex32(r.End()) + " (" + std::to_string(r.bytes.size()) +
                          " bytes)");
        }
        printer_.SetSpan(0, total, total);
    }

    // An image file that would not open again after it was judged.
    static OperationResult FileFailed(Operation operation, const CImageFile& file)
    {
        OperationResult r;
        r.operation = operation;
        r.ending = Ending::FileFailed;
        r.text = "File Open Failed: " + file.OpenError();
        return r;
    }

    LoaderEngine& engine_;
    ProgressPrinter& printer_;
    const CliOptions& o_;
};

}  // namespace

int RunCli(const std::vector<std::string>& args, platform::SerialSystem& serials, std::ostream& out,
           std::ostream& err, bool errIsTerminal)
{
    auto usage = [&](const std::string& why) { return UsageError(err, why); };
    auto refuse = [&](const std::string& why) { return Refusal(err, why); };
    // Several boards at once: GangLoad.cpp.
    if (IsGangCommandLine(args)) return RunGang(args, serials, std::cin, out, err, errIsTerminal);
    CliOptions o;
    std::string why;
    if (!ParseCliOptions(args, &o, &why)) return usage(why);
    if (o.help) {
        out << USAGE;
        return CLI_OK;
    }
    if (o.version) {
        out << "romlift-cli " << BOARDTOOLS_VERSION << "\n";
        return CLI_OK;
    }

    const std::string& cmd = o.command;
    if (cmd != "load" && cmd != "verify" && cmd != "read" && cmd != "erase" && cmd != "ports")
        return usage(cmd.empty() ? "no command" : "unknown command " + cmd);
    if (!CheckOperands(o, &why)) return usage(why);
    if (cmd == "ports") return ListPorts(out);
    // The agent reads and writes whole words.
    if (o.baseGiven && cmd != "erase" && o.base % 4 != 0)
        return usage("--base must be a multiple of 4");

    LoadableImage image;
    OutputFile output;
    if (cmd == "load" || cmd == "verify") {
        if (!ReadCommandImage(o, &image, &why)) return refuse(why);
    } else if (cmd == "read") {
        if (!o.baseGiven || !o.lengthGiven) return usage("read needs --base HEX and --length N");
        if (o.length == 0) return usage("--length must be above 0");
        if (uint64_t(o.base) + o.length > ADDRESS_SPACE)
            return refuse("Read Runs Past Address FFFFFFFF: Nothing Read.");
    } else {
        if (!o.baseGiven || o.chip == o.upperGiven)
            return usage("erase needs --base HEX and one of --upper HEX, --chip");
        if (!o.flash) return usage("erase works on flash only");
        if (o.upperGiven && o.upper <= o.base) return refuse("End Address must be >= Base Address");
        if (o.chip && uint64_t(o.base) + loader::CHIP_SPAN_BYTES > 0xFFFFFFFFull)
            return refuse("Erase Runs Past Address FFFFFFFF: Nothing Erased.");
    }
    if (!o.force && !(why = CheckRanges(o, image)).empty()) return refuse(why);
    if (cmd == "read") {
        if (!output.Create(o.file, &why)) return refuse("cannot write " + why);
        SetInterruptCleanupPath(output.TempPath());
    }

    ProgressPrinter printer(err, errIsTerminal, o.quiet);
    RecordedOpenError ports(serials);
    LoaderEngine engine(ports, printer);
    SetUpEngine(o, engine);
    // The window's remembered port is the default; the command line never writes it back.
    std::string settingsProblem;
    (void)platform::GetProfileString(CSerialComm::SETTINGS_SECTION, CSerialComm::SETTINGS_KEY, "",
                                     CSerialComm::SETTINGS_BUFFER, CSerialComm::SETTINGS_PATH,
                                     &settingsProblem);
    if (!settingsProblem.empty())
        err << "romlift-cli: " << settingsProblem << ": its settings are not used\n";
    engine.m_serial.ReadPortSetting();
    if (o.portGiven) engine.m_serial.m_strPortName = o.port;

    SetInterruptProgress("connect to " + engine.m_serial.m_strPortName);
    const OperationResult connected = engine.Connect();
    if (!connected.Ok()) {
        // "(/dev/ttyUSB3: not found)", or "(port COM4, /dev/ttyUSB3: not found)" for a name
        // that maps to a device.
        const std::string& name = engine.m_serial.m_strPortName;
        const std::string& reason = ports.LastError();
        err << "romlift-cli: " << connected.text << " (";
        if (reason.empty() || reason.rfind(name + ": ", 0) != 0) err << "port " << name;
        if (!reason.empty()) err << (reason.rfind(name + ": ", 0) == 0 ? "" : ", ") << reason;
        err << ")\n";
        return CLI_BOARD_FAILED;
    }

    const auto started = std::chrono::steady_clock::now();
    Session session(engine, printer, o);
    SetInterruptStopper(StopEngine, &engine);
    OperationResult result;
    uint64_t bytes = 0;
    if (cmd == "load") {
        result = session.Load(image);
        bytes = image.TotalBytes();
    } else if (cmd == "verify") {
        result = session.Verify(image);
        bytes = image.TotalBytes();
    } else if (cmd == "read") {
        result = session.Read(output);
        bytes = o.length;
    } else {
        result = session.Erase();
        bytes = o.chip ? uint64_t(loader::CHIP_SPAN_BYTES) : o.upper - uint64_t(o.base);
    }
    SetInterruptStopper(nullptr, nullptr);
    printer.Finish(result.Ok());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string lineError =
        engine.m_serial.m_hPort ? engine.m_serial.m_hPort->LineError() : std::string();
    const bool stopped = result.ending == Ending::Stopped;
    // The agent goes back to plain frames at 57600, where the next program expects it.
    if (!stopped) (void)engine.RestoreLine();
    if (stopped) {
        err << "romlift-cli: interrupted during " << InterruptProgress() << ": " << result.text
            << "\n";
        return CLI_INTERRUPTED;
    }
    if (!result.Ok()) {
        err << "romlift-cli: " << result.text;
        // A port that failed on a line error says which.
        if (!lineError.empty())
            err << " (line error on " << engine.m_serial.m_strPortName << ": " << lineError << ")";
        err << "\n";
        return CLI_BOARD_FAILED;
    }
    if (cmd == "read" && !output.Commit(&why)) return refuse("cannot write " + why);
    SetInterruptCleanupPath("");
    if (!o.quiet) {
        char took[32];
        std::snprintf(took, sizeof took, "%.2f s", seconds);
        err << result.text << ": " << bytes << " bytes in " << took;
        // An erase's speed is the flash's, not the line's: only transfers get a rate.
        if (cmd != "erase" && seconds > 0) err << " (" << FormatRate(bytes / seconds) << ")";
        if (result.retries > 0) err << ", " << result.retries << " block(s) written again";
        err << "\n";
    }
    return CLI_OK;
}

}  // namespace romlift
