#include "RomliftCli.h"

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "CliOptions.h"
#include "ImageRegions.h"
#include "LoaderProtocol.h"
#include "PortNames.h"
#include "Profile.h"
#include "LoaderEngine.h"
#include "ProgressPrinter.h"

namespace romlift {

namespace {

constexpr const char* USAGE =
    "usage: romlift-cli [--port NAME] [--flash | --sram] [--quiet] [--retries N] [--baud N]\n"
    "                   [--no-check] [--unchecked] COMMAND\n"
    "commands:\n"
    "  load --base HEX FILE          erase the range, then write and verify FILE\n"
    "  load FILE.hex | FILE.elf      the same for each region at its own address\n"
    "  verify --base HEX FILE        compare memory with FILE (region checksum, then\n"
    "                                read-and-verify frames to find a difference)\n"
    "  verify FILE.hex | FILE.elf\n"
    "  read --base HEX --length N OUT\n"
    "                                read N bytes of memory into OUT (plain read frames)\n"
    "  erase --base HEX (--upper HEX | --chip)\n"
    "                                erase [base, upper) or 16 MiB from base (flash)\n"
    "  ports                         list serial devices and the COM names mapped to them\n"
    "options:\n"
    "  --port NAME     COMn (mapped through [Ports] of ./Romlift.ini) or a device path;\n"
    "                  default: the port stored in ./Romlift.ini\n"
    "  --flash, --sram memory to work on (default flash)\n"
    "  --retries N     write a block that did not verify up to N more times (default 0)\n"
    "  --baud N        line speed after connecting: 115200, 230400 or 460800 (default\n"
    "                  57600; an agent that cannot change speed stays at 57600)\n"
    "  --no-check      skip the region checksum that ends every load on a checked line\n"
    "  --unchecked     plain frames only: do not ask the agent for checked frames (CRC-16)\n"
    "  --format F      raw, hex or elf (default: ELF by content, Intel HEX by a .hex, .ihx\n"
    "                  or .ihex name, else raw)\n"
    "  --quiet         print errors only\n"
    "addresses are hexadecimal with or without 0x; N is decimal, 0x hexadecimal, K or M.\n"
    "exit status: 0 success, 1 the board failed or did not answer, 2 usage or file error\n";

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
    if (!o.format.empty())
        ParseFormatName(o.format, &image->format);
    else
        image->format = DetectFormat(o.file);
    if (image->format == ImageFormat::Raw) {
        if (!o.baseGiven) {
            *error = o.command + " of a raw image needs --base HEX";
            return false;
        }
        CImageFile file;
        if (!file.Open(o.file)) {
            *error = "File Open Failed: " + o.file;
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

void WriteToStream(void* context, const uint8_t* bytes, size_t count)
{
    static_cast<std::ostream*>(context)->write(reinterpret_cast<const char*>(bytes),
                                               static_cast<std::streamsize>(count));
}

// One command against a connected board; gives true when the board did what was asked.
class Session {
public:
    Session(LoaderEngine& engine, ProgressPrinter& printer, const CliOptions& o)
        : engine_(engine), printer_(printer), o_(o)
    {
    }

    bool Load(const Image& image)
    {
        engine_.m_nWriteRetries = o_.retries;
        if (image.format == ImageFormat::Raw) {
            // The window's own "Load Memory": erase the range, then write the file.
            CImageFile file;
            if (!file.Open(o_.file)) {
                status_ = "File Open Failed: " + o_.file;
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
                status_ = "File Open Failed: " + o_.file;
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

    bool Read(std::ostream& out)
    {
        printer_.SetSpan(0, o_.length, o_.length);
        return engine_.ReadMemory(o_.base, o_.length, o_.flash, WriteToStream, &out);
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

int RunCli(const std::vector<std::string>& args, platform::SerialSystem& serials,
           std::ostream& out, std::ostream& err, bool errIsTerminal)
{
    auto usage = [&](const std::string& why) {
        err << "romlift-cli: " << why << "\n" << USAGE;
        return CLI_USAGE;
    };
    auto refuse = [&](const std::string& why) {
        err << "romlift-cli: " << why << "\n";
        return CLI_USAGE;
    };
    CliOptions o;
    std::string why;
    if (!ParseCliOptions(args, &o, &why)) return usage(why);
    if (o.help) {
        out << USAGE;
        return CLI_OK;
    }

    const std::string& cmd = o.command;
    if (cmd == "ports") return ListPorts(out);
    if (cmd != "load" && cmd != "verify" && cmd != "read" && cmd != "erase")
        return usage(cmd.empty() ? "no command" : "unknown command " + cmd);
    if (cmd != "erase" && o.file.empty()) return usage(cmd + " needs a file");
    // The agent reads and writes whole words.
    if (o.baseGiven && cmd != "erase" && o.base % 4 != 0)
        return usage("--base must be a multiple of 4");

    Image image;
    std::ofstream output;
    if (cmd == "load" || cmd == "verify") {
        if (!PrepareImage(o, &image, &why)) return refuse(why);
    } else if (cmd == "read") {
        if (!o.baseGiven || !o.lengthGiven) return usage("read needs --base HEX and --length N");
        if (o.length == 0) return usage("--length must be above 0");
        if (uint64_t(o.base) + o.length > ADDRESS_SPACE)
            return refuse("Read Runs Past Address FFFFFFFF: Nothing Read.");
        output.open(o.file, std::ios::binary | std::ios::trunc);
        if (!output) return refuse("cannot write " + o.file);
    } else {
        if (!o.baseGiven || o.chip == o.upperGiven)
            return usage("erase needs --base HEX and one of --upper HEX, --chip");
        if (!o.flash) return usage("erase works on flash only");
        if (o.upperGiven && o.upper <= o.base)
            return refuse("End Address must be >= Base Address");
        if (o.chip && uint64_t(o.base) + loader::CHIP_SPAN_BYTES > 0xFFFFFFFFull)
            return refuse("Erase Runs Past Address FFFFFFFF: Nothing Erased.");
    }

    ProgressPrinter printer(err, errIsTerminal, o.quiet);
    LoaderEngine engine(serials, printer);
    // The window's remembered port is the default; the command line never writes it back.
    engine.m_serial.ReadPortSetting();
    if (o.portGiven) engine.m_serial.m_strPortName = o.port;
    engine.m_linePlan.baud = o.baud;
    engine.m_linePlan.regionCheck = !o.noCheck;
    engine.m_linePlan.checked = !o.unchecked;

    if (engine.Connect() != LoaderEngine::ConnectResult::Connected) {
        err << "romlift-cli: " << engine.m_strStatusText << " (port "
            << engine.m_serial.m_strPortName << ")\n";
        if (cmd == "read") std::remove(o.file.c_str());
        return CLI_BOARD_FAILED;
    }

    const auto started = std::chrono::steady_clock::now();
    Session session(engine, printer, o);
    bool ok = false;
    uint64_t bytes = 0;
    if (cmd == "load") {
        ok = session.Load(image);
        bytes = image.TotalBytes();
    } else if (cmd == "verify") {
        ok = session.Verify(image);
        bytes = image.TotalBytes();
    } else if (cmd == "read") {
        ok = session.Read(output);
        output.close();
        if (!ok || !output) std::remove(o.file.c_str());
        if (ok && !output) return refuse("cannot write " + o.file);
        bytes = o.length;
    } else {
        ok = session.Erase();
        bytes = o.chip ? uint64_t(loader::CHIP_SPAN_BYTES) : o.upper - uint64_t(o.base);
    }
    printer.EndLine();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string status = session.Status();
    // The agent goes back to plain frames at 57600, where the next program expects it.
    (void)engine.RestoreLine();
    if (!ok) {
        err << "romlift-cli: " << status << "\n";
        return CLI_BOARD_FAILED;
    }
    if (!o.quiet) {
        char line[200];
        std::snprintf(line, sizeof line, "%s: %llu bytes in %.2f s (%.1f KiB/s)",
                      status.c_str(), static_cast<unsigned long long>(bytes),
                      seconds, seconds > 0 ? bytes / 1024.0 / seconds : 0.0);
        err << line;
        if (session.retries() > 0) err << ", " << session.retries() << " block(s) written again";
        err << "\n";
    }
    return CLI_OK;
}

}  // namespace romlift
