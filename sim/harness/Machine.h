// The Cortex-M1 core of the board on Unicorn (ARMv6-M, Thumb, closest model: Cortex-M0), with
// memories and peripherals mapped by address range.
//
// Besides running code it can
// - record every data access on the bus (address, width, value, read or write);
// - count executed instructions;
// - report a fault with the PC and, for a bad access, the address: an access to an unmapped
//   address, a halfword or word access that is not aligned to its width (the core traps those,
//   the emulator would not), or an instruction that cannot execute.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "sim/harness/ElfImage.h"
#include "sim/harness/Peripheral.h"

struct uc_struct;

namespace fwsim {

struct BusAccess {
    uint32_t address;
    unsigned width;  // 1, 2 or 4
    uint32_t value;
    bool write;
    bool operator==(const BusAccess& o) const
    {
        return address == o.address && width == o.width && value == o.value && write == o.write;
    }
};

struct Fault {
    std::string what;  // e.g. "read of an unmapped address", "misaligned write"
    uint32_t pc = 0;
    uint32_t address = 0;  // valid when hasAddress
    bool hasAddress = false;
    std::string describe() const;
};

enum class StopReason {
    Returned,   // reached the address given as `until`
    Requested,  // a peripheral asked the machine to stop (requestStop)
    Limit,      // the instruction limit ran out
    Faulted,
};

class Machine {
public:
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Memory owned by the machine, zero-filled; base and size multiples of 4 KiB.
    // Returns the host view of it.
    uint8_t* mapMemory(uint32_t base, uint32_t size);
    // Memory owned by the caller (e.g. a mapped file); read-only memory faults on stores.
    void mapHostMemory(uint32_t base, uint32_t size, uint8_t* host, bool writable);
    // A device for [base, base + size); the peripheral must outlive the machine.
    void mapPeripheral(uint32_t base, uint32_t size, Peripheral& device);

    // Writes each loadable segment at its virtual address and, when different, at its physical
    // address; the memory must be mapped already.
    bool loadImage(const ElfImage& image, std::string& error);

    bool readMemory(uint32_t address, void* out, size_t size);
    bool writeMemory(uint32_t address, const void* data, size_t size);
    uint32_t read32(uint32_t address);
    void write32(uint32_t address, uint32_t value);

    // Registers by number 0-12, 13 = SP, 14 = LR, 15 = PC, 16 = xPSR.
    uint32_t reg(int number);
    void setReg(int number, uint32_t value);

    // Runs from pc (Thumb bit added) until `until` (0: no such address), a stop request, a
    // fault, maxInstructions (0: no limit) or timeoutUs of host time (0: none; gives Limit).
    StopReason run(uint32_t pc, uint32_t until = 0, uint64_t maxInstructions = 0,
                   uint64_t timeoutUs = 0);
    // Continues from the current PC.
    StopReason resume(uint32_t until = 0, uint64_t maxInstructions = 0, uint64_t timeoutUs = 0);
    // For code hooks: stop before the instruction the hook is called for.
    void requestStop();
    // For peripherals and other threads: stop before the next translated block (with block
    // counting on; else at once). A stop that lands inside a device access would leave the PC
    // at the start of the block the access is in, and the instructions before it would run
    // again on resuming (a byte written to the UART twice); another thread cannot know where
    // the core is.
    void requestStopAtNextBlock();
    // Takes back a stop asked for with requestStopAtNextBlock that has not happened yet.
    void cancelStopAtNextBlock() { stopAtNextBlock_ = false; }

    // What is mapped where, in the order it was mapped.
    struct Region {
        enum class Kind { Memory, ReadOnlyMemory, Device };
        uint32_t base;
        uint32_t size;
        Kind kind;
        uint8_t* host;       // memories
        Peripheral* device;  // devices
    };
    const std::vector<Region>& regions() const { return regions_; }
    // The region holding address, or null when it is unmapped.
    const Region* regionAt(uint32_t address) const;

    // Hooks for a debugger, called by the emulator for [begin, end] (end included; begin > end:
    // every address). A code hook runs before the instruction at address executes; stopping
    // the machine from it (requestStop) leaves that instruction unexecuted, PC on it. A memory
    // hook runs for each data access to memory or devices in the range; it must not stop the
    // machine itself (the emulator would leave the PC behind), only note the access.
    using CodeHook = std::function<void(uint32_t address)>;
    using MemoryHook = std::function<void(bool write, uint32_t address, unsigned width)>;
    using HookId = size_t;
    HookId addCodeHook(uint32_t begin, uint32_t end, CodeHook hook);
    HookId addMemoryHook(bool reads, bool writes, uint32_t begin, uint32_t end, MemoryHook hook);
    void removeHook(HookId id);

    const Fault& fault() const { return fault_; }
    bool faulted() const { return faulted_; }

    void setRecording(bool on);
    const std::vector<BusAccess>& accesses() const { return accesses_; }
    std::vector<BusAccess> accessesIn(uint32_t base, uint32_t size) const;
    void clearAccesses() { accesses_.clear(); }

    void setCountingInstructions(bool on);
    uint64_t instructions() const { return instructions_; }
    void resetInstructionCount() { instructions_ = 0; }

    // Counting by translated block: each block the core enters adds its instructions (known
    // from its first run on), which costs the emulation far less than a hook per instruction.
    // A block left early (a fault, a stop request) counts whole.
    void setCountingBlocks(bool on);
    uint64_t blockInstructions() const { return blockInstructions_; }
    // With block counting on: the run stops (StopReason::Limit) once blockInstructions() has
    // reached `limit`: the block that reaches it runs whole, the next one neither runs nor
    // counts until the machine resumes; 0: no such limit.
    void stopAtBlockInstructions(uint64_t limit) { blockLimit_ = limit; }

    // Called back from the emulator; not for general use.
    void onAccess(bool write, uint32_t address, unsigned width, uint32_t value);
    void onReadValue(uint32_t address, unsigned width, uint32_t value);
    void onUnmapped(int type, uint32_t address);
    void onInstruction() { ++instructions_; }
    void onBlock(uint32_t address, uint32_t size);

private:
    struct InstalledHook {
        size_t ucHandle = 0;
        CodeHook code;
        MemoryHook memory;
    };
    void dropTranslations(uint32_t begin, uint32_t end);
    // Adds (on) or deletes the emulator hook `handle` holds (0: none) of `type`, calling back
    // `callback` with this machine for every address; false when it already stood so.
    bool switchHook(size_t& handle, bool on, int type, void* callback, const char* what);
    // Thumb instructions in [address, address + size): halfwords, less the second halves of
    // 32-bit instructions.
    uint32_t countInstructions(uint32_t address, uint32_t size);

    uc_struct* uc_ = nullptr;
    std::vector<Region> regions_;
    std::list<InstalledHook> hooks_;
    std::vector<std::unique_ptr<uint8_t[]>> memories_;
    std::vector<BusAccess> accesses_;
    Fault fault_;
    bool faulted_ = false;
    std::atomic<bool> stopRequested_{false};
    bool recording_ = false;
    uint64_t instructions_ = 0;
    size_t countHook_ = 0;
    size_t recordHook_ = 0;
    size_t blockHook_ = 0;
    uint64_t blockInstructions_ = 0;
    uint64_t blockLimit_ = 0;
    bool limitReached_ = false;
    std::atomic<bool> stopAtNextBlock_{false};  // set from other threads too
    // Instructions of the blocks met so far, by start address in the NVM block where the
    // firmware's code lives (size in the high half: a block cut short elsewhere differs).
    std::vector<uint32_t> blockCounts_;
};

}  // namespace fwsim
