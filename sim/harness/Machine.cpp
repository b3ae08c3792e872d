#include "sim/harness/Machine.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace fwsim {

namespace {

uint64_t mmioRead(uc_engine*, uint64_t offset, unsigned size, void* user)
{
    return static_cast<Peripheral*>(user)->read(static_cast<uint32_t>(offset), size);
}

void mmioWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user)
{
    static_cast<Peripheral*>(user)->write(static_cast<uint32_t>(offset), size,
                                          static_cast<uint32_t>(value));
}

void accessHook(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t value, void* user)
{
    static_cast<Machine*>(user)->onAccess(type == UC_MEM_WRITE, static_cast<uint32_t>(address),
                                          static_cast<unsigned>(size),
                                          static_cast<uint32_t>(value));
}

void readAfterHook(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t value, void* user)
{
    static_cast<Machine*>(user)->onReadValue(
        static_cast<uint32_t>(address), static_cast<unsigned>(size), static_cast<uint32_t>(value));
}

bool unmappedHook(uc_engine*, uc_mem_type type, uint64_t address, int, int64_t, void* user)
{
    static_cast<Machine*>(user)->onUnmapped(type, static_cast<uint32_t>(address));
    return false;
}

void codeHook(uc_engine*, uint64_t, uint32_t, void* user)
{
    static_cast<Machine*>(user)->onInstruction();
}

void blockHook(uc_engine*, uint64_t address, uint32_t size, void* user)
{
    static_cast<Machine*>(user)->onBlock(static_cast<uint32_t>(address), size);
}

// Where block counts are kept by address: the NVM block that holds the images' code.
constexpr uint32_t kCountedCodeBase = 0x20000000u, kCountedCodeSize = 0x00100000u;

void debugCodeHook(uc_engine*, uint64_t address, uint32_t, void* user)
{
    (*static_cast<Machine::CodeHook*>(user))(static_cast<uint32_t>(address));
}

void debugMemoryHook(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t, void* user)
{
    (*static_cast<Machine::MemoryHook*>(user))(type == UC_MEM_WRITE, static_cast<uint32_t>(address),
                                               static_cast<unsigned>(size));
}

void check(uc_err err, const char* what)
{
    if (err != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

int regId(int number)
{
    static const int ids[17] = {
        UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R4,  UC_ARM_REG_R5,
        UC_ARM_REG_R6,  UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
        UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC, UC_ARM_REG_XPSR};
    return ids[number >= 0 && number <= 16 ? number : 0];
}

}  // namespace

std::string Fault::describe() const
{
    char text[160];
    if (hasAddress)
        std::snprintf(text, sizeof text, "%s at address 0x%08X, PC 0x%08X", what.c_str(), address,
                      pc);
    else
        std::snprintf(text, sizeof text, "%s, PC 0x%08X", what.c_str(), pc);
    return text;
}

Machine::Machine()
{
    uc_engine* uc = nullptr;
    check(uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc),
          "uc_open");
    uc_ = uc;
    check(uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M0), "cpu model");
    uc_hook h;
    // Every data access is checked for alignment (and recorded when recording is on).
    check(uc_hook_add(uc, &h, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                      reinterpret_cast<void*>(accessHook), this, 1, 0),
          "access hook");
    check(
        uc_hook_add(uc, &h, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(unmappedHook), this, 1, 0),
        "unmapped hook");
}

Machine::~Machine()
{
    if (uc_) uc_close(uc_);
}

uint8_t* Machine::mapMemory(uint32_t base, uint32_t size)
{
    memories_.emplace_back(new uint8_t[size]());
    uint8_t* host = memories_.back().get();
    check(uc_mem_map_ptr(uc_, base, size, UC_PROT_ALL, host), "map memory");
    regions_.push_back({base, size, Region::Kind::Memory, host, nullptr});
    return host;
}

void Machine::mapHostMemory(uint32_t base, uint32_t size, uint8_t* host, bool writable)
{
    uint32_t prot = writable ? UC_PROT_ALL : (UC_PROT_READ | UC_PROT_EXEC);
    check(uc_mem_map_ptr(uc_, base, size, prot, host), "map memory");
    regions_.push_back({base, size, writable ? Region::Kind::Memory : Region::Kind::ReadOnlyMemory,
                        host, nullptr});
}

void Machine::mapPeripheral(uint32_t base, uint32_t size, Peripheral& device)
{
    check(uc_mmio_map(uc_, base, size, mmioRead, &device, mmioWrite, &device), "map peripheral");
    regions_.push_back({base, size, Region::Kind::Device, nullptr, &device});
}

const Machine::Region* Machine::regionAt(uint32_t address) const
{
    for (const Region& r : regions_)
        if (address - r.base < r.size) return &r;
    return nullptr;
}

