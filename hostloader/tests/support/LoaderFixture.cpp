#include "hostloader/tests/support/LoaderFixture.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

ScratchDir::ScratchDir()
{
    char cwd[4096];
    previous_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
    char templ[] = "/tmp/romlift-test-XXXXXX";
    path_ = mkdtemp(templ);
    if (chdir(path_.c_str()) != 0) std::abort();
}

ScratchDir::~ScratchDir()
{
    if (chdir(previous_.c_str()) != 0) return;
    std::string cmd = "rm -rf '" + path_ + "'";
    (void)std::system(cmd.c_str());
}

std::string ScratchDir::WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    return path_ + "/" + name;
}

std::string ScratchDir::ReadFile(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
