// Many boards at once against one: romlift-cli loading one image into SRAM of BOARDS paced
// boardsims with one command (--ports FILE), timed, against the same command for one of those
// boards alone, in the same run. Each board has its own line and engine thread, so the time
// should not grow with the number of boards; and since the image is held once, neither
// should memory, beyond a board's own engine and thread.
//
//   bench_gang_load [BYTES [BOARDS]]      default 262144 bytes, 8 boards
//
// Prints two rows (time, peak resident memory) and the figures gang_load_ratio (with the
// machine's core count beside it) and gang_rss_per_board_kib.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchOutput.h"
#include "bench/support/LoadRun.h"
#include "bench/support/PacedBoard.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Files.h"
#include "testsupport/TempFolder.h"

namespace {

struct Run {
    bool ok = false;
    double seconds = 0;
    long rssKiB = 0;
};

// One romlift-cli load of `image` into the boards listed in `portsFile`, its own output
// dropped.
Run loadBoards(const std::string& portsFile, const std::string& image)
{
    testsupport::ChildSetup files;
    files.out = "/dev/null";
    files.err = "gang.err";
    Run run;
    const double t0 = bench::monotonicSeconds();
    const testsupport::ChildEnd end =
        testsupport::ChildProcess({ROMLIFT_CLI_PROGRAM, "--ports", portsFile, "--sram", "--quiet",
                                   "load", "--base", "10000000", image},
                                  files)
            .Wait();
    run.seconds = bench::monotonicSeconds() - t0;
    run.rssKiB = end.peakResidentKiB;
    run.ok = end.code == 0;
    if (!run.ok)
        std::fprintf(stderr, "gang_load: romlift-cli ended with status %d: %s\n", end.ShellStatus(),
                     testsupport::ReadText("gang.err").c_str());
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    const uint64_t bytes = argc > 1 ? std::strtoull(argv[1], nullptr, 0) : 262144;
    const int boards = argc > 2 ? std::atoi(argv[2]) : 8;
    if (bytes == 0 || boards < 2) {
        std::fprintf(stderr, "usage: bench_gang_load [BYTES [BOARDS]] (BOARDS at least 2)\n");
        return 2;
    }
    const testsupport::WorkingFolder dir("bench-gang");
    const std::string image = dir.File("image.bin");
    if (!bench::writeImage(image, bytes)) return 2;

    std::vector<testsupport::ChildProcess> running;
    std::ofstream("one.txt") << dir.File("board1") << "\n";
    {
        std::ofstream all("all.txt");
        for (int i = 1; i <= boards; ++i) {
            const std::string link = dir.File("board" + std::to_string(i));
            running.push_back(bench::startPacedBoard(BOARDSIM_PROGRAM, link));
            all << link << "\n";
        }
    }
    bool started = true;
    for (testsupport::ChildProcess& board : running) started = started && board.Running();
    Run one, all;
    if (started) {
        one = loadBoards("one.txt", image);
        if (one.ok) all = loadBoards("all.txt", image);
    }
    for (testsupport::ChildProcess& board : running) board.Stop();
    if (!started) {
        std::fprintf(stderr, "gang_load: a boardsim did not start\n");
        return 1;
    }
    if (!one.ok || !all.ok) return 1;

    const unsigned cores = std::thread::hardware_concurrency();
    const std::string what = bench::sizeName(bytes) + " SRAM";
    std::fprintf(stderr,
                 "gang_load: %s into 1 board %.3f s (peak RSS %ld KiB), into %d boards at once "
                 "%.3f s (peak RSS %ld KiB); %u cores\n",
                 what.c_str(), one.seconds, one.rssKiB, boards, all.seconds, all.rssKiB, cores);
    const double ratio = all.seconds / one.seconds;
    bench::printRow("gang load", what + ", " + std::to_string(boards) + " paced boards vs 1",
                    bench::format("%.3f s", all.seconds),
                    bench::format("%.3f s one board", one.seconds), ratio);
    bench::printRow("gang peak RSS", std::to_string(boards) + " boards vs 1",
                    std::to_string(all.rssKiB) + " KiB", std::to_string(one.rssKiB) + " KiB",
                    double(all.rssKiB) / double(one.rssKiB));
    std::printf("figure\tgang_load_ratio\t%.4f (%u cores)\n", ratio, cores);
    bench::printFigure("gang_rss_per_board_kib",
                       double(all.rssKiB - one.rssKiB) / double(boards - 1));
    return 0;
}
