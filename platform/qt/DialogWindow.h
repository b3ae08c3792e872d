// The Qt window of one dialog model: one widget per control of the template at its position,
// the dialog font, caption, menu bar and icon. It mirrors every change of the model into its
// widget and forwards the user's input to the model; the model's logic never sees Qt.
#pragma once

#include <vector>

#include <QDialog>

#include "platform/qt/Artwork.h"
#include "platform/qt/DialogUnits.h"
#include "platform/ui/DialogModel.h"

class QMenuBar;

namespace qtui {

// Takes an edit box that loses the focus back to the end of its text (STYLE_SHOW_END).
class ShowEndOnFocusOut : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

class DialogWindow : public QDialog, public ui::DialogView {
public:
    // Builds the window for the model's current state and attaches itself as its view; the
    // destructor detaches it again. `owner` is the window it belongs to (null: a top window
    // of its own, shown in the task bar).
    DialogWindow(ui::DialogModel& model, const ArtworkRegistry& artwork, QWidget* owner);
    ~DialogWindow() override;

    ui::DialogModel& Model() { return model_; }
    const DialogUnits& Units() const { return units_; }
    QWidget* ClientArea() const { return client_; }  // the template's area, below the menus
    QMenuBar* Menus() const { return menuBar_; }     // null when the template has none
    // The widget of the first control with this identifier (null if none), or by its place
    // in the template.
    QWidget* WidgetFor(int id) const;
    QWidget* WidgetAt(size_t index) const
    {
        return index < widgets_.size() ? widgets_[index] : nullptr;
    }

    // ui::DialogView
    void ControlChanged(const ui::Control& control) override;
    void Flush() override;

    // Lets the window close for good once its run is over (the close box only asks).
    void CloseForGood();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void accept() override;
    void reject() override;

private:
    QWidget* Create(size_t index, const ui::Control& control);
    void Apply(size_t index);  // copies the model's state of one control into its widget
    void PressEnter();

    ui::DialogModel& model_;
    const ArtworkRegistry& artwork_;
    DialogUnits units_;
    QMenuBar* menuBar_ = nullptr;
    QWidget* client_ = nullptr;
    std::vector<QWidget*> widgets_;  // in template order, like model_.Controls()
    bool applying_ = false;          // set while model state is copied into widgets
    bool closing_ = false;
    QWidget* focusBeforeLock_ = nullptr;  // had the focus when it was locked
    ShowEndOnFocusOut showEnd_;
};

// Label text as a static control shows it: "&&" is one ampersand, a single "&" only marks
// the mnemonic and is not shown.
QString LabelText(const std::string& text);

}  // namespace qtui
