// Romlift's window logic on the control model, without a display: the start-up state, the
// stored port, the hexadecimal filters, the memory-type and erase-mode rules while connected,
// disconnecting, the path box and file picker, help, About and the application's run.
#include <gtest/gtest.h>

#include <fstream>

#include "hostloader/window/RomliftApp.h"
#include "platform/Profile.h"
#include "platform/testing/FakeDialogHost.h"
#include "platform/testing/FakeSerial.h"
#include "testsupport/LoaderFixture.h"
#include "testsupport/RecordingShell.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

using namespace romlift;

namespace {

const std::vector<int> kTargetSet = {IDC_SELECT_FILE, IDC_FILE_PATH,  IDC_BASE_ADDR,
                                     IDC_RADIO_FLASH, IDC_RADIO_SRAM, IDC_LOAD_MEMORY,
                                     IDC_BASE_LABEL,  IDC_BASE_0X};
const std::vector<int> kEraseSet = {
    IDC_RADIO_ERASE_CHIP, IDC_RADIO_ERASE_SECTORS, IDC_ERASE_BASE,
    IDC_ERASE_UPPER,      IDC_ERASE_BASE_LABEL,    IDC_ERASE_UPPER_LABEL,
    IDC_ERASE_BASE_0X,    IDC_ERASE_UPPER_0X,      IDC_ERASE_FLASH};
const std::vector<int> kSectorsOnly = {IDC_ERASE_UPPER_LABEL, IDC_ERASE_UPPER_0X, IDC_ERASE_UPPER};

class WindowModel : public ::testing::Test {
protected:
    ui::DialogModel& M() { return dlg.Model(); }

    // Every control of `ids` has this enabled state.
    void ExpectEnabled(const std::vector<int>& ids, bool enabled)
    {
        for (int id : ids) EXPECT_EQ(M().IsEnabled(id), enabled) << "control " << id;
    }
    void ExpectVisible(const std::vector<int>& ids, bool visible)
    {
        for (int id : ids) EXPECT_EQ(M().IsVisible(id), visible) << "control " << id;
    }

    // Starts the window and connects through "Connect to Target" to an agent that answers
    // the handshake.
    void StartConnected()
    {
        dlg.OnInitDialog();
        UsePlainFrames(dlg);
        serials.AddDevice("Com1");
        serials.QueueRead("Com1", {0x05, 'H'});
        M().UserClick(IDC_CONNECT);
        ASSERT_TRUE(dlg.m_bConnected) << dlg.m_strStatusText;
    }

