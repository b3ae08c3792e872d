#include "RomliftCli.h"

#include <dirent.h>

#include <cctype>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "LoaderProtocol.h"
#include "PortNames.h"
#include "Profile.h"
#include "RomliftDlg.h"
#include "RomliftTemplate.h"

namespace romlift {

namespace {

constexpr const char* USAGE =
    "usage: romlift-cli [--port NAME] [--flash | --sram] [--quiet] COMMAND\n"
    "commands:\n"
    "  load --base HEX FILE              erase the range, then write and verify FILE\n"
    "  erase --base HEX (--upper HEX | --chip)\n"
    "                                    erase [base, upper) or 16 MiB from base (flash)\n"
    "  ports                             list serial devices and the COM names mapped to them\n"
    "--port defaults to the port stored in ./Romlift.ini, memory to flash.\n"
    "exit status: 0 success, 1 the board failed or did not answer, 2 usage or file error\n";

// Messages of the window go to the terminal instead.
class ConsoleHost : public ui::DialogHost {
public:
    explicit ConsoleHost(std::ostream& err) : err_(err) {}
    int RunModal(ui::DialogModel&, ui::DialogModel*) override { return ui::ID_CANCEL; }
    void MessageBox(const std::string& text, const std::string& caption) override
    {
        err_ << caption << ": " << text << "\n";
    }
    bool OpenFile(const ui::FileDialogOptions&, ui::DialogModel*, std::string*) override
    {
        return false;
    }

private:
    std::ostream& err_;
};

class NoShell : public platform::Shell {
public:
    bool OpenDocument(const std::string&) override { return false; }
    bool Start(const std::string&) override { return false; }
};

// Shows the window's progress text as it changes: a redrawn bar on a terminal, plain lines
// otherwise.
class ProgressPrinter : public ui::DialogView {
public:
    ProgressPrinter(std::ostream& err, bool terminal, bool quiet)
        : err_(err), terminal_(terminal), quiet_(quiet)
    {
    }
    void ControlChanged(const ui::Control& c) override
    {
        if (quiet_ || c.tmpl.id != IDC_PROGRESS_TEXT || c.text.empty() || c.text == last_) return;
        last_ = c.text;
        std::string line = c.text;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (terminal_) {
            int percent = 0;
            std::sscanf(line.c_str(), "%*s %d", &percent);
            std::string bar(static_cast<size_t>(percent / 5), '#');
            bar.resize(20, ' ');
            err_ << "\r[" << bar << "] " << line << "   " << std::flush;
            drawn_ = true;
        } else {
            err_ << line << "\n";
        }
    }
    void Flush() override {}
    void EndLine()
    {
        if (drawn_) err_ << "\n";
        drawn_ = false;
    }

private:
    std::ostream& err_;
    bool terminal_;
    bool quiet_;
    bool drawn_ = false;
    std::string last_;
};

bool ParseHexArg(std::string text, std::string* digits)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text = text.substr(2);
    if (text.empty() || text.size() > 8) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    *digits = text;
    return true;
}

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

}  // namespace

