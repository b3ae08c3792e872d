#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <dirent.h>

#include <ostream>
#include <set>

#include "Profile.h"
#include "TempFile.h"

using platform::GetProfileString;
using platform::WriteProfileString;

namespace {

struct ReadCase {
    const char* name;
    const char* file;  // nullptr: no file
    const char* section;
    const char* key;
    const char* expected;  // with default "Com1" and a 10-character buffer
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ProfileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileRead, Value)
{
    TempDir dir;
    const ReadCase& c = GetParam();
    std::string path = c.file ? dir.Write("s.ini", c.file) : dir.File("s.ini");
    EXPECT_EQ(GetProfileString(c.section, c.key, "Com1", 10, path), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileRead,
    ::testing::Values(
        ReadCase{"NoFile", nullptr, "Serial", "SerPort", "Com1"},
        ReadCase{"Found", "[Serial]\nSerPort=Com5\n", "Serial", "SerPort", "Com5"},
        ReadCase{"CaseOfNamesIgnored", "[serial]\nserport=Com5\n", "Serial", "SerPort", "Com5"},
        ReadCase{"NoSection", "[Other]\nSerPort=Com5\n", "Serial", "SerPort", "Com1"},
        ReadCase{"KeyInLaterSectionOnly", "[Serial]\nX=1\n[Other]\nSerPort=Com5\n", "Serial",
                 "SerPort", "Com1"},
        ReadCase{"NoKey", "[Serial]\nBaud=9600\n", "Serial", "SerPort", "Com1"},
        ReadCase{"EmptyValueStaysEmpty", "[Serial]\nSerPort=\n", "Serial", "SerPort", ""},
        ReadCase{"BlanksAroundTrimmed", "[Serial]\n  SerPort = Com3  \r\n", "Serial", "SerPort",
                 "Com3"},
        ReadCase{"NineCharactersKept", "[Serial]\nSerPort=0123456789AB\n", "Serial", "SerPort",
                 "012345678"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProfileDefault, IsCutLikeAValue)
{
    TempDir dir;
    EXPECT_EQ(GetProfileString("S", "K", "0123456789AB", 10, dir.File("none.ini")), "012345678");
}

struct WriteCase {
    const char* name;
    const char* before;  // nullptr: no file
    const char* after;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class ProfileWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWrite, KeepsEverythingElse)
{
    TempDir dir;
    const WriteCase& c = GetParam();
    std::string path = c.before ? dir.Write("s.ini", c.before) : dir.File("s.ini");
    ASSERT_TRUE(WriteProfileString("Serial", "SerPort", "Com3", path));
    EXPECT_EQ(dir.Read("s.ini"), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileWrite,
    ::testing::Values(
        WriteCase{"CreatesFile", nullptr, "[Serial]\nSerPort=Com3\n"},
        WriteCase{"AddsSection", "[Ports]\nCOM1=/dev/pts/4\n",
                  "[Ports]\nCOM1=/dev/pts/4\n[Serial]\nSerPort=Com3\n"},
        WriteCase{"ReplacesInPlace", "; top\n[Serial]\nA=1\nserport=Com9\nB=2\n[Ports]\nX=y\n",
                  "; top\n[Serial]\nA=1\nserport=Com3\nB=2\n[Ports]\nX=y\n"},
        WriteCase{"AddsKeyToItsSection", "[Serial]\nA=1\n\n[Ports]\nX=y\n",
                  "[Serial]\nA=1\nSerPort=Com3\n\n[Ports]\nX=y\n"},
        WriteCase{"KeepsWindowsLineEnds", "[Serial]\r\nSerPort=Com1\r\n",
                  "[Serial]\r\nSerPort=Com3\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProfileWriteFailure, LeavesNothingBehind)
{
    TempDir dir;
    EXPECT_FALSE(WriteProfileString("Serial", "SerPort", "Com3", dir.File("no/such/dir.ini")));
}

mode_t ModeOf(const std::string& path)
{
    struct stat st{};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

std::set<std::string> Names(const std::string& dir)
{
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

TEST(ProfileWriteNewFile, NeverWritesThroughALink)
{
    TempDir dir;
    // A link at the settings name, and one at the name a temporary file once had.
    const std::string target = dir.Write("target.txt", "[Serial]\nSerPort=Com9\nKeep=1\n");
    const std::string planted = dir.Write("planted.txt", "precious\n");
    ASSERT_EQ(symlink(target.c_str(), dir.File("s.ini").c_str()), 0);
    ASSERT_EQ(symlink(planted.c_str(), (dir.File("s.ini") + ".tmp" + std::to_string(getpid())).c_str()), 0);

    ASSERT_TRUE(WriteProfileString("Serial", "SerPort", "Com3", dir.File("s.ini")));
    EXPECT_EQ(dir.Read("target.txt"), "[Serial]\nSerPort=Com9\nKeep=1\n");
    EXPECT_EQ(dir.Read("planted.txt"), "precious\n");
    EXPECT_TRUE(S_ISREG(ModeOf(dir.File("s.ini"))));
    EXPECT_EQ(dir.Read("s.ini"), "[Serial]\nSerPort=Com3\nKeep=1\n");  // the values it showed
    EXPECT_EQ(ModeOf(dir.File("s.ini")) & S_IWOTH, 0u);
    EXPECT_EQ(Names(dir.File("")).size(), 4u);  // no temporary file left behind
}

TEST(ProfileWriteNewFile, KeepsASaneModeAndNeverMakesOneWorldWritable)
{
    const mode_t oldMask = umask(0);  // even a process that masks nothing
    const struct {
        mode_t before;  // 0: no file yet
        mode_t after;
    } cases[] = {{0, 0644}, {0640, 0640}, {0600, 0600}, {0666, 0664}, {04755, 0755}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        TempDir dir;
        if (c.before) {
            dir.Write("s.ini", "[Serial]\nSerPort=Com1\n");
            ASSERT_EQ(chmod(dir.File("s.ini").c_str(), c.before), 0);
        }
        ASSERT_TRUE(WriteProfileString("Serial", "SerPort", "Com3", dir.File("s.ini")));
        EXPECT_EQ(ModeOf(dir.File("s.ini")) & 07777, c.after);
    }
    umask(oldMask);
}

}  // namespace
