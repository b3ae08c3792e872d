// The script reader, the choice of behaviour per command and the reply texts.
#include <gtest/gtest.h>

#include "sim/testboard/Script.h"
#include "sim/testboard/TestBoard.h"

namespace testboard {
namespace {

const Behaviour& Only(const Script& s, int code)
{
    static const Behaviour none;
    auto it = s.byCode.find(code);
    return it == s.byCode.end() || it->second.empty() ? none : it->second.front();
}

TEST(Script, ReadsEveryKindOfLine)
{
    const std::string text = "# comment line\r\n"
                             "\n"
                             "1 status=0 error=0\n"
                             "  0x02 heartbeat=- delay=0\n"
                             "3 data=2,1,3,3,2,4,5 delay=1500\n"
                             "4 error=0x10 count=17 echo=9\n"
                             "5 heartbeat=none silence\n"
                             "6 heartbeat=0x41 raw=06,00 , 0A\\r\\n#\\x41\n"
                             "7 endless raw=,\n"
                             "* status=3\n";
    Script s;
    std::string error;
    ASSERT_TRUE(ParseScript(text, s, error)) << error;

    EXPECT_EQ(Only(s, 1).heartbeat, '+');
    EXPECT_EQ(Only(s, 1).delayMs, 200u);
    EXPECT_EQ(Only(s, 2).heartbeat, '-');
    EXPECT_EQ(Only(s, 2).delayMs, 0u);
    EXPECT_EQ(Only(s, 3).data, (std::vector<uint32_t>{2, 1, 3, 3, 2, 4, 5}));
    EXPECT_EQ(Only(s, 3).delayMs, 1500u);
    EXPECT_EQ(Only(s, 4).error, 16u);
    EXPECT_EQ(Only(s, 4).count, 17);
    EXPECT_EQ(Only(s, 4).echo, 9);
    EXPECT_EQ(Only(s, 5).heartbeat, NO_HEARTBEAT);
    EXPECT_TRUE(Only(s, 5).silent);
    EXPECT_EQ(Only(s, 6).heartbeat, 'A');
    EXPECT_TRUE(Only(s, 6).raw);
    EXPECT_EQ(Only(s, 6).rawText, "06,00 , 0A\r\n#A");  // blanks kept, escapes decoded
    EXPECT_TRUE(Only(s, 7).endless);
    EXPECT_EQ(Only(s, 7).rawText, ",");
    EXPECT_FALSE(Only(s, 6).endless);
    EXPECT_EQ(Only(s, ANY_CODE).status, 3u);
}

TEST(Script, RejectsMalformedLinesNamingTheLine)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"1 status=0\nx status=0\n", "line 2:"},
        {"256 status=0\n", "line 1:"},
        {"1 status=0x100000000\n", "32-bit"},
        {"1 delay=-5\n", "delay"},
        {"1 heartbeat=++\n", "heartbeat"},
        {"1 colour=red\n", "unknown field colour"},
        {"1 status\n", "field=value"},
        {"1 raw=ab\\q\n", "escape"},
        {"1 raw=ab\\x4\n", "escape"},
        {"1 data=1,,2\n", "data"},
    };
    for (const auto& c : cases) {
        Script s;
        std::string error;
        EXPECT_FALSE(ParseScript(c.text, s, error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " -> " << error;
    }
}

TEST(Script, LinesOfOneCodeAreUsedInTurnAndTheLastRepeats)
{
    Script s;
    std::string error;
    ASSERT_TRUE(ParseScript("2 status=1\n2 status=0\n* status=2\n", s, error)) << error;
    EXPECT_EQ(Choose(s, 2, 0).status, 1u);
    EXPECT_EQ(Choose(s, 2, 1).status, 0u);
    EXPECT_EQ(Choose(s, 2, 7).status, 0u);
    EXPECT_EQ(Choose(s, 5, 0).status, 2u);  // the "*" line

    // Codes the script leaves out answer as the board without a script does.
    Script only1;
    ASSERT_TRUE(ParseScript("1 status=1\n", only1, error));
    EXPECT_EQ(ReplyText(Choose(only1, 3, 0), 3), "03,00,00,07,00000002,00000001,00000003,00000003,"
                                                 "00000002,00000004,00000005#");
    EXPECT_EQ(ReplyText(Choose(only1, 8, 0), 8), "08,00,00,00#");
}

TEST(Script, ReplyTexts)
{
    Behaviour b;
    EXPECT_EQ(ReplyText(b, 1), "01,00,00,00#");
    b.status = 1;
    b.error = 0x1ab;
    b.data = {10, 0xFFFFFFFFu};
    EXPECT_EQ(ReplyText(b, 0x2c), "2c,01,1ab,02,0000000a,ffffffff#");
    b.count = 1;
    b.echo = 7;
    EXPECT_EQ(ReplyText(b, 1), "07,01,1ab,01,0000000a,ffffffff#");
    b.raw = true;
    b.rawText = "01,00";
    EXPECT_EQ(ReplyText(b, 1), "01,00");
    b.silent = true;
    EXPECT_EQ(ReplyText(b, 1), "");
}

TEST(Board, CommandCodeOfTheStationsCommandTexts)
{
    EXPECT_EQ(CommandCode("01,00"), 1);
    EXPECT_EQ(CommandCode("ab,02,0000000a,000000ff"), 0xab);
    EXPECT_EQ(CommandCode("7,00"), 7);
    EXPECT_EQ(CommandCode(""), -1);
    EXPECT_EQ(CommandCode(",00"), -1);
    EXPECT_EQ(CommandCode("123,00"), -1);
    EXPECT_EQ(CommandCode("zz,00"), -1);
    EXPECT_EQ(CommandCode("\r\n01"), -1);
}

}  // namespace
}  // namespace testboard
