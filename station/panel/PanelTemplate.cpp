#include "station/panel/PanelTemplate.h"

namespace {

// y of each row's start button; the boxes sit one unit above it, the instruction two below.
constexpr int kRowY[TEST_ROW_COUNT] = {25, 42, 59, 76, 93, 110, 127, 144, 162, 179, 196};

}  // namespace

ui::DialogTemplate BoardTestTemplate()
{
    ui::DialogTemplate t;
    t.id = IDD_BOARDTEST_DIALOG;
    t.caption = "KX1BD Board Tests";
    t.width = 411;
    t.height = 250;
    t.fontName = "MS Sans Serif";
    t.fontPoints = 8;
    t.icon = ART_ICON;

    // The pictures come first so that the rows' controls lie above them where they overlap.
    t.controls.push_back(ui::MakeControl(IDC_BANNER, ui::Kind::Picture, BANNER_TEXT,
                                         {88, 28, 222, 21}, ui::STYLE_NONE, ART_BANNER));
    t.controls.push_back(ui::MakeControl(IDC_LOGO, ui::Kind::Picture, "", {74, 163, 255, 34},
                                         ui::STYLE_NONE, ART_LOGO));

    t.controls.push_back(
        ui::MakeControl(IDC_HEAD_TESTS, ui::Kind::Label, "Tests", {19, 11, 40, 9}));
    t.controls.push_back(
        ui::MakeControl(IDC_HEAD_PASS, ui::Kind::Label, "Pass", {122, 11, 18, 10}));
    t.controls.push_back(
        ui::MakeControl(IDC_HEAD_USER, ui::Kind::Label, "User", {161, 11, 18, 10}));
    t.controls.push_back(
        ui::MakeControl(IDC_HEAD_FAIL, ui::Kind::Label, "Fail", {200, 11, 18, 10}));
    t.controls.push_back(ui::MakeControl(IDC_HEAD_INSTRUCTIONS, ui::Kind::Label,
                                         "Special Instructions", {230, 11, 80, 9}));

    for (int row = 0; row < TEST_ROW_COUNT; ++row) {
        const RowControlIds& ids = kRowIds[row];
        const int y = kRowY[row];
        t.controls.push_back(ui::MakeControl(ids.start, ui::Kind::PushButton,
                                             kTestList[row].startCaption, {19, y, 85, 13}));
        t.controls.push_back(
            ui::MakeControl(ids.pass, ui::Kind::CheckBox, "", {122, y - 1, 18, 14}));
        t.controls.push_back(ui::MakeControl(ids.user, ui::Kind::CheckBox, "",
                                             {row == FINAL_ROW ? 162 : 161, y - 1, 18, 14}));
        t.controls.push_back(
            ui::MakeControl(ids.fail, ui::Kind::CheckBox, "", {200, y - 1, 18, 14}));
        t.controls.push_back(ui::MakeControl(ids.instruction, ui::Kind::Label,
                                             kTestList[row].instruction, {230, y + 2, 174, 9}));
    }

    t.controls.push_back(ui::MakeControl(IDC_REPORT, ui::Kind::PushButton,
                                         "Finish && Generate Report", {19, 213, 85, 13}));
    t.controls.push_back(ui::MakeControl(IDC_STATUS, ui::Kind::Label, "Ready", {7, 229, 397, 11}));

    t.menus.push_back({"File", {{"Quit", ID_FILE_QUIT}}});
    t.menus.push_back({"Help", {{"About", ID_HELP_ABOUT}}});
    return t;
}

ui::DialogTemplate AboutBoxTemplate()
{
    ui::DialogTemplate t;
    t.id = IDD_ABOUTBOX;
    t.caption = "About KX1BD Board Tests";
    t.width = 190;
    t.height = 194;
    t.fontName = "MS Sans Serif";
    t.fontPoints = 8;
    t.icon = ART_ICON;
    t.controls.push_back(ui::MakeControl(IDC_ABOUT_PICTURE, ui::Kind::Picture, "KX1BD Board Tests",
                                         {11, 13, 168, 98}, ui::STYLE_NONE, ART_ABOUT));
    t.controls.push_back(ui::MakeControl(ui::ID_STATIC, ui::Kind::Label,
                                         "Benchmate, KX1BD board test station", {11, 118, 168, 9},
                                         ui::STYLE_CENTER));
    t.controls.push_back(ui::MakeControl(ui::ID_STATIC, ui::Kind::Label, "Version 1.0",
                                         {11, 130, 168, 9}, ui::STYLE_CENTER));
    // Where the reports' signing key lies (filled in when the box is shown).
    t.controls.push_back(
        ui::MakeControl(IDC_ABOUT_KEY, ui::Kind::Label, "", {11, 142, 168, 20}, ui::STYLE_CENTER));
    t.controls.push_back(ui::MakeControl(ui::ID_OK, ui::Kind::PushButton, "OK", {70, 170, 50, 14},
                                         ui::STYLE_DEFAULT_BUTTON));
    return t;
}
