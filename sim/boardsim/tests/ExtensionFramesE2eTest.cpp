// The extension frames over the pseudo-terminal, raw: checked loads ending with the region
// checksum, a damaged write caught by its CRC, the speed change and its way back, a fresh
// connect after a host died mid-load at 460800, and the image without extensions refusing.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <random>

#include "firmware/generated/FirmwareImages.h"
#include "protocol/LoaderExtensions.h"
#include "testsupport/BoardsimProcess.h"
#include "testsupport/Files.h"
#include "testsupport/PtyClient.h"

using namespace testsupport;

namespace {

constexpr uint32_t S = 0x10000000u;

Bytes built(size_t (*build)(uint8_t*), uint8_t* buffer)
{
    return Bytes(buffer, buffer + build(buffer));
}

struct Frames {
    uint8_t buffer[loader::MAX_CHECKED_FRAME_BYTES];
    Bytes checkedOn()
    {
        return Bytes(buffer, buffer + loader::buildCheckedModeRequest(buffer, true));
    }
    Bytes handshake() { return built(loader::buildCheckedHandshake, buffer); }
    Bytes speed(uint8_t value)
    {
        return Bytes(buffer, buffer + loader::buildLineSpeedRequest(buffer, value));
    }
    Bytes block(bool flash, uint32_t address, const uint8_t* data)
    {
        return Bytes(buffer, buffer + loader::buildCheckedWriteBlock(buffer, flash, address, data));
    }
    Bytes erase(bool flash, uint32_t start, uint32_t end)
    {
        return Bytes(buffer, buffer + loader::buildCheckedEraseRange(buffer, flash, start, end));
    }
    Bytes checksum(bool flash, uint32_t start, uint32_t end)
    {
        return Bytes(buffer,
                     buffer + loader::buildRegionChecksumRequest(buffer, flash, start, end));
    }
};

const Bytes ANSWER_K = {0x05, 0x4B, 0x1B, 0x55};
const Bytes ANSWER_B = {0x05, 0x42, 0x8A, 0x7C};
const Bytes ANSWER_H = {0x05, 0x48, 0x2B, 0x36};
// A checked 'W' echoes the load block it wrote: option byte and address.
Bytes answerW(bool flash, uint32_t address)
{
    uint8_t out[loader::MAX_CHECKED_ANSWER_BYTES];
    return Bytes(out,
                 out + loader::buildWriteEcho(out, loader::commandOption(flash, 128, 4), address));
}

Bytes randomImage(size_t size, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes image(size);
    for (uint8_t& b : image) b = static_cast<uint8_t>(rng());
    return image;
}

// The CRC-32 the agent answers to a region checksum request, or a note of what came instead.
std::string regionCrc(PtyClient& client, Frames& f, bool flash, uint32_t start, uint32_t end)
{
    const Bytes answer =
        client.exchange(f.checksum(flash, start, end), loader::answerLength('C', true, 0));
    loader::DecodedAnswer a;
    if (loader::decodeAnswer(answer.data(), answer.size(), true, 0, &a) != loader::DECODE_OK ||
        a.status != 'C')
        return "no checksum answer";
    char text[16];
    std::snprintf(text, sizeof text, "%08X", a.items[0]);
    return text;
}

std::string crcText(const Bytes& bytes)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", loader::crc32(bytes.data(), bytes.size()));
    return text;
}

class ExtensionFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(board.linked()) << board.errors();
        ASSERT_TRUE(client.ok());
        ASSERT_EQ(client.exchange(f.checkedOn(), 4), ANSWER_K);
    }
    TempFolder dir;
    BoardsimProcess board{dir,
                          {"--sram-dump", dir.File("sram.bin"), "--flash", dir.File("flash.bin")}};
    PtyClient client{board.link()};
    Frames f;
};

TEST_F(ExtensionFrames, CheckedLoadEndsWithARegionChecksumOfTheImage)
{
    const Bytes image = randomImage(1000, 1);
    Bytes padded = image;
    padded.resize(1024, 0x00);
    // One progress record and 'E', each in checked framing.
    uint8_t answer[loader::MAX_CHECKED_ANSWER_BYTES];
    const uint32_t record[4] = {S, S + 1000, S, 0};
    Bytes expected(answer,
                   answer + loader::buildFramedAnswer(answer, true, 'e', 4, 4, 0x20, record));
    expected.insert(expected.end(), answer,
                    answer + loader::buildFramedAnswer(answer, true, 'E', 0, 0, 0x20, nullptr));
    EXPECT_EQ(client.exchange(f.erase(false, S, S + 1000), expected.size()), expected);
    for (uint32_t k = 0; k < 8; ++k)
        ASSERT_EQ(client.exchange(f.block(false, S + 128 * k, &padded[128 * k]), 9),
                  answerW(false, S + 128 * k))
            << k;
    EXPECT_EQ(regionCrc(client, f, false, S, S + 1000), crcText(image));
    ASSERT_EQ(board.stop(SIGTERM), 0);
    EXPECT_EQ(ReadBytes(dir.File("sram.bin"), 0, 1024), padded);
}

