// What the loader tests share: a scratch working directory (the program keeps ./Romlift.ini
// there), a dialog host that records message boxes, and a view that records what the window
// showed while an operation ran.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostloader/window/RomliftDlg.h"
#include "hostloader/window/RomliftTemplate.h"
#include "platform/Shell.h"
#include "platform/testing/FakeDialogHost.h"

// Changes into a fresh directory for the life of the object.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::string& Path() const { return path_; }
    // Writes a file of these bytes (relative to the scratch directory); gives its path.
    std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes);
    std::string ReadFile(const std::string& name);

private:
    std::string path_;
    std::string previous_;
};

// Every position of the progress bar and every new text of the status line and progress
// text, in order.
class RecordingView : public ui::DialogView {
public:
    void ControlChanged(const ui::Control& control) override;
    void Flush() override { ++flushes; }

    std::vector<int> positions;
    std::vector<std::string> statusTexts;
    std::vector<std::string> progressTexts;
    int flushes = 0;
};

class NullShell : public platform::Shell {
public:
    bool OpenDocument(const std::string&) override { return true; }
    bool Start(const std::string&) override { return true; }
};

// Bytes 0, 1, 2, ... of the given length (wrapping at 256).
std::vector<uint8_t> CountingImage(size_t length);
// The image bytes of a write frame (payload back in file order).
std::vector<uint8_t> BlockOfFrame(const std::vector<uint8_t>& frame);
