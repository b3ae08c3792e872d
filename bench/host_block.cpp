// Host CPU per 128-byte block on an unpaced line: a 4 MiB flash load through the loader's own
// operations, once against an agent in the same thread (only the loader's work: frame building,
// answer reading, file reads, refreshes) and once over a pseudo-terminal with an agent thread
// (the serial calls' system time included). CPU time is the loading thread's; each row is the
// best of a few runs and is set against the wire time of one block exchange (137 bytes at
// 5760 bytes a second), the time the line itself takes for a block.
#include <algorithm>
#include <cstdio>
#include <string>

#include "bench/support/BenchOutput.h"
#include "bench/support/HealthyAgent.h"
#include "bench/support/InstantSerial.h"
#include "bench/support/LoadRun.h"
#include "bench/support/WireLimit.h"
#include "platform/PosixSerial.h"
#include "testsupport/PtyAgent.h"
#include "testsupport/TempFolder.h"

namespace {

constexpr uint64_t kImageBytes = 4u << 20;
constexpr int kRuns = 3;

bool bestOf(platform::SerialSystem& serials, const std::string& port, const std::string& image,
            double* cpuPerBlock)
{
    const double blocks = double(bench::loadExchange(kImageBytes).blocks);
    double best = 1e9;
    for (int i = 0; i < kRuns; ++i) {
        bench::LoadResult r = bench::runLoad(serials, port, image, 0, true);
        if (!r.ok) {
            std::fprintf(stderr, "host_block: load over %s failed: %s\n", port.c_str(),
                         r.status.c_str());
            return false;
        }
        best = std::min(best, r.threadCpuSeconds / blocks);
    }
    *cpuPerBlock = best;
    return true;
}

}  // namespace

int main()
{
    const testsupport::WorkingFolder dir("bench-host-block");
    const std::string image = dir.File("image.bin");
    if (!bench::writeImage(image, kImageBytes)) return 2;

    const double wire = bench::blockWireSeconds();
    const std::string wireText = bench::format("%.1f us wire", wire * 1e6);

    bench::InstantSerialSystem instant;
    double inProcess = 0;
    if (!bestOf(instant, "instant", image, &inProcess)) return 1;
    bench::printRow("host cpu/block", "in-process agent", bench::format("%.2f us", inProcess * 1e6),
                    wireText, inProcess / wire);

    testsupport::PtyAgent agent(bench::HealthyAgent::responder());
    platform::PosixSerialSystem posix("./Romlift.ini");
    double overPty = 0;
    if (!bestOf(posix, agent.DevicePath(), image, &overPty)) return 1;
    bench::printRow("host cpu/block", "pty, agent thread", bench::format("%.2f us", overPty * 1e6),
                    wireText, overPty / wire);

    bench::printFigure("host_block_cpu_us", overPty * 1e6);
    bench::printFigure("host_block_cpu_share", overPty / wire);
    return 0;
}
