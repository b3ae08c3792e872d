// Benchmate with settings files full of junk or write-protected, and a working directory in
// which no report can be created: the station starts with the default port, opens the chosen
// one, leaves the user's files as they were, and keeps the panel when a report fails.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/Profile.h"
#include "platform/testing/HostileSettings.h"
#include "station/panel/PanelTemplate.h"
#include "station/panel/SerialConfigDlg.h"
#include "station/panel/TestInfoDlg.h"
#include "station/tests/support/StationFixture.h"
#include "testsupport/Files.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

namespace {

struct OddSettingsStartup : StationFixture, ::testing::Test {
    OddSettingsStartup() { serial.AddDevice("COM2"); }

    // The tester takes the port dialog as preset (or picks entry `pick`) and, in the panel,
    // quits at once.
    void Tester(int pick = -1)
    {
        host.SetScript(IDD_SERIAL_CONFIG, [=](ui::DialogModel& d) {
            preselected = d.Selection(IDC_PORT_LIST);
            if (pick >= 0) d.UserSelect(IDC_PORT_LIST, pick);
            d.UserClick(ui::ID_OK);
        });
        host.SetScript(IDD_BOARDTEST_DIALOG, [this](ui::DialogModel& d) {
            panelRan = true;
            d.UserCommand(ID_FILE_QUIT);
        });
    }

    WorkingFolder dir;
    int preselected = -2;
    bool panelRan = false;
};

using platform::SettingsCase;

class JunkSettings : public OddSettingsStartup,
                     public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(JunkSettings, COM1IsOfferedAndStoredAndTheRestOfTheFileKept)
{
    const std::string& before = GetParam().contents;
    WriteText("Tallyrig.ini", before);
    Tester();

    EXPECT_FALSE(app.InitInstance());

    EXPECT_EQ(preselected, 0);
    EXPECT_EQ(serial.openAttempts, std::vector<std::string>{"COM1"});
    EXPECT_TRUE(panelRan);
    EXPECT_TRUE(exitStatuses.empty());
    const std::string after = ReadText("Tallyrig.ini");
    EXPECT_EQ(after.compare(0, before.size(), before), 0) << "the old contents are not all there";
    EXPECT_EQ(after.substr(before.size()), "[Serial]\nSerPort=COM1\n");
}

INSTANTIATE_TEST_SUITE_P(
    Files, JunkSettings,
    ::testing::Values(SettingsCase{"BinaryJunk", platform::JunkSettingsText(99)},
                      SettingsCase{"NoSectionHeader", "SerPort=COM3\n"},
                      SettingsCase{"EnormousLine",
                                   "[Tester]\nName=" + std::string(16 << 20, 'x') + "\n"}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) {
        return std::string(info.param.label);
    });

TEST_F(OddSettingsStartup, AWriteProtectedSettingsFileIsReadButNotChanged)
{
    const std::string before = "[Serial]\nSerPort=COM3\n";
    WriteText("Tallyrig.ini", before);
    ASSERT_EQ(::chmod("Tallyrig.ini", 0444), 0);
    serial.AddDevice("COM3");
    Tester(/*pick=*/1);  // COM2

    EXPECT_FALSE(app.InitInstance());

    EXPECT_EQ(preselected, 2);
    EXPECT_EQ(serial.openAttempts, std::vector<std::string>{"COM2"});
    EXPECT_TRUE(panelRan);
    EXPECT_EQ(ReadText("Tallyrig.ini"), before);
    struct stat st {};
    ASSERT_EQ(::stat("Tallyrig.ini", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
}

class FixedClock : public platform::Clock {
public:
    platform::LocalTime Now() override { return {2009, 7, 5, 8, 4, 9}; }
};

// The working directory is one in which nobody, root included, can create a file.
TEST(ReportDirectory, NotWritableTellsTheTesterAndKeepsThePanel)
{
    StationFixture station;
    FixedClock clock;
    CBoardTestDlg panel(station.app, clock);
    station.app.OpenPort(StationFixture::kPort);
    panel.m_bFullSetup = true;
    panel.OnInitDialog();
    station.app.m_pMainWnd = &panel;
    station.app.Session().SetMarks(2, {true, false, false});
    station.host.SetScript(IDD_TEST_INFO, [](ui::DialogModel& d) {
        d.UserType(IDC_TESTER_INITIALS, "JD");
        d.UserType(IDC_BOARD_NUMBER, "B7");
        d.UserClick(ui::ID_OK);
    });

    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path("/proc/self");
    panel.Model().UserClick(IDC_REPORT);
    std::filesystem::current_path(previous);

    ASSERT_EQ(station.host.messages.size(), 1u);
    EXPECT_NE(station.host.messages[0].text.find("B7_2009_07_05_08_04_09.rpt was not written"),
              std::string::npos)
        << station.host.messages[0].text;
    EXPECT_FALSE(panel.Model().Ended());
    EXPECT_TRUE(panel.Model().IsChecked(kRowIds[2].pass));
    EXPECT_TRUE(panel.Model().IsEnabled(IDC_REPORT));
}

}  // namespace