    WorkingFolder dir;  // no ./Romlift.ini unless a test writes one
    platform::FakeSerial serials;
    platform::FakeDialogHost host;
    RecordingShell shell;
    CRomliftDlg dlg{host, serials, shell};
};

TEST_F(WindowModel, FirstStartWithoutSettingsIsDisconnectedWithFlashAndEntireChip)
{
    EXPECT_TRUE(dlg.OnInitDialog());
    UsePlainFrames(dlg);

    ASSERT_EQ(M().ItemCount(IDC_PORT_LIST), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(M().ItemText(IDC_PORT_LIST, i), "COM" + std::to_string(i + 1));
    EXPECT_EQ(M().Selection(IDC_PORT_LIST), 0);
    EXPECT_EQ(M().GetText(IDC_PORT_LIST), "COM1");
    EXPECT_EQ(dlg.m_serial.m_strPortName, "Com1");

    EXPECT_EQ(M().GetText(IDC_STATUS), "Target Disconnected !");
    EXPECT_EQ(M().GetText(IDC_PROGRESS_TEXT), "");
    EXPECT_EQ(M().GetText(IDC_FILE_PATH), "");
    for (int id : {IDC_BASE_ADDR, IDC_ERASE_BASE, IDC_ERASE_UPPER})
        EXPECT_EQ(M().GetText(id), "00000000");

    EXPECT_TRUE(M().IsChecked(IDC_RADIO_FLASH));
    EXPECT_FALSE(M().IsChecked(IDC_RADIO_SRAM));
    EXPECT_TRUE(M().IsChecked(IDC_RADIO_ERASE_CHIP));
    EXPECT_FALSE(M().IsChecked(IDC_RADIO_ERASE_SECTORS));
    EXPECT_EQ(dlg.m_bFlash, 1);
    EXPECT_EQ(dlg.m_bEraseSectors, 0);
    EXPECT_FALSE(dlg.m_bConnected);

    EXPECT_TRUE(M().IsVisible(IDC_PIC_FLASH));
    EXPECT_FALSE(M().IsVisible(IDC_PIC_SRAM));
    ExpectVisible(kSectorsOnly, false);

    ExpectEnabled(kTargetSet, false);
    ExpectEnabled(kEraseSet, false);
    ExpectEnabled({IDC_PORT_LIST, IDC_CONNECT, IDC_DISCONNECT}, true);

    const ui::Control& bar = M().Get(IDC_PROGRESS);
    EXPECT_EQ(bar.rangeMin, 0);
    EXPECT_EQ(bar.rangeMax, 100);
    EXPECT_EQ(bar.position, 0);
    EXPECT_EQ(dlg.m_serial.m_hPort, nullptr);
}

TEST_F(WindowModel, StoredPortNamePresetsTheListButStaysTheNameInUse)
{
    struct Case {
        const char* stored;
        int shown;
    };
    const Case cases[] = {{"Com5", 4}, {"COM8", 7},  {"Com9", 0},
                          {"Com0", 0}, {"Com12", 0}, {"/dev/x", 0}};
    for (const Case& c : cases) {
        ASSERT_TRUE(platform::WriteProfileString("Serial", "SerPort", c.stored, "./Romlift.ini"));
        CRomliftDlg fresh(host, serials, shell);
        fresh.OnInitDialog();
        fresh.m_engine.m_linePlan.checked =
            false;  // the scripted agent speaks the plain frames only
        EXPECT_EQ(fresh.Model().Selection(IDC_PORT_LIST), c.shown) << c.stored;
        EXPECT_EQ(fresh.m_serial.m_strPortName, c.stored);
    }
}

TEST_F(WindowModel, ChoosingFromThePortListNamesTheComPortWithoutStoringIt)
{
    dlg.OnInitDialog();
    UsePlainFrames(dlg);
    M().UserSelect(IDC_PORT_LIST, 2);
    EXPECT_EQ(dlg.m_serial.m_strPortName, "Com3");
    M().UserSelect(IDC_PORT_LIST, 7);
    EXPECT_EQ(dlg.m_serial.m_strPortName, "Com8");
    M().UserSelect(IDC_PORT_LIST, -1);  // no selection
    EXPECT_EQ(dlg.m_serial.m_strPortName, "Com1");
    M().UserType(IDC_PORT_LIST, "Com6");  // the edit field is not used
    EXPECT_EQ(dlg.m_serial.m_strPortName, "Com1");
    EXPECT_FALSE(platform::FileExists("./Romlift.ini"));
}

TEST_F(WindowModel, AddressBoxesKeepHexDigitsUpToTheFirstOtherCharacter)
{
    StartConnected();  // so that the erase boxes take typing
    M().UserClick(IDC_RADIO_ERASE_SECTORS);
    struct Case {
        int box;
        const char* typed;
        const char* kept;
        int changes;
    };
    const Case cases[] = {
        {IDC_BASE_ADDR, "12G4", "12", 2},  // the cut is put back: one more change
        {IDC_ERASE_BASE, "1F-2", "1F", 2},
        {IDC_ERASE_UPPER, "0x1000", "0", 2},  // pasted
        {IDC_BASE_ADDR, "ABCDEF01", "ABCDEF01", 1},
        {IDC_ERASE_BASE, "abc123456789", "abc12345", 2},  // one 32-bit address: 8 digits
        {IDC_BASE_ADDR, "123456789", "12345678", 2},
        {IDC_ERASE_UPPER, "", "", 1},
    };
    for (const Case& c : cases) {
        int changes = 0;
        auto handler = M().onChanged;
        M().onChanged = [&](int id) {
            ++changes;
            handler(id);
        };
        M().UserType(c.box, c.typed);
        M().onChanged = handler;

        EXPECT_EQ(M().GetText(c.box), c.kept) << c.typed;
        const std::string& member = c.box == IDC_BASE_ADDR    ? dlg.m_strBaseAddr
                                    : c.box == IDC_ERASE_BASE ? dlg.m_strEraseBase
                                                              : dlg.m_strEraseUpper;
        EXPECT_EQ(member, c.kept) << c.typed;
        EXPECT_EQ(changes, c.changes) << c.typed;
    }
    // The program's own setting of a box is filtered too.
    M().SetText(IDC_BASE_ADDR, "7fz");
    EXPECT_EQ(M().GetText(IDC_BASE_ADDR), "7f");
}

TEST_F(WindowModel, MemoryTypeAndEraseModeWhileConnected)
{
    StartConnected();
    EXPECT_EQ(M().GetText(IDC_STATUS), "Connection to Target Successful !");
    ExpectEnabled(kTargetSet, true);
    ExpectEnabled(kEraseSet, true);
    ExpectVisible(kSectorsOnly, false);

    M().UserClick(IDC_RADIO_ERASE_SECTORS);
    EXPECT_FALSE(M().IsChecked(IDC_RADIO_ERASE_CHIP));
    EXPECT_EQ(dlg.m_bEraseSectors, 1);
    ExpectVisible(kSectorsOnly, true);

    M().UserClick(IDC_RADIO_SRAM);
    EXPECT_EQ(dlg.m_bFlash, 0);
    EXPECT_FALSE(M().IsChecked(IDC_RADIO_FLASH));
    EXPECT_TRUE(M().IsChecked(IDC_RADIO_SRAM));
    ExpectEnabled(kEraseSet, false);
    ExpectEnabled(kTargetSet, true);
    ExpectVisible(kSectorsOnly, false);
    EXPECT_FALSE(M().IsVisible(IDC_PIC_FLASH));
    EXPECT_TRUE(M().IsVisible(IDC_PIC_SRAM));
    EXPECT_TRUE(M().IsChecked(IDC_RADIO_ERASE_SECTORS)) << "the erase mode is kept";

    M().UserClick(IDC_RADIO_FLASH);
    EXPECT_EQ(dlg.m_bFlash, 1);
    EXPECT_FALSE(M().IsChecked(IDC_RADIO_SRAM));
    ExpectEnabled(kEraseSet, true);
    ExpectVisible(kSectorsOnly, true);
    EXPECT_TRUE(M().IsVisible(IDC_PIC_FLASH));
    EXPECT_FALSE(M().IsVisible(IDC_PIC_SRAM));

    M().UserClick(IDC_RADIO_ERASE_CHIP);
    EXPECT_FALSE(M().IsChecked(IDC_RADIO_ERASE_SECTORS));
    EXPECT_EQ(dlg.m_bEraseSectors, 0);
    ExpectVisible(kSectorsOnly, false);
    M().UserClick(IDC_RADIO_FLASH);  // Flash again with the entire chip: nothing shows
    ExpectVisible(kSectorsOnly, false);

    // Choices survive a disconnect; the next connection starts with them.
    M().UserClick(IDC_RADIO_SRAM);
    dlg.m_progress.SetPos(55);
    dlg.m_strProgress = "Erase 55% complete\n";
    dlg.Refresh();
    M().UserClick(IDC_DISCONNECT);
    EXPECT_EQ(M().GetText(IDC_STATUS), "Target Disconnected !");
    EXPECT_EQ(M().Position(IDC_PROGRESS), 0);
    EXPECT_EQ(M().GetText(IDC_PROGRESS_TEXT), "") << "cleared with the bar";
    EXPECT_FALSE(serials.Device("Com1").open);
    ExpectEnabled(kTargetSet, false);
    ExpectEnabled(kEraseSet, false);
    EXPECT_TRUE(M().IsChecked(IDC_RADIO_SRAM));
    M().UserClick(IDC_RADIO_FLASH);  // disabled: ignored
    EXPECT_EQ(dlg.m_bFlash, 0);

    serials.QueueRead("Com1", {0x05, 'H'});
    M().UserClick(IDC_CONNECT);
    ASSERT_TRUE(dlg.m_bConnected);
    ExpectEnabled(kTargetSet, true);
    ExpectEnabled(kEraseSet, false);  // SRAM selected
}

TEST_F(WindowModel, DisconnectBeforeAnyConnectionLeavesEverythingLocked)
{
    dlg.OnInitDialog();
    UsePlainFrames(dlg);
    dlg.m_strStatusText = "something else";
    M().UserClick(IDC_DISCONNECT);
    EXPECT_EQ(M().GetText(IDC_STATUS), "Target Disconnected !");
    EXPECT_FALSE(dlg.m_bConnected);
    EXPECT_EQ(dlg.m_serial.m_hPort, nullptr);
    ExpectEnabled(kTargetSet, false);
    ExpectEnabled(kEraseSet, false);
    EXPECT_TRUE(serials.openAttempts.empty());
}

TEST_F(WindowModel, OnlyThePickedPathCountsAndTypedTextGoesAtTheNextRefresh)
{
    StartConnected();
    // Typed, never picked: "Load Memory" has no file, and the refresh clears the box.
    M().UserType(IDC_FILE_PATH, "/typed/image.bin");
    M().UserClick(IDC_LOAD_MEMORY);
    EXPECT_EQ(M().GetText(IDC_STATUS), "File Open Failed: No File Selected.");
    EXPECT_EQ(M().GetText(IDC_FILE_PATH), "");

    host.QueueFileAnswer(std::string("/images/first.bin"));
    M().UserClick(IDC_SELECT_FILE);
    ASSERT_EQ(host.fileRequests.size(), 1u);
    // Raw images first, then the formats with addresses of their own, then every file.
    EXPECT_EQ(host.fileRequests[0].options.filter,
              "Flash Image Files (*.bin)|*.bin|"
              "Intel HEX Files (*.hex;*.ihx;*.ihex)|*.hex;*.ihx;*.ihex|"
              "S-Record Files (*.srec;*.s19;*.s28;*.s37;*.mot)|*.srec;*.s19;*.s28;*.s37;*.mot|"
              "ELF Files (*.elf;*.axf)|*.elf;*.axf|All Files (*)|*||");
    EXPECT_TRUE(host.fileRequests[0].options.hideReadOnly);
    EXPECT_EQ(host.fileRequests[0].owner, &M());
    EXPECT_EQ(M().GetText(IDC_FILE_PATH), "/images/first.bin");

    M().UserType(IDC_FILE_PATH, "/typed/other.bin");
    host.QueueFileAnswer(std::nullopt);  // cancelled
    M().UserClick(IDC_SELECT_FILE);
    EXPECT_EQ(dlg.m_strFilePath, "/images/first.bin");
    dlg.Refresh();
    EXPECT_EQ(M().GetText(IDC_FILE_PATH), "/images/first.bin");

    M().UserClick(IDC_LOAD_MEMORY);  // the picked file does not exist
    EXPECT_EQ(M().GetText(IDC_STATUS), "File Open Failed: /images/first.bin");
}

TEST_F(WindowModel, HelpOpensTheGuideAndAboutRunsItsBoxOverTheWindow)
{
    dlg.OnInitDialog();
    UsePlainFrames(dlg);
    // Without the guide in the working folder a message names the file.
    M().UserCommand(ID_HELP_HELP);
    EXPECT_TRUE(shell.opened.empty());
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text,
              "The user guide ./RomliftHelp.pdf was not found in the working folder.");
    std::ofstream("RomliftHelp.pdf") << "%PDF-1.4\n";
    M().UserCommand(ID_HELP_HELP);
    EXPECT_EQ(shell.opened, std::vector<std::string>{"./RomliftHelp.pdf"});
    EXPECT_EQ(host.messages.size(), 1u) << "opened: no message";
    // A desktop that cannot open it: the message says so.
    shell.result = false;
    M().UserCommand(ID_HELP_HELP);
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[1].text,
              "The user guide ./RomliftHelp.pdf could not be opened: no program to show it was "
              "found.");
    EXPECT_EQ(M().GetText(IDC_STATUS), "Target Disconnected !");

