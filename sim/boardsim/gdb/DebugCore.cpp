#include "sim/boardsim/gdb/DebugCore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace gdbremote {

using boardsim::Board;
using Region = fwsim::Machine::Region;

namespace {
constexpr int kRegisters = 17;

bool Refuse(std::string* why, const std::string& text)
{
    if (why) *why = text;
    return false;
}

// The first byte of flash the write would set a bit in (programming only clears bits), or -1.
long FirstBitSet(const Region& r, uint32_t offset, const uint8_t* data, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (data[i] & ~r.host[offset + i]) return static_cast<long>(i);
    return -1;
}
}  // namespace

DebugCore::DebugCore(Board& board) : board_(board), machine_(board.machine()) {}

DebugCore::~DebugCore() { detach(); }

void DebugCore::attach()
{
    if (attached_) return;
    instructionHook_ =
        machine_.addCodeHook(1, 0, [this](uint32_t address) { onInstruction(address); });
    attached_ = true;
}

void DebugCore::detach()
{
    removeAll();
    if (!attached_) return;
    machine_.removeHook(instructionHook_);
    attached_ = false;
}

uint32_t DebugCore::reg(int number)
{
    // The core runs Thumb code only: its xPSR always has the T bit, which the emulator leaves out.
    constexpr uint32_t kThumbBit = 0x01000000u;
    return number == 16 ? machine_.reg(16) | kThumbBit : machine_.reg(number);
}

void DebugCore::setReg(int number, uint32_t value)
{
    machine_.setReg(number, number == 15 ? value & ~1u : value);
}

size_t DebugCore::readMemory(uint32_t address, uint8_t* out, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const uint32_t at = address + static_cast<uint32_t>(done);
        if (done > 0 && at == 0) break;  // the end of the address space
        const Region* r = machine_.regionAt(at);
        if (!r) break;
        const uint32_t offset = at - r->base;
        const size_t n = std::min<size_t>(size - done, r->size - offset);
        if (r->kind != Region::Kind::Device) {
            std::memcpy(out + done, r->host + offset, n);
            done += n;
            continue;
        }
        // Devices by whole registers: each word touched is peeked once.
        for (size_t i = 0; i < n;) {
            uint32_t word = (offset + static_cast<uint32_t>(i)) & ~3u, value = 0;
            if (!r->device->peek(word, 4, value)) return done;
            for (uint32_t b = (offset + static_cast<uint32_t>(i)) & 3u; b < 4 && i < n; ++b, ++i)
                out[done++] = static_cast<uint8_t>(value >> (8 * b));
        }
    }
    return done;
}

