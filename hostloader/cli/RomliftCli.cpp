#include "hostloader/cli/RomliftCli.h"

#include <chrono>
#include <cstdio>
#include <iostream>

#include "hostloader/cli/CliInterrupt.h"
#include "hostloader/cli/CliOptions.h"
#include "hostloader/cli/CliSession.h"
#include "hostloader/cli/CommandChecks.h"
#include "hostloader/cli/EngineSetup.h"
#include "hostloader/cli/GangLoad.h"
#include "hostloader/cli/PortList.h"
#include "hostloader/cli/ProgressPrinter.h"
#include "hostloader/cli/RecordedOpenError.h"
#include "hostloader/cli/SerialDevices.h"
#include "hostloader/engine/LoaderEngine.h"
#include "platform/PortNames.h"
#include "platform/Profile.h"

namespace romlift {

namespace {

constexpr const char* USAGE =
    "usage: romlift-cli [--port NAME] [--flash | --sram] [--quiet] [--retries N]\n"
    "                   [--force] [--baud N] [--no-check] [--unchecked | --require-checked]\n"
    "                   [--full] [--no-compress] COMMAND\n"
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
    "  --require-checked\n"
    "                  refuse to work on a plain line (an agent without checked frames);\n"
    "                  also [Serial] RequireChecked=1 in ./Romlift.ini. Without it such a\n"
    "                  line is used and said to be unchecked, also under --quiet\n"
    "  --full          load every sector the image touches; without it a load on a\n"
    "                  checked line compares each 64 KiB sector's CRC-32 with the image\n"
    "                  first and writes only those that differ (also [Load] Full=1 in\n"
    "                  ./Romlift.ini)\n"
    "  --no-compress   plain blocks only; without it a load on a checked line sends\n"
    "                  blocks of 512 bytes compressed (LZ4) to an agent that takes them\n"
    "                  (plain ones to an agent that does not, and where a block would\n"
    "                  not shrink); also [Load] Compress=0 in ./Romlift.ini. --compress\n"
    "                  sends them compressed whatever ./Romlift.ini says\n"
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

// "(/dev/ttyUSB3: not found)", or "(port COM4, /dev/ttyUSB3: not found)" for a name that
// maps to a device: what a connect that failed tells about its port.
std::string PortProblem(const std::string& name, const std::string& reason)
{
    const bool named = !reason.empty() && reason.rfind(name + ": ", 0) == 0;
    std::string text = " (";
    if (!named) text += "port " + name;
    if (!reason.empty()) text += (named ? "" : ", ") + reason;
    return text + ")";
}

// The board side of a command that passed its checks: the engine on the port, the connect,
// the command, and how it ended.
int RunOnBoard(const CliOptions& o, PreparedCommand& prepared, platform::SerialSystem& serials,
               std::ostream& err, bool errIsTerminal)
{
    if (o.command == "read") SetInterruptCleanupPath(prepared.output.TempPath());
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
        err << "romlift-cli: " << connected.text
            << PortProblem(engine.m_serial.m_strPortName, ports.LastError()) << "\n";
        return CLI_BOARD_FAILED;
    }
    // A line that stayed plain although checked frames were asked for is never passed over
    // in silence.
    if (connected.line.downgraded && o.quiet) err << "romlift-cli: " << connected.line.note << "\n";
    const auto started = std::chrono::steady_clock::now();
    CliSession session(engine, printer, o, prepared);
    const OperationResult result = session.Run();
    printer.Finish(result.Ok());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return session.Conclude(result, seconds, err);
}

}  // namespace

int RunCli(const std::vector<std::string>& args, platform::SerialSystem& serials, std::ostream& out,
           std::ostream& err, bool errIsTerminal)
{
    // Several boards at once: GangLoad.cpp.
    if (IsGangCommandLine(args)) return RunGang(args, serials, std::cin, out, err, errIsTerminal);
    CliOptions o;
    std::string why;
    if (!ParseCliOptions(args, &o, &why)) return UsageError(err, why);
    if (o.help) {
        out << USAGE;
        return CLI_OK;
    }
    if (o.version) {
        out << "romlift-cli " << BOARDTOOLS_VERSION << "\n";
        return CLI_OK;
    }
    CommandProblem problem;
    PreparedCommand prepared;
    if (!CheckCommandWords(o, &problem) ||
        (o.command != "ports" && !PrepareCommand(o, &prepared, &problem)))
        return problem.usage ? UsageError(err, problem.why) : Refusal(err, problem.why);
    if (o.command == "ports") {
        ListPorts(out, CSerialComm::SETTINGS_PATH);
        return CLI_OK;
    }
    return RunOnBoard(o, prepared, serials, err, errIsTerminal);
}

}  // namespace romlift
