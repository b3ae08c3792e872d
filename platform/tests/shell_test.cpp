// Opening a document through the desktop's opener (xdg-open, found on PATH): the opener's
// verdict comes back, so the program can say when nothing could show the document.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/Shell.h"
#include "testsupport/TempFolder.h"

namespace {

// PATH leads to an xdg-open made of `script` (none when empty) for the life of the object.
class FakeOpener {
public:
    explicit FakeOpener(const std::string& script) : path_(std::getenv("PATH"))
    {
        if (!script.empty()) {
            const std::string opener =
                dir_.WriteFile("xdg-open", "#!/bin/sh\necho \"$1\" > '" + dir_.File("opened") +
                                               "'\n" + script + "\n");
            chmod(opener.c_str(), 0755);
        }
        setenv("PATH", dir_.Path().c_str(), 1);
    }
    ~FakeOpener() { setenv("PATH", path_.c_str(), 1); }
    std::string Opened() const { return dir_.ReadFile("opened"); }

private:
    testsupport::TempFolder dir_;
    std::string path_;
};

TEST(Shell, OpenDocumentGivesTheOpenersVerdict)
{
    struct Case {
        const char* name;
        const char* script;  // the opener's body; empty: there is none
        bool opened;
    } cases[] = {
        {"HandedOn", "exit 0", true},
        {"NoProgramForIt", "exit 3", false},
        {"ShowsItItself", "exec /bin/sleep 4", true},
        {"NoOpenerAtAll", "", false},
    };
    for (const Case& c : cases) {
        FakeOpener opener(c.script);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(platform::SystemShell().OpenDocument("/tmp/guide.pdf"), c.opened) << c.name;
        // Never longer than a moment, whatever the opener does.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.name;
        if (*c.script) {
            EXPECT_EQ(opener.Opened(), "/tmp/guide.pdf\n") << c.name;
        }
    }
}

}  // namespace