bool DebugCore::writeMemory(uint32_t address, const uint8_t* data, size_t size, std::string* why)
{
    // Every byte must be mapped, and flash take it, before anything is written.
    for (size_t done = 0; done < size;) {
        const uint32_t at = address + static_cast<uint32_t>(done);
        char text[160];
        std::snprintf(text, sizeof text, "no memory at address 0x%08x", at);
        if (done > 0 && at == 0) return Refuse(why, text);
        const Region* r = machine_.regionAt(at);
        if (!r) return Refuse(why, text);
        const size_t n = std::min<size_t>(size - done, r->size - (at - r->base));
        if (r->kind == Region::Kind::ReadOnlyMemory) {
            const long bad = FirstBitSet(*r, at - r->base, data + done, n);
            if (bad >= 0) {
                const uint32_t where = at + static_cast<uint32_t>(bad);
                std::snprintf(text, sizeof text,
                              "flash at 0x%08x holds 0x%02x: writing 0x%02x would set bits, "
                              "and only an erase sets bits (erase its sector first)",
                              where, r->host[where - r->base], data[done + bad]);
                return Refuse(why, text);
            }
        }
        done += n;
    }
    for (size_t done = 0; done < size;) {
        const uint32_t at = address + static_cast<uint32_t>(done);
        const Region* r = machine_.regionAt(at);
        const uint32_t offset = at - r->base;
        const size_t n = std::min<size_t>(size - done, r->size - offset);
        if (r->kind != Region::Kind::Device) {
            // Through the emulator, which drops code it translated from these bytes.
            machine_.writeMemory(at, data + done, n);
        } else if (n == 4 && (offset & 3u) == 0) {
            const uint8_t* p = data + done;
            r->device->write(offset, 4,
                             p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
        } else {
            for (size_t i = 0; i < n; ++i)
                r->device->write(offset + static_cast<uint32_t>(i), 1, data[done + i]);
        }
        done += n;
    }
    return true;
}

bool DebugCore::addBreakpoint(uint32_t address, std::string* why)
{
    address &= ~1u;
    if (breakpoints_.count(address)) return true;
    if (breakpoints_.size() >= kMaxBreakpoints)
        return Refuse(why, "all " + std::to_string(kMaxBreakpoints) +
                               " breakpoints of the core are in use");
    breakpoints_[address] = machine_.addCodeHook(address, address, [this, address](uint32_t) {
        if (pending_.kind != StopEvent::Kind::None) return;
        // Stepping off a breakpoint runs the instruction it stops at.
        if (ignoringBreakpoint_ && address == ignoreBreakpointAt_) return;
        pending_.kind = StopEvent::Kind::Breakpoint;
        machine_.requestStop();
    });
    return true;
}

bool DebugCore::removeBreakpoint(uint32_t address)
{
    auto it = breakpoints_.find(address & ~1u);
    if (it == breakpoints_.end()) return false;
    machine_.removeHook(it->second);
    breakpoints_.erase(it);
    return true;
}

bool DebugCore::addWatchpoint(WatchKind kind, uint32_t address, uint32_t length, std::string* why)
{
    if (length == 0 || address + (length - 1) < address)
        return Refuse(why, "a watched range must hold a byte and end before the address space");
    for (const Watch& w : watches_)
        if (w.kind == kind && w.address == address && w.length == length) return true;
    if (watches_.size() >= kMaxWatchpoints)
        return Refuse(why, "all " + std::to_string(kMaxWatchpoints) +
                               " watchpoints of the core are in use");
    const bool reads = kind != WatchKind::Write, writes = kind != WatchKind::Read;
    // The emulator matches an access by its first byte: a word store that ends inside the
    // range starts up to 3 bytes before it.
    const uint32_t begin = address >= 3 ? address - 3 : 0;
    fwsim::Machine::HookId hook =
        machine_.addMemoryHook(reads, writes, begin, address + (length - 1),
                               [this, kind, address, length](bool, uint32_t at, unsigned width) {
                                   if (at + width <= address || at > address + (length - 1)) return;
                                   onWatchedAccess(kind, at, std::max(at, address));
                               });
    watches_.push_back({kind, address, length, hook});
    return true;
}

bool DebugCore::removeWatchpoint(WatchKind kind, uint32_t address, uint32_t length)
{
    for (auto it = watches_.begin(); it != watches_.end(); ++it) {
        if (it->kind != kind || it->address != address || it->length != length) continue;
        machine_.removeHook(it->hook);
        watches_.erase(it);
        return true;
    }
    return false;
}

void DebugCore::removeAll()
{
    for (auto& b : breakpoints_) machine_.removeHook(b.second);
    breakpoints_.clear();
    for (Watch& w : watches_) machine_.removeHook(w.hook);
    watches_.clear();
}

void DebugCore::onInstruction(uint32_t address)
{
    if (pending_.kind != StopEvent::Kind::None) return;
    if (watchHit_) {
        pending_ = watchStop_;
        machine_.requestStop();
        return;
    }
    if (stepping_ && executed_ >= 1) {
        pending_.kind = StopEvent::Kind::Step;
        machine_.requestStop();
        return;
    }
    ++executed_;
    currentInstruction_ = address;
    if (!watches_.empty())
        for (int r = 0; r < kRegisters; ++r) beforeInstruction_[r] = machine_.reg(r);
}

void DebugCore::onWatchedAccess(WatchKind kind, uint32_t accessAddress, uint32_t reported)
{
    if (watchHit_ || pending_.kind != StopEvent::Kind::None) return;
    // The instruction the core was put back to, run again: its access was reported already.
    if (ignoreWatchOnce_ && executed_ == 1 && currentInstruction_ == ignoreWatchAt_) return;
    watchHit_ = true;
    watchStop_ = {StopEvent::Kind::Watchpoint, kind, reported};
    const Region* r = machine_.regionAt(accessAddress);
    watchHitDevice_ = r && r->kind == Region::Kind::Device;
}

Board::State DebugCore::run(bool step, StopEvent& stop)
{
    stop = {};
    step = step && attached_;  // steps are counted by the instruction hook
    board_.clearFault();
    if (!step && breakpoints_.count(reg(15))) {
        Board::State state = runOnce(true, stop);
        if (stop.kind != StopEvent::Kind::Step) return state;
        stop = {};
    }
    return runOnce(step, stop);
}

Board::State DebugCore::runOnce(bool step, StopEvent& stop)
{
    const uint32_t start = reg(15);
    stepping_ = step;
    executed_ = 0;
    pending_ = {};
    watchHit_ = false;
    ignoringBreakpoint_ = step;
    ignoreBreakpointAt_ = start;
    ignoreWatchOnce_ = rolledBackTo_ == start && rolledBack_;
    ignoreWatchAt_ = start;
    rolledBack_ = false;
    for (;;) {
        Board::State state = board_.run();
        if (state == Board::State::Faulted) {
            machine_.setReg(15, board_.fault().pc);
            stop.kind = StopEvent::Kind::Fault;
            return state;
        }
        if (pending_.kind == StopEvent::Kind::Watchpoint && !watchHitDevice_) {
            for (int r = 0; r < kRegisters; ++r) machine_.setReg(r, beforeInstruction_[r]);
            rolledBack_ = true;
            rolledBackTo_ = beforeInstruction_[15];
        }
        if (pending_.kind != StopEvent::Kind::None) {
            stop = pending_;
            return state;
        }
        // A watched access in the last instruction before the board stopped on its own.
        if (watchHit_) {
            stop = watchStop_;
            return state;
        }
        if (step && executed_ >= 1) {
            stop.kind = StopEvent::Kind::Step;
            return state;
        }
        // Stopped before any instruction ran (a stop request meant for an earlier run): again.
        if (step && executed_ == 0) continue;
        return state;
    }
}

}  // namespace gdbremote
