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
#include "hostloader/cli/GangLoad.h"
#include "hostloader/cli/Hex32.h"
#include "hostloader/cli/ImageRegions.h"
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
    "  load FILE.hex | FILE.elf      the same for each region at its own address\n"
    "  verify --base HEX FILE        compare memory with FILE (region checksum, then\n"
    "                                read-and-verify frames to find a difference)\n"
    "  verify FILE.hex | FILE.elf\n"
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
    "  --format F      raw, hex or elf (default: ELF by content, Intel HEX by a .hex, .ihx\n"
    "                  or .ihex name, else raw)\n"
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

// What a load or verify works on: a raw file streamed from disk, or decoded regions.
struct Image {
    ImageFormat format = ImageFormat::Raw;
    uint32_t rawLength = 0;
    std::vector<ImageRegion> regions;
    uint64_t TotalBytes() const
    {
        uint64_t n = format == ImageFormat::Raw ? rawLength : 0;
        for (const ImageRegion& r : regions) n += r.bytes.size();
        return n;
    }
};

// Reads and checks the image before anything goes on the line; false with *error (and the
// exit status 2) for an image that cannot be used.
bool PrepareImage(const CliOptions& o, Image* image, std::string* error)
{
    // Named pipes, devices and directories are refused before their format is looked for.
    std::string why;
    const int fd = platform::OpenRegularFile(o.file, UINT64_MAX, &why);
    if (fd < 0) {
        *error = "File Open Failed: " + why;
        return false;
    }
    ::close(fd);
    if (!CommandImageFormat(o.format, o.file, o.baseGiven, o.command, &image->format, error))
        return false;
    if (image->format == ImageFormat::Raw) {
        CImageFile file;
        if (!file.Open(o.file)) {
            *error = "File Open Failed: " + file.OpenError();
            return false;
        }
        if (!file.GetLength(&image->rawLength) ||
            uint64_t(o.base) + image->rawLength > 0xFFFFFFFFull) {
            *error = "Image Runs Past Address FFFFFFFF: Nothing Loaded.";
            return false;
        }
        if (image->rawLength == 0) {
            *error = "File Is Empty: Nothing Loaded.";
            return false;
        }
        return true;
    }
    if (o.baseGiven) {
        *error = std::string("--base cannot be used with an ") + FormatName(image->format) +
                 " image: each region loads at the address the file gives it";
        return false;
    }
    if (!ReadImageRegions(o.file, image->format, o.flash ? 0xFF : 0x00, &image->regions, error))
        return false;
    if (image->regions.empty()) {
        *error = "File Is Empty: Nothing Loaded.";
        return false;
    }
    for (const ImageRegion& r : image->regions) {
        // Loads stop one short of the top, as for raw images.
        if (r.End() > 0xFFFFFFFFull) {
            *error = "Image Runs Past Address FFFFFFFF: Nothing Loaded.";
            return false;
        }
    }
    return true;
}

void WriteToOutput(void* context, const uint8_t* bytes, size_t count)
{
    static_cast<OutputFile*>(context)->Write(bytes, count);
}

// Empty when every range the command sends lies in the board's memory; else the refusal.
std::string CheckRanges(const CliOptions& o, const Image& image)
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

// One command against a connected board; gives true when the board did what was asked.
class Session {
public:
    Session(LoaderEngine& engine, ProgressPrinter& printer, const CliOptions& o)
        : engine_(engine), printer_(printer), o_(o)
    {}

    bool Load(const Image& image)
    {
        engine_.m_nWriteRetries = o_.retries;
        if (image.format == ImageFormat::Raw) {
            // The window's own "Load Memory": erase the range, then write the file.
            CImageFile file;
            if (!file.Open(o_.file)) {
                status_ = "File Open Failed: " + file.OpenError();
                return false;
            }
            printer_.SetSpan(0, image.rawLength, image.rawLength);
            const bool loaded = engine_.LoadImage(file, o_.base, image.rawLength, o_.flash);
            retries_ = engine_.m_nRetriesMade;
            return loaded && engine_.m_strStatusText == "Write Verify Passed";
        }
        // Every region is erased before any is written: a region whose erase shares a flash
        // erase step or sector with another region's data cannot wipe it.
        const uint64_t total = image.TotalBytes();
        uint64_t done = 0;
        for (size_t i = 0; i < image.regions.size(); ++i) {
            const ImageRegion& r = image.regions[i];
            StartRegion(image, i, done, total);
            if (!engine_.EraseRange(r.address, static_cast<uint32_t>(r.End()), o_.flash) ||
                engine_.m_chStatus != 'E')
                return false;
            done += r.bytes.size();
        }
        done = 0;
        for (size_t i = 0; i < image.regions.size(); ++i) {
            const ImageRegion& r = image.regions[i];
            StartRegion(image, i, done, total);
            CImageFile bytes;
            bytes.AttachBytes(r.bytes.data(), r.bytes.size());
            const bool written =
                engine_.WriteImage(bytes, r.address, static_cast<uint32_t>(r.End()), o_.flash);
            retries_ += engine_.m_nRetriesMade;
            if (!written || engine_.m_chStatus != 'W') return false;
            done += r.bytes.size();
        }
        return true;
    }

