// The loader agent running on the board model with its UART on a line in memory: a test sends
// bytes and gets back everything the agent answered by the time it waits for more.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Board.h"
#include "FirmwareImages.h"
#include "LoaderProtocol.h"

namespace fwtest {

using Bytes = std::vector<uint8_t>;

inline Bytes hex(const std::string &text) {
    Bytes out;
    for (size_t i = 0; i + 1 < text.size() + 1;) {
        while (i < text.size() && text[i] == ' ') ++i;
        if (i >= text.size()) break;
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

inline std::string hexText(const Bytes &bytes) {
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
inline Bytes frame(uint8_t command, uint8_t option, uint32_t address, const Bytes &data = {}) {
    Bytes out(loader::MAX_FRAME_BYTES);
    size_t n = loader::buildFrame(out.data(), command, option, address, data.data(),
                                  static_cast<uint32_t>(data.size()));
    out.resize(n);
    return out;
}

inline uint8_t option(bool flash, uint32_t bytes, uint32_t width) {
    return loader::commandOption(flash, bytes, width);
}

class AgentBoard {
public:
    AgentBoard() : board(line) {
        std::string error;
        loaded = board.loadImage(FIRMWARE_IMAGE_LOADER_AGENT_ELF, error);
        EXPECT_TRUE(loaded) << error;
        settle();
    }

    // Sends bytes and returns what the agent answered until it waits on the UART again.
    Bytes exchange(const Bytes &bytes) {
        line.hostWrite(bytes);
        settle();
        return line.hostRead();
    }

    void settle() {
        for (int i = 0; i < 1000; ++i) {
            boardsim::Board::State s = board.run(0, 200'000'000);
            if (s == boardsim::Board::State::Faulted) {
                ADD_FAILURE() << "agent faulted: " << board.fault().describe();
                return;
            }
            if (s == boardsim::Board::State::Waiting && !line.boardHasUnread()) return;
        }
        ADD_FAILURE() << "agent did not come back to waiting for the line";
    }

    uint32_t symbol(const std::string &name) {
        uint32_t a = 0;
        EXPECT_TRUE(board.image().symbol(name, a)) << name;
        return a;
    }
    uint32_t word(const std::string &name, unsigned index = 0) { return board.machine().read32(symbol(name) + 4 * index); }
    uint32_t currentEraseAddress() {
        return board.machine().read32(symbol(fwsim::localStatic("executeSlaveResponse", "currentEraseAddress")));
    }
    uint32_t modeNormal() {
        return board.machine().read32(symbol(fwsim::localStatic("executeSlaveResponse", "modeNormal")));
    }
    uint8_t *sram(uint32_t address) { return board.sram() + (address - boardsim::kSramBase); }
    uint8_t *flash(uint32_t address) { return board.flash().array() + address; }

    boardsim::MemoryLine line;
    boardsim::Board board;
    bool loaded = false;
};

}  // namespace fwtest
