// The panel: set-up, tester-judged rows, verdict clicks, the report button's rules, menus.
#include <gtest/gtest.h>

#include <set>

#include "StationFixture.h"

namespace {

bool IsShownRow(int row) { return row >= 2 && row <= 6; }

TEST(PanelTemplate, EveryRowControlSitsOnItsRow)
{
    const ui::DialogTemplate t = BoardTestTemplate();
    EXPECT_EQ(t.caption, "KX1BD Board Tests");
    EXPECT_EQ(t.width, 411);
    EXPECT_EQ(t.height, 250);
    ui::DialogModel m(t);
    std::set<int> ids;
    for (const ui::ControlTemplate& c : t.controls) {
        if (c.id != ui::ID_STATIC) {
            EXPECT_TRUE(ids.insert(c.id).second) << "duplicate " << c.id;
        }
    }
    const int rowY[] = {25, 42, 59, 76, 93, 110, 127, 144, 162, 179, 196};
    for (int row = 0; row < TEST_ROW_COUNT; ++row) {
        SCOPED_TRACE(row);
        const RowControlIds& r = kRowIds[row];
        const ui::Rect start = m.Get(r.start).tmpl.rect;
        EXPECT_EQ(start.y, rowY[row]);
        EXPECT_EQ(m.Get(r.start).text, kTestList[row].startCaption);
        EXPECT_EQ(m.Get(r.pass).tmpl.rect.x, 122);
        EXPECT_EQ(m.Get(r.user).tmpl.rect.x, row == 10 ? 162 : 161);
        EXPECT_EQ(m.Get(r.fail).tmpl.rect.x, 200);
        for (int box : {r.pass, r.user, r.fail}) {
            EXPECT_EQ(m.Get(box).tmpl.kind, ui::Kind::CheckBox);
            EXPECT_EQ(m.Get(box).tmpl.rect.y, start.y - 1);
        }
        EXPECT_EQ(m.Get(r.instruction).tmpl.rect.y, start.y + 2);
        EXPECT_EQ(m.Get(r.instruction).text, kTestList[row].instruction);
    }
    EXPECT_EQ(m.GetText(IDC_REPORT), "Finish && Generate Report");
    ASSERT_EQ(t.menus.size(), 2u);
    EXPECT_EQ(t.menus[0].caption, "File");
    EXPECT_EQ(t.menus[0].items[0].command, ID_FILE_QUIT);
    EXPECT_EQ(t.menus[1].caption, "Help");
    EXPECT_EQ(t.menus[1].items[0].command, ID_HELP_ABOUT);
}

TEST(PanelSetup, ShowsRowsTwoToSixWithTheirBoxesDisabled)
{
    PanelFixture f;
    for (int row = 0; row < TEST_ROW_COUNT; ++row) {
        SCOPED_TRACE(row);
        const RowControlIds& r = kRowIds[row];
        for (int id : {r.start, r.pass, r.user, r.fail, r.instruction})
            EXPECT_EQ(f.model().IsVisible(id), IsShownRow(row));
        if (!IsShownRow(row)) continue;
        EXPECT_TRUE(f.model().IsEnabled(r.start));
        for (int box : {r.pass, r.user, r.fail}) {
            EXPECT_FALSE(f.model().IsEnabled(box));
            EXPECT_FALSE(f.model().IsChecked(box));
        }
    }
    EXPECT_FALSE(f.model().IsVisible(IDC_REPORT));
    EXPECT_EQ(f.model().GetText(IDC_STATUS), "Ready");
}

TEST(PanelSetup, FullSetupShowsEveryRowWithItsVerdictBoxesClosedAndTheReportButton)
{
    PanelFixture f(/*fullSetup=*/true);
    for (int row = 0; row < TEST_ROW_COUNT; ++row) {
        const RowControlIds& r = kRowIds[row];
        for (int id : {r.start, r.pass, r.user, r.fail, r.instruction})
            EXPECT_TRUE(f.model().IsVisible(id)) << id;
        EXPECT_TRUE(f.model().IsEnabled(r.start)) << r.start;
        for (int box : {r.pass, r.user, r.fail}) EXPECT_FALSE(f.model().IsEnabled(box)) << box;
    }
    EXPECT_TRUE(f.model().IsVisible(IDC_REPORT));

    // A tester-judged row opens its Pass and Fail boxes only when it is started.
    const RowControlIds& jumpers = kRowIds[0];
    f.model().UserClick(jumpers.start);
    EXPECT_TRUE(f.model().IsEnabled(jumpers.pass));
    EXPECT_TRUE(f.model().IsEnabled(jumpers.fail));
    EXPECT_TRUE(f.model().IsChecked(jumpers.user));
}

TEST(PanelVerdicts, OperatorPassThenFailOnTheFlashRow)
{
    PanelFixture f;
    const RowControlIds& flash = kRowIds[3];
    f.BoardSays("+02,00,10,00#");  // the board leaves the verdict to the tester
    f.model().UserClick(flash.start);
    ASSERT_TRUE(f.model().IsChecked(flash.user));
    f.model().Enable(IDC_REPORT, false);

    f.model().UserClick(flash.pass);
    EXPECT_EQ(f.model().GetText(IDC_STATUS), "FLASH Test PASSED: Result determined by operator");
    EXPECT_TRUE(f.model().IsChecked(flash.pass));
    EXPECT_FALSE(f.model().IsChecked(flash.fail));
    EXPECT_FALSE(f.model().IsEnabled(IDC_REPORT));  // no fail anywhere, row 10 disabled

    f.model().UserClick(flash.fail);
    EXPECT_EQ(f.model().GetText(IDC_STATUS), "FLASH Test FAILED: Result determined by operator");
    EXPECT_FALSE(f.model().IsChecked(flash.pass));
    EXPECT_TRUE(f.model().IsChecked(flash.fail));
    EXPECT_TRUE(f.model().IsChecked(flash.user));
    EXPECT_TRUE(f.model().IsEnabled(IDC_REPORT));
    EXPECT_EQ(f.panel.Verdict(3), VERDICT_FAIL);

    // A Pass click on an already checked Pass box keeps it checked.
    f.model().UserClick(flash.pass);
    f.model().SetText(IDC_STATUS, "something else");
    f.model().UserClick(flash.pass);
    EXPECT_TRUE(f.model().IsChecked(flash.pass));
    EXPECT_EQ(f.model().GetText(IDC_STATUS), "FLASH Test PASSED: Result determined by operator");
}

TEST(PanelVerdicts, FailWithoutUserBoxKeepsTheStatusLine)
{
    PanelFixture f(true);
    f.model().Enable(kRowIds[8].start, false);
    f.model().Enable(IDC_REPORT, false);
    f.model().SetCheck(kRowIds[7].pass, true);
    f.model().Enable(kRowIds[7].fail, true);  // as a tester decision would have left it
    f.panel.ShowStatus("earlier text");
    f.model().UserClick(kRowIds[7].fail);
    EXPECT_EQ(f.model().GetText(IDC_STATUS), "earlier text");
    EXPECT_TRUE(f.model().IsChecked(kRowIds[7].fail));
    EXPECT_FALSE(f.model().IsChecked(kRowIds[7].pass));
    EXPECT_TRUE(f.model().IsEnabled(kRowIds[8].start));
    EXPECT_TRUE(f.model().IsEnabled(IDC_REPORT));
}

TEST(PanelVerdicts, ReportButtonFollowsFailBoxesAndTheFinalRow)
{
    struct Case {
        const char* what;
        int row;
        bool otherFail;       // a Fail box checked on row 0
        bool finalEnabled;    // start button of row 10 before the click
        bool reportAfter;
        bool finalAfter;
    } cases[] = {
        {"pass, no fail, final off: disabled", 7, false, false, false, false},
        {"pass with a fail elsewhere: enabled", 7, true, false, true, false},
        {"pass while final start is on: enabled", 7, false, true, true, true},
        {"row 9 enables final start only after the test", 9, false, false, false, true},
        {"row 10 pass always enables", 10, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PanelFixture f(true);
        f.model().Enable(IDC_REPORT, true);
        f.model().SetCheck(kRowIds[0].fail, c.otherFail);
        f.model().Enable(kRowIds[10].start, c.finalEnabled);
        f.model().Enable(kRowIds[c.row].pass, true);  // the row is open to the tester
        f.model().UserClick(kRowIds[c.row].pass);
        EXPECT_TRUE(f.model().IsChecked(kRowIds[c.row].pass));
        EXPECT_EQ(f.model().GetText(IDC_STATUS), std::string(kTestList[c.row].name) + " PASSED.");
        EXPECT_EQ(f.model().IsEnabled(IDC_REPORT), c.reportAfter);
        EXPECT_EQ(f.model().IsEnabled(kRowIds[10].start), c.finalAfter);
    }
}

TEST(PanelTesterRows, JumpersAndPowerLeavesTheVerdictToTheTester)
{
    PanelFixture f(true);
    f.model().UserClick(kRowIds[0].start);
    EXPECT_EQ(f.model().GetText(IDC_STATUS),
              "Jumper and Power Test INCOMPLETE: Final test status determined by operator");
    EXPECT_TRUE(f.model().IsChecked(kRowIds[0].user));
    EXPECT_TRUE(f.shell.started.empty());
    EXPECT_TRUE(f.sleeper.sleeps.empty());
    EXPECT_TRUE(f.Written().empty());
}

TEST(PanelTesterRows, BatchFileRowsStartTheirFileAndWaitFifteenSeconds)
{
    struct Case {
        int row;
        const char* file;
        const char* name;
    } cases[] = {{1, "./Fusewright.bat", "FPGA Load Test"}, {10, "./FusewrightFinal.bat", "Final Test"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelFixture f(true);
        const RowControlIds& r = kRowIds[c.row];
        f.model().Enable(r.pass, false);
        f.model().Enable(r.fail, false);
        f.model().SetCheck(r.pass, true);  // a verdict from an earlier run stays
        f.model().Enable(IDC_REPORT, false);
        std::string statusDuringWait;
        std::string paintedBeforeWait;
        f.sleeper.duringSleep = [&] {
            statusDuringWait = f.model().GetText(IDC_STATUS);
            paintedBeforeWait = f.painted.frames.empty() ? "" : f.painted.frames.back().status;
            EXPECT_FALSE(f.model().IsEnabled(r.pass));
        };
        f.model().UserClick(r.start);
        EXPECT_EQ(f.shell.started, std::vector<std::string>{c.file});
        EXPECT_EQ(f.sleeper.sleeps, std::vector<uint32_t>{15000});
        EXPECT_EQ(statusDuringWait, std::string(c.name) + " EXECUTING...");
        EXPECT_EQ(paintedBeforeWait, statusDuringWait);
        EXPECT_EQ(f.model().GetText(IDC_STATUS),
                  std::string(c.name) + " INCOMPLETE: Final test status determined by operator");
        EXPECT_TRUE(f.model().IsChecked(r.user));
        EXPECT_TRUE(f.model().IsChecked(r.pass));
        EXPECT_TRUE(f.model().IsEnabled(r.pass));
        EXPECT_TRUE(f.model().IsEnabled(r.fail));
        EXPECT_FALSE(f.model().IsEnabled(IDC_REPORT));
        EXPECT_EQ(f.panel.Verdict(c.row), VERDICT_PASS);
    }
}

TEST(PanelMenus, QuitEndsWithCancelAndAboutReturnsToThePanel)
{
    PanelFixture f;
    bool aboutShown = false;
    f.host.SetScript(IDD_ABOUTBOX, [&](ui::DialogModel& about) {
        aboutShown = about.Template().caption == "About KX1BD Board Tests";
        about.UserClick(ui::ID_OK);
    });
    f.model().UserCommand(ID_HELP_ABOUT);
    EXPECT_TRUE(aboutShown);
    EXPECT_FALSE(f.model().Ended());
    EXPECT_EQ(f.model().GetText(IDC_STATUS), "Ready");

    f.host.SetScript(IDD_BOARDTEST_DIALOG, [](ui::DialogModel& panel) { panel.UserCommand(ID_FILE_QUIT); });
    EXPECT_EQ(f.panel.DoModal(), ui::ID_CANCEL);
    EXPECT_EQ(f.host.modalRuns, (std::vector<int>{IDD_ABOUTBOX, IDD_BOARDTEST_DIALOG}));
}

}  // namespace