    bool Verify(const Image& image)
    {
        if (image.format == ImageFormat::Raw) {
            printer_.SetSpan(0, image.rawLength, image.rawLength);
            CImageFile file;
            if (!file.Open(o_.file)) {
                status_ = "File Open Failed: " + file.OpenError();
                return false;
            }
            const bool read =
                engine_.VerifyImage(file, o_.base, o_.base + image.rawLength, o_.flash);
            return read && engine_.m_chStatus == 'R';
        }
        const uint64_t total = image.TotalBytes();
        uint64_t done = 0;
        for (size_t i = 0; i < image.regions.size(); ++i) {
            const ImageRegion& r = image.regions[i];
            StartRegion(image, i, done, total);
            CImageFile bytes;
            bytes.AttachBytes(r.bytes.data(), r.bytes.size());
            const bool read =
                engine_.VerifyImage(bytes, r.address, static_cast<uint32_t>(r.End()), o_.flash);
            if (!read || engine_.m_chStatus != 'R') return false;
            done += r.bytes.size();
        }
        return true;
    }

    bool Read(OutputFile& out)
    {
        printer_.SetSpan(0, o_.length, o_.length);
        return engine_.ReadMemory(o_.base, o_.length, o_.flash, WriteToOutput, &out);
    }

    bool Erase()
    {
        const uint64_t span =
            o_.chip ? uint64_t(loader::CHIP_SPAN_BYTES) : o_.upper - uint64_t(o_.base);
        printer_.SetSpan(0, span, span);
        return engine_.EraseFlash(o_.base, static_cast<uint32_t>(o_.base + span), o_.flash);
    }

    int retries() const { return retries_; }
    // How the command ended: the engine's status line, or a file it could not open itself.
    const std::string& Status() const
    {
        return status_.empty() ? engine_.m_strStatusText : status_;
    }

private:
    // The heading line of region i, and the printer set to count its bytes after `done` of
    // `total`; the progress text starts afresh.
    void StartRegion(const Image& image, size_t i, uint64_t done, uint64_t total)
    {
        const ImageRegion& r = image.regions[i];
        printer_.Note("region " + std::to_string(i + 1) + " of " +
                      std::to_string(image.regions.size()) + ": 0x" + Hex32(r.address) + "..0x" +
                      Hex32(r.End()) + " (" + std::to_string(r.bytes.size()) + " bytes)");
        printer_.SetSpan(done, r.bytes.size(), total);
        printer_.OnProgress(LoaderPhase::Load, 0, "");
    }

    LoaderEngine& engine_;
    ProgressPrinter& printer_;
    const CliOptions& o_;
    int retries_ = 0;
    std::string status_;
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

    Image image;
    OutputFile output;
    if (cmd == "load" || cmd == "verify") {
        if (!PrepareImage(o, &image, &why)) return refuse(why);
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
    // A board may still be busy with an interrupted erase: wait for the line to go quiet.
    engine.m_connectPatience = LoaderEngine::PATIENT_CONNECT;
    // The window's remembered port is the default; the command line never writes it back.
    std::string settingsProblem;
    (void)platform::GetProfileString(CSerialComm::SETTINGS_SECTION, CSerialComm::SETTINGS_KEY, "",
                                     CSerialComm::SETTINGS_BUFFER, CSerialComm::SETTINGS_PATH,
                                     &settingsProblem);
    if (!settingsProblem.empty())
        err << "romlift-cli: " << settingsProblem << ": its settings are not used\n";
    engine.m_serial.ReadPortSetting();
    if (o.portGiven) engine.m_serial.m_strPortName = o.port;
    engine.m_linePlan.baud = o.baud;
    engine.m_linePlan.regionCheck = !o.noCheck;
    engine.m_linePlan.checked = !o.unchecked;

    SetInterruptProgress("connect to " + engine.m_serial.m_strPortName);
    if (engine.Connect() != LoaderEngine::ConnectResult::Connected) {
        // "(/dev/ttyUSB3: not found)", or "(port COM4, /dev/ttyUSB3: not found)" for a name
        // that maps to a device.
        const std::string& name = engine.m_serial.m_strPortName;
        const std::string& reason = ports.LastError();
        err << "romlift-cli: " << engine.m_strStatusText << " (";
        if (reason.empty() || reason.rfind(name + ": ", 0) != 0) err << "port " << name;
        if (!reason.empty()) err << (reason.rfind(name + ": ", 0) == 0 ? "" : ", ") << reason;
        err << ")\n";
        return CLI_BOARD_FAILED;
    }

    const auto started = std::chrono::steady_clock::now();
    Session session(engine, printer, o);
    SetInterruptStopper(StopEngine, &engine);
    bool ok = false;
    uint64_t bytes = 0;
    if (cmd == "load") {
        ok = session.Load(image);
        bytes = image.TotalBytes();
    } else if (cmd == "verify") {
        ok = session.Verify(image);
        bytes = image.TotalBytes();
    } else if (cmd == "read") {
        ok = session.Read(output) && !engine.Stopped();
        bytes = o.length;
    } else {
        ok = session.Erase();
        bytes = o.chip ? uint64_t(loader::CHIP_SPAN_BYTES) : o.upper - uint64_t(o.base);
    }
    SetInterruptStopper(nullptr, nullptr);
    printer.Finish(ok);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string status = session.Status();
    const std::string lineError =
        engine.m_serial.m_hPort ? engine.m_serial.m_hPort->LineError() : std::string();
    // The agent goes back to plain frames at 57600, where the next program expects it.
    if (!engine.Stopped()) (void)engine.RestoreLine();
    if (engine.Stopped()) {
        err << "romlift-cli: interrupted during " << InterruptProgress() << ": " << status << "\n";
        return CLI_INTERRUPTED;
    }
    if (!ok) {
        err << "romlift-cli: " << status;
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
        err << status << ": " << bytes << " bytes in " << took;
        // An erase's speed is the flash's, not the line's: only transfers get a rate.
        if (cmd != "erase" && seconds > 0) err << " (" << FormatRate(bytes / seconds) << ")";
        if (session.retries() > 0) err << ", " << session.retries() << " block(s) written again";
        err << "\n";
    }
    return CLI_OK;
}

}  // namespace romlift
