// Start-up of the station on the control model: the port dialog preset from ./Tallyrig.ini,
// the name stored before the port is opened, the panel run while the port is open, the port
// closed at the end; cancelling ends quietly.
#include <gtest/gtest.h>

#include <optional>

#include "platform/Profile.h"
#include "station/panel/PanelTemplate.h"
#include "station/panel/SerialConfigDlg.h"
#include "station/tests/support/StationFixture.h"
#include "testsupport/Files.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

namespace {

struct StartupTest : StationFixture, ::testing::Test {
    StartupTest()
    {
        for (const char* name : {"COM2", "COM3", "COM5", "com3", "COM12", "COM12ABCD"})
            serial.AddDevice(name);
    }

    // The port dialog as the tester meets it, then the tester's selections and OK (or the
    // close box). The panel, when it comes, is left by File, Quit.
    void Tester(std::vector<int> selections, bool ok = true)
    {
        host.SetScript(IDD_SERIAL_CONFIG, [=](ui::DialogModel& d) {
            seenItems = d.Get(IDC_PORT_LIST).items;
            preselected = d.Selection(IDC_PORT_LIST);
            for (int index : selections) d.UserSelect(IDC_PORT_LIST, index);
            if (ok)
                d.UserClick(ui::ID_OK);
            else
                d.UserCancel();
        });
        host.SetScript(IDD_BOARDTEST_DIALOG, [this](ui::DialogModel& d) {
            panelRan = true;
            portOpenDuringPanel = app.Link().m_hComm != nullptr;
            d.UserCommand(ID_FILE_QUIT);
        });
    }

    std::string StoredPort()
    {
        return platform::GetProfileString("Serial", "SerPort", "<none>", 64, "./Tallyrig.ini");
    }

    WorkingFolder dir;
    std::vector<std::string> seenItems;
    int preselected = -2;
    bool panelRan = false;
    bool portOpenDuringPanel = false;
};

struct PortCase {
    const char* label;
    std::optional<std::string> stored;  // SerPort in ./Tallyrig.ini; nullopt: no file
    std::vector<int> selections;        // list entries the tester clicks, in order
    int preselected;
    std::string opened;  // the name stored and opened
};

void PrintTo(const PortCase& c, std::ostream* os) { *os << c.label; }

class StartupPortCases : public StartupTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(StartupPortCases, PresetsStoresAndOpens)
{
    const PortCase& c = GetParam();
    if (c.stored) WriteText("Tallyrig.ini", "[Serial]\nSerPort=" + *c.stored + "\n");
    Tester(c.selections);

    EXPECT_FALSE(app.InitInstance());

