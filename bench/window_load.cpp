// Romlift's window against romlift-cli: the same image loaded into SRAM and into flash of a
// boardsim --paced, once by clicking through the real Romlift program on an X server (real
// input events sent with xdotool) and once by romlift-cli, both timed on the line by a tap in
// front of the board: from the first byte after the handshake's answer to the last answer.
//
//   bench_window_load ROMLIFT ROMLIFT_CLI [BYTES]      (DISPLAY must name an X server)
//
// Prints a row per memory (window time against romlift-cli's), a row of Romlift's CPU time
// per load, and the figure window_load_ratio: the worse of the two memories.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QWidget>

#include "bench/support/BenchOutput.h"
#include "bench/support/LineTap.h"
#include "bench/support/LoadRun.h"
#include "bench/support/PacedBoard.h"
#include "hostloader/window/RomliftTemplate.h"
#include "platform/qt/Artwork.h"
#include "platform/qt/DialogWindow.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempFolder.h"

namespace {

constexpr uint32_t kSramBase = 0x10000000u;
// Each program loads this many times, in turn with the other; its best time counts, since a
// paced board's timing wanders from run to run on a busy machine.
constexpr int kRuns = 3;

testsupport::ChildProcess Spawn(const std::vector<std::string>& args, const std::string& cwd = "")
{
    testsupport::ChildSetup setup;
    setup.directory = cwd;
    return testsupport::ChildProcess(args, setup);
}

int RunAndWait(const std::vector<std::string>& args, const std::string& cwd = "")
{
    return Spawn(args, cwd).Wait().code;
}

// Runs a command and gives what it printed on stdout.
std::string Capture(const std::vector<std::string>& args)
{
    testsupport::ChildSetup setup;
    setup.capture = true;
    setup.captureErrors = false;
    testsupport::ChildProcess child(args, setup);
    const std::string out = child.ReadAll();
    child.Wait();
    return out;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// User plus system CPU seconds of a process so far.
double ProcessCpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = all.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(all.substr(close + 2));
    std::string f;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::atof(f.c_str());
        if (i == 15) stime = std::atof(f.c_str());
    }
    return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Where each control of the main window lies inside it: the window is built here from the
// same template and font as in Romlift (never shown), so the clicks land where Romlift
// draws the controls.
std::map<int, QPoint> ControlCentres()
{
    ui::DialogModel model(romlift::MainWindowTemplate());
    qtui::ArtworkRegistry artwork;
    qtui::DialogWindow window(model, artwork, nullptr);
    std::map<int, QPoint> at;
    for (int id : {romlift::IDC_CONNECT, romlift::IDC_RADIO_SRAM, romlift::IDC_BASE_ADDR,
                   romlift::IDC_SELECT_FILE, romlift::IDC_LOAD_MEMORY}) {
        QWidget* w = window.WidgetFor(id);
        at[id] = w->mapTo(&window, w->rect().center());
    }
    return at;
}

class Xdo {
public:
    explicit Xdo(std::string window) : window_(std::move(window)) {}
    void Click(const QPoint& p) const
    {
        RunAndWait({"xdotool", "mousemove", "--window", window_, std::to_string(p.x()),
                    std::to_string(p.y()), "click", "1"});
    }
    static void Keys(const std::vector<std::string>& keys)
    {
        std::vector<std::string> args = {"xdotool", "key", "--delay", "20"};
        args.insert(args.end(), keys.begin(), keys.end());
        RunAndWait(args);
    }
    static void Type(const std::string& text)
    {
        RunAndWait({"xdotool", "type", "--delay", "10", text});
    }

private:
    std::string window_;
};

struct Timing {
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0;
};

// The line shows the load's end: the last block's 'W' on a plain line, the region checksum's
// answer on a checked one (whether it matched is the program's verdict, checked apart).
bool LoadedWhole(const bench::LineTap::Span& s)
{
    return s.firstHostAfterHandshake >= 0 &&
           (s.checksumAnswered || (s.lastAnswer[0] == 0x05 && s.lastAnswer[1] == 'W'));
}

// Romlift started in `dir` (its Romlift.ini names the tap), clicked through connect, memory,
// base, file and "Load Memory".
Timing WindowLoad(const std::string& romlift, const std::string& dir, const std::string& image,
                  const std::string& line, bool flash, bench::LineTap& tap,
                  const std::map<int, QPoint>& at)
{
    Timing t;
    // COM1 through [Ports]: any Romlift, old or new, reaches the tap this way. Written before
    // every run, since an older romlift-cli rewrote the file after each of its loads. Full=1:
    // both loads write the whole image, although the board already holds it from the last one.
    std::ofstream(dir + "/Romlift.ini")
        << "[Serial]\nSerPort=COM1\n[Ports]\nCOM1=" << line << "\n[Load]\nFull=1\n";
    tap.Reset();
    testsupport::ChildProcess program = Spawn({romlift}, dir);
    if (!program.Running()) return t;
    const pid_t pid = program.Pid();
    // Looked for until it shows, for at most 30 s, and not at all once Romlift has ended.
    std::vector<std::string> found;
    for (int i = 0; i < 300 && found.empty() && program.Running(); ++i) {
        found = Lines(Capture({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid),
                               "--name", "^Romlift Utility$"}));
        if (found.empty()) usleep(100000);
    }
    if (found.empty()) {
        std::fprintf(stderr, "window_load: %s showed no window\n", romlift.c_str());
        program.Stop();
        return t;
    }
    const std::string main = found.front();
    Xdo xdo(main);
    usleep(500000);  // the window settles (first paint)
    xdo.Click(at.at(romlift::IDC_CONNECT));
    if (!tap.WaitForBoardBytes(2, 10)) {
        std::fprintf(stderr, "window_load: no handshake answer\n");
        program.Stop();
        return t;
    }
    usleep(300000);
    if (!flash) {
        xdo.Click(at.at(romlift::IDC_RADIO_SRAM));
        xdo.Click(at.at(romlift::IDC_BASE_ADDR));
        Xdo::Keys({"ctrl+a"});
        Xdo::Type("10000000");
    }
    xdo.Click(at.at(romlift::IDC_SELECT_FILE));
    // The file dialog: the window of the program that is not the main one.
    std::string dialog;
    for (int i = 0; i < 100 && dialog.empty(); ++i) {
        for (const std::string& w :
             Lines(Capture({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)})))
            if (w != main) dialog = w;
        if (dialog.empty()) usleep(50000);
    }
    if (dialog.empty()) {
        std::fprintf(stderr, "window_load: no file dialog\n");
        program.Stop();
        return t;
    }
    usleep(300000);
    RunAndWait({"xdotool", "mousemove", "--window", dialog, "20", "20"});
    RunAndWait({"xdotool", "windowfocus", "--sync", dialog});
    Xdo::Keys({"ctrl+a"});
    Xdo::Type(image);
    Xdo::Keys({"Return"});
    usleep(700000);

    const double cpuBefore = ProcessCpuSeconds(pid);
    xdo.Click(at.at(romlift::IDC_LOAD_MEMORY));
    const bool quiet = tap.WaitForQuietAfterWork(2.0, 600);
    t.cpuSeconds = ProcessCpuSeconds(pid) - cpuBefore;
    const bench::LineTap::Span s = tap.Read();
    program.Stop();
    t.ok = quiet && LoadedWhole(s);
    t.seconds = s.LoadEnd() - s.firstHostAfterHandshake;
    return t;
}

