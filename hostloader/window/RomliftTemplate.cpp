#include "hostloader/window/RomliftTemplate.h"

namespace romlift {

namespace {

ui::ControlTemplate Control(int id, ui::Kind kind, const char* caption, int x, int y, int w, int h,
                            unsigned style = ui::STYLE_NONE, const char* resource = "")
{
    return ui::MakeControl(id, kind, caption, {x, y, w, h}, style, resource);
}

}  // namespace

ui::DialogTemplate MainWindowTemplate()
{
    using ui::Kind;
    constexpr int S = ui::ID_STATIC;
    ui::DialogTemplate t;
    t.id = IDD_ROMLIFT_DIALOG;
    t.caption = "Romlift Utility";
    t.width = 356;
    t.height = 270;
    t.fontName = "MS Shell Dlg";
    t.fontPoints = 8;
    t.minimizeBox = true;
    t.icon = ART_ICON;
    t.controls = {
        Control(S, Kind::Picture, "", 0, 0, 356, 70, ui::STYLE_NONE, ART_BANNER),
        Control(S, Kind::GroupBox, "Connection", 6, 78, 96, 74),
        Control(IDC_PORT_LABEL, Kind::Label, "Select Comm Port", 19, 89, 57, 8),
        Control(IDC_PORT_LIST, Kind::DropDownCombo, "", 17, 98, 68, 74,
                ui::STYLE_SORTED | ui::STYLE_VSCROLL),
        Control(IDC_CONNECT, Kind::PushButton, "Connect to Target", 16, 114, 70, 16),
        Control(IDC_DISCONNECT, Kind::PushButton, "Disconnect Target", 16, 133, 70, 16),
        Control(S, Kind::GroupBox, "", 7, 155, 96, 17),
        Control(IDC_RADIO_FLASH, Kind::RadioButton, "Flash", 15, 161, 32, 10),
        Control(IDC_RADIO_SRAM, Kind::RadioButton, "SRAM", 55, 161, 30, 10),
        Control(IDC_PIC_FLASH, Kind::Picture, "Flash Chip", 24, 179, 56, 32, ui::STYLE_NONE,
                ART_FLASH_CHIP),
        Control(IDC_PIC_SRAM, Kind::Picture, "SRAM Chip", 23, 180, 56, 29, ui::STYLE_NONE,
                ART_SRAM_CHIP),
        Control(S, Kind::GroupBox, "Load Memory", 118, 78, 123, 122),
        Control(IDC_BASE_LABEL, Kind::Label, "Base Address", 145, 91, 69, 8),
        Control(IDC_BASE_0X, Kind::Label, "0x", 134, 102, 8, 8, ui::STYLE_RIGHT_ALIGN),
        Control(IDC_BASE_ADDR, Kind::EditBox, "", 144, 100, 70, 14),
        Control(IDC_SELECT_FILE, Kind::PushButton, "Select File to Load", 144, 127, 70, 14),
        // A long path shows the file's name, not a cut-off start.
        Control(IDC_FILE_PATH, Kind::EditBox, "", 120, 144, 119, 15, ui::STYLE_SHOW_END),
        Control(IDC_LOAD_MEMORY, Kind::PushButton, "Load Memory", 144, 175, 70, 14),
        Control(S, Kind::GroupBox, "Erase Flash (optional)", 255, 79, 95, 122),
        Control(IDC_RADIO_ERASE_CHIP, Kind::RadioButton, "Erase Entire Chip", 267, 92, 71, 10),
        Control(IDC_RADIO_ERASE_SECTORS, Kind::RadioButton, "Erase Sectors", 268, 108, 60, 10),
        Control(IDC_ERASE_BASE_LABEL, Kind::Label, "Base Address", 267, 121, 69, 8),
        Control(IDC_ERASE_BASE_0X, Kind::Label, "0x", 258, 132, 8, 8, ui::STYLE_RIGHT_ALIGN),
        Control(IDC_ERASE_BASE, Kind::EditBox, "", 267, 130, 70, 14),
        Control(IDC_ERASE_UPPER_LABEL, Kind::Label, "< Upper Address", 267, 144, 69, 8),
        Control(IDC_ERASE_UPPER_0X, Kind::Label, "0x", 257, 154, 8, 8, ui::STYLE_RIGHT_ALIGN),
        Control(IDC_ERASE_UPPER, Kind::EditBox, "", 267, 152, 70, 14),
        Control(IDC_ERASE_FLASH, Kind::PushButton, "Erase Flash", 267, 175, 70, 14),
        Control(IDC_PROGRESS, Kind::ProgressBar, "", 160, 209, 145, 13, ui::STYLE_SMOOTH),
        Control(IDC_PROGRESS_TEXT, Kind::Label, "", 177, 223, 117, 8),
        Control(IDC_STATUS, Kind::Label, "", 6, 242, 340, 8),
    };
    ui::MenuTemplate help;
    help.caption = "Help";
    help.items = {{"Help", ID_HELP_HELP}, {"", 0}, {"About", ID_HELP_ABOUT}};
    t.menus = {help};
    return t;
}

ui::DialogTemplate AboutBoxTemplate()
{
    using ui::Kind;
    constexpr int S = ui::ID_STATIC;
    ui::DialogTemplate t;
    t.id = IDD_ABOUTBOX;
    t.caption = "About Romlift";
    t.width = 147;
    t.height = 158;
    t.fontName = "MS Shell Dlg";
    t.fontPoints = 8;
    t.controls = {
        Control(S, Kind::Picture, "", 0, 0, 147, 77, ui::STYLE_NONE, ART_ABOUT_LOGO),
        Control(S, Kind::Label, "Romlift Version 1.0", 8, 84, 131, 8, ui::STYLE_CENTER),
        Control(S, Kind::Label, "www.boardtools.example", 8, 98, 131, 8, ui::STYLE_CENTER),
        Control(S, Kind::Label, "For more information contact support@boardtools.example", 8, 110,
                131, 18, ui::STYLE_CENTER),
        Control(ui::ID_OK, Kind::PushButton, "OK", 48, 136, 50, 14, ui::STYLE_DEFAULT_BUTTON),
    };
    return t;
}

}  // namespace romlift
