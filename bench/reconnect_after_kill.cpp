// How long a connect takes after a session was killed: romlift-cli loads 256 KiB into SRAM of a
// paced boardsim at each line speed in turn (57600, 115200, 230400, 460800) and is killed
// (SIGKILL) at a random moment of its first two seconds (connect, speed change, erase, blocks);
// then a fresh romlift-cli reads 16 bytes, and the time of that whole command is the
// reconnect. The reference is the same read after a session that ended on its own.
//
//   bench_reconnect_after_kill [KILLS]      default 24 (six at each speed)
//
// Prints a row (median against the reference) and the figures reconnect_after_kill_s (the
// median) and reconnect_after_kill_worst_s.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchOutput.h"
#include "bench/support/LoadRun.h"
#include "bench/support/PacedBoard.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempFolder.h"

namespace {

// romlift-cli with `words`, its output dropped.
testsupport::ChildProcess startCli(const std::vector<std::string>& words)
{
    std::vector<std::string> args = {ROMLIFT_CLI_PROGRAM};
    args.insert(args.end(), words.begin(), words.end());
    testsupport::ChildSetup files;
    files.out = "/dev/null";
    files.err = "cli.err";
    return testsupport::ChildProcess(args, files);
}

// The read that reconnects, timed; -1 when it failed.
double timedRead(const std::string& link)
{
    const double t0 = bench::monotonicSeconds();
    const testsupport::ChildEnd end = startCli({"--port", link, "--sram", "--quiet", "read",
                                                "--base", "10000000", "--length", "16", "back.bin"})
                                          .Wait();
    const double seconds = bench::monotonicSeconds() - t0;
    return end.code == 0 && end.signal == 0 ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    const int kills = argc > 1 ? std::atoi(argv[1]) : 24;
    if (kills < 1) {
        std::fprintf(stderr, "usage: bench_reconnect_after_kill [KILLS]\n");
        return 2;
    }
    const testsupport::WorkingFolder dir("bench-reconnect");
    const std::string image = dir.File("image.bin");
    if (!bench::writeImage(image, 256 * 1024)) return 2;
    const std::string link = dir.File("board");
    testsupport::ChildProcess board = bench::startPacedBoard(BOARDSIM_PROGRAM, link);
    if (!board.Running()) {
        std::fprintf(stderr, "reconnect_after_kill: boardsim did not start\n");
        return 1;
    }
    static const char* speeds[] = {"57600", "115200", "230400", "460800"};
    std::mt19937 rng(20261220);
    std::uniform_int_distribution<int> moment(0, 2000);
    bool failed = false;
    // The reference: reads after sessions that ended on their own.
    std::vector<double> clean;
    for (int i = 0; i < 3 && !failed; ++i) {
        const double s = timedRead(link);
        failed = s < 0;
        clean.push_back(s);
    }
    std::vector<double> after;
    for (int i = 0; i < kills && !failed; ++i) {
        const char* baud = speeds[i % 4];
        testsupport::ChildProcess load = startCli({"--port", link, "--baud", baud, "--sram",
                                                   "--quiet", "load", "--base", "10000000", image});
        const int ms = moment(rng);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        (void)load.Stop(SIGKILL);
        const double s = timedRead(link);
        std::fprintf(stderr, "reconnect_after_kill: killed at %d ms at %s baud, reconnect %.3f s\n",
                     ms, baud, s);
        if (s < 0) {
            failed = true;
            break;
        }
        after.push_back(s);
    }
    (void)board.Stop();
    if (failed) {
        std::fprintf(stderr, "reconnect_after_kill: a read after a kill failed\n");
        return 1;
    }
    const double median = bench::quantile(after, 0.5);
    const double worst = *std::max_element(after.begin(), after.end());
    const double reference = bench::quantile(clean, 0.5);
    bench::printRow("reconnect after kill",
                    "median of " + std::to_string(kills) + " kills at 57600..460800 vs a clean end",
                    bench::format("%.3f s", median), bench::format("%.3f s", reference),
                    median / reference);
    bench::printFigure("reconnect_after_kill_s", median);
    bench::printFigure("reconnect_after_kill_worst_s", worst);
    return 0;
}
