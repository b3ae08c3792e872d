// The agent's cycle budget: instructions the loader agent image executes per frame type and
// per erase step, counted by the emulator (fwsim::Machine on the boardsim board model, unpaced
// line in memory), from the frame's first byte to the agent waiting for the next one, answer
// sent included. Each count is set against the 44 million cycles (2 s at 22 MHz) that the
// host's answer time-out allows, at an assumed 3 cycles per instruction: the Cortex-M1 takes
// 1 cycle for data processing, 2 for loads and stores and 3 for a taken branch, so no mix of
// this code averages more; the rest covers wait states on the board's buses.
//
// Also measured: the host time boardsim spends emulating each frame (without instruction
// counting), which a paced load adds to every block's turnaround.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/BenchOutput.h"
#include "bench/support/LoadRun.h"
#include "bench/support/WireLimit.h"
#include "firmware/generated/FirmwareImages.h"
#include "protocol/LoaderExtensions.h"
#include "protocol/LoaderProtocol.h"
#include "sim/boardsim/Board.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr double kCyclesPerAnswer = 44e6;
constexpr double kCyclesPerInstruction = 3;
constexpr uint32_t S = boardsim::kSramBase;

Bytes frame(uint8_t command, bool flash, uint32_t bytes, uint32_t width, uint32_t address,
            const Bytes& data = {})
{
    Bytes out(loader::MAX_FRAME_BYTES);
    const uint8_t option = command == 'H' ? 0 : loader::commandOption(flash, bytes, width);
    out.resize(loader::buildFrame(out.data(), command, option, address, data.data(),
                                  static_cast<uint32_t>(data.size())));
    return out;
}

Bytes eraseFrame(bool flash, uint32_t start, uint32_t end)
{
    Bytes out(loader::MAX_FRAME_BYTES);
    out.resize(loader::buildEraseRange(out.data(), flash, start, end));
    return out;
}

// The agent image on a fresh board, its line in memory.
class Agent {
public:
    Agent() : board_(line_)
    {
        std::string error;
        ok_ = board_.loadImage(FIRMWARE_IMAGE_LOADER_AGENT_ELF, error);
        if (!ok_) std::fprintf(stderr, "agent_cycles: %s\n", error.c_str());
        // The agent's wait for the next byte of a frame computes (it counts the frame idle
        // limit), so the board model does not take it for a wait: the run stops at its entry.
        uint32_t await = 0;
        ok_ = ok_ && board_.image().symbol("agentUartAwaitFrameByte", await);
        if (ok_) {
            await &= ~1u;  // a Thumb function's symbol has bit 0 set
            board_.machine().addCodeHook(await, await, [this](uint32_t) {
                if (resumeAwait_) {
                    resumeAwait_ = false;
                    return;
                }
                atAwait_ = true;
                board_.machine().requestStop();
            });
        }
        ok_ = ok_ && settle();
    }
    bool ok() const { return ok_; }
    fwsim::Machine& machine() { return board_.machine(); }

    // Sends a frame and runs the agent until it waits for more; the answer's first byte, or -1
    // (also when nothing was answered yet).
    int exchange(const Bytes& bytes)
    {
        resumeAwait_ = atAwait_;
        atAwait_ = false;
        line_.hostWrite(bytes);
        if (!settle()) return -1;
        Bytes answer = line_.hostRead();
        return answer.empty() ? -1 : answer[0];
    }

private:
    bool settle()
    {
        for (int i = 0; i < 1000; ++i) {
            boardsim::Board::State s = board_.run(0, 500'000'000);
            if (s == boardsim::Board::State::Faulted) {
                std::fprintf(stderr, "agent_cycles: fault: %s\n",
                             board_.fault().describe().c_str());
                return false;
            }
            if ((s == boardsim::Board::State::Waiting || atAwait_) && !line_.boardHasUnread())
                return true;
            // Stopped at the wait's entry with bytes still to come: it goes on from there.
            resumeAwait_ = atAwait_;
            atAwait_ = false;
        }
        return false;
    }

