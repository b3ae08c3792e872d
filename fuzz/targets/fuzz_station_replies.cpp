// Benchmate's reply reader (ReadWords/ReadReply) and heartbeat check, fed with what a board
// under test sends. The station's one-byte reads take the input one byte at a time; a zero
// length chunk is a read that timed out, so silence falls anywhere in a reply.
//
// Input: expected board test code, then chunks (length byte + bytes), each chunk delivered
// byte by byte and followed by one silent read when its length is odd or zero.
#include <cstdio>
#include <cstdlib>

#include "fuzz/targets/FuzzInput.h"
#include "platform/testing/FakeSerial.h"
#include "station/engine/BoardTestLink.h"
#include "testsupport/FuzzRequire.h"

using testsupport::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const int code = in.Byte() % 11;

    platform::FakeSerial serials;
    serials.AddDevice("COM1");
    while (!in.Empty()) {
        const std::vector<uint8_t> chunk = in.Chunk(64);
        for (uint8_t b : chunk) serials.QueueRead("COM1", {b});
        if (chunk.size() % 2 == 1 || chunk.empty()) serials.QueueSilence("COM1", 1);
    }

    BoardTestLink link;
    Require(link.Open(serials, "COM1", nullptr), "port opens");

    platform::FakeSerial::Line& line = serials.Device("COM1");
    // Exchanges until the board has nothing more to say; each exchange reads at least once.
    for (int exchange = 0; exchange < 64 && !line.readResults.empty(); ++exchange) {
        const uint32_t params[2] = {0x10, 0xFF};
        if (link.SendCommand(code, exchange % 3, params) != LINK_OK) continue;
        BoardReply dest;
        const LinkResult r = link.ReadReply(code, dest);
        Require(r == LINK_OK || r == LINK_INVALID || r == LINK_NO_RESPONSE, "result in range");
        for (int i = 0; i < BOARD_REPLY_WORDS; ++i) {
            Require(dest.words[i] == link.m_reply.words[i], "every word copied");
            Require(dest.words[i] >= 0, "a stored word is never negative");
        }
        if (r == LINK_OK) {
            Require(dest.words[REPLY_ECHOED_CODE] == code, "accepted reply echoes the code");
            Require(dest.words[REPLY_DATA_COUNT] <= MAX_REPLY_DATA_WORDS, "accepted count <= 16");
        }
    }
    return 0;
}