Timing CliLoad(const std::string& cli, const std::string& dir, const std::string& image, bool flash,
               const std::string& line, bench::LineTap& tap)
{
    Timing t;
    tap.Reset();
    std::vector<std::string> args = {cli, "--quiet", "--port", line};
    if (flash)
        args.insert(args.end(), {"--flash", "load", "--base", "0", image});
    else
        args.insert(args.end(), {"--sram", "load", "--base", "10000000", image});
    const int status = RunAndWait(args, dir);
    tap.WaitForQuietAfterWork(0.5, 30);
    const bench::LineTap::Span s = tap.Read();
    t.ok = status == 0 && LoadedWhole(s);
    t.seconds = s.LoadEnd() - s.firstHostAfterHandshake;
    return t;
}

bool VerifyLoaded(const std::string& cli, const std::string& dir, const std::string& image,
                  bool flash, const std::string& line, bench::LineTap& tap)
{
    tap.Reset();
    const int status = RunAndWait({cli, "--quiet", "--port", line, flash ? "--flash" : "--sram",
                                   "verify", "--base", flash ? "0" : "10000000", image},
                                  dir);
    return status == 0;
}

std::string SizeName(uint64_t bytes)
{
    if (bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " B";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: bench_window_load ROMLIFT ROMLIFT_CLI [BYTES]\n");
        return 2;
    }
    const std::string romlift = argv[1], cli = argv[2];
    const uint64_t bytes = argc == 4 ? std::strtoull(argv[3], nullptr, 0) : 65536;
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "window_load: DISPLAY names no X server\n");
        return 2;
    }
    // The real X server for this program's layout probe and for Romlift alike.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int qargc = 1;
    char* qargv[] = {argv[0], nullptr};
    QApplication app(qargc, qargv);
    const std::map<int, QPoint> at = ControlCentres();

    double worst = 0;
    for (const bool flash : {false, true}) {
        const std::string memory = flash ? "flash" : "sram";
        const testsupport::TempFolder scratch("bench-window");
        const std::string& dir = scratch.Path();
        const std::string image = scratch.File("image.bin");
        if (!bench::writeImage(image, bytes)) return 2;
        const std::string boardLink = scratch.File("board"), line = scratch.File("line");
        testsupport::ChildProcess board = bench::startPacedBoard(BOARDSIM_PROGRAM, boardLink);
        if (!board.Running()) {
            std::fprintf(stderr, "window_load: boardsim did not start\n");
            return 1;
        }
        Timing window, command;
        {
            bench::LineTap tap(boardLink, line);
            if (!tap.Ready()) {
                board.Stop();
                std::fprintf(stderr, "window_load: the line tap could not be set up\n");
                return 1;
            }
            for (int run = 0; run < kRuns; ++run) {
                Timing w = WindowLoad(romlift, dir, image, line, flash, tap, at);
                // The window's verdict is on its screen: what it left in memory is checked.
                if (w.ok) w.ok = VerifyLoaded(cli, dir, image, flash, line, tap);
                const Timing c = CliLoad(cli, dir, image, flash, line, tap);
                std::fprintf(stderr,
                             "window_load: %s run %d: window %.3f s%s, romlift-cli %.3f s%s\n",
                             memory.c_str(), run + 1, w.seconds, w.ok ? "" : " (failed)", c.seconds,
                             c.ok ? "" : " (failed)");
                if (!w.ok || !c.ok) {
                    window = w.ok ? window : w;
                    command = c.ok ? command : c;
                    break;
                }
                if (run == 0 || w.seconds < window.seconds) window = w;
                if (run == 0 || c.seconds < command.seconds) command = c;
            }
        }
        board.Stop();
        const std::string name = SizeName(bytes) + " " + memory;
        if (!window.ok || !command.ok) {
            std::fprintf(stderr, "window_load: %s: %s failed\n", name.c_str(),
                         window.ok ? "romlift-cli" : "the window's load");
            return 1;
        }
        const double ratio = window.seconds / command.seconds;
        worst = std::max(worst, ratio);
        std::fprintf(stderr,
                     "window_load: %s: window %.3f s (Romlift CPU %.3f s), romlift-cli %.3f s\n",
                     name.c_str(), window.seconds, window.cpuSeconds, command.seconds);
        bench::printRow("window load", name, bench::format("%.3f s window", window.seconds),
                        bench::format("%.3f s romlift-cli", command.seconds), ratio);
        bench::printRow(
            "Romlift CPU per load", name, bench::format("%.3f s CPU", window.cpuSeconds),
            bench::format("%.3f s load", window.seconds), window.cpuSeconds / window.seconds);
    }
    bench::printFigure("window_load_ratio", worst);
    return 0;
}