TEST_F(ExtensionFrames, WriteTurnedIntoEraseOnTheFifthBlockIsRefusedAndTheFlashEndsExact)
{
    const uint32_t base = 0x30000;
    const Bytes image = randomImage(6 * 128, 2);
    for (uint32_t k = 0; k < 6; ++k) {
        Bytes block = f.block(true, base + 128 * k, &image[128 * k]);
        if (k == 4) {
            Bytes damaged = block;
            damaged[0] = 'e';
            const Bytes answer = client.exchange(damaged, 1);
            ASSERT_EQ(answer, Bytes{0xA1});
            client.receive(1000, 200);  // the NACKs of the rest
            ASSERT_EQ(client.exchange(f.handshake(), 4, 2000), ANSWER_H);
        }
        ASSERT_EQ(client.exchange(block, 9), answerW(true, base + 128 * k)) << k;
    }
    EXPECT_EQ(regionCrc(client, f, true, base, base + 6 * 128), crcText(image));
    ASSERT_EQ(board.stop(SIGTERM), 0);
    // Nothing but the image changed in the whole flash.
    Bytes expected(0x01000000, 0xFF);
    std::copy(image.begin(), image.end(), expected.begin() + base);
    EXPECT_TRUE(ReadBytes(dir.File("flash.bin"), 0, 0x01000000) == expected);
}

TEST_F(ExtensionFrames, SpeedChangeConfirmedByAHandshakeAndBackTo57600)
{
    for (uint8_t value : {loader::BAUD_VALUE_460800, loader::BAUD_VALUE_57600}) {
        EXPECT_EQ(client.exchange(f.speed(value), 4), ANSWER_B);
        EXPECT_EQ(client.exchange(f.handshake(), 4), ANSWER_H);
        EXPECT_EQ(regionCrc(client, f, true, 0, 0x100), crcText(Bytes(0x100, 0xFF)));
    }
}

TEST_F(ExtensionFrames, AFreshConnectFindsAnAgentLeftAt460800MidLoad)
{
    ASSERT_EQ(client.exchange(f.speed(loader::BAUD_VALUE_460800), 4), ANSWER_B);
    ASSERT_EQ(client.exchange(f.handshake(), 4), ANSWER_H);
    const Bytes image = randomImage(128, 3);
    const Bytes block = f.block(false, S, image.data());
    client.send(Bytes(block.begin(), block.begin() + 60));
    client.close();  // the host dies

    PtyClient fresh(board.link());
    ASSERT_TRUE(fresh.ok());
    fresh.send(Bytes(loader::WAKE_BURST_BYTES, 'H'));
    const Bytes answers = fresh.receive(4 * loader::WAKE_BURST_BYTES, 300);
    ASSERT_GE(answers.size(), 2u);
    EXPECT_EQ(Bytes(answers.end() - 2, answers.end()), Bytes({0x05, 0x48}));
    EXPECT_EQ(fresh.exchange({'H'}, 2), Bytes({0x05, 0x48}));  // a plain handshake, as at start-up
    ASSERT_EQ(board.stop(SIGTERM), 0);
    EXPECT_EQ(ReadBytes(dir.File("sram.bin"), 0, 4),
              Bytes(4, 0x00));  // the cut block wrote nothing
}

// Paced, the line has rates: after a speed change a host must follow, or the board hears
// garbage. One that stays at 57600 has its handshake refused, which ends the new speed's
// trial: back at the start-up state (plain, 57600) a plain handshake is answered. One that
// follows the next change is answered at the new speed.
TEST(ExtensionFramesPaced, AHostThatDoesNotFollowTheSpeedIsHeardAsGarbage)
{
    TempFolder dir;
    BoardsimProcess board(dir, {"--paced"});
    PtyClient client(board.link());
    ASSERT_TRUE(client.ok()) << board.errors();
    Frames f;
    const auto pause = std::chrono::milliseconds(loader::SPEED_SWITCH_PAUSE_MS + 5);
    EXPECT_EQ(client.exchange(f.speed(loader::BAUD_VALUE_460800), 4), ANSWER_B);
    std::this_thread::sleep_for(pause);
    EXPECT_NE(client.exchange(f.handshake(), 4, 300), ANSWER_H);
    client.receive(4096, 200);
    EXPECT_EQ(client.exchange({'H'}, 2), Bytes({0x05, 0x48}));

    EXPECT_EQ(client.exchange(f.speed(loader::BAUD_VALUE_460800), 4), ANSWER_B);
    std::this_thread::sleep_for(pause);
    ASSERT_TRUE(client.setBaud(460800));
    EXPECT_EQ(client.exchange({'H'}, 2), Bytes({0x05, 0x48}));  // plain mode since the reset
}

TEST(ExtensionFramesPlainImage, EachRequestIsRefusedAndThePlainLineCarriesOn)
{
    TempFolder dir;
    BoardsimProcess board(dir, {"--image", FIRMWARE_IMAGE_LOADER_AGENT_PLAIN_ELF, "--sram-dump",
                                dir.File("sram.bin")});
    PtyClient client(board.link());
    ASSERT_TRUE(client.ok()) << board.errors();
    Frames f;
    for (const Bytes& request :
         {f.checkedOn(), f.speed(loader::BAUD_VALUE_460800), f.checksum(false, S, S + 16)}) {
        EXPECT_EQ(client.exchange(request, request.size()), Bytes(request.size(), 0xA1));
        EXPECT_EQ(client.exchange({'H'}, 2), Bytes({0x05, 0x48}));
    }
    uint8_t buffer[loader::MAX_FRAME_BYTES];
    const Bytes image = randomImage(128, 4);
    EXPECT_EQ(
        client.exchange(
            Bytes(buffer, buffer + loader::buildWriteBlock(buffer, false, S, image.data())), 2),
        Bytes({0x05, 0x57}));
    ASSERT_EQ(board.stop(SIGTERM), 0);
    EXPECT_EQ(ReadBytes(dir.File("sram.bin"), 0, 128), image);
}

}  // namespace
