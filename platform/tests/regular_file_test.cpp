#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>

#include "platform/RegularFile.h"
#include "platform/tests/UserSwitch.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

namespace {

struct FileKindCase {
    const char* label;
    // Makes the file in dir and gives its path.
    std::string (*make)(const TempFolder& dir);
    const char* reason;  // empty: the file is read
};

void PrintTo(const FileKindCase& c, std::ostream* os) { *os << c.label; }

constexpr uint64_t LIMIT = 4096;

class RegularFileKinds : public ::testing::TestWithParam<FileKindCase> {};

TEST_P(RegularFileKinds, ReadOrRefusedWithReason)
{
    TempFolder dir;
    const FileKindCase& c = GetParam();
    const std::string path = c.make(dir);
    std::string contents, error;
    const bool read = platform::ReadRegularFile(path, LIMIT, &contents, &error);
    if (*c.reason == '\0') {
        EXPECT_TRUE(read) << error;
        EXPECT_EQ(contents, "[Serial]\nSerPort=COM3\n");
    } else {
        EXPECT_FALSE(read);
        EXPECT_TRUE(contents.empty());
        EXPECT_EQ(error, path + ": " + c.reason);
    }
}

std::string Plain(const TempFolder& d)
{
    return d.WriteFile("plain.ini", "[Serial]\nSerPort=COM3\n");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RegularFileKinds,
    ::testing::Values(
        FileKindCase{"RegularFile", Plain, ""},
        FileKindCase{"SymlinkToRegularFile",
                     [](const TempFolder& d) {
                         EXPECT_EQ(symlink(Plain(d).c_str(), d.File("link.ini").c_str()), 0);
                         return d.File("link.ini");
                     },
                     ""},
        FileKindCase{"Missing", [](const TempFolder& d) { return d.File("nothere.ini"); },
                     "No such file or directory"},
        FileKindCase{"Directory", [](const TempFolder& d) { return d.File(""); },
                     "a directory, not a regular file"},
        // Without the check, reading a pipe that nobody writes blocks for ever.
        FileKindCase{"NamedPipeWithoutWriter",
                     [](const TempFolder& d) {
                         EXPECT_EQ(mkfifo(d.File("fifo").c_str(), 0600), 0);
                         return d.File("fifo");
                     },
                     "a named pipe, not a regular file"},
        FileKindCase{"DevZero", [](const TempFolder&) { return std::string("/dev/zero"); },
                     "a character device, not a regular file"},
        FileKindCase{"DevNull", [](const TempFolder&) { return std::string("/dev/null"); },
                     "a character device, not a regular file"},
        FileKindCase{
            "OneByteOverTheLimit",
            [](const TempFolder& d) { return d.WriteFile("big.ini", std::string(LIMIT + 1, 'x')); },
            "larger than the 4096 bytes such a file may have"},
        FileKindCase{"SparseHugeFile",
                     [](const TempFolder& d) {
                         const std::string p = d.WriteFile("huge.ini", "");
                         EXPECT_EQ(truncate(p.c_str(), 8LL << 30), 0);
                         return p;
                     },
                     "larger than the 4096 bytes such a file may have"}));

TEST(RegularFile, FileAtTheLimitIsRead)
{
    TempFolder dir;
    const std::string path = dir.WriteFile("full.ini", std::string(LIMIT, 'y'));
    std::string contents, error;
    ASSERT_TRUE(platform::ReadRegularFile(path, LIMIT, &contents, &error)) << error;
    EXPECT_EQ(contents.size(), LIMIT);
}

TEST(RegularFile, UnreadableFileNamesPermission)
{
    TempFolder dir;
    const std::string path = dir.WriteFile("locked.ini", "x");
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    ASSERT_EQ(chmod(dir.File("").c_str(), 0755), 0);
    // Root reads files whatever their mode: the check runs as an ordinary user.
    EXPECT_EQ(RunAsOrdinaryUser([&] {
                  std::string error;
                  return platform::OpenRegularFile(path, LIMIT, &error) == -1 &&
                         error == path + ": Permission denied";
              }),
              0);
}

TEST(RegularFile, LinksAreRefusedWhereTheyAreNotToBeFollowed)
{
    TempFolder dir;
    const std::string plain = Plain(dir);
    ASSERT_EQ(symlink(plain.c_str(), dir.File("link.ini").c_str()), 0);
    ASSERT_EQ(symlink("/nowhere/at/all", dir.File("dangling.ini").c_str()), 0);
    std::string contents, error;
    EXPECT_TRUE(
        platform::ReadRegularFile(plain, LIMIT, &contents, &error, platform::Links::NoFollow))
        << error;
    for (const char* name : {"link.ini", "dangling.ini"}) {
        const std::string path = dir.File(name);
        EXPECT_FALSE(
            platform::ReadRegularFile(path, LIMIT, &contents, &error, platform::Links::NoFollow));
        EXPECT_EQ(error, path + ": a symbolic link, not followed");
    }
}

TEST(RegularFile, OpenedDescriptorReadsBlocking)
{
    TempFolder dir;
    std::string error;
    const int fd = platform::OpenRegularFile(Plain(dir), LIMIT, &error);
    ASSERT_GE(fd, 0) << error;
    char c = 0;
    EXPECT_EQ(read(fd, &c, 1), 1);
    EXPECT_EQ(c, '[');
    close(fd);
}

}  // namespace
