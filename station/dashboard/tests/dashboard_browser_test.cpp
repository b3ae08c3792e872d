// The tests' browser on a busy machine: a chromedriver that ends at once because the port it
// drew is held on the other loopback address (as it does when another program listens there)
// is started again, and a browser comes up all the same; one that always ends so is given up
// after a few starts, with its own words in the error.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "station/dashboard/tests/support/Browser.h"
#include "testsupport/Files.h"
#include "testsupport/TempFolder.h"

namespace {

std::string OnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0)
            return folder + "/" + name;
    return "";
}

// PATH with a folder in front, for the life of the object.
class PathInFront {
public:
    explicit PathInFront(const std::string& folder) : before_(std::getenv("PATH"))
    {
        ::setenv("PATH", (folder + ":" + before_).c_str(), 1);
    }
    ~PathInFront() { ::setenv("PATH", before_.c_str(), 1); }

private:
    std::string before_;
};

TEST(Browser, ADriverWhosePortIsTakenIsStartedAgain)
{
    const std::string driver = OnPath("chromedriver");
    ASSERT_FALSE(driver.empty()) << "chromedriver is not installed (scripts/install-deps.sh)";
    const struct {
        int taken;  // the starts that find their port taken
        bool comesUp;
        size_t starts;
    } cases[] = {{0, true, 1}, {2, true, 3}, {1000, false, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE("port taken " + std::to_string(c.taken) + " times");
        testsupport::TempFolder bin("browser-driver");
        // chromedriver's own words when the port it drew is not free on IPv4.
        bin.WriteFile("chromedriver",
                      "#!/bin/sh\n"
                      "echo start >> \"$0.starts\"\n"
                      "if [ \"$(wc -l < \"$0.starts\")\" -le " +
                          std::to_string(c.taken) +
                          " ]; then\n"
                          "  echo 'Starting ChromeDriver on port 0'\n"
                          "  echo '[SEVERE]: bind() failed: Address already in use (98)' >&2\n"
                          "  echo 'IPv4 port not available. Exiting...'\n"
                          "  exit 1\n"
                          "fi\n"
                          "exec " +
                          driver + " \"$@\"\n");
        ASSERT_EQ(::chmod(bin.File("chromedriver").c_str(), 0755), 0);
        PathInFront path(bin.Path());

        Browser browser;
        std::string error;
        ASSERT_EQ(browser.Start(640, 480, &error), c.comesUp) << error;
        std::istringstream starts(bin.ReadFile("chromedriver.starts"));
        size_t count = 0;
        for (std::string line; std::getline(starts, line);) ++count;
        EXPECT_EQ(count, c.starts);
        if (!c.comesUp) {
            EXPECT_NE(error.find("5 starts; the last ended with status 1"), std::string::npos)
                << error;
            EXPECT_NE(error.find("IPv4 port not available"), std::string::npos) << error;
            EXPECT_NE(error.find("Address already in use"), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(browser.Go("data:text/html,<p id=said>up</p>", &error)) << error;
        EXPECT_EQ(browser.Text("#said"), "up");
    }
}

}  // namespace
