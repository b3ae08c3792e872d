// Framing of the remote serial protocol: packets split anywhere, checksums, escapes,
// run-length encoding, interrupts and acknowledgements between packets, and what is refused.
#include <gtest/gtest.h>

#include "sim/boardsim/gdb/RspPacket.h"

using namespace gdbremote;
using Kind = PacketReader::Kind;

namespace {

std::vector<PacketReader::Event> feed(PacketReader& reader, const std::string& bytes)
{
    std::vector<PacketReader::Event> out;
    reader.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
    return out;
}

std::string kinds(const std::vector<PacketReader::Event>& events)
{
    std::string out;
    for (const auto& e : events) {
        switch (e.kind) {
        case Kind::Packet: out += "P(" + e.payload + ")"; break;
        case Kind::BadPacket: out += "B"; break;
        case Kind::Interrupt: out += "I"; break;
        case Kind::Ack: out += "+"; break;
        case Kind::Nack: out += "-"; break;
        }
    }
    return out;
}

TEST(RspPacket, ReaderTurnsByteStreamsIntoEvents)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::string events;
    };
    const std::vector<Case> cases = {
        {"plain packet", "$g#67", "P(g)"},
        {"checksum digits in upper case", "$qC#B4", "P(qC)"},
        {"wrong checksum", "$g#68", "B"},
        {"checksum not hex", "$g#6x", "B"},
        {"acks, interrupt and noise between packets", std::string("+-\x03zz", 5) + "$?#3f",
         "+-IP(?)"},
        {"0x03 inside a packet is data", std::string("$X0,1:\x03#", 8) + "22",
         std::string("P(X0,1:\x03)", 9)},
        {"escaped bytes", "$X0,4:}\x03}\x04}]}\n#84", "P(X0,4:#$}*)"},
        {"run-length encoded", "$0* 1*!#f6", "P(000011111)"},
        {"repeat with nothing before it", "$*!#4b", "B"},
        {"repeat count missing", "$0*#5a", "B"},
        {"escape at the end", "$0}#ad", "B"},
        {"a new start abandons a packet cut short", "$m2000$g#67", "P(g)"},
        {"a start where the checksum should be", "$g#6$?#3f", "BP(?)"},
        {"empty packet", "$#00", "P()"},
    };
    for (const Case& c : cases) {
        PacketReader reader;
        EXPECT_EQ(kinds(feed(reader, c.bytes)), c.events) << c.what;
    }
}

TEST(RspPacket, PacketsSplitAtEveryByteArriveWhole)
{
    const std::string stream = std::string("$m20000000,4#4f+\x03", 17) + "$X0,2:}]}\x0a#81";
    PacketReader reader;
    std::vector<PacketReader::Event> events;
    for (char c : stream) {
        auto more = feed(reader, std::string(1, c));
        events.insert(events.end(), more.begin(), more.end());
    }
    EXPECT_EQ(kinds(events), "P(m20000000,4)+IP(X0,2:}*)");
}

TEST(RspPacket, OverlongPacketIsDroppedWholeAndTheNextOneIsRead)
{
    PacketReader reader;
    // Bytes the packet carries past the limit are no packets of their own, not even 0x03.
    std::string big = "$" + std::string(PacketReader::kMaxPayload + 100, '\x03') + "#00";
    EXPECT_EQ(kinds(feed(reader, big + "$g#67")), "BP(g)");
}

TEST(RspPacket, RunLengthExpansionIsBounded)
{
    // Each "0*~" grows by 97 bytes: a payload within the limit must not expand without end.
    std::string body;
    while (body.size() + 3 < PacketReader::kMaxPayload) body += "0*~";
    std::string out;
    EXPECT_FALSE(decodePayload(body, out));
    EXPECT_TRUE(decodePayload("0*~", out));
    EXPECT_EQ(out, std::string(98, '0'));
}

TEST(RspPacket, EncodedPacketsReadBackExactly)
{
    std::vector<std::string> payloads = {
        "",
        "OK",
        "T05watch:20040008;0f:f8010020;",
        std::string("#$}*\x03\x00\xff", 7),
        std::string(300, '0'),        // runs longer than one repeat count
        "aaaaaaabbbbbbbbcccccccccd",  // 7 and 8: counts that would be '#' and '$'
        "}}}}}}",                     // escapes next to each other are no run
        std::string(6, '*') + std::string(9, '#'),
    };
    for (int i = 0; i < 256; ++i) payloads.back() += static_cast<char>(i);
    for (const std::string& p : payloads) {
        for (bool rle : {false, true}) {
            std::string packet = encodePacket(p, rle);
            ASSERT_GE(packet.size(), 4u);
            EXPECT_EQ(packet.find('$', 1), std::string::npos) << "no '$' inside";
            EXPECT_EQ(packet.find('#'), packet.size() - 3) << "one '#', before the checksum";
            PacketReader reader;
            auto events = feed(reader, packet);
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].kind, Kind::Packet);
            EXPECT_EQ(events[0].payload, p);
        }
    }
    EXPECT_EQ(encodePacket("OK"), "$OK#9a");
    // Eight zeros: seven repeats would be '$', six '#', so five and two zeros more.
    EXPECT_EQ(encodePacket("00000000"), "$0*\"00#dc");
    EXPECT_LT(encodePacket(std::string(300, '0')).size(), 20u);
}

}  // namespace
