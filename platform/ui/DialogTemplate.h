// Dialog templates: what a window is made of, in dialog units, before any toolkit draws it.
// The window logic of both desktop programs is written against DialogModel (DialogModel.h),
// which is built from one of these; the Qt view renders the same template.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ui {

enum class Kind {
    Label,
    PushButton,
    EditBox,
    CheckBox,       // automatic two-state: a click toggles it before the handler runs
    RadioButton,    // automatic, each one a group of its own: a click checks it
    DropDownCombo,  // drop-down list with an edit field
    ListBox,
    GroupBox,
    Picture,
    ProgressBar,
};

enum Style : unsigned {
    STYLE_NONE = 0,
    STYLE_RIGHT_ALIGN = 1u << 0,     // labels
    STYLE_DEFAULT_BUTTON = 1u << 1,  // the button Enter presses
    STYLE_SORTED = 1u << 2,          // lists: informational, entries are appended by position
    STYLE_VSCROLL = 1u << 3,
    STYLE_SMOOTH = 1u << 4,     // progress bars
    STYLE_READ_ONLY = 1u << 5,  // edit boxes
    STYLE_CENTER = 1u << 6,     // labels
    // Edit boxes: a text too long for the box shows its end (a path its file name) whenever
    // the box is not being edited.
    STYLE_SHOW_END = 1u << 7,
};

// Position and size in dialog units.
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Identifier of controls that the program never addresses (group boxes, plain labels, artwork).
constexpr int ID_STATIC = -1;

// Standard results of a modal run and identifiers of the standard buttons.
constexpr int ID_OK = 1;
constexpr int ID_CANCEL = 2;

struct ControlTemplate {
    int id = ID_STATIC;
    Kind kind = Kind::Label;
    std::string caption;  // initial text; for pictures the words the artwork carries
    Rect rect;
    unsigned style = STYLE_NONE;
    std::string resource;  // pictures: name of the artwork the view draws
};

// One control of a template, as the template tables list them.
inline ControlTemplate MakeControl(int id, Kind kind, std::string caption, Rect rect,
                                   unsigned style = STYLE_NONE, std::string resource = {})
{
    ControlTemplate c;
    c.id = id;
    c.kind = kind;
    c.caption = std::move(caption);
    c.rect = rect;
    c.style = style;
    c.resource = std::move(resource);
    return c;
}

struct MenuItem {
    std::string caption;  // empty with command 0: a separator
    int command = 0;
};

struct MenuTemplate {
    std::string caption;
    std::vector<MenuItem> items;
};

struct DialogTemplate {
    int id = 0;
    std::string caption;
    int width = 0;  // dialog units
    int height = 0;
    std::string fontName;
    int fontPoints = 8;
    bool minimizeBox = false;
    std::vector<ControlTemplate> controls;
    std::vector<MenuTemplate> menus;
    std::string icon;  // name of the window icon artwork, empty for none
};

}  // namespace ui