    EXPECT_EQ(seenItems, (std::vector<std::string>{"COM1", "COM2", "COM3", "COM4", "COM5", "COM6",
                                                   "COM7", "COM8"}));
    EXPECT_EQ(preselected, c.preselected);
    EXPECT_EQ(StoredPort(), c.opened);
    EXPECT_EQ(serial.openAttempts, std::vector<std::string>{c.opened});
    EXPECT_EQ(app.m_strPort, c.opened);
    EXPECT_TRUE(panelRan);
    EXPECT_TRUE(portOpenDuringPanel);
    EXPECT_EQ(app.Link().m_hComm, nullptr) << "the port is closed when the panel has ended";
    EXPECT_FALSE(serial.Device(c.opened).open);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(exitStatuses.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Stored, StartupPortCases,
    ::testing::Values(
        PortCase{"NoSettingsFile", std::nullopt, {}, 0, "COM1"},
        PortCase{"StoredCOM3", "COM3", {}, 2, "COM3"},
        // Preselected by its beginning in any case, but the name stays as it was read.
        PortCase{"StoredLowerCase", "com3", {}, 2, "com3"},
        PortCase{"StoredCOM12MatchesNoEntry", "COM12", {}, -1, "COM12"},
        PortCase{"TesterPicksCOM2ThenCOM5", "COM3", {1, 4}, 2, "COM5"},
        // Only nine characters of a stored name are used.
        PortCase{"StoredNameCutToNine", "COM12ABCDEFG", {}, -1, "COM12ABCD"}),
    [](const ::testing::TestParamInfo<PortCase>& info) { return std::string(info.param.label); });

TEST_F(StartupTest, NoSettingsFileCreatesItWithSectionSerial)
{
    Tester({});
    app.InitInstance();
    EXPECT_EQ(ReadText("Tallyrig.ini").find("[Serial]"), 0u);
    EXPECT_EQ(StoredPort(), "COM1");
}

TEST_F(StartupTest, ANameThatFailsToOpenIsStoredAndEndsTheStationWithMinusOne)
{
    WriteText("Tallyrig.ini", "[Serial]\nSerPort=COM\n");
    Tester({});

    EXPECT_FALSE(app.InitInstance());

    EXPECT_EQ(preselected, 0) << "COM1 begins with COM";
    EXPECT_EQ(serial.openAttempts, std::vector<std::string>{"COM"});
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text,
              "Error opening com port.  Exiting Application.\nCOM: no such device");
    EXPECT_EQ(host.messages[0].caption, "Com Error");
    EXPECT_EQ(exitStatuses, std::vector<int>{-1});
    EXPECT_EQ(StoredPort(), "COM");
    EXPECT_FALSE(panelRan);
}

TEST_F(StartupTest, TheCloseBoxEndsQuietlyAndLeavesTheSettingsAlone)
{
    const std::string settings = "; kept as it is\n[Serial]\nSerPort=COM3\n";
    WriteText("Tallyrig.ini", settings);
    Tester({4}, /*ok=*/false);

    EXPECT_FALSE(app.InitInstance());

    EXPECT_EQ(ReadText("Tallyrig.ini"), settings);
    EXPECT_TRUE(serial.openAttempts.empty());
    EXPECT_FALSE(panelRan);
    EXPECT_EQ(host.modalRuns, std::vector<int>{IDD_SERIAL_CONFIG});
}

TEST_F(StartupTest, TheCloseBoxWithoutSettingsFileCreatesNone)
{
    Tester({}, /*ok=*/false);
    app.InitInstance();
    EXPECT_EQ(StationEntries(dir), std::vector<std::string>{});
}

TEST(StartupPortDialog, OkIsTheDefaultAndOnlyButton)
{
    const ui::DialogTemplate t = SerialConfigTemplate();
    EXPECT_EQ(t.id, 136);
    EXPECT_EQ(t.caption, "Configuration Parameters (Serial)");
    int buttons = 0;
    bool label = false;
    for (const ui::ControlTemplate& c : t.controls) {
        if (c.kind == ui::Kind::PushButton) {
            ++buttons;
            EXPECT_EQ(c.id, ui::ID_OK);
            EXPECT_EQ(c.caption, "OK");
            EXPECT_TRUE(c.style & ui::STYLE_DEFAULT_BUTTON);
        }
        label = label || c.caption == "Com Port to Open:";
    }
    EXPECT_EQ(buttons, 1);
    EXPECT_TRUE(label);
}

// The set-up key chooses how much of the panel the tester gets.
struct SetupCase {
    const char* label;
    const char* settings;  // besides [Serial]
    bool full;
};

void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.label; }

class StartupSetupCases : public StartupTest, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(StartupSetupCases, ThePanelStartsInTheChosenSetup)
{
    WriteText("Tallyrig.ini", std::string("[Serial]\nSerPort=COM1\n") + GetParam().settings);
    bool reportShown = false, row0Shown = false, row10Shown = false, row7Shown = false;
    Tester({});
    host.SetScript(IDD_BOARDTEST_DIALOG, [&](ui::DialogModel& d) {
        reportShown = d.IsVisible(IDC_REPORT);
        row0Shown = d.IsVisible(kRowIds[0].start) && d.IsVisible(kRowIds[0].pass);
        row7Shown = d.IsVisible(kRowIds[7].instruction);
        row10Shown = d.IsVisible(kRowIds[10].fail);
        d.UserCommand(ID_FILE_QUIT);
    });

    app.InitInstance();

    const bool full = GetParam().full;
    EXPECT_EQ(reportShown, full);
    EXPECT_EQ(row0Shown, full);
    EXPECT_EQ(row7Shown, full);
    EXPECT_EQ(row10Shown, full);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, StartupSetupCases,
    ::testing::Values(SetupCase{"NoSetupKey", "", false},
                      SetupCase{"SetupFull", "[Station]\nSetup=full\n", true},
                      SetupCase{"SetupFullInCapitals", "[Station]\nSetup=FULL\n", true},
                      SetupCase{"SetupStandard", "[Station]\nSetup=standard\n", false},
                      SetupCase{"FullUnderAnotherSection", "[Serial]\nSetup=full\n", false}),
    [](const ::testing::TestParamInfo<SetupCase>& info) { return std::string(info.param.label); });

}  // namespace
