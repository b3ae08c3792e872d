// The system shell as a test sees it: what the program asked to open or start, answered with
// `result`.
#pragma once

#include <string>
#include <vector>

#include "platform/Shell.h"

namespace testsupport {

class RecordingShell : public platform::Shell {
public:
    bool OpenDocument(const std::string& path) override
    {
        opened.push_back(path);
        return result;
    }
    bool Start(const std::string& path) override
    {
        started.push_back(path);
        return result;
    }
    std::vector<std::string> opened;
    std::vector<std::string> started;
    bool result = true;
};

}  // namespace testsupport
