#include "sim/boardsim/Board.h"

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
}  // namespace

Board::Board(HostLine& line, const BoardConfig& config)
    : flash_(erasedFlash(ownFlash_, config.flashArray)), uart_(machine_, line, config.paced)
{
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

Board::State Board::run(uint64_t timeoutUs, uint64_t maxInstructions)
{
    if (state_ == State::Faulted) return state_;
    uart_.clearWaiting();
    fwsim::StopReason reason = machine_.resume(0, maxInstructions, timeoutUs);
    if (reason == fwsim::StopReason::Faulted)
        state_ = State::Faulted;
    else if (reason == fwsim::StopReason::Requested && uart_.waiting())
        state_ = State::Waiting;
    else
        state_ = State::Running;
    return state_;
}

}  // namespace boardsim