    bool aboutShown = false;
    host.SetScript(IDD_ABOUTBOX, [&](ui::DialogModel& about) {
        aboutShown = about.Template().caption == "About Romlift";
        about.UserOk();  // OK
    });
    M().UserCommand(ID_HELP_ABOUT);
    EXPECT_TRUE(aboutShown);
    EXPECT_EQ(host.modalRuns, std::vector<int>{IDD_ABOUTBOX});
    EXPECT_FALSE(M().Ended()) << "the main window goes on";
}

TEST_F(WindowModel, TheApplicationRunsTheWindowAndItsCloseReleasesThePort)
{
    serials.AddDevice("Com1");
    serials.QueueRead("Com1", {0x05, 'H'});
    std::string statusAtStart;
    bool openWhileRunning = false;
    host.SetScript(IDD_ROMLIFT_DIALOG, [&](ui::DialogModel& window) {
        statusAtStart = window.GetText(IDC_STATUS);
        window.UserClick(IDC_CONNECT);
        openWhileRunning = serials.Device("Com1").open;
        window.UserCancel();  // the close box
    });
    CRomliftApp app(host, serials, shell);
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(statusAtStart, "Target Disconnected !");
    EXPECT_TRUE(openWhileRunning);
    EXPECT_FALSE(serials.Device("Com1").open);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
}

}  // namespace
