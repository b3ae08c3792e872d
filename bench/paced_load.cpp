// Paced load time against the wire limit: one image loaded into boardsim --paced (the real
// agent image, UART bytes at 57600 baud 8N1) through the loader's own operations, timed from
// "Load Memory" to its end, against the time every byte of that exchange takes on the wire.
//
//   bench_paced_load BYTES flash|sram [LINK]
//
// With LINK the load goes to a boardsim --paced already running there (to look into its
// timing from outside); without, the program starts its own.
//
// Prints one row; on stderr where the time beyond the wire went: the loader's own work
// (outside its serial calls) and the rest (the agent, boardsim's pacing, the terminal).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "LoadRun.h"
#include "PacedBoard.h"
#include "PosixSerial.h"
#include "Report.h"
#include "WireLimit.h"

namespace {

constexpr uint32_t kSramBase = 0x10000000u;

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: bench_paced_load BYTES flash|sram [LINK]\n");
        return 2;
    }
    const uint64_t bytes = std::strtoull(argv[1], nullptr, 0);
    const std::string memory = argv[2];
    if (bytes == 0 || (memory != "flash" && memory != "sram")) return 2;
    const bool flash = memory == "flash";

    const std::string dir = bench::makeScratchDir("paced");
    if (dir.empty() || chdir(dir.c_str()) != 0) return 2;
    const std::string image = dir + "/image.bin";
    const bool ownBoard = argc == 3;
    const std::string link = ownBoard ? dir + "/board" : argv[3];
    if (!bench::writeImage(image, bytes)) return 2;

    const pid_t board = ownBoard ? bench::startPacedBoard(BOARDSIM_PATH, link) : 0;
    if (board < 0) {
        std::fprintf(stderr, "paced_load: boardsim did not start\n");
        return 1;
    }
    platform::PosixSerialSystem serials("./Romlift.ini");
    const bench::LoadResult r = bench::runLoad(serials, link, image, flash ? 0 : kSramBase, flash);
    if (ownBoard) bench::stopBoard(board);
    std::remove(image.c_str());
    std::remove((dir + "/Romlift.ini").c_str());
    rmdir(dir.c_str());

    const std::string name = "load " + bench::sizeName(bytes) + " " + memory;
    if (!r.ok) {
        std::fprintf(stderr, "paced_load: %s failed: %s\n", name.c_str(), r.status.c_str());
        return 1;
    }
    const bench::LoadExchange x = bench::loadExchange(bytes);
    const double wire = x.wireSeconds();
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
                 "paced_load: %s: board-side time per block beyond its 137 byte times: median "
                 "%.0f us, 90 %% %.0f us, 99 %% %.0f us, max %.0f us\n",
                 name.c_str(), bench::quantile(e, 0.5) * 1e6, bench::quantile(e, 0.9) * 1e6,
                 bench::quantile(e, 0.99) * 1e6, bench::quantile(e, 1.0) * 1e6);
    bench::printRow("paced load", name, bench::format("%.3f s", r.seconds),
                    bench::format("%.3f s wire", wire), r.seconds / wire);
    return 0;
}
