// What a window needs from the desktop beyond its own controls: modal runs, the message box
// and the standard file-open dialog. The Qt host (platform/qt) shows them; FakeDialogHost
// (platform/testing) scripts them for tests.
#pragma once

#include <string>

#include "platform/ui/DialogModel.h"

namespace ui {

struct FileDialogOptions {
    // Filter in the framework's form, e.g. "Flash Image Files (*.bin)|*.bin||".
    std::string filter;
    bool hideReadOnly = true;
};

class DialogHost {
public:
    virtual ~DialogHost() = default;
    // Shows the dialog and runs until EndDialog; gives the result. `owner` may be null.
    virtual int RunModal(DialogModel& dialog, DialogModel* owner) = 0;
    // A message box with one OK button and no owner window; returns when it is closed.
    virtual void MessageBox(const std::string& text, const std::string& caption) = 0;
    // A question with Yes and No; true for Yes. A host that cannot ask answers No, so that
    // nothing is given up unasked.
    virtual bool Ask(const std::string& text, const std::string& caption)
    {
        (void)text;
        (void)caption;
        return false;
    }
    // The standard file-open dialog; true and the full path when the user confirms.
    virtual bool OpenFile(const FileDialogOptions& options, DialogModel* owner,
                          std::string* path) = 0;
};

}  // namespace ui