    boardsim::MemoryLine line_;
    boardsim::Board board_;
    bool ok_ = false;
    bool atAwait_ = false;      // the run stopped at the entry of the agent's frame-byte wait
    bool resumeAwait_ = false;  // the next run starts there: let it pass once
};

struct Case {
    std::string what;
    Bytes sent;
    // Subtracted (instructions of this other frame) to get the cost of one further erase step.
    int baseline = -1;
};

}  // namespace

int main()
{
    const Bytes data128(128, 0x5A);
    const std::vector<Case> cases = {
        {"H handshake", frame('H', false, 0, 0, 0)},
        {"e SRAM, range of one step", eraseFrame(false, S, S + 0x40000)},
        {"e SRAM, each further step", eraseFrame(false, S, S + 0x80000), 1},
        {"e flash, range of one step", eraseFrame(true, 0, 0x40000)},
        {"e flash, each further step", eraseFrame(true, 0, 0x80000), 3},
        {"W SRAM 128 bytes (load block)", frame('W', false, 128, 4, S, data128)},
        {"W flash 128 bytes (load block)", frame('W', true, 128, 4, 0x1000, data128)},
        {"R SRAM 128 x 1 byte", frame('R', false, 128, 1, S, data128)},
        {"R flash 32 x 4 bytes", frame('R', true, 128, 4, 0x1000, data128)},
        {"r SRAM 128 x 1 byte", frame('r', false, 128, 1, S)},
        {"r flash 32 x 4 bytes", frame('r', true, 128, 4, 0)},
        {"w SRAM 128 x 1 byte", frame('w', false, 128, 1, S + 0x200, data128)},
        {"w flash 32 x 4 bytes", frame('w', true, 128, 4, 0x2000, data128)},
        {"E flash chip erase", frame('E', true, 4, 4, 0)},
        {"E SRAM (refused)", frame('E', false, 4, 4, 0)},
    };

    // Pass 1 counts instructions; pass 2, on a board without the counting hook, times the
    // emulation as boardsim runs it.
    Agent counted, timed;
    if (!counted.ok() || !timed.ok()) return 1;
    counted.machine().setCountingInstructions(true);
    std::vector<double> instructions(cases.size());
    double worstShare = 0;
    std::string worstName;
    for (size_t i = 0; i < cases.size(); ++i) {
        counted.machine().resetInstructionCount();
        if (counted.exchange(cases[i].sent) != loader::ACK) {
            std::fprintf(stderr, "agent_cycles: %s not acknowledged\n", cases[i].what.c_str());
            return 1;
        }
        instructions[i] = double(counted.machine().instructions());
        const double t0 = bench::monotonicSeconds();
        timed.exchange(cases[i].sent);
        const double hostSeconds = bench::monotonicSeconds() - t0;

        double n = instructions[i];
        if (cases[i].baseline >= 0) n -= instructions[size_t(cases[i].baseline)];
        const double share = n * kCyclesPerInstruction / kCyclesPerAnswer;
        if (share > worstShare) {
            worstShare = share;
            worstName = cases[i].what;
        }
        std::fprintf(stderr, "agent_cycles: %-32s %10.0f instructions, emulated in %8.1f us\n",
                     cases[i].what.c_str(), n, hostSeconds * 1e6);
        bench::printRow("agent cycles", cases[i].what,
                        bench::format("%.0f instr", n) +
                            bench::format(" = %.0f cyc", n * kCyclesPerInstruction),
                        "44000000 cyc", share);
    }
    std::fprintf(stderr, "agent_cycles: worst: %s (CPI %.0f assumed)\n", worstName.c_str(),
                 kCyclesPerInstruction);

    // The agent's share of a block's turnaround on the board: what it executes after the
    // frame's last byte has arrived (the bytes before it are taken as they come), in time at
    // 22 MHz against the block's wire time (frame and answer), at 57600 and at 460800, in
    // plain and in checked mode. Also the most it executes between two bytes of the frame,
    // which must stay within a byte time at 460800 (the UART holds one received byte).
    const double byteCyclesAt460800 = 10.0 / 460800 * 22e6;
    double worstShare460800 = 0;
    double worstBetweenBytes = 0;
    for (bool checked : {false, true}) {
        if (checked) {
            uint8_t request[loader::MAX_CHECKED_FRAME_BYTES];
            const size_t n = loader::buildCheckedModeRequest(request, true);
            if (counted.exchange(Bytes(request, request + n)) != loader::ACK) return 1;
        }
        for (bool flash : {false, true}) {
            const uint32_t address = flash ? 0x80000u + (checked ? 0x1000u : 0) : S + 0x80000u;
            uint8_t block[loader::MAX_CHECKED_FRAME_BYTES];
            const size_t frameBytes =
                checked ? loader::buildCheckedWriteBlock(block, flash, address, data128.data())
                        : loader::buildWriteBlock(block, flash, address, data128.data());
            const size_t answerBytes =
                loader::answerLength(loader::ST_WRITE_VERIFY_PASSED, checked, 0);
            double between = 0;
            for (size_t i = 0; i + 1 < frameBytes; ++i) {
                counted.machine().resetInstructionCount();
                if (counted.exchange(Bytes(block + i, block + i + 1)) != -1) return 1;
                between = std::max(between, double(counted.machine().instructions()));
            }
            counted.machine().resetInstructionCount();
            if (counted.exchange(Bytes(block + frameBytes - 1, block + frameBytes)) != loader::ACK)
                return 1;
            const double n = double(counted.machine().instructions());
            const double seconds = n * kCyclesPerInstruction / 22e6;
            const std::string what = std::string(flash ? "W flash block" : "W SRAM block") +
                                     (checked ? ", checked" : "");
            for (double baud : {57600.0, 460800.0}) {
                const double wire = double(frameBytes + answerBytes) * 10 / baud;
                bench::printRow(baud > 100000 ? "agent turnaround 460800" : "agent turnaround",
                                what + ", after last byte",
                                bench::format("%.0f instr", n) +
                                    bench::format(" = %.1f us", seconds * 1e6),
                                bench::format("%.1f us wire", wire * 1e6), seconds / wire);
                if (baud > 100000) worstShare460800 = std::max(worstShare460800, seconds / wire);
            }
            bench::printRow("agent between bytes", what + ", most between two bytes",
                            bench::format("%.0f instr", between) +
                                bench::format(" = %.0f cyc", between * kCyclesPerInstruction),
                            bench::format("%.0f cyc a byte at 460800", byteCyclesAt460800),
                            between * kCyclesPerInstruction / byteCyclesAt460800);
            worstBetweenBytes = std::max(worstBetweenBytes, between);
        }
    }
    std::fprintf(stderr, "agent_cycles: most instructions between two bytes of a block: %.0f\n",
                 worstBetweenBytes);

    // Host time boardsim takes to emulate one load block, median of many (code translated
    // once): part of every block's turnaround on a paced line.
    for (bool flash : {false, true}) {
        std::vector<double> times;
        for (uint32_t k = 0; k < 401; ++k) {
            const uint32_t address = (flash ? 0x100000u : S + 0x100000u) + 128 * k;
            const Bytes block = frame('W', flash, 128, 4, address, data128);
            const double t0 = bench::monotonicSeconds();
            timed.exchange(block);
            times.push_back(bench::monotonicSeconds() - t0);
        }
        std::nth_element(times.begin(), times.begin() + 200, times.end());
        const double median = times[200];
        bench::printRow("boardsim emulation",
                        flash ? "W flash block, median" : "W SRAM block, median",
                        bench::format("%.1f us", median * 1e6),
                        bench::format("%.1f us wire", bench::blockWireSeconds() * 1e6),
                        median / bench::blockWireSeconds());
    }
    bench::printFigure("agent_worst_cycle_share", worstShare);
    bench::printFigure("agent_turnaround_share_460800", worstShare460800);
    return 0;
}
