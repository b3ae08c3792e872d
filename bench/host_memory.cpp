// Host memory against the image size: peak resident memory of romlift-cli (the loader's own
// operations without a window) loading a 1 MiB and a 16 MiB image into flash over an unpaced
// pseudo-terminal line, in the same run, as a ratio. The loader reads the file block by block,
// so the two peaks must match within a small margin.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/BenchOutput.h"
#include "bench/support/HealthyAgent.h"
#include "bench/support/LoadRun.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/PtyAgent.h"
#include "testsupport/TempFolder.h"

namespace {

// Runs romlift-cli to load `image`; gives its peak resident memory in KiB, or -1.
long loadInChild(const std::string& port, const std::string& image, double* seconds)
{
    const double t0 = bench::monotonicSeconds();
    const testsupport::ChildEnd end =
        testsupport::ChildProcess({ROMLIFT_CLI_PROGRAM, "--port", port, "--flash", "--quiet",
                                   "load", "--base", "0", image})
            .Wait();
    *seconds = bench::monotonicSeconds() - t0;
    if (end.code != 0) {
        std::fprintf(stderr, "host_memory: romlift-cli ended with status %d\n", end.ShellStatus());
        return -1;
    }
    return end.peakResidentKiB;
}

}  // namespace

int main()
{
    const testsupport::WorkingFolder dir("bench-host-memory");
    testsupport::PtyAgent agent(bench::HealthyAgent::responder());

    struct Case {
        const char* name;
        uint64_t bytes;
        long rssKiB = 0;
    } cases[] = {{"1 MiB flash", 1u << 20}, {"16 MiB flash", 16u << 20}};
    for (Case& c : cases) {
        const std::string image = dir.File("image.bin");
        if (!bench::writeImage(image, c.bytes)) return 2;
        double seconds = 0;
        c.rssKiB = loadInChild(agent.DevicePath(), image, &seconds);
        std::remove(image.c_str());
        if (c.rssKiB < 0) return 1;
        std::fprintf(stderr, "host_memory: %s loaded in %.2f s, peak RSS %ld KiB\n", c.name,
                     seconds, c.rssKiB);
    }
    const double ratio = double(cases[1].rssKiB) / double(cases[0].rssKiB);
    bench::printRow("host peak RSS", "16 MiB vs 1 MiB flash load",
                    std::to_string(cases[1].rssKiB) + " KiB",
                    std::to_string(cases[0].rssKiB) + " KiB", ratio);
    bench::printFigure("host_rss_ratio", ratio);
    return 0;
}
