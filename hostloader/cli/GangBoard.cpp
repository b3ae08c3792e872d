#include "hostloader/cli/GangBoard.h"

#include <algorithm>

#include "hostloader/cli/EngineSetup.h"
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
    // The same line plan, retries and connect as for one board.
    SetUpEngine(options_, engine_);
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
    if (stopRequested_.load()) return Finish(StoppedBefore());
    const OperationResult connected = engine_.Connect();
    if (connected.Ok()) {
        std::lock_guard<std::mutex> lock(mutex_);
        shown_.line = connected.line;
    } else {
        OperationResult failed = connected;
        const std::string& reason = serials_.LastError();
        if (!reason.empty()) failed.text += " (" + reason + ")";
        return Finish(failed);
    }
    // A stop asked for while the handshake ran: the command has not begun.
    if (stopRequested_.load()) return Finish(StoppedBefore());
    const bool flash = options_.flash != 0;
    OperationResult result;
    if (options_.command == "load")
        result = Load(flash);
    else if (options_.command == "verify")
        result = engine_.VerifyRegions(image_.regions, flash);
    else
        result = engine_.EraseFlash(options_.base,
                                    static_cast<uint32_t>(options_.base + shown_.total), flash);
    // The board goes back to the plain line at 57600, as after a single-board run; the
    // result of the command stays what the table shows.
    if (result.ending != Ending::Stopped) (void)engine_.RestoreLine();
    Finish(result);
}

OperationResult GangBoard::Load(bool flash)
{
    if (image_.format != ImageFormat::Raw) return engine_.LoadRegions(image_.regions, flash);
    // The window's own "Load Memory": erase the range, then write the image.
    const ImageRegion& r = image_.regions.front();
    CImageFile bytes;
    bytes.AttachBytes(r.bytes.data(), r.bytes.size());
    return engine_.LoadImage(bytes, r.address, static_cast<uint32_t>(r.bytes.size()), flash);
}

OperationResult GangBoard::StoppedBefore()
{
    OperationResult r;
    r.ending = Ending::Stopped;
    r.text = STOPPED_BEFORE_TEXT;
    return r;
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

void GangBoard::Finish(const OperationResult& result)
{
    engine_.m_serial.Close();
    std::lock_guard<std::mutex> lock(mutex_);
    shown_.finished = true;
    shown_.ok = result.Ok();
    shown_.stopped = result.ending == Ending::Stopped;
    shown_.status = result.text;
    shown_.phase = "Done";
    // What the board confirmed: all of it, or as far as the result says it got.
    if (result.Ok()) {
        shown_.done = shown_.total;
        shown_.percent = 100;
    } else if (result.phase == LoaderPhase::Load || result.phase == LoaderPhase::Verify) {
        shown_.done = BytesBefore(image_.regions, result.address);
    } else if (options_.command == "erase" && result.phase == LoaderPhase::Erase) {
        shown_.done = result.address > options_.base ? result.address - options_.base : 0;
    } else {
        shown_.done = 0;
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
    std::lock_guard<std::mutex> lock(mutex_);
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    shown_.progressText = line;
    shown_.percent = percent;
    // The engine's percentages count the whole command (every region of an image); the
    // erase of a load counts no bytes loaded.
    if (options_.command == "erase" || phase != LoaderPhase::Erase)
        shown_.done = shown_.total * std::min<uint32_t>(percent, 100) / 100;
    ++shown_.changes;
}

void GangBoard::OnAlert(const std::string&, const std::string&)
{
    // The port that would not open: its status text goes into the table.
}

}  // namespace romlift
