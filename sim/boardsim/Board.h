// The emulated evaluation board: the core (fwsim::Machine) with the board's memories and
// peripherals, running one firmware image.
//
// Memory map:
//   0x00000000  16 MiB  flash array (read-only to the core; FlashDevice)
//   0x01000000   4 KiB  flash command interface (FlashDevice)
//   0x10000000  16 MiB  external SRAM (SRAM_BASE)
//   0x20000000   1 MiB  NVM block: the image's code, data and stack
//   0xA1000000   4 KiB  UART (Uart), bridged to a HostLine
// Anything else is unmapped unless a peripheral is added for it (addPeripheral), e.g. the
// analog block or the interrupt controller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sim/boardsim/FlashDevice.h"
#include "sim/boardsim/HostLine.h"
#include "sim/boardsim/Uart.h"
#include "sim/harness/ElfImage.h"
#include "sim/harness/Machine.h"

namespace boardsim {

constexpr uint32_t kSramBase = 0x10000000u, kSramSize = 0x01000000u;
constexpr uint32_t kNvmBase = 0x20000000u, kNvmSize = 0x00100000u;

struct BoardConfig {
    bool paced = false;
    // Non-null: the 16 MiB flash array lives here (e.g. a mapped file); else in memory, erased.
    uint8_t* flashArray = nullptr;
};

class Board {
public:
    Board(HostLine& line, const BoardConfig& config = {});

    // Loads an ELF image and resets the core: SP from word 0 of the image's vector table (its
    // lowest loaded address), PC at the image's entry; the first run starts there.
    bool loadImage(const std::string& elfPath, std::string& error);

    // Another device, registered by address range; it must outlive the board.
    void addPeripheral(uint32_t base, uint32_t size, fwsim::Peripheral& device)
    {
        machine_.mapPeripheral(base, size, device);
    }

    enum class State { Running, Waiting, Faulted };
    // Runs the firmware until it waits on the UART (Waiting), faults (Faulted, for good), or
    // timeoutUs of host time pass, or maxInstructions run (Running).
    State run(uint64_t timeoutUs = 0, uint64_t maxInstructions = 0);
    State state() const { return state_; }
    // A debugger continues a faulted board (e.g. after moving its PC): the next run starts
    // from the PC as it stands.
    void clearFault()
    {
        if (state_ == State::Faulted) state_ = State::Running;
    }
    const fwsim::Fault& fault() const { return machine_.fault(); }

    fwsim::Machine& machine() { return machine_; }
    Uart& uart() { return uart_; }
    FlashDevice& flash() { return flash_; }
    uint8_t* sram() { return sram_; }
    const fwsim::ElfImage& image() const { return image_; }

private:
    fwsim::Machine machine_;
    std::unique_ptr<uint8_t[]> ownFlash_;
    FlashDevice flash_;
    Uart uart_;
    uint8_t* sram_ = nullptr;
    fwsim::ElfImage image_;
    State state_ = State::Running;
};

}  // namespace boardsim
