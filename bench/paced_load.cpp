// Paced load time against the wire limit: one image loaded into boardsim --paced (the real
// agent image, UART bytes at the line rate, 8N1) through the loader's own operations, timed
// from "Load Memory" to its end, against the time every byte of that exchange takes on the
// wire (on the line the connect agreed: checked frames, the speed).
//
//   bench_paced_load BYTES flash|sram [--baud N] [LINK]
//
// With LINK the load goes to a boardsim --paced already running there (to look into its
// timing from outside); without, the program starts its own.
//
// Prints one row; on stderr where the time beyond the wire went: the loader's own work
// (outside its serial calls) and the rest (the agent, boardsim's pacing, the terminal). The
// wire limit counts both directions one after the other; on a checked line the loader keeps
// the next block's frame on the line while the agent answers, so a load can take less.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/BenchOutput.h"
#include "bench/support/LoadRun.h"
#include "bench/support/PacedBoard.h"
#include "bench/support/WireLimit.h"
#include "platform/PosixSerial.h"

namespace {

constexpr uint32_t kSramBase = 0x10000000u;

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    uint32_t baud = 57600;
    if (args.size() >= 4 && args[2] == "--baud") {
        baud = static_cast<uint32_t>(std::strtoul(args[3].c_str(), nullptr, 10));
        args.erase(args.begin() + 2, args.begin() + 4);
    }
    if (args.size() != 2 && args.size() != 3) {
        std::fprintf(stderr, "usage: bench_paced_load BYTES flash|sram [--baud N] [LINK]\n");
        return 2;
    }
    const uint64_t bytes = std::strtoull(args[0].c_str(), nullptr, 0);
    const std::string memory = args[1];
    if (bytes == 0 || (memory != "flash" && memory != "sram")) return 2;
    const bool flash = memory == "flash";

    const std::string dir = bench::makeScratchDir("paced");
    if (dir.empty() || chdir(dir.c_str()) != 0) return 2;
    const std::string image = dir + "/image.bin";
    const bool ownBoard = args.size() == 2;
    const std::string link = ownBoard ? dir + "/board" : args[2];
    if (!bench::writeImage(image, bytes)) return 2;

    const pid_t board = ownBoard ? bench::startPacedBoard(BOARDSIM_PROGRAM, link) : 0;
    if (board < 0) {
        std::fprintf(stderr, "paced_load: boardsim did not start\n");
        return 1;
    }
    platform::PosixSerialSystem serials("./Romlift.ini");
    const bench::LoadResult r =
        bench::runLoad(serials, link, image, flash ? 0 : kSramBase, flash, baud);
    if (ownBoard) bench::stopBoard(board);
    std::remove(image.c_str());
    std::remove((dir + "/Romlift.ini").c_str());
    rmdir(dir.c_str());

    std::string name = "load " + bench::sizeName(bytes) + " " + memory;
    if (baud != 57600) name += " at " + std::to_string(baud);
    if (!r.ok || r.baud != baud) {
        std::fprintf(stderr, "paced_load: %s failed: %s (line at %u baud)\n", name.c_str(),
                     r.status.c_str(), static_cast<unsigned>(r.baud));
        return 1;
    }
    const bench::LoadExchange x = bench::loadExchange(bytes, r.checked);
    const double wire = x.wireSeconds(baud);
    const double hostOwn = r.seconds - r.inSerialSeconds;
    std::fprintf(stderr,
                 "paced_load: %s: %.3f s, wire %.3f s (%llu bytes); beyond the wire %.1f ms: "
                 "loader's own work %.1f ms (%.2f us/block), waiting on the line %.1f ms "
                 "(%.1f us/block)\n",
                 name.c_str(), r.seconds, wire, static_cast<unsigned long long>(x.total()),
                 (r.seconds - wire) * 1e3, hostOwn * 1e3, hostOwn / double(x.blocks) * 1e6,
                 (r.inSerialSeconds - wire) * 1e3,
                 (r.inSerialSeconds - wire) / double(x.blocks) * 1e6);
    const std::vector<double>& e = r.blockExcessSeconds;
    std::fprintf(stderr,
                 "paced_load: %s: time from one block's answer to the next beyond the "
                 "block's %s on the line: median %.0f us, 90 %% %.0f us, 99 %% %.0f us, max "
                 "%.0f us\n",
                 name.c_str(),
                 r.overlapped ? "frame (answers overlap the next frame)" : "frame and answer",
                 bench::quantile(e, 0.5) * 1e6, bench::quantile(e, 0.9) * 1e6,
                 bench::quantile(e, 0.99) * 1e6, bench::quantile(e, 1.0) * 1e6);
    bench::printRow("paced load", name, bench::format("%.3f s", r.seconds),
                    bench::format("%.3f s wire", wire), r.seconds / wire);
    return 0;
}