Machine::HookId Machine::addCodeHook(uint32_t begin, uint32_t end, CodeHook hook)
{
    hooks_.push_back({});
    InstalledHook& h = hooks_.back();
    h.code = std::move(hook);
    uc_hook handle;
    check(uc_hook_add(uc_, &handle, UC_HOOK_CODE, reinterpret_cast<void*>(debugCodeHook), &h.code,
                      begin, end),
          "code hook");
    h.ucHandle = handle;
    dropTranslations(begin, end);
    return handle;
}

Machine::HookId Machine::addMemoryHook(bool reads, bool writes, uint32_t begin, uint32_t end,
                                       MemoryHook hook)
{
    hooks_.push_back({});
    InstalledHook& h = hooks_.back();
    h.memory = std::move(hook);
    int types = (reads ? UC_HOOK_MEM_READ : 0) | (writes ? UC_HOOK_MEM_WRITE : 0);
    uc_hook handle;
    check(uc_hook_add(uc_, &handle, types, reinterpret_cast<void*>(debugMemoryHook), &h.memory,
                      begin, end),
          "memory hook");
    h.ucHandle = handle;
    return handle;
}

// Code the emulator translated before a code hook was added would run without it. (Memory
// hooks need nothing: the access hook every machine has sends all accesses past them.)
void Machine::dropTranslations(uint32_t begin, uint32_t end)
{
    if (begin <= end) {
        uc_ctl_remove_cache(uc_, begin, static_cast<uint64_t>(end) + 1);
        return;
    }
    // A full flush of the emulator's cache costs seconds; the memories holding code are few.
    for (const Region& r : regions_)
        if (r.kind != Region::Kind::Device)
            uc_ctl_remove_cache(uc_, r.base, static_cast<uint64_t>(r.base) + r.size);
}

void Machine::removeHook(HookId id)
{
    for (auto it = hooks_.begin(); it != hooks_.end(); ++it) {
        if (it->ucHandle != id) continue;
        uc_hook_del(uc_, id);
        hooks_.erase(it);
        return;
    }
}

bool Machine::loadImage(const ElfImage& image, std::string& error)
{
    for (const ElfSegment& seg : image.segments()) {
        std::vector<uint8_t> bytes = seg.bytes;
        bytes.resize(seg.memorySize > bytes.size() ? seg.memorySize : bytes.size(), 0);
        if (!writeMemory(seg.virtualAddress, bytes.data(), bytes.size())) {
            error = image.path() + ": segment at 0x" + std::to_string(seg.virtualAddress) +
                    " lies outside the board's memory";
            return false;
        }
        if (seg.physicalAddress != seg.virtualAddress &&
            !writeMemory(seg.physicalAddress, seg.bytes.data(), seg.bytes.size())) {
            error = image.path() + ": load copy lies outside the board's memory";
            return false;
        }
    }
    return true;
}

bool Machine::readMemory(uint32_t address, void* out, size_t size)
{
    return uc_mem_read(uc_, address, out, size) == UC_ERR_OK;
}

bool Machine::writeMemory(uint32_t address, const void* data, size_t size)
{
    return uc_mem_write(uc_, address, data, size) == UC_ERR_OK;
}

uint32_t Machine::read32(uint32_t address)
{
    uint32_t v = 0;
    readMemory(address, &v, 4);
    return v;
}

void Machine::write32(uint32_t address, uint32_t value) { writeMemory(address, &value, 4); }

uint32_t Machine::reg(int number)
{
    uint32_t v = 0;
    uc_reg_read(uc_, regId(number), &v);
    return v;
}

void Machine::setReg(int number, uint32_t value) { uc_reg_write(uc_, regId(number), &value); }

StopReason Machine::run(uint32_t pc, uint32_t until, uint64_t maxInstructions, uint64_t timeoutUs)
{
    faulted_ = false;
    stopRequested_ = false;
    limitReached_ = false;
    stopAtNextBlock_ = false;
    uc_err err = uc_emu_start(uc_, pc | 1u, until, timeoutUs, maxInstructions);
    uint32_t now = reg(15);
    if (err != UC_ERR_OK && !faulted_) {
        faulted_ = true;
        fault_ = Fault{};
        fault_.pc = now;
        fault_.what =
            err == UC_ERR_INSN_INVALID ? "instruction that cannot execute" : uc_strerror(err);
    }
    if (faulted_) return StopReason::Faulted;
    if (until != 0 && now == (until & ~1u)) return StopReason::Returned;
    if (limitReached_) {
        limitReached_ = false;
        return StopReason::Limit;
    }
    if (stopRequested_) return StopReason::Requested;
    return StopReason::Limit;
}

StopReason Machine::resume(uint32_t until, uint64_t maxInstructions, uint64_t timeoutUs)
{
    return run(reg(15), until, maxInstructions, timeoutUs);
}

void Machine::requestStop()
{
    stopRequested_ = true;
    uc_emu_stop(uc_);
}