int RunCli(const std::vector<std::string>& args, platform::SerialSystem& serials,
           std::ostream& out, std::ostream& err, bool errIsTerminal)
{
    std::string port, command, base, upper, file;
    bool portGiven = false, chip = false, quiet = false, baseGiven = false, upperGiven = false;
    int32_t flash = 1;
    auto usage = [&](const std::string& why) {
        err << "romlift-cli: " << why << "\n" << USAGE;
        return CLI_USAGE;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string* into) {
            if (i + 1 >= args.size()) return false;
            *into = args[++i];
            return true;
        };
        if (a == "--help" || a == "-h") {
            out << USAGE;
            return CLI_OK;
        } else if (a == "--port") {
            if (!value(&port)) return usage("--port needs a name");
            portGiven = true;
        } else if (a == "--flash") {
            flash = 1;
        } else if (a == "--sram") {
            flash = 0;
        } else if (a == "--quiet") {
            quiet = true;
        } else if (a == "--chip") {
            chip = true;
        } else if (a == "--base") {
            std::string v;
            if (!value(&v) || !ParseHexArg(v, &base)) return usage("--base needs a hexadecimal address");
            baseGiven = true;
        } else if (a == "--upper") {
            std::string v;
            if (!value(&v) || !ParseHexArg(v, &upper)) return usage("--upper needs a hexadecimal address");
            upperGiven = true;
        } else if (!a.empty() && a[0] == '-') {
            return usage("unknown option " + a);
        } else if (command.empty()) {
            command = a;
        } else if (file.empty()) {
            file = a;
        } else {
            return usage("too many arguments");
        }
    }

    if (command == "ports") return ListPorts(out);
    if (command == "load") {
        if (!baseGiven || file.empty()) return usage("load needs --base HEX and FILE");
    } else if (command == "erase") {
        if (!baseGiven || chip == upperGiven) return usage("erase needs --base HEX and one of --upper HEX, --chip");
        if (!flash) return usage("erase works on flash only");
    } else {
        return usage(command.empty() ? "no command" : "unknown command " + command);
    }

    ConsoleHost host(err);
    NoShell shell;
    CRomliftDlg dlg(host, serials, shell);
    ProgressPrinter printer(err, errIsTerminal, quiet);
    dlg.Model().AttachView(&printer);
    dlg.m_serial.ReadPortSetting();
    if (portGiven) dlg.m_serial.m_strPortName = port;
    dlg.m_bFlash = flash;

    dlg.OnConnect();
    if (!dlg.m_bConnected) {
        err << "romlift-cli: " << dlg.m_strStatusText << " (port " << dlg.m_serial.m_strPortName
            << ")\n";
        return CLI_BOARD_FAILED;
    }

    const auto started = std::chrono::steady_clock::now();
    bool ok = false;
    uint64_t bytes = 0;
    if (command == "load") {
        dlg.m_strFilePath = file;
        dlg.Model().SetText(IDC_BASE_ADDR, base);
        dlg.OnLoadMemory();
        printer.EndLine();
        const std::string& s = dlg.m_strStatusText;
        if (s.rfind("File Open Failed", 0) == 0 || s.rfind("File Is Empty", 0) == 0 ||
            s.find("Runs Past") != std::string::npos) {
            err << "romlift-cli: " << s << "\n";
            return CLI_USAGE;
        }
        ok = dlg.m_chStatus == 'W' && dlg.m_progress.GetPos() == 100 &&
             s == "Write Verify Passed";
        CImageFile image;
        uint32_t length = 0;
        if (image.Open(file) && image.GetLength(&length)) bytes = length;
    } else {
        dlg.m_bEraseSectors = chip ? 0 : 1;
        dlg.Model().SetText(IDC_ERASE_BASE, base);
        dlg.Model().SetText(IDC_ERASE_UPPER, upperGiven ? upper : "0");
        dlg.OnEraseFlash();
        printer.EndLine();
        const std::string& s = dlg.m_strStatusText;
        if (s.rfind("End Address", 0) == 0 || s.find("Runs Past") != std::string::npos) {
            err << "romlift-cli: " << s << "\n";
            return CLI_USAGE;
        }
        ok = dlg.m_chStatus == 'E';
        bytes = chip ? uint64_t(loader::CHIP_SPAN_BYTES)
                     : ParseHexAddress(upper) - uint64_t(ParseHexAddress(base));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!ok) {
        err << "romlift-cli: " << dlg.m_strStatusText << "\n";
        return CLI_BOARD_FAILED;
    }
    if (!quiet) {
        char line[160];
        std::snprintf(line, sizeof line, "%s: %llu bytes in %.2f s (%.1f KiB/s)\n",
                      dlg.m_strStatusText.c_str(), static_cast<unsigned long long>(bytes),
                      seconds, seconds > 0 ? bytes / 1024.0 / seconds : 0.0);
        err << line;
    }
    return CLI_OK;
}

}  // namespace romlift
