// The VER_ macros of brdDefs, compiled for the host: the failure text and when it is sent.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "firmware/common/brdAddrDec.h"
#include "firmware/common/brdDefs.h"

namespace {

std::vector<std::string> sent;
void uart_puts(uint32 baseAddr, const char* str)
{
    EXPECT_EQ(baseAddr, UARTA_BASE);
    sent.push_back(str);
}

TEST(VerifyMacro, ReportsOnlyADifferenceWithBothValuesInHex)
{
    struct Case {
        uint32 stored, expected;
        const char* text;  // nullptr: nothing sent
    } cases[] = {
        {0x1A, 0x1A, nullptr},
        {0x0, 0x1A, "Verify error! Expected 1a, Got 0"},
        {0xDEADBEEF, 0x10, "Verify error! Expected 10, Got deadbeef"},
        // The longest text: both values with eight digits.
        {0xDEADBEEF, 0x10000000, "Verify error! Expected 10000000, Got deadbeef"},
    };
    for (const Case& c : cases) {
        sent.clear();
        volatile uint32 word = c.stored;
        uint32 value = 0;
        char str[BRD_VERIFY_TEXT_SIZE];
        VER_UINT32(&word, &value, c.expected);
        EXPECT_EQ(value, c.stored);
        if (c.text == nullptr)
            EXPECT_TRUE(sent.empty());
        else
            EXPECT_EQ(sent, std::vector<std::string>{c.text});
    }
}

TEST(VerifyMacro, TheLongestTextFillsTheStatedBufferExactly)
{
    // In a buffer of exactly the stated size, so that a text one byte longer overruns it
    // (AddressSanitizer reports that in the sanitizer build).
    std::vector<char> str(BRD_VERIFY_TEXT_SIZE, '#');
    brdFormatVerifyError(str.data(), 0xFFFFFFFFu, 0x80000000u);
    EXPECT_EQ(std::strlen(str.data()) + 1, size_t(BRD_VERIFY_TEXT_SIZE));
    EXPECT_STREQ(str.data(), "Verify error! Expected ffffffff, Got 80000000");
}

TEST(VerifyMacro, NarrowFormsCompareTheirWidthOnly)
{
    sent.clear();
    volatile uint8 byte = 0x7F;
    uint8 value = 0;
    char str[BRD_VERIFY_TEXT_SIZE];
    VER_UINT8(&byte, &value, 0x7F);
    EXPECT_TRUE(sent.empty());
    volatile uint16 half = 0x8001;
    uint16 hv = 0;
    VER_UINT16(&half, &hv, 0x8000);
    EXPECT_EQ(sent, std::vector<std::string>{"Verify error! Expected 8000, Got 8001"});
}

}  // namespace
