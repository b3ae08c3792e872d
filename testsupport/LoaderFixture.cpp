#include "testsupport/LoaderFixture.h"

namespace testsupport {

void RecordingView::ControlChanged(const ui::Control& control)
{
    auto note = [](std::vector<std::string>& list, const std::string& text) {
        if (list.empty() || list.back() != text) list.push_back(text);
    };
    switch (control.tmpl.id) {
    case romlift::IDC_PROGRESS: positions.push_back(control.position); break;
    case romlift::IDC_STATUS: note(statusTexts, control.text); break;
    case romlift::IDC_PROGRESS_TEXT: note(progressTexts, control.text); break;
    default: break;
    }
}

std::vector<uint8_t> CountingImage(size_t length)
{
    std::vector<uint8_t> image(length);
    for (size_t i = 0; i < length; ++i) image[i] = static_cast<uint8_t>(i);
    return image;
}

std::vector<uint8_t> BlockOfFrame(const std::vector<uint8_t>& frame)
{
    std::vector<uint8_t> block(128);
    for (size_t i = 0; i < 128; ++i) block[i] = frame[6 + 4 * (i / 4) + 3 - (i % 4)];
    return block;
}

}  // namespace testsupport
