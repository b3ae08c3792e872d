#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/InstalledFiles.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

using platform::InstalledFile;
using platform::LocalOrInstalledFile;

namespace {

// An installed tree: <prefix>/bin holds the programs, <prefix>/share/boardtools the guide.
class InstalledTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* d : {"/bin", "/share", "/share/boardtools", "/share/boardtools/folder"})
            mkdir((prefix + d).c_str(), 0755);
        dir.WriteFile("share/boardtools/guide.pdf", "%PDF");
        dir.WriteFile("local.pdf", "%PDF");
    }
    TempFolder dir;
    const std::string prefix = dir.File("");
    const std::string bin = dir.File("bin");
};

TEST_F(InstalledTree, FindsFilesUnderThePrefixOfTheProgramFolder)
{
    EXPECT_EQ(InstalledFile("share/boardtools/guide.pdf", bin),
              dir.File("share/boardtools/guide.pdf"));
    EXPECT_EQ(InstalledFile("share/boardtools/missing.pdf", bin), "");
    EXPECT_EQ(InstalledFile("share/boardtools/folder", bin), "") << "a folder is not a file";
    EXPECT_EQ(InstalledFile("share/boardtools/guide.pdf", ""), "") << "program folder unknown";
    // The prefix is the program folder's parent, not the program folder itself.
    EXPECT_EQ(InstalledFile("boardtools/guide.pdf", dir.File("share")), "");
}

TEST_F(InstalledTree, WorkingFolderCopyWinsThenInstalledThenTheLocalName)
{
    const std::string guide = "share/boardtools/guide.pdf";
    EXPECT_EQ(LocalOrInstalledFile(dir.File("local.pdf"), guide, bin), dir.File("local.pdf"));
    EXPECT_EQ(LocalOrInstalledFile(dir.File("none.pdf"), guide, bin), dir.File(guide));
    EXPECT_EQ(LocalOrInstalledFile("./none.pdf", "share/boardtools/missing.pdf", bin),
              "./none.pdf");
}

TEST(ProgramDirectory, IsTheFolderOfTheRunningExecutable)
{
    struct stat st {};
    const std::string self = platform::ProgramDirectory() + "/platform_tests";
    EXPECT_EQ(stat(self.c_str(), &st), 0) << self;
}

}  // namespace
