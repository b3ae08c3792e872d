// The emulated evaluation board: the core (fwsim::Machine) with the board's memories and
// peripherals, running one firmware image, and its time (CoreClock).
//
// Memory map:
//   0x00000000  16 MiB  flash array (read-only to the core; FlashDevice)
//   0x01000000   4 KiB  flash command interface (FlashDevice)
//   0x10000000  16 MiB  external SRAM (SRAM_BASE)
//   0x20000000   1 MiB  NVM block: the image's code, data and stack
//   0xA1000000   4 KiB  UART (Uart), bridged to a HostLine
// Anything else is unmapped unless a peripheral is added for it (addPeripheral), e.g. the
// analog block or the interrupt controller.
//
// Board time (paced): the core's instructions take their cycles, a firmware that waits for a
// device has its time moved on to the device's event (when the event needs nothing of the
// host: a received byte already taken from the terminal, the holding register, the flash
// part) when that lies within kSkipAheadNs of the host's time, and a core that computes runs
// at most kAheadNs ahead of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sim/boardsim/CoreClock.h"
#include "sim/boardsim/FlashDevice.h"
#include "sim/boardsim/HostLine.h"
#include "sim/boardsim/PollWatch.h"
#include "sim/boardsim/Uart.h"
#include "sim/harness/ElfImage.h"
#include "sim/harness/Machine.h"

namespace boardsim {

constexpr uint32_t kSramBase = 0x10000000u, kSramSize = 0x01000000u;
constexpr uint32_t kNvmBase = 0x20000000u, kNvmSize = 0x00100000u;

struct BoardConfig {
    // UART bytes at the line rate, and board time kept (below).
    bool paced = false;
    // Non-null: the 16 MiB flash array lives here (e.g. a mapped file); else in memory, erased.
    uint8_t* flashArray = nullptr;
    // Paced only: cycles per instruction of the 22 MHz core (0: instructions take no board
    // time), the flash part's busy times, and the adapter's latency towards the host.
    double cyclesPerInstruction = 0;
    FlashTiming flashTiming;
    int64_t adapterLatencyNs = 0;
    // A board a test drives: host time is the board's own, and every wait ends at once.
    bool virtualHost = false;
};

class Board {
public:
    // How far ahead of the host's time the board moves its time to an event a waiting
    // firmware waits for (beyond, boardsim waits for the host's time instead, so that what
    // the host sends meanwhile reaches the firmware when it would on the board), and how far
    // ahead a computing core may run before it waits for the host's time (a core that
    // computes learns of the host's bytes only when it looks; each wait costs it its caches).
    static constexpr int64_t kSkipAheadNs = 20'000'000;
    static constexpr int64_t kAheadNs = 500'000'000;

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
    // Runs the firmware until it waits for the host (Waiting), faults (Faulted, for good),
    // its time runs kAheadNs ahead of the host's, or timeoutUs of host time pass, or
    // maxInstructions run (Running).
    State run(uint64_t timeoutUs = 0, uint64_t maxInstructions = 0);
    State state() const { return state_; }
    // A debugger continues a faulted board (e.g. after moving its PC): the next run starts
    // from the PC as it stands.
    void clearFault()
    {
        if (state_ == State::Faulted) state_ = State::Running;
    }
    const fwsim::Fault& fault() const { return machine_.fault(); }

    // Board time at which what the waiting firmware waits for happens without the host, or -1.
    int64_t firmwareEvent() const;
    // The firmware waited (Waiting) until now: its time moves to the host's, but not past
    // the event it waited for.
    void waited();
    // How far board time is ahead of host time (paced; 0 otherwise or when behind).
    int64_t aheadNs() const;

    fwsim::Machine& machine() { return machine_; }
    CoreClock& clock() { return clock_; }
    Uart& uart() { return uart_; }
    FlashDevice& flash() { return flash_; }
    uint8_t* sram() { return sram_; }
    const fwsim::ElfImage& image() const { return image_; }

private:
    bool firmwareWaits();

    fwsim::Machine machine_;
    std::unique_ptr<uint8_t[]> ownFlash_;
    bool paced_;
    CoreClock clock_;
    PollWatch polls_;
    FlashDevice flash_;
    Uart uart_;
    uint8_t* sram_ = nullptr;
    fwsim::ElfImage image_;
    State state_ = State::Running;
    bool waiting_ = false;
};

}  // namespace boardsim
