#include "sim/boardsim/Board.h"

#include <algorithm>
#include <cstring>

namespace boardsim {

namespace {
uint8_t* erasedFlash(std::unique_ptr<uint8_t[]>& own, uint8_t* given)
{
    if (given) return given;
    own.reset(new uint8_t[FlashDevice::kSize]);
    std::memset(own.get(), 0xFF, FlashDevice::kSize);
    return own.get();
}

int64_t earliest(int64_t a, int64_t b) { return a < 0 ? b : (b < 0 ? a : std::min(a, b)); }
}  // namespace

Board::Board(HostLine& line, const BoardConfig& config)
    : paced_(config.paced),
      clock_(machine_, config.paced ? config.cyclesPerInstruction : 0,
             config.virtualHost ? CoreClock::Host::Virtual : CoreClock::Host::Steady),
      polls_(machine_), flash_(erasedFlash(ownFlash_, config.flashArray), clock_, polls_,
                               config.paced ? config.flashTiming : FlashTiming{}),
      uart_(line, config.paced, clock_, polls_)
{
    machine_.setCountingBlocks(true);
    polls_.onWait([this] { return firmwareWaits(); });
    polls_.onResume([this] {
        waiting_ = false;
        machine_.cancelStopAtNextBlock();
    });
    if (config.paced) uart_.setAdapterLatency(config.adapterLatencyNs);
    machine_.mapHostMemory(FlashDevice::kArrayBase, FlashDevice::kSize, flash_.array(), false);
    machine_.mapPeripheral(FlashDevice::kControlBase, FlashDevice::kControlSize, flash_);
    sram_ = machine_.mapMemory(kSramBase, kSramSize);
    machine_.mapMemory(kNvmBase, kNvmSize);
    machine_.mapPeripheral(Uart::kBase, Uart::kSize, uart_);
}

bool Board::loadImage(const std::string& elfPath, std::string& error)
{
    if (!image_.load(elfPath, error) || !machine_.loadImage(image_, error)) return false;
    uint32_t lowest = 0xFFFFFFFFu;
    for (const fwsim::ElfSegment& s : image_.segments())
        if (!s.bytes.empty() && s.physicalAddress < lowest) lowest = s.physicalAddress;
    machine_.setReg(13, machine_.read32(lowest));
    machine_.setReg(15, image_.entry() & ~1u);
    state_ = State::Running;
    return true;
}

int64_t Board::firmwareEvent() const
{
    return earliest(uart_.firmwareEvent(), flash_.firmwareEvent());
}

bool Board::firmwareWaits()
{
    // What the firmware waits for needs nothing of the host, and comes soon enough that
    // nothing the host sends meanwhile could reach the firmware before it: the board moves
    // its time there and the firmware runs on. Anything else is waited for outside.
    const int64_t event = firmwareEvent();
    if (paced_ && event >= 0 && (clock_.virtualHost() || event <= clock_.hostNs() + kSkipAheadNs)) {
        clock_.advanceTo(event);
        return false;
    }
    waiting_ = true;
    machine_.requestStopAtNextBlock();
    return true;
}

void Board::waited()
{
    if (!paced_ || state_ != State::Waiting) return;
    const int64_t host = clock_.hostNs();
    const int64_t event = firmwareEvent();
    clock_.advanceTo(event >= 0 ? std::min(event, host) : host);
}

int64_t Board::aheadNs() const
{
    if (!paced_ || clock_.virtualHost()) return 0;
    return std::max<int64_t>(0, clock_.boardNs() - clock_.hostNs());
}

Board::State Board::run(uint64_t timeoutUs, uint64_t maxInstructions)
{
    if (state_ == State::Faulted) return state_;
    waiting_ = false;
    polls_.reset();
    const bool throttled = paced_ && !clock_.virtualHost() && clock_.countsInstructions();
    if (throttled) {
        // The board's time may run kAheadNs ahead of the host's, no more.
        const int64_t limit = clock_.hostNs() + kAheadNs;
        if (clock_.boardNs() >= limit) return state_ = State::Running;
        machine_.stopAtBlockInstructions(machine_.blockInstructions() +
                                         clock_.instructionsUntil(limit));
    }
    fwsim::StopReason reason = machine_.resume(0, maxInstructions, timeoutUs);
    if (throttled) machine_.stopAtBlockInstructions(0);
    if (reason == fwsim::StopReason::Faulted)
        state_ = State::Faulted;
    else if (reason == fwsim::StopReason::Requested && waiting_)
        state_ = State::Waiting;
    else
        state_ = State::Running;
    return state_;
}

}  // namespace boardsim
