#include "bench/support/LoadRun.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench/support/WireLimit.h"
#include "hostloader/window/RomliftDlg.h"
#include "hostloader/window/RomliftTemplate.h"
#include "platform/ui/DialogHost.h"
#include "protocol/LoaderExtensions.h"
#include "protocol/LoaderProtocol.h"
#include "testsupport/RecordingShell.h"

namespace bench {

namespace {

class SilentHost : public ui::DialogHost {
public:
    int RunModal(ui::DialogModel&, ui::DialogModel*) override { return ui::ID_CANCEL; }
    void MessageBox(const std::string& text, const std::string& caption) override
    {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
    bool OpenFile(const ui::FileDialogOptions&, ui::DialogModel*, std::string*) override
    {
        return false;
    }
};

// Counts the time the loader spends inside its serial calls.
struct SerialClock {
    double inside = 0;
    uint64_t reads = 0, writes = 0;
    // Block answers: while block frames go out, every blockAnswerBytes read end one answer.
    bool inBlocks = false;
    size_t answerBytes = 0;
    double lastAnswer = -1;
    std::vector<double> blockExcess;
    // The line as the connect agreed it: byte time, a block's frame and answer lengths, and
    // whether answers overlap the next frame.
    double byteSeconds = 1.0 / kLineBytesPerSecond;
    size_t blockFrameBytes = loader::WRITE_FRAME_BYTES;
    size_t blockAnswerBytes = 2;
    bool overlapped = false;
    double lastBlockSent = -1;  // when the latest block frame went out
    double checksumAsked = -1;  // when the region checksum's frame went out
};

class TimedPort : public platform::SerialPort {
public:
    TimedPort(std::unique_ptr<platform::SerialPort> port, SerialClock& clock)
        : port_(std::move(port)), clock_(clock)
    {}
    bool Configure(const platform::SerialLineSettings& s) override { return port_->Configure(s); }
    size_t Read(uint8_t* buf, size_t count) override
    {
        const double t = monotonicSeconds();
        size_t n = port_->Read(buf, count);
        const double end = monotonicSeconds();
        clock_.inside += end - t;
        ++clock_.reads;
        if (!clock_.inBlocks) return n;
        clock_.answerBytes += n;
        for (; clock_.answerBytes >= clock_.blockAnswerBytes;
             clock_.answerBytes -= clock_.blockAnswerBytes) {
            const size_t lineBytes =
                clock_.blockFrameBytes + (clock_.overlapped ? 0 : clock_.blockAnswerBytes);
            if (clock_.lastAnswer >= 0)
                clock_.blockExcess.push_back(end - clock_.lastAnswer -
                                             double(lineBytes) * clock_.byteSeconds);
            clock_.lastAnswer = end;
        }
        return n;
    }
    size_t Write(const uint8_t* buf, size_t count) override
    {
        const double t = monotonicSeconds();
        size_t n = port_->Write(buf, count);
        const double end = monotonicSeconds();
        clock_.inside += end - t;
        ++clock_.writes;
        const bool block = count == clock_.blockFrameBytes && buf[0] == loader::CMD_WRITE_VERIFY;
        if (block) clock_.lastBlockSent = end;
        if (count > 0 && buf[0] == loader::CMD_REGION_CHECKSUM) clock_.checksumAsked = end;
        if (block != clock_.inBlocks) {
            clock_.answerBytes = 0;
            clock_.lastAnswer = -1;
        }
        clock_.inBlocks = block;
        return n;
    }
    void DiscardInput() override { port_->DiscardInput(); }

private:
    std::unique_ptr<platform::SerialPort> port_;
    SerialClock& clock_;
};

class TimedSystem : public platform::SerialSystem {
public:
    TimedSystem(platform::SerialSystem& inner, SerialClock& clock) : inner_(inner), clock_(clock) {}
    std::unique_ptr<platform::SerialPort> Open(const std::string& name, std::string* error) override
    {
        auto port = inner_.Open(name, error);
        if (!port) return nullptr;
        return std::make_unique<TimedPort>(std::move(port), clock_);
    }

private:
    platform::SerialSystem& inner_;
    SerialClock& clock_;
};

}  // namespace

double monotonicSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

LoadResult runLoad(platform::SerialSystem& serials, const std::string& port,
                   const std::string& imagePath, uint32_t base, bool flash, uint32_t baud)
{
    SerialClock clock;
    TimedSystem timed(serials, clock);
    SilentHost host;
    testsupport::RecordingShell shell;
    shell.result = false;
    CRomliftDlg dlg(host, timed, shell);
    dlg.m_serial.m_strPortName = port;
    dlg.m_bFlash = flash ? 1 : 0;

    dlg.m_engine.m_linePlan.baud = baud;
    // Plain blocks: these loads are timed against the wire of every byte of the image in plain
    // frames (the line kept full while the flash works); what compression saves is measured
    // by bench_skip_load against the raw floor.
    dlg.m_engine.m_linePlan.compress = false;

    LoadResult r;
    dlg.OnConnect();
    r.connected = dlg.m_bConnected;
    if (!r.connected) {
        r.status = dlg.m_strStatusText;
        return r;
    }
    r.checked = dlg.Line().checked;
    r.baud = dlg.Line().baud;
    clock.byteSeconds = 10.0 / double(r.baud);
    clock.blockFrameBytes = loader::WRITE_FRAME_BYTES + (r.checked ? loader::CRC_BYTES : 0);
    clock.blockAnswerBytes = 2 + (r.checked ? loader::CRC_BYTES : 0);
    clock.overlapped = r.checked && dlg.Line().windowFrames > 1;
    r.overlapped = clock.overlapped;
    dlg.m_strFilePath = imagePath;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08X", base);
    dlg.Model().SetText(romlift::IDC_BASE_ADDR, digits);

    const SerialClock before = clock;
    const double cpu0 = threadCpuSeconds();
    const double t0 = monotonicSeconds();
    dlg.OnLoadMemory();
    r.seconds = monotonicSeconds() - t0;
    r.threadCpuSeconds = threadCpuSeconds() - cpu0;
    r.inSerialSeconds = clock.inside - before.inside;
    r.reads = clock.reads - before.reads;
    r.writes = clock.writes - before.writes;
    r.blockExcessSeconds = clock.blockExcess;
    const double loadEnd = t0 + r.seconds;
    if (clock.lastBlockSent >= t0) r.afterLastBlockSeconds = loadEnd - clock.lastBlockSent;
    if (clock.checksumAsked >= t0) r.checksumSeconds = loadEnd - clock.checksumAsked;
    r.status = dlg.m_strStatusText;
    // A plain line's status says so after the verdict: " (Line Unchecked)".
    r.ok = dlg.LastResult().Ok() && dlg.m_progress.GetPos() == 100 &&
           r.status.rfind("Write Verify Passed", 0) == 0;
    return r;
}

double quantile(std::vector<double> values, double q)
{
    if (values.empty()) return 0;
    const size_t k = std::min(values.size() - 1, static_cast<size_t>(q * double(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<long>(k), values.end());
    return values[k];
}

bool writeImage(const std::string& path, uint64_t bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    uint32_t x = 0x2545F491u;
    uint8_t buf[4096];
    for (uint64_t done = 0; done < bytes;) {
        for (uint8_t& b : buf) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<uint8_t>(x);
        }
        const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof buf, bytes - done));
        if (std::fwrite(buf, 1, n, f) != n) {
            std::fclose(f);
            return false;
        }
        done += n;
    }
    return std::fclose(f) == 0;
}

}  // namespace bench
