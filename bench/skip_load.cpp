// Loads that move less than the image: at 460800 baud into boardsim --paced (the real agent,
// the board-time model), through the loader engine as romlift-cli drives it, each timed from
// the start of the load to its end (the connect before it not counted). Blocks go compressed
// ('Z'), as the engine sends them by default; BENCH_NO_COMPRESS set: plain only.
//
//   bench_skip_load CODE_FILE
//
// CODE_FILE: real Thumb code, not repeated (bench/run gives the .text sections of the cross
// toolchain's Cortex-M0/M1 C and maths libraries, in archive order). Four cases, each a row:
//   reload   a 1 MiB image of random bytes in which one 4 KiB stretch changed, loaded over
//            the image before the change, against a full load of the changed image (--full)
//            on the same board
//   padded   1 MiB: 192 KiB of the code, then erased bytes (FF), into fresh flash
//   code     256 KiB of the code into fresh flash
//   random   1 MiB of random bytes into fresh flash
// The last three against their raw floor: the image's bytes at 10 bit times a byte.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench/support/BenchOutput.h"
#include "bench/support/LoadRun.h"
#include "bench/support/PacedBoard.h"
#include "hostloader/engine/LoaderEngine.h"
#include "platform/PosixSerial.h"
#include "testsupport/TempFolder.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kBaud = 460800;
constexpr size_t kMiB = 1u << 20;

class Quiet : public romlift::LoaderEvents {
public:
    void OnStatus(const std::string&) override {}
    void OnProgress(romlift::LoaderPhase, uint32_t, const std::string&) override {}
    void OnAlert(const std::string&, const std::string&) override {}
};

Bytes RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes out(n);
    for (uint8_t& b : out) b = static_cast<uint8_t>(random());
    return out;
}

bool Write(const std::string& path, const Bytes& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    return bool(f);
}

// One paced board with its own flash file, and an engine connected to it at 460800.
class Board {
public:
    explicit Board(const std::string& dir) : dir_(dir), engine_(serials_, events_)
    {
        board_ = bench::startPacedBoard(BOARDSIM_PROGRAM, dir + "/board", dir + "/flash.bin", {},
                                        dir + "/boardsim.log");
        if (!board_.Running()) return;
        engine_.m_serial.m_strPortName = dir + "/board";
        engine_.m_linePlan.baud = kBaud;
        engine_.m_linePlan.compress = getenv("BENCH_NO_COMPRESS") == nullptr;
        engine_.m_connectPatience = romlift::LoaderEngine::PATIENT_CONNECT;
        const romlift::OperationResult c = engine_.Connect();
        connected_ = c.Ok() && c.line.baud == kBaud;
        if (!connected_) std::fprintf(stderr, "skip_load: connect failed: %s\n", c.text.c_str());
    }
    ~Board()
    {
        if (connected_) (void)engine_.RestoreLine();
        engine_.m_serial.Close();
        if (board_.Running()) board_.Stop();
        std::remove((dir_ + "/flash.bin").c_str());
        std::remove((dir_ + "/boardsim.log").c_str());
    }
    bool connected() const { return connected_; }
    // Seconds the load of `image` at flash 0 took, or -1 when it failed.
    double Load(const Bytes& image, bool full)
    {
        const std::string path = dir_ + "/image.bin";
        if (!Write(path, image)) return -1;
        CImageFile file;
        if (!file.Open(path)) return -1;
        engine_.m_linePlan.sectorCompare = !full;
        const double start = bench::monotonicSeconds();
        const romlift::OperationResult r =
            engine_.LoadImage(file, 0, static_cast<uint32_t>(image.size()), true);
        const double seconds = bench::monotonicSeconds() - start;
        file.Close();
        std::remove(path.c_str());
        if (!r.Ok()) {
            std::fprintf(stderr, "skip_load: load failed: %s\n", r.text.c_str());
            return -1;
        }
        return seconds;
    }

private:
    std::string dir_;
    platform::PosixSerialSystem serials_{"./Romlift.ini"};
    Quiet events_;
    romlift::LoaderEngine engine_;
    testsupport::ChildProcess board_;
    bool connected_ = false;
};

double RawFloor(size_t bytes) { return double(bytes) * 10.0 / kBaud; }

// A fresh board loads the image: its time against the raw floor, as a row.
bool FreshLoad(const std::string& dir, const std::string& name, const std::string& figure,
               const Bytes& image)
{
    Board board(dir);
    if (!board.connected()) return false;
    const double seconds = board.Load(image, false);
    if (seconds < 0) return false;
    const double floor = RawFloor(image.size());
    bench::printRow("skip load", name, bench::format("%.3f s", seconds),
                    bench::format("%.3f s raw", floor), seconds / floor);
    bench::printFigure(figure, seconds / floor);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_skip_load CODE_FILE\n");
        return 2;
    }
    std::ifstream codeFile(argv[1], std::ios::binary);
    const Bytes code((std::istreambuf_iterator<char>(codeFile)), std::istreambuf_iterator<char>());
    if (code.size() < 256 * 1024) {
        std::fprintf(stderr, "skip_load: %s holds %zu bytes of code, 256 KiB needed\n", argv[1],
                     code.size());
        return 2;
    }
    const testsupport::WorkingFolder folder("bench-skip");
    const std::string dir = folder.Path();

    bool ok = true;
    {
        Board board(dir);
        ok = board.connected();
        const Bytes before = RandomBytes(kMiB, 1);
        Bytes after = before;
        const Bytes stretch = RandomBytes(4096, 2);
        std::copy(stretch.begin(), stretch.end(), after.begin() + 0x81000);
        const double first = ok ? board.Load(before, true) : -1;
        const double reload = first >= 0 ? board.Load(after, false) : -1;
        const double full = reload >= 0 ? board.Load(after, true) : -1;
        ok = full > 0;
        if (ok) {
            bench::printRow("skip load", "reload 1 MiB, 4 KiB changed",
                            bench::format("%.3f s", reload),
                            bench::format("%.3f s full load", full), reload / full);
            bench::printFigure("reload_ratio", reload / full);
        }
    }
    Bytes padded(code.begin(), code.begin() + 192 * 1024);
    padded.resize(kMiB, 0xFF);
    ok = ok && FreshLoad(dir, "1 MiB: 192 KiB code, erased padding", "padded_load_ratio", padded);
    ok = ok && FreshLoad(dir, "256 KiB code", "code_load_ratio",
                         Bytes(code.begin(), code.begin() + 256 * 1024));
    ok = ok && FreshLoad(dir, "1 MiB random", "random_load_ratio", RandomBytes(kMiB, 3));
    return ok ? 0 : 1;
}
