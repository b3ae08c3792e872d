// Romlift's loader operations against the agent image in boardsim over a pseudo-terminal:
// connect, loads into SRAM and flash compared byte for byte with the memory, erase ranges.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/PosixSerial.h"
#include "platform/testing/FakeDialogHost.h"
#include "testsupport/BoardsimProcess.h"
#include "testsupport/Files.h"
#include "testsupport/ImagePattern.h"
#include "testsupport/LoaderFixture.h"
#include "testsupport/RecordingShell.h"

using namespace testsupport;
using namespace romlift;

namespace {

class Loader : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(board.linked()) << board.errors();
        dlg.Model().AttachView(&view);
        dlg.m_serial.m_strPortName = board.link();
        dlg.OnConnect();
        ASSERT_TRUE(dlg.m_bConnected) << dlg.m_strStatusText;
        // The handshake answer's text, then the connection's.
        EXPECT_NE(std::find(view.statusTexts.begin(), view.statusTexts.end(), "Target Ready"),
                  view.statusTexts.end());
        ASSERT_EQ(dlg.m_strStatusText, "Connection to Target Successful !");
    }

    void load(const Bytes& bytes, bool flash, const std::string& base)
    {
        dlg.m_strFilePath = work.WriteFile("image.bin", bytes);
        dlg.m_bFlash = flash ? 1 : 0;
        dlg.Model().SetText(IDC_BASE_ADDR, base);
        dlg.OnLoadMemory();
    }

    void erase(const std::string& base, const std::string& upper)
    {
        dlg.m_bEraseSectors = 1;
        dlg.Model().SetText(IDC_ERASE_BASE, base);
        dlg.Model().SetText(IDC_ERASE_UPPER, upper);
        dlg.OnEraseFlash();
    }

    // Ends boardsim so that it writes its files; the dialog's port is closed first.
    void finish()
    {
        if (dlg.m_bConnected) dlg.OnConnect();  // the connect button disconnects
        ASSERT_EQ(board.stop(SIGTERM), 0);
    }

    TempFolder dir;
    BoardsimProcess board{dir,
                          {"--flash", dir.File("flash.bin"), "--sram-dump", dir.File("sram.bin")}};
    WorkingFolder work;
    platform::PosixSerialSystem serials{CSerialComm::SETTINGS_PATH};
    platform::FakeDialogHost host;
    RecordingShell shell;
    CRomliftDlg dlg{host, serials, shell};
    RecordingView view;
};

TEST_F(Loader, LoadsIntoSramAndFlashLandByteForByte)
{
    struct Case {
        size_t length;
        bool flash;
        uint32_t base;
    } cases[] = {
        {1, false, 0x10000000}, {300, false, 0x10200000}, {0x100000, false, 0x10400000},
        {1, true, 0x00000000},  {300, true, 0x00201000},  {0x100000, true, 0x00400000},
    };
    std::vector<Bytes> images;
    for (const Case& c : cases) {
        images.push_back(Pattern(c.length, static_cast<uint32_t>(images.size())));
        char base[16];
        std::snprintf(base, sizeof base, "%X", c.base);
        load(images.back(), c.flash, base);
        EXPECT_EQ(dlg.m_strStatusText, "Write Verify Passed")
            << c.length << (c.flash ? " flash" : " SRAM");
    }
    finish();
    for (size_t i = 0; i < images.size(); ++i) {
        const Case& c = cases[i];
        const std::string file = dir.File(c.flash ? "flash.bin" : "sram.bin");
        const uint32_t offset = c.flash ? c.base : c.base - 0x10000000;
        EXPECT_EQ(ReadBytes(file, offset, c.length), images[i])
            << c.length << (c.flash ? " flash" : " SRAM");
        // The padding of the last block: FF in flash, 00 in SRAM.
        size_t padded = (c.length + 127) / 128 * 128;
        EXPECT_EQ(ReadBytes(file, offset + c.length, padded - c.length),
                  Bytes(padded - c.length, c.flash ? 0xFF : 0x00));
    }
}

TEST_F(Loader, EraseRangeErasesItsSectorsAndReportsCompletion)
{
    load(Bytes(0x80000, 0x00), true, "0");
    ASSERT_EQ(dlg.m_strStatusText, "Write Verify Passed");
    erase("10000", "50000");
    EXPECT_EQ(dlg.m_strStatusText, "Erase Complete and Successful");
    finish();
    const std::string flash = dir.File("flash.bin");
    EXPECT_EQ(ReadBytes(flash, 0x0FFFF, 1), Bytes(1, 0x00));
    EXPECT_EQ(ReadBytes(flash, 0x10000, 0x40000), Bytes(0x40000, 0xFF));
    EXPECT_EQ(ReadBytes(flash, 0x50000, 1), Bytes(1, 0x00));
}

}  // namespace
