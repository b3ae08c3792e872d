// The desktop window loads every image format as romlift-cli does, through its real widgets
// and its worker thread, against the loader agent in boardsim: the file picked through "Select
// File to Load" is told by what it holds; an image with addresses of its own loads at them and
// the base box shows where; a damaged text image and regions outside the chosen memory are
// refused before anything is sent, and an earlier load's progress goes with the refusal.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <thread>

#include <QApplication>
#include <QLineEdit>

#include "hostloader/tests/support/QtUserInput.h"
#include "hostloader/tests/support/WorkerWindow.h"
#include "testsupport/CliFixture.h"
#include "testsupport/Files.h"
#include "testsupport/ImagePattern.h"

using namespace testsupport;
using namespace romlift;
using Bytes = std::vector<uint8_t>;

namespace {

using qttest::App;
using qttest::MouseClick;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct FormatCase {
    const char* name;
    bool sram;         // the memory chosen in the window
    const char* file;  // the name of the file picked
    Bytes content;
    uint32_t address;             // where its bytes go (raw: the base typed)
    Bytes bytes;                  // what lands there; empty: refused, nothing lands there
    const char* status;           // the status line at the end
    const char* baseShown;        // the base box after the file was picked
    const char* typed = nullptr;  // then typed into the base box
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class WindowFormats : public qttest::WorkerWindowTest,
                      public ::testing::WithParamInterface<FormatCase> {
protected:
    bool WaitUntilFree()
    {
        const bool free = WaitUntil([&] { return !dlg.Busy(); });
        QCoreApplication::processEvents();
        return free;
    }
    void Click(int id)
    {
        MouseClick(W(id));
        ASSERT_TRUE(WaitUntilFree());
    }
    void Pick(const std::string& name, const Bytes& content)
    {
        host.QueueFileAnswer(dir.WriteFile(name, content));
        Click(IDC_SELECT_FILE);
    }
    std::string BaseBox()
    {
        return static_cast<QLineEdit*>(W(IDC_BASE_ADDR))->text().toStdString();
    }
    void TypeBase(const QString& base)
    {
        auto* box = static_cast<QLineEdit*>(W(IDC_BASE_ADDR));
        box->setText(base);
        emit box->textEdited(base);
    }
};

TEST_P(WindowFormats, LoadsWhatTheFileHoldsWhereItSays)
{
    const FormatCase& c = GetParam();
    ASSERT_TRUE(board.linked());
    Click(IDC_CONNECT);
    ASSERT_EQ(Status(), "Connection to Target Successful !");
    if (c.sram) Click(IDC_RADIO_SRAM);
    Pick(c.file, c.content);
    EXPECT_EQ(BaseBox(), c.baseShown);
    if (c.typed) TypeBase(c.typed);
    Click(IDC_LOAD_MEMORY);
    EXPECT_EQ(Status(), c.status);
    if (!c.bytes.empty()) {
        EXPECT_EQ(dlg.Model().GetText(IDC_PROGRESS_TEXT), "Load 100% complete\n");
        EXPECT_EQ(dlg.Model().Position(IDC_PROGRESS), 100);
    }
    EXPECT_TRUE(W(IDC_LOAD_MEMORY)->isEnabled());
    Click(IDC_DISCONNECT);
    board.stop();
    if (c.bytes.empty()) {
        // Nothing reached either memory.
        const size_t offset = c.address & 0x00FFFFFF;
        EXPECT_EQ(ReadBytes(dir.File("flash.img"), offset, 64), Bytes(64, 0xFF));
        EXPECT_EQ(ReadBytes(dir.File("sram.img"), offset, 64), Bytes(64, 0x00));
        return;
    }
    const std::string memory = dir.File(c.sram ? "sram.img" : "flash.img");
    EXPECT_EQ(ReadBytes(memory, c.address & 0x00FFFFFF, c.bytes.size()), c.bytes);
}

const Bytes SRAM_BYTES = Pattern(700, 1);
const Bytes FLASH_BYTES = Pattern(900, 2);

INSTANTIATE_TEST_SUITE_P(
    Table, WindowFormats,
    ::testing::Values(
        FormatCase{"Raw", false, "image.bin", FLASH_BYTES, 0x00004000, FLASH_BYTES,
                   "Write Verify Passed", "00000000", "4000"},
        FormatCase{"IntelHexIntoSram", true, "image.hex",
                   Text(IntelHex({{0x10002000, SRAM_BYTES}})), 0x10002000, SRAM_BYTES,
                   "Write Verify Passed", "10002000"},
        FormatCase{"S37IntoSram", true, "image.srec", Text(SRecords({{0x10003000, SRAM_BYTES}})),
                   0x10003000, SRAM_BYTES, "Write Verify Passed", "10003000"},
        FormatCase{"S19IntoFlash", false, "image.s19",
                   Text(SRecords({{0x00006000, FLASH_BYTES}}, 2)), 0x00006000, FLASH_BYTES,
                   "Write Verify Passed", "00006000"},
        FormatCase{"ElfIntoFlash", false, "firmware.elf", ElfImage({{0x00008000, FLASH_BYTES}}),
                   0x00008000, FLASH_BYTES, "Write Verify Passed", "00008000"},
        // Named for another format, or for none: what the file holds decides.
        FormatCase{"HexNamedBin", true, "at_sram.bin", Text(IntelHex({{0x10004000, SRAM_BYTES}})),
                   0x10004000, SRAM_BYTES, "Write Verify Passed", "10004000"},
        FormatCase{"SRecordNamedTxt", false, "at.ihx.txt",
                   Text(SRecords({{0x0000A000, FLASH_BYTES}}, 3)), 0x0000A000, FLASH_BYTES,
                   "Write Verify Passed", "0000A000"},
        FormatCase{"ElfNamedHex", true, "firmware.hex", ElfImage({{0x10005000, SRAM_BYTES}}),
                   0x10005000, SRAM_BYTES, "Write Verify Passed", "10005000"},
        // Refused before anything is sent.
        FormatCase{"DamagedHex",
                   true,
                   "damaged.hex",
                   [] {
                       std::string t = IntelHex({{0x10006000, SRAM_BYTES}});
                       char& sum = t[t.find('\n', t.find('\n') + 1) - 1];
                       sum = sum == '0' ? '1' : '0';
                       return Text(t);
                   }(),
                   0x10006000,
                   {},
                   "Image Not Loaded: damaged.hex: line 2: checksum error",
                   "10000000"},
        FormatCase{"FlashImageIntoSram",
                   true,
                   "flash.srec",
                   Text(SRecords({{0x00001000, FLASH_BYTES}})),
                   0x00001000,
                   {},
                   "Image Lies Outside SRAM (10000000..10FFFFFF): Nothing Loaded.",
                   "00001000"}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused load takes the earlier load's "Load 100% complete" with it; choosing SRAM offers
// its start as the base when the box holds a flash address, and Flash the reverse.
TEST_F(WindowFormats, RefusalsClearTheProgressAndTheMemoryOffersItsBase)
{
    ASSERT_TRUE(board.linked());
    Click(IDC_CONNECT);
    Pick("image.bin", FLASH_BYTES);
    TypeBase("2000");
    Click(IDC_LOAD_MEMORY);
    ASSERT_EQ(Status(), "Write Verify Passed");
    ASSERT_EQ(dlg.Model().GetText(IDC_PROGRESS_TEXT), "Load 100% complete\n");
    TypeBase("2002");
    Click(IDC_LOAD_MEMORY);
    EXPECT_EQ(Status(), "Base Address Must Be a Multiple of 4: Nothing Erased or Loaded.");
    EXPECT_EQ(dlg.Model().GetText(IDC_PROGRESS_TEXT), "");
    EXPECT_EQ(dlg.Model().Position(IDC_PROGRESS), 0);

    Click(IDC_RADIO_SRAM);
    EXPECT_EQ(BaseBox(), "10000000");
    TypeBase("10000400");
    Click(IDC_RADIO_FLASH);
    EXPECT_EQ(BaseBox(), "00000000");
    TypeBase("400");
    Click(IDC_RADIO_FLASH);  // an address of the chosen memory stays
    EXPECT_EQ(BaseBox(), "400");
}

}  // namespace
