// Romlift's dialog templates and identifiers: the main window (template 102, menu 143) and
// the About box (template 100).
#pragma once

#include "platform/ui/DialogTemplate.h"

namespace romlift {

// Templates and menu.
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDD_ROMLIFT_DIALOG = 102;
constexpr int IDR_MAIN_MENU = 143;

// Controls of the main window.
constexpr int IDC_SELECT_FILE = 1000;          // "Select File to Load"
constexpr int IDC_CONNECT = 1002;              // "Connect to Target"
constexpr int IDC_DISCONNECT = 1003;           // "Disconnect Target"
constexpr int IDC_PROGRESS = 1005;             // progress bar, 0..100
constexpr int IDC_LOAD_MEMORY = 1006;          // "Load Memory"
constexpr int IDC_BASE_ADDR = 1007;            // load base address box
constexpr int IDC_FILE_PATH = 1012;            // image file path box
constexpr int IDC_ERASE_FLASH = 1013;          // "Erase Flash"
constexpr int IDC_PORT_LIST = 1014;            // port list
constexpr int IDC_RADIO_ERASE_CHIP = 1015;     // "Erase Entire Chip"
constexpr int IDC_RADIO_ERASE_SECTORS = 1016;  // "Erase Sectors"
constexpr int IDC_ERASE_BASE = 1017;           // erase base address box
constexpr int IDC_ERASE_UPPER = 1018;          // erase upper address box
constexpr int IDC_ERASE_BASE_LABEL = 1019;     // "Base Address" (erase)
constexpr int IDC_ERASE_UPPER_LABEL = 1020;    // "< Upper Address"
constexpr int IDC_PORT_LABEL = 1021;           // "Select Comm Port"
constexpr int IDC_PROGRESS_TEXT = 1022;        // progress text
constexpr int IDC_STATUS = 1023;               // status line
constexpr int IDC_PIC_FLASH = 1024;            // flash chip picture
constexpr int IDC_PIC_SRAM = 1025;             // SRAM chip picture
constexpr int IDC_RADIO_FLASH = 1026;          // "Flash"
constexpr int IDC_RADIO_SRAM = 1027;           // "SRAM"
constexpr int IDC_ERASE_BASE_0X = 1028;        // "0x" before the erase base box
constexpr int IDC_ERASE_UPPER_0X = 1029;       // "0x" before the erase upper box
constexpr int IDC_BASE_LABEL = 1030;           // "Base Address" (load)
constexpr int IDC_BASE_0X = 1031;              // "0x" before the load base box

// Menu commands.
constexpr int ID_HELP_ABOUT = 32771;
constexpr int ID_HELP_HELP = 32773;

// Artwork names the view draws.
constexpr const char* ART_BANNER = "banner";
constexpr const char* ART_FLASH_CHIP = "flashchip";
constexpr const char* ART_SRAM_CHIP = "sramchip";
constexpr const char* ART_ABOUT_LOGO = "logo";
constexpr const char* ART_ICON = "icon";

ui::DialogTemplate MainWindowTemplate();
ui::DialogTemplate AboutBoxTemplate();

}  // namespace romlift
