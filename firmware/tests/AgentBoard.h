// The loader agent running on the board model with its UART on a line in memory: a test sends
// bytes and gets back everything the agent answered by the time it waits for more.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/generated/FirmwareImages.h"
#include "protocol/LoaderExtensions.h"
#include "protocol/LoaderProtocol.h"
#include "sim/boardsim/Board.h"

namespace fwtest {

using Bytes = std::vector<uint8_t>;

inline Bytes hex(const std::string& text)
{
    Bytes out;
    for (size_t i = 0; i + 1 < text.size() + 1;) {
        while (i < text.size() && text[i] == ' ') ++i;
        if (i >= text.size()) break;
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

inline std::string hexText(const Bytes& bytes)
{
    std::string s;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X ", v);
        s += b;
    }
    if (!s.empty()) s.pop_back();
    return s;
}

// Any frame: raw data bytes as they go on the line; checksum computed unless given.
inline Bytes frame(uint8_t command, uint8_t option, uint32_t address, const Bytes& data = {})
{
    Bytes out(loader::MAX_FRAME_BYTES);
    size_t n = loader::buildFrame(out.data(), command, option, address, data.data(),
                                  static_cast<uint32_t>(data.size()));
    out.resize(n);
    return out;
}

inline uint8_t option(bool flash, uint32_t bytes, uint32_t width)
{
    return loader::commandOption(flash, bytes, width);
}

// A 20-byte record answer: ACK, status, option, four items, checksum over option and items.
inline Bytes record(uint8_t status, uint8_t opt, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    Bytes out = {0x05, status, opt};
    for (uint32_t v : {a, b, c, d})
        for (int k = 3; k >= 0; --k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
    unsigned sum = 0;
    for (size_t i = 2; i < out.size(); ++i) sum += out[i];
    out.push_back(static_cast<uint8_t>(sum));
    return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes eraseFrame(bool flash, uint32_t start, uint32_t end)
{
    Bytes out(loader::ERASE_FRAME_BYTES);
    loader::buildEraseRange(out.data(), flash, start, end);
    return out;
}

// Items most significant byte first, as they travel.
inline Bytes items(std::initializer_list<uint32_t> values, unsigned width)
{
    Bytes out;
    for (uint32_t v : values)
        for (int k = static_cast<int>(width) - 1; k >= 0; --k)
            out.push_back(static_cast<uint8_t>(v >> (8 * k)));
    return out;
}

// The bytes followed by their CRC-16, most significant byte first: checked framing.
inline Bytes withCrc(Bytes bytes)
{
    const uint16_t crc = loader::crc16(bytes.data(), bytes.size());
    bytes.push_back(static_cast<uint8_t>(crc >> 8));
    bytes.push_back(static_cast<uint8_t>(crc));
    return bytes;
}

// The two agent images: with the extension frames (the default) and without them.
constexpr const char* kAgentImage = FIRMWARE_IMAGE_LOADER_AGENT_ELF;
constexpr const char* kPlainAgentImage = FIRMWARE_IMAGE_LOADER_AGENT_PLAIN_ELF;

// A board that keeps board time as boardsim --paced does (22 MHz core at 3 cycles an
// instruction, the flash part's typical times), on the test's virtual clock.
inline boardsim::BoardConfig TimedBoard()
{
    boardsim::BoardConfig config;
    config.paced = true;
    config.cyclesPerInstruction = 3;
    config.flashTiming = boardsim::FlashTiming::typical();
    config.virtualHost = true;
    return config;
}

class AgentBoard {
public:
    explicit AgentBoard(const char* image = kAgentImage, const boardsim::BoardConfig& config = {})
        : board(line, config)
    {
        std::string error;
        loaded = board.loadImage(image, error);
        EXPECT_TRUE(loaded) << error;
        settle();
    }

    // Sends bytes and returns what the agent answered until it waits on the UART again.
    Bytes exchange(const Bytes& bytes)
    {
        line.hostWrite(bytes);
        settle();
        return line.hostRead();
    }

    void settle()
    {
        for (int i = 0; i < 100000; ++i) {
            boardsim::Board::State s = board.run(0, 200'000'000);
            if (s == boardsim::Board::State::Faulted) {
                ADD_FAILURE() << "agent faulted: " << board.fault().describe();
                return;
            }
            if (s != boardsim::Board::State::Waiting) continue;
            // A board keeping time hands its last bytes to the host when they are due.
            board.uart().flushOutput();
            const boardsim::Uart::HostEvent due = board.uart().hostEvent();
            if (due.atNs >= 0) {
                board.clock().advanceTo(due.atNs);
                continue;
            }
            if (!line.boardHasUnread()) return;
        }
        ADD_FAILURE() << "agent did not come back to waiting for the line";
    }

    uint32_t symbol(const std::string& name)
    {
        uint32_t a = 0;
        EXPECT_TRUE(board.image().symbol(name, a)) << name;
        return a;
    }
    uint32_t word(const std::string& name, unsigned index = 0)
    {
        return board.machine().read32(symbol(name) + 4 * index);
    }
    uint32_t currentEraseAddress()
    {
        return board.machine().read32(
            symbol(fwsim::localStatic("executeSlaveResponse", "currentEraseAddress")));
    }
    uint32_t modeNormal()
    {
        return board.machine().read32(
            symbol(fwsim::localStatic("executeSlaveResponse", "modeNormal")));
    }
    // The UART's baud value (CONTROL1), the divisor the agent programs.
    uint8_t baudValue() { return board.uart().control1(); }
    uint8_t* sram(uint32_t address) { return board.sram() + (address - boardsim::kSramBase); }
    uint8_t* flash(uint32_t address) { return board.flash().array() + address; }

    boardsim::MemoryLine line;
    boardsim::Board board;
    bool loaded = false;
};

}  // namespace fwtest
