// What keeping board time costs boardsim: its host CPU time for the same emulated work with
// board time kept (boardsim --paced: 3 cycles per instruction, the flash part's busy times)
// and without (--cpu-time none --flash-timing none). The work is the agent's region checksum
// over BYTES of SRAM (21 instructions a word and the UART looked at every 16 words: 8 MiB,
// the default, are some 49 million instructions, 6.6 s of board time at 22 MHz), asked for
// with raw frames on the terminal; the same instructions run either way (and the same start, handshake and stop around them), so the ratio of
// boardsim's CPU times is the ratio per emulated second.
//
//   bench_paced_cost [BYTES]
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/BenchOutput.h"
#include "bench/support/LoadRun.h"
#include "bench/support/PacedBoard.h"
#include "protocol/LoaderExtensions.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempFolder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The answer bytes to `frame` up to `last`'s status character and its whole answer.
bool Exchange(int fd, const Bytes& frame, uint8_t last, size_t lastLength, double timeoutSeconds)
{
    if (write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) return false;
    Bytes got;
    const double end = bench::monotonicSeconds() + timeoutSeconds;
    while (bench::monotonicSeconds() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        uint8_t buffer[512];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) got.insert(got.end(), buffer, buffer + n);
        for (size_t i = 0; i + lastLength <= got.size(); ++i)
            if (got[i] == loader::ACK && got[i + 1] == last) return true;
    }
    return false;
}

// boardsim's CPU seconds for its whole run with the checksum, or -1.
double Measure(const std::vector<std::string>& options, uint32_t bytes, const std::string& dir)
{
    const std::string link = dir + "/board";
    testsupport::ChildProcess board = bench::startPacedBoard(BOARDSIM_PROGRAM, link, "", options);
    if (!board.Running()) return -1;
    bool done = false;
    const int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
    if (fd >= 0) {
        termios tio{};
        tcgetattr(fd, &tio);
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
        uint8_t f[loader::MAX_CHECKED_FRAME_BYTES];
        const Bytes checked(f, f + loader::buildCheckedModeRequest(f, true));
        const Bytes checksum(
            f, f + loader::buildRegionChecksumRequest(f, false, 0x10000000u, 0x10000000u + bytes));
        done = Exchange(fd, {'H'}, 'H', 2, 5) && Exchange(fd, checked, 'K', 4, 5) &&
               Exchange(fd, checksum, 'C', 10, 300);
        close(fd);
    }
    const double cpu = board.Stop().cpuSeconds;
    return done ? cpu : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    const uint32_t bytes =
        argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 0)) : 8u << 20;
    const testsupport::TempFolder dir("bench-cost");
    // In turn, seven rounds of the two, each round's ratio of the pair: the machine's other
    // work changes slowly against a round, so a pair shares it. The figure is the median of the
    // rounds' ratios (not the least of each kind: a short run without board time catches a
    // quiet moment far more often than the longer run with it, which biases such a figure).
    struct Round {
        double kept, without;
        double ratio() const { return kept / without; }
    };
    std::vector<Round> rounds;
    for (int round = 0; round < 7; ++round) {
        const double k = Measure({}, bytes, dir.Path());
        const double w =
            Measure({"--cpu-time", "none", "--flash-timing", "none"}, bytes, dir.Path());
        std::fprintf(stderr, "paced_cost: round %d: %.3f s CPU with board time, %.3f s without\n",
                     round + 1, k, w);
        if (k <= 0 || w <= 0) {
            std::fprintf(stderr, "paced_cost: the checksum did not complete (%.3f s, %.3f s CPU)\n",
                         k, w);
            return 1;
        }
        rounds.push_back({k, w});
    }
    std::sort(rounds.begin(), rounds.end(),
              [](const Round& a, const Round& b) { return a.ratio() < b.ratio(); });
    const Round& median = rounds[rounds.size() / 2];
    std::fprintf(stderr,
                 "paced_cost: region checksum of %s SRAM: the rounds' ratios from %.3f to %.3f, "
                 "median %.3f (%.3f s CPU with board time, %.3f s without)\n",
                 bench::sizeName(bytes).c_str(), rounds.front().ratio(), rounds.back().ratio(),
                 median.ratio(), median.kept, median.without);
    bench::printRow("paced cost", "checksum " + bench::sizeName(bytes) + ", board time kept",
                    bench::format("%.3f s CPU", median.kept),
                    bench::format("%.3f s CPU without", median.without), median.ratio());
    return 0;
}
