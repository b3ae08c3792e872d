// The humble control model: the state of every control of one dialog, addressed by control
// identifier, with the program's operations on controls and the user's input as calls.
// Tests drive it without a display; the Qt view (platform/qt) renders it and forwards input.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/DialogTemplate.h"

namespace ui {

struct Control {
    ControlTemplate tmpl;
    std::string text;  // caption or current text
    bool enabled = true;
    bool visible = true;
    bool checked = false;
    std::vector<std::string> items;  // lists and combo boxes
    int selection = -1;              // -1: none
    int rangeMin = 0;                // progress bars
    int rangeMax = 100;
    int position = 0;
};

// Whoever shows the dialog. ControlChanged is called after every state change of a control;
// Flush asks for everything changed so far to be painted now, because the programs block
// their thread while they talk to a board.
class DialogView {
public:
    virtual ~DialogView() = default;
    virtual void ControlChanged(const Control& control) = 0;
    virtual void Flush() = 0;
};

class DialogModel {
public:
    explicit DialogModel(DialogTemplate tmpl);

    const DialogTemplate& Template() const { return tmpl_; }
    const std::vector<Control>& Controls() const { return controls_; }

    bool Has(int id) const;
    const Control& Get(int id) const;  // the first control with that identifier; aborts if none

    // --- What the program does to its controls --------------------------------------------
    // Setting an edit box's text raises its change notification, as a real edit control does.
    void SetText(int id, const std::string& text);
    std::string GetText(int id) const;
    void Enable(int id, bool enabled);
    bool IsEnabled(int id) const;
    void Show(int id, bool visible);
    bool IsVisible(int id) const;
    void SetCheck(int id, bool checked);
    bool IsChecked(int id) const;
    // Lists and combo boxes.
    void AddItem(int id, const std::string& item);  // appends, whatever the sort style
    int ItemCount(int id) const;
    std::string ItemText(int id, int index) const;
    // First entry from the top whose text begins with prefix, ignoring case; -1 when none.
    int FindPrefix(int id, const std::string& prefix) const;
    void SetSelection(int id, int index);  // -1 clears the selection
    int Selection(int id) const;
    // Progress bars.
    void SetRange(int id, int low, int high);
    void SetPosition(int id, int position);
    int Position(int id) const;

    // Paint now (the framework's "update the window immediately").
    void Refresh();

    // --- What the user does (the view calls these; tests call them directly) -------------
    // Buttons run their handler; check boxes toggle, then run it; radio buttons check, then
    // run it. Disabled or hidden controls ignore the click.
    void UserClick(int id);
    // Replaces an edit box's text as typing or pasting would, then raises the change.
    void UserType(int id, const std::string& text);
    // Changes the selection of a list or combo box, then raises the selection change.
    void UserSelect(int id, int index);
    // A menu command.
    void UserCommand(int command);
    // The close box (and the dialog's own Cancel): onCancel when set, else the run ends with
    // ID_CANCEL.
    void UserCancel();
    // Escape: onEscape when set, else as UserCancel.
    void UserEscape();
    // Enter: onOk when set, else the run ends with ID_OK.
    void UserOk();

    // --- Handlers the dialog logic installs -------------------------------------------------
    std::function<void(int id)> onClicked;
    std::function<void(int id)> onChanged;     // edit box text changed
    std::function<void(int id)> onSelChanged;  // list or combo selection changed
    std::function<void(int command)> onCommand;
    std::function<void()> onCancel;
    std::function<void()> onEscape;
    std::function<void()> onOk;

    // --- Modal run ---------------------------------------------------------------------------
    void EndDialog(int result);
    bool Ended() const { return ended_; }
    int Result() const { return result_; }
    void ResetEnd()
    {
        ended_ = false;
        result_ = 0;
    }

    // --- View ------------------------------------------------------------------------------
    void AttachView(DialogView* view) { view_ = view; }
    DialogView* View() const { return view_; }

private:
    Control& At(int id);
    void Changed(const Control& control);

    DialogTemplate tmpl_;
    std::vector<Control> controls_;
    DialogView* view_ = nullptr;
    bool ended_ = false;
    int result_ = 0;
};

}  // namespace ui
