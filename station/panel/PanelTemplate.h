// The test panel's dialog template (every control by identifier at its position in dialog
// units), its menu bar, and the About box.
#pragma once

#include "platform/ui/DialogTemplate.h"
#include "station/engine/TestList.h"

constexpr int IDD_BOARDTEST_DIALOG = 102;
constexpr int IDD_ABOUTBOX = 100;

// Menu commands; they are handled by the application object, not the panel.
constexpr int ID_FILE_QUIT = 32774;
constexpr int ID_HELP_ABOUT = 32776;

constexpr int IDC_STATUS = 1008;  // the status line, template text "Ready"
constexpr int IDC_REPORT = 1036;  // "Finish && Generate Report"
constexpr int IDC_HEAD_TESTS = 1040;
constexpr int IDC_HEAD_PASS = 1037;
constexpr int IDC_HEAD_USER = 1039;
constexpr int IDC_HEAD_FAIL = 1038;
constexpr int IDC_HEAD_INSTRUCTIONS = 1088;
constexpr int IDC_BANNER = 1087;         // title banner picture
constexpr int IDC_LOGO = 1077;           // logo picture
constexpr int IDC_ABOUT_PICTURE = 1000;  // About box picture
constexpr int IDC_ABOUT_KEY = 1001;      // About box: the station key's file

// Identifiers of one row's controls.
struct RowControlIds {
    int start;
    int pass;
    int user;
    int fail;
    int instruction;
};

inline constexpr RowControlIds kRowIds[TEST_ROW_COUNT] = {
    {1089, 1090, 1091, 1092, 1093},  // row 0
    {1027, 1041, 1042, 1043, 1076}, {1028, 1044, 1045, 1046, 1078}, {1029, 1047, 1048, 1049, 1079},
    {1030, 1050, 1051, 1052, 1080}, {1031, 1053, 1054, 1055, 1081}, {1032, 1056, 1057, 1058, 1082},
    {1033, 1059, 1060, 1061, 1083}, {1034, 1062, 1063, 1064, 1084}, {1035, 1065, 1066, 1067, 1085},
    {1068, 1069, 1070, 1071, 1086},  // row 10
};

// Names of the station's artwork in the Qt host's artwork registry.
inline constexpr const char ART_ICON[] = "benchmate.icon";
inline constexpr const char ART_BANNER[] = "benchmate.banner";
inline constexpr const char ART_LOGO[] = "benchmate.logo";
inline constexpr const char ART_ABOUT[] = "benchmate.about";

// The words the title banner carries.
inline constexpr const char BANNER_TEXT[] = "KX1BD Board - User Tests";

ui::DialogTemplate BoardTestTemplate();
ui::DialogTemplate AboutBoxTemplate();
