// Paced read time against the wire limit: BYTES of SRAM read back from boardsim --paced
// through the loader engine (romlift-cli's read), on the line the connect agreed, against the
// time every byte of a stop-and-wait read takes on the wire: each read frame and its
// 128-byte answer, both directions one after the other.
//
//   bench_paced_read BYTES [--baud N]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/BenchOutput.h"
#include "bench/support/LoadRun.h"
#include "bench/support/PacedBoard.h"
#include "bench/support/WireLimit.h"
#include "hostloader/engine/LoaderEngine.h"
#include "platform/PosixSerial.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempFolder.h"

namespace {

// Drops status and progress, so during the timed read the only thing printed from here is an
// alert's text, on stderr.
class Silent : public romlift::LoaderEvents {
public:
    void OnStatus(const std::string&) override {}
    void OnProgress(romlift::LoaderPhase, uint32_t, const std::string&) override {}
    void OnAlert(const std::string& text, const std::string&) override
    {
        std::fprintf(stderr, "paced_read: %s\n", text.c_str());
    }
};

// Sink for ReadMemory: `context` must point to a uint64_t. The data itself is dropped and only the
// lengths are summed, so main can check that the whole range arrived.
void CountBytes(void* context, const uint8_t*, size_t count)
{
    *static_cast<uint64_t*>(context) += count;
}

}  // namespace

int main(int argc, char** argv)
{
    // argv[2] is looked at only once argc is known to be 4, so a lone BYTES never reads past the
    // arguments.
    if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--baud")) {
        std::fprintf(stderr, "usage: bench_paced_read BYTES [--baud N]\n");
        return 2;
    }
    // Base 0 takes decimal or 0x hex (0x10000 is 65536); text that is no number gives 0, which is
    // refused below.
    const uint32_t bytes = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 0));
    const uint32_t baud =
        argc == 4 ? static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 57600;
    if (bytes == 0) return 2;
    const testsupport::WorkingFolder dir("bench-read");
    const std::string link = dir.File("board"), log = dir.File("boardsim.log");
    testsupport::ChildProcess board = bench::startPacedBoard(BOARDSIM_PROGRAM, link, "", {}, log);
    if (!board.Running()) {
        std::fprintf(stderr, "paced_read: boardsim did not start\n");
        return 1;
    }
    platform::PosixSerialSystem serials("./Romlift.ini");
    // Declared before the engine, as `serials` is, so both outlive it.
    Silent events;
    romlift::LoaderEngine engine(serials, events);
    // Port, patience and speed have to be set before Connect, which opens the line with them.
    engine.m_serial.m_strPortName = link;
    engine.m_connectPatience = romlift::LoaderEngine::PATIENT_CONNECT;
    engine.m_linePlan.baud = baud;
    const romlift::OperationResult connect = engine.Connect();
    uint64_t got = 0;
    // The clock starts after Connect, so the handshake and speed change stay out of the figure.
    const double t0 = bench::monotonicSeconds();
    // After a failed connect nothing is read and its result stands in, so the failure message
    // below carries the connect's own text.
    const romlift::OperationResult readResult =
        connect.Ok() ? engine.ReadMemory(0x10000000u, bytes, false, CountBytes, &got) : connect;
    const double seconds = bench::monotonicSeconds() - t0;
    const bool read = connect.Ok() && readResult.Ok();
    const std::string status = readResult.text;
    const bool checked = connect.line.checked;
    const uint32_t lineBaud = connect.line.baud;
    // The port is closed while the board still runs, and the log is searched for lost bytes only
    // after the board has stopped.
    engine.m_serial.Close();
    board.Stop();
    const unsigned long long lost = bench::lostBytes(log);

    const std::string name = "read " + bench::sizeName(bytes) + " sram" +
                             (baud != 57600 ? " at " + std::to_string(baud) : std::string());
    // A line at another speed counts as a failure too: the wire time below is worked out from the
    // requested baud, so the ratio would compare two different speeds.
    if (!read || got != bytes || lineBaud != baud) {
        std::fprintf(stderr, "paced_read: %s failed: %s (line at %u baud)\n", name.c_str(),
                     status.c_str(), static_cast<unsigned>(lineBaud));
        return 1;
    }
    // `checked` comes from the connect, so the limit counts the frames in the form the line agreed
    // on.
    const bench::ReadExchange x = bench::readExchange(bytes, checked);
    const double wire = x.wireSeconds(baud);
    std::fprintf(stderr,
                 "paced_read: %s: %.3f s, wire %.3f s (%llu bytes both ways); boardsim lost %llu "
                 "received bytes\n",
                 name.c_str(), seconds, wire, static_cast<unsigned long long>(x.total()), lost);
    // A ratio of 1 means no time beyond the wire; 1.1 s against 1.0 s of wire gives 1.1.
    bench::printRow("paced read", name, bench::format("%.3f s", seconds),
                    bench::format("%.3f s wire", wire), seconds / wire);
    return 0;
}
