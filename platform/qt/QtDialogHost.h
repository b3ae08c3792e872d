// ui::DialogHost on Qt 6 Widgets: runs dialog models in windows built from their templates,
// shows message boxes and the file-open dialog. A QApplication must exist before it is used.
#pragma once

#include "platform/qt/Artwork.h"
#include "platform/ui/DialogHost.h"

namespace qtui {

class QtDialogHost : public ui::DialogHost {
public:
    // The artwork is the program's own; it must outlive the host.
    explicit QtDialogHost(const ArtworkRegistry& artwork) : artwork_(artwork) {}

    // Builds the window from the model's template and current state, shows it and processes
    // events until the model's EndDialog; the window is gone when this returns. A model that
    // has already ended (EndDialog before the run) returns at once. The owner's window, when
    // it is shown by this host, becomes the parent and is blocked meanwhile.
    int RunModal(ui::DialogModel& dialog, ui::DialogModel* owner) override;
    void MessageBox(const std::string& text, const std::string& caption) override;
    bool Ask(const std::string& text, const std::string& caption) override;
    bool OpenFile(const ui::FileDialogOptions& options, ui::DialogModel* owner,
                  std::string* path) override;

private:
    const ArtworkRegistry& artwork_;
};

}  // namespace qtui
