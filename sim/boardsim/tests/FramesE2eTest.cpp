// Raw loader frames to the agent image in boardsim, through the pseudo-terminal.
#include <gtest/gtest.h>

#include "protocol/LoaderProtocol.h"
#include "testsupport/BoardsimProcess.h"
#include "testsupport/Files.h"
#include "testsupport/PtyClient.h"

using namespace testsupport;

namespace {

Bytes hex(const char* text)
{
    Bytes out;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::strtoul(std::string(p, 2).c_str(), nullptr, 16)));
        p += 2;
    }
    return out;
}

Bytes frame(uint8_t command, uint8_t option, uint32_t address, const Bytes& data = {})
{
    Bytes out(loader::MAX_FRAME_BYTES);
    out.resize(loader::buildFrame(out.data(), command, option, address, data.data(),
                                  static_cast<uint32_t>(data.size())));
    return out;
}

class Frames : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(board.linked()) << board.errors();
        ASSERT_TRUE(client.ok());
    }
    TempFolder dir;
    BoardsimProcess board{dir, {"--sram-dump", dir.File("sram.bin")}};
    PtyClient client{board.link()};
};

TEST_F(Frames, WorkedExamplesByteForByte)
{
    EXPECT_EQ(client.exchange(hex("65 2A 00 00 00 00 00 08 00 00 32"), 42),
              hex("05 65 2A 00 00 00 00 00 08 00 00 00 00 00 00 00 00 00 00 32 "
                  "05 65 2A 00 00 00 00 00 08 00 00 00 04 00 00 00 00 00 00 36 05 45"));
    Bytes write = hex("57 1E 10 00 00 00 44 33 22 11");
    write.resize(134, 0x00);
    write.push_back(0xD8);
    EXPECT_EQ(client.exchange(write, 2), hex("05 57"));
    ASSERT_EQ(board.stop(SIGTERM), 0);
    EXPECT_EQ(ReadBytes(dir.File("sram.bin"), 0, 8), hex("11 22 33 44 00 00 00 00"));
}

TEST_F(Frames, NackResynchronisationAndHandshakeInsideTheRestOfARejectedFrame)
{
    Bytes valid = frame('W', 0x0A, 0x10000100, {0xA0, 0xB0, 0xC0, 0xD0});
    Bytes badChecksum = valid;
    badChecksum.back() ^= 0x01;
    EXPECT_EQ(client.exchange(badChecksum, 1), hex("A1"));
    EXPECT_EQ(client.exchange(valid, valid.size()), Bytes(valid.size(), 0xA1));
    // An unknown command whose third byte is 'H': A1 A1, then 05 48 and a new frame.
    Bytes sent = hex("58 0A 48");
    sent.insert(sent.end(), valid.begin(), valid.end());
    EXPECT_EQ(client.exchange(sent, 6), hex("A1 A1 05 48 05 57"));
    EXPECT_EQ(client.exchange(hex("48"), 2), hex("05 48"));
}

TEST_F(Frames, EraseChipOfSramAnswersF)
{
    EXPECT_EQ(client.exchange(frame('E', 0x0A, 0x10000000), 2), hex("05 46"));
    EXPECT_EQ(client.exchange(frame('E', 0x2A, 0x00000000), 2), hex("05 45"));
}

TEST_F(Frames, BoardKeepsServingWhenTheDeviceIsClosedAndOpenedAgain)
{
    EXPECT_EQ(client.exchange(hex("48"), 2), hex("05 48"));
    client.close();
    for (int round = 0; round < 3; ++round) {
        PtyClient again(board.link());
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(again.exchange(hex("48"), 2), hex("05 48")) << "round " << round;
    }
}

}  // namespace