void Machine::requestStopAtNextBlock()
{
    if (blockHook_ == 0) {
        requestStop();
        return;
    }
    stopAtNextBlock_ = true;
}

void Machine::onAccess(bool write, uint32_t address, unsigned width, uint32_t value)
{
    if ((width == 2 || width == 4) && (address & (width - 1)) != 0 && !faulted_) {
        faulted_ = true;
        fault_ = Fault{};
        fault_.what = write ? "misaligned write" : "misaligned read";
        fault_.pc = reg(15);
        fault_.address = address;
        fault_.hasAddress = true;
        uc_emu_stop(uc_);
    }
    if (recording_ && write)
        accesses_.push_back(
            {address, width, value & (width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1), true});
}

void Machine::onReadValue(uint32_t address, unsigned width, uint32_t value)
{
    accesses_.push_back(
        {address, width, value & (width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1), false});
}

void Machine::onUnmapped(int type, uint32_t address)
{
    faulted_ = true;
    fault_ = Fault{};
    fault_.pc = reg(15);
    fault_.address = address;
    fault_.hasAddress = true;
    switch (type) {
    case UC_MEM_WRITE_UNMAPPED: fault_.what = "write to an unmapped address"; break;
    case UC_MEM_FETCH_UNMAPPED: fault_.what = "instruction fetch from an unmapped address"; break;
    case UC_MEM_READ_UNMAPPED: fault_.what = "read of an unmapped address"; break;
    case UC_MEM_WRITE_PROT: fault_.what = "write to read-only memory"; break;
    case UC_MEM_FETCH_PROT: fault_.what = "instruction fetch from non-executable memory"; break;
    default: fault_.what = "bus fault"; break;
    }
}

void Machine::setRecording(bool on)
{
    switchHook(recordHook_, on, UC_HOOK_MEM_READ_AFTER, reinterpret_cast<void*>(readAfterHook),
               "read hook");
    recording_ = on;
}

bool Machine::switchHook(size_t& handle, bool on, int type, void* callback, const char* what)
{
    if (on == (handle != 0)) return false;
    if (on) {
        uc_hook h;
        check(uc_hook_add(uc_, &h, type, callback, this, 1, 0), what);
        handle = h;
    } else {
        uc_hook_del(uc_, handle);
        handle = 0;
    }
    return true;
}

void Machine::setCountingInstructions(bool on)
{
    switchHook(countHook_, on, UC_HOOK_CODE, reinterpret_cast<void*>(codeHook), "code hook");
}

void Machine::setCountingBlocks(bool on)
{
    const bool changed =
        switchHook(blockHook_, on, UC_HOOK_BLOCK, reinterpret_cast<void*>(blockHook), "block hook");
    if (changed && on) blockCounts_.assign(kCountedCodeSize / 2, 0);
}

uint32_t Machine::countInstructions(uint32_t address, uint32_t size)
{
    uint32_t count = 0;
    uint8_t bytes[256];
    bool secondHalf = false;  // the next halfword ends a 32-bit instruction
    for (uint32_t done = 0; done + 1 < size;) {
        const uint32_t n = std::min<uint32_t>(size - done, sizeof bytes) & ~1u;
        if (uc_mem_read(uc_, address + done, bytes, n) != UC_ERR_OK)
            return count + (size - done) / 2;
        for (uint32_t i = 0; i < n; i += 2) {
            if (secondHalf) {
                secondHalf = false;
                continue;
            }
            ++count;
            // A 32-bit Thumb instruction's first halfword starts 0b11101, 0b11110 or 0b11111.
            secondHalf = (uint32_t(bytes[i] | (bytes[i + 1] << 8)) >> 11) >= 0x1D;
        }
        done += n;
    }
    return count;
}

void Machine::onBlock(uint32_t address, uint32_t size)
{
    // A stop asked for here comes before this block runs: nothing of it counts, and it is
    // entered (and counted) again when the machine resumes.
    const bool atLimit = blockLimit_ != 0 && blockInstructions_ >= blockLimit_;
    if (stopAtNextBlock_ || atLimit) {
        stopAtNextBlock_ = false;
        if (atLimit) limitReached_ = true;
        stopRequested_ = true;
        uc_emu_stop(uc_);
        return;
    }
    const uint32_t offset = address - kCountedCodeBase;
    if (offset < kCountedCodeSize && size < 0x10000u) {
        uint32_t& known = blockCounts_[offset / 2];
        if ((known >> 16) != size || known == 0)
            known = (size << 16) | countInstructions(address, size);
        blockInstructions_ += known & 0xFFFFu;
    } else {
        blockInstructions_ += countInstructions(address, size);
    }
}

std::vector<BusAccess> Machine::accessesIn(uint32_t base, uint32_t size) const
{
    std::vector<BusAccess> out;
    for (const BusAccess& a : accesses_)
        if (a.address - base < size) out.push_back(a);
    return out;
}

}  // namespace fwsim
