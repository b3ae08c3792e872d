// The panel: set-up, tester-judged rows, verdict clicks, the report button's rules, menus.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "station/panel/EndSessionDlg.h"
#include "station/tests/support/StationFixture.h"
#include "testsupport/TempFolder.h"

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

TEST(PanelSetup, NoShownPictureLiesOverAShownControl)
{
    auto overlap = [](const ui::Rect& a, const ui::Rect& b) {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
               b.y < a.y + a.height;
    };
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full set-up" : "standard set-up");
        PanelFixture f(full);
        int pictures = 0;
        for (const ui::Control& p : f.model().Controls()) {
            if (p.tmpl.kind != ui::Kind::Picture || !p.visible) continue;
            ++pictures;
            for (const ui::Control& c : f.model().Controls()) {
                if (c.tmpl.kind == ui::Kind::Picture || !c.visible) continue;
                EXPECT_FALSE(overlap(p.tmpl.rect, c.tmpl.rect))
                    << p.tmpl.id << " over " << c.tmpl.id;
            }
        }
        // The standard set-up keeps the banner and the logo in the gaps of its hidden rows.
        EXPECT_EQ(pictures, full ? 0 : 2);
    }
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
    f.app.Session().SetMarks(7, {true, false, false});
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
        bool otherFail;     // a Fail box checked on row 0
        bool finalEnabled;  // start button of row 10 before the click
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
        f.app.Session().SetMarks(0, {false, false, c.otherFail});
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
    } cases[] = {{1, "./Fusewright.bat", "FPGA Load Test"},
                 {10, "./FusewrightFinal.bat", "Final Test"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelFixture f(true);
        const RowControlIds& r = kRowIds[c.row];
        f.model().Enable(r.pass, false);
        f.model().Enable(r.fail, false);
        f.app.Session().SetMarks(c.row, {true, false, false});  // an earlier verdict stays
        f.model().Enable(IDC_REPORT, false);
        f.model().UserClick(r.start);
        EXPECT_EQ(f.shell.started, std::vector<std::string>{c.file});
        uint32_t slept = 0;
        for (uint32_t ms : f.sleeper.sleeps) slept += ms;
        EXPECT_EQ(slept, 15000u);
        ASSERT_FALSE(f.painted.frames.empty());
        EXPECT_EQ(f.painted.frames.front().status, std::string(c.name) + " EXECUTING...");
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

TEST(PanelTesterRows, TheBatchWaitCountsTheSecondsAndTheTesterCanCutItShort)
{
    PanelFixture f(true);
    f.sleeper.duringSleep = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
    bool stopped = false;
    f.painted.onFrame = [&](const FlushRecorder::Frame& frame) {
        if (!stopped && frame.status == "FPGA Load Test EXECUTING... (0 s; Esc stops the wait)") {
            stopped = true;
            f.model().UserCancel();  // Escape
        }
    };
    f.model().UserClick(kRowIds[1].start);
    EXPECT_TRUE(stopped);
    EXPECT_LT(f.sleeper.sleeps.size(), 60u) << "the whole 15 s were waited";
    EXPECT_EQ(f.model().GetText(IDC_STATUS),
              "FPGA Load Test INCOMPLETE: Final test status determined by operator");
    EXPECT_TRUE(f.model().IsChecked(kRowIds[1].user));
    EXPECT_TRUE(f.model().IsEnabled(kRowIds[1].pass));
    EXPECT_FALSE(f.model().Ended());
}

TEST(PanelSession, EndingWithUnreportedVerdictsAsksFirst)
{
    struct Case {
        const char* what;
        std::function<void(ui::DialogModel&)> end;
    } ends[] = {
        {"Escape or the close box", [](ui::DialogModel& m) { m.UserCancel(); }},
        {"File Quit", [](ui::DialogModel& m) { m.UserCommand(ID_FILE_QUIT); }},
    };
    for (const Case& c : ends) {
        SCOPED_TRACE(c.what);
        PanelFixture f;
        int asked = 0;
        bool endIt = false;
        f.host.SetScript(IDD_END_SESSION, [&](ui::DialogModel& q) {
            ++asked;
            EXPECT_EQ(q.Template().caption, "Unreported Verdicts");
            q.UserClick(endIt ? ui::ID_OK : ui::ID_CANCEL);
        });
        c.end(f.model());  // nothing decided yet: no question
        EXPECT_EQ(asked, 0);
        EXPECT_TRUE(f.model().Ended());

        f.model().ResetEnd();
        f.BoardSays("+01,00,00,00#");
        f.model().UserClick(kRowIds[2].start);
        ASSERT_EQ(f.panel.Verdict(2), VERDICT_PASS);
        c.end(f.model());
        EXPECT_EQ(asked, 1);
        EXPECT_FALSE(f.model().Ended()) << "Keep Testing";
        EXPECT_TRUE(f.model().IsChecked(kRowIds[2].pass));

        endIt = true;
        c.end(f.model());
        EXPECT_EQ(asked, 2);
        EXPECT_TRUE(f.model().Ended());
        EXPECT_EQ(f.model().Result(), ui::ID_CANCEL);
    }
}

TEST(PanelMenus, QuitEndsWithCancelAndAboutReturnsToThePanel)
{
    testsupport::WorkingFolder dir;
    PanelFixture f;
    bool aboutShown = false;
    std::string keyText;
    f.host.SetScript(IDD_ABOUTBOX, [&](ui::DialogModel& about) {
        aboutShown = about.Template().caption == "About KX1BD Board Tests";
        keyText = about.GetText(IDC_ABOUT_KEY);
        about.UserClick(ui::ID_OK);
    });
    f.model().UserCommand(ID_HELP_ABOUT);
    EXPECT_TRUE(aboutShown);
    // Where the reports' key lies, made at the start if the settings name none.
    EXPECT_EQ(keyText, "Reports are signed with the station key " + dir.File("Benchmate.key"));
    EXPECT_FALSE(f.model().Ended());
    EXPECT_EQ(f.model().GetText(IDC_STATUS), "Ready");

    f.host.SetScript(IDD_BOARDTEST_DIALOG,
                     [](ui::DialogModel& panel) { panel.UserCommand(ID_FILE_QUIT); });
    EXPECT_EQ(f.panel.DoModal(), ui::ID_CANCEL);
    EXPECT_EQ(f.host.modalRuns, (std::vector<int>{IDD_ABOUTBOX, IDD_BOARDTEST_DIALOG}));
    EXPECT_TRUE(std::filesystem::exists(dir.File("Benchmate.key")));
}

}  // namespace
