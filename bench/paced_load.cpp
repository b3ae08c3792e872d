// Paced load time against the wire limit: one image loaded into boardsim --paced (the real
// agent image, UART bytes at the line rate, 8N1, the core's instructions and the flash part's
// busy times) through the loader's own operations, timed from "Load Memory" to its end,
// against the time every byte of that exchange takes on the wire (on the line the connect
// agreed: checked frames, the speed) and against the floor of every byte the host must send.
//
//   bench_paced_load BYTES flash|sram [--baud N] [--board OPTION]... [--label TEXT] [LINK]
//
// --board passes an option to boardsim (e.g. --board --line-latency=1ms); --label names the
// case. With LINK the load goes to a boardsim --paced already running there (to look into its
// timing from outside, or to load into another agent image); without, the program starts its
// own.
//
// Prints two rows (the wire limit counts both directions one after the other; the floor only
// what the host sends, which a load on a window comes close to, its answers crossing while
// the host sends); on stderr where the time beyond the wire went: the loader's own work
// (outside its serial calls) and the rest (the agent, the flash part, boardsim's pacing, the
// terminal), and the received bytes boardsim lost.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/BenchOutput.h"
#include "bench/support/LoadRun.h"
#include "bench/support/PacedBoard.h"
#include "bench/support/WireLimit.h"
#include "platform/PosixSerial.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempFolder.h"

namespace {

constexpr uint32_t kSramBase = 0x10000000u;

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args;
    std::vector<std::string> boardOptions;
    std::string label;
    uint32_t baud = 57600;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--baud" || a == "--board" || a == "--label") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (a == "--baud")
                baud = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
            if (a == "--board") boardOptions.push_back(value);
            if (a == "--label") label = value;
        } else {
            args.push_back(a);
        }
    }
    if (args.size() != 2 && args.size() != 3) {
        std::fprintf(stderr, "usage: bench_paced_load BYTES flash|sram [--baud N] "
                             "[--board OPTION]... [--label TEXT] [LINK]\n");
        return 2;
    }
    const uint64_t bytes = std::strtoull(args[0].c_str(), nullptr, 0);
    const std::string memory = args[1];
    if (bytes == 0 || (memory != "flash" && memory != "sram")) return 2;
    const bool flash = memory == "flash";

    const testsupport::WorkingFolder dir("bench-paced");
    const std::string image = dir.File("image.bin");
    const bool ownBoard = args.size() == 2;
    const std::string link = ownBoard ? dir.File("board") : args[2];
    const std::string log = dir.File("boardsim.log");
    if (!bench::writeImage(image, bytes)) return 2;

    testsupport::ChildProcess board;
    if (ownBoard) {
        board = bench::startPacedBoard(BOARDSIM_PROGRAM, link, "", boardOptions, log);
        if (!board.Running()) {
            std::fprintf(stderr, "paced_load: boardsim did not start\n");
            return 1;
        }
    }
    platform::PosixSerialSystem serials("./Romlift.ini");
    const bench::LoadResult r =
        bench::runLoad(serials, link, image, flash ? 0 : kSramBase, flash, baud);
    unsigned long long lost = 0;
    if (ownBoard) {
        board.Stop();
        lost = bench::lostBytes(log);
    }

    std::string name = "load " + bench::sizeName(bytes) + " " + memory;
    if (baud != 57600) name += " at " + std::to_string(baud);
    if (!label.empty()) name += ", " + label;
    if (ownBoard)
        std::fprintf(stderr, "paced_load: %s: boardsim lost %llu received bytes\n", name.c_str(),
                     lost);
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
    if (r.checksumSeconds >= 0)
        std::fprintf(
            stderr,
            "paced_load: %s: from the last block frame to the end %.3f s, of it the region "
            "checksum %.3f s (the agent's CRC-32 of the range)\n",
            name.c_str(), r.afterLastBlockSeconds, r.checksumSeconds);
    const std::vector<double>& e = r.blockExcessSeconds;
    std::fprintf(stderr,
                 "paced_load: %s: time from one block's answer to the next beyond the "
                 "block's %s on the line: median %.0f us, 90 %% %.0f us, 99 %% %.0f us, max "
                 "%.0f us\n",
                 name.c_str(),
                 r.overlapped ? "frame (answers cross while frames go out)" : "frame and answer",
                 bench::quantile(e, 0.5) * 1e6, bench::quantile(e, 0.9) * 1e6,
                 bench::quantile(e, 0.99) * 1e6, bench::quantile(e, 1.0) * 1e6);
    bench::printRow("paced load", name, bench::format("%.3f s", r.seconds),
                    bench::format("%.3f s wire", wire), r.seconds / wire);
    const double floor = x.hostSeconds(baud);
    bench::printRow("timed load", name, bench::format("%.3f s", r.seconds),
                    bench::format("%.3f s host sends", floor), r.seconds / floor);
    return 0;
}
