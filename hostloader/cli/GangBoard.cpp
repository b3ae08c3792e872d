#include "hostloader/cli/GangBoard.h"

#include <algorithm>

#include "protocol/LoaderProtocol.h"

namespace romlift {

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

const char* PhaseName(LoaderPhase phase)
{
    switch (phase) {
    case LoaderPhase::Connect: return "Connect";
    case LoaderPhase::Erase: return "Erase";
    case LoaderPhase::Load: return "Load";
    case LoaderPhase::Verify: return "Verify";
    case LoaderPhase::Read: return "Read";
    }
    return "";
}

constexpr const char* STOPPED_BEFORE_TEXT = "Stopped Before Any Frame Was Sent: Nothing Done";

}  // namespace

GangBoard::GangBoard(std::string port, platform::SerialSystem& serials, const CliOptions& options,
                     const GangImage& image)
    : port_(std::move(port)), options_(options), image_(image), serials_(serials),
      engine_(serials_, *this)
{
    engine_.m_serial.m_strPortName = port_;
    engine_.m_nWriteRetries = options_.retries;
    if (options_.command == "erase")
        shown_.total = options_.chip ? uint64_t(loader::CHIP_SPAN_BYTES)
                                     : options_.upper - uint64_t(options_.base);
    else
        shown_.total = image_.totalBytes;
}

void GangBoard::RequestStop()
{
    stopRequested_.store(true);
    engine_.RequestStop();
}

BoardSnapshot GangBoard::Snapshot() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    BoardSnapshot s = shown_;
    if (!s.finished) {
        s.seconds = SecondsSince(started_);
        s.phaseSeconds = SecondsSince(phaseStarted_);
    }
    return s;
}

void GangBoard::Run()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        started_ = phaseStarted_ = Clock::now();
    }
    SetPhase("Connect");
    if (stopRequested_.load()) return Finish(false, STOPPED_BEFORE_TEXT);
    // A board may still be busy with an interrupted erase: wait for its line to go quiet,
    // as romlift-cli does for one board.
    engine_.m_connectPatience = LoaderEngine::PATIENT_CONNECT;
    if (engine_.Connect() != LoaderEngine::ConnectResult::Connected) {
        const std::string& reason = serials_.LastError();
        return Finish(false, engine_.m_strStatusText + (reason.empty() ? "" : " (" + reason + ")"));
    }
    // A stop asked for while the handshake ran: the command has not begun.
    if (stopRequested_.load()) return Finish(false, STOPPED_BEFORE_TEXT);
    bool ok = false;
    if (options_.command == "load")
        ok = Load();
    else if (options_.command == "verify")
        ok = Verify();
    else
        ok = Erase();
    // The board goes back to the plain line at 57600, as after a single-board run; the
    // status text of the command stays what the table shows.
    const std::string status = engine_.m_strStatusText;
    if (!engine_.Stopped()) (void)engine_.RestoreLine();
    Finish(ok && !engine_.Stopped(), status);
}

bool GangBoard::Load()
{
    const bool flash = options_.flash != 0;
    if (image_.format == ImageFormat::Raw) {
        // The window's own "Load Memory": erase the range, then write the image.
        const ImageRegion& r = image_.regions.front();
        CImageFile bytes;
        bytes.AttachBytes(r.bytes.data(), r.bytes.size());
        StartRegion(r, 0);
        return engine_.LoadImage(bytes, r.address, static_cast<uint32_t>(r.bytes.size()), flash);
    }
    // Every region is erased before any is written: a region whose erase shares a flash
    // erase step or sector with another region's data cannot wipe it.
    for (const ImageRegion& r : image_.regions) {
        StartRegion(r, 0);
        if (!engine_.EraseRange(r.address, static_cast<uint32_t>(r.End()), flash) ||
            engine_.m_chStatus != 'E')
            return false;
    }
    uint64_t offset = 0;
    for (const ImageRegion& r : image_.regions) {
        StartRegion(r, offset);
        // The first report of this write comes after its first block.
        lastPhase_ = LoaderPhase::Load;
        CImageFile bytes;
        bytes.AttachBytes(r.bytes.data(), r.bytes.size());
        if (!engine_.WriteImage(bytes, r.address, static_cast<uint32_t>(r.End()), flash) ||
            engine_.m_chStatus != 'W')
            return false;
        offset += r.bytes.size();
    }
    return true;
}

bool GangBoard::Verify()
{
    uint64_t offset = 0;
    for (const ImageRegion& r : image_.regions) {
        StartRegion(r, offset);
        CImageFile bytes;
        bytes.AttachBytes(r.bytes.data(), r.bytes.size());
        if (!engine_.VerifyImage(bytes, r.address, static_cast<uint32_t>(r.End()),
                                 options_.flash != 0) ||
            engine_.m_chStatus != 'R')
            return false;
        offset += r.bytes.size();
    }
    return true;
}

bool GangBoard::Erase()
{
    const uint64_t span = shown_.total;
    return engine_.EraseFlash(options_.base, static_cast<uint32_t>(options_.base + span),
                              options_.flash != 0);
}

void GangBoard::StartRegion(const ImageRegion& region, uint64_t offset)
{
    regionStart_ = region.address;
    regionBytes_ = region.bytes.size();
    regionOffset_ = offset;
}

void GangBoard::SetPhase(const std::string& phase)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (shown_.phase != phase) {
        shown_.phase = phase;
        phaseStarted_ = Clock::now();
    }
    ++shown_.changes;
}

void GangBoard::Finish(bool ok, const std::string& status)
{
    engine_.m_serial.Close();
    std::lock_guard<std::mutex> lock(mutex_);
    shown_.finished = true;
    shown_.ok = ok;
    shown_.stopped = !ok && (engine_.Stopped() || status == STOPPED_BEFORE_TEXT);
    shown_.status = status;
    shown_.phase = "Done";
    if (ok) {
        shown_.done = shown_.total;
        shown_.percent = 100;
    }
    shown_.seconds = SecondsSince(started_);
    ++shown_.changes;
}

void GangBoard::OnStatus(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    shown_.status = text;
    ++shown_.changes;
}

void GangBoard::OnProgress(LoaderPhase phase, uint32_t percent, const std::string& text)
{
    SetPhase(PhaseName(phase));
    // LoadImage opens its writing with a 0 % before any block: the engine's address is still
    // the erase's then.
    const bool opening = phase == LoaderPhase::Load && lastPhase_ == LoaderPhase::Erase;
    lastPhase_ = phase;
    std::lock_guard<std::mutex> lock(mutex_);
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    shown_.progressText = line;
    if (options_.command == "erase") {
        shown_.percent = percent;
        shown_.done = shown_.total * percent / 100;
    } else if (phase == LoaderPhase::Erase) {
        shown_.percent = percent;
    } else if (!opening) {
        // After a block's answer the engine's address is the end of what was confirmed.
        const uint64_t inRegion =
            engine_.m_nCurAddr >= regionStart_
                ? std::min<uint64_t>(engine_.m_nCurAddr - regionStart_, regionBytes_)
                : 0;
        shown_.done = regionOffset_ + inRegion;
        shown_.percent = shown_.total ? static_cast<uint32_t>(shown_.done * 100 / shown_.total) : 0;
    }
    ++shown_.changes;
}

void GangBoard::OnAlert(const std::string&, const std::string&)
{
    // The port that would not open: its status text goes into the table.
}

}  // namespace romlift
