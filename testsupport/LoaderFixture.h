// What the loader's tests share: the window on a scripted agent, a view that records what
// the window showed while an operation ran, and the bytes of images and frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hostloader/window/RomliftDlg.h"
#include "hostloader/window/RomliftTemplate.h"

namespace testsupport {

// The scripted agents of the tests (PtyAgent, a FakeSerial's answers) speak the plain frames
// only: the window's engine is not to ask for the checked line. After OnInitDialog, which
// reads the line plan from the settings.
inline void UsePlainFrames(CRomliftDlg& dlg) { dlg.m_engine.m_linePlan.checked = false; }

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

// Bytes 0, 1, 2, ... of the given length (wrapping at 256).
std::vector<uint8_t> CountingImage(size_t length);
// The image bytes of a write frame (payload back in file order).
std::vector<uint8_t> BlockOfFrame(const std::vector<uint8_t>& frame);

}  // namespace testsupport
