#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <ostream>
#include <set>

#include "platform/Profile.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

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
    TempFolder dir;
    const ReadCase& c = GetParam();
    std::string path = c.file ? dir.WriteFile("s.ini", c.file) : dir.File("s.ini");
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
    TempFolder dir;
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
    TempFolder dir;
    const WriteCase& c = GetParam();
    std::string path = c.before ? dir.WriteFile("s.ini", c.before) : dir.File("s.ini");
    ASSERT_TRUE(WriteProfileString("Serial", "SerPort", "Com3", path));
    EXPECT_EQ(dir.ReadFile("s.ini"), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileWrite,
    ::testing::Values(WriteCase{"CreatesFile", nullptr, "[Serial]\nSerPort=Com3\n"},
                      WriteCase{"AddsSection", "[Ports]\nCOM1=/dev/pts/4\n",
                                "[Ports]\nCOM1=/dev/pts/4\n[Serial]\nSerPort=Com3\n"},
                      WriteCase{"ReplacesInPlace",
                                "; top\n[Serial]\nA=1\nserport=Com9\nB=2\n[Ports]\nX=y\n",
                                "; top\n[Serial]\nA=1\nserport=Com3\nB=2\n[Ports]\nX=y\n"},
                      WriteCase{"AddsKeyToItsSection", "[Serial]\nA=1\n\n[Ports]\nX=y\n",
                                "[Serial]\nA=1\nSerPort=Com3\n\n[Ports]\nX=y\n"},
                      WriteCase{"KeepsWindowsLineEnds", "[Serial]\r\nSerPort=Com1\r\n",
                                "[Serial]\r\nSerPort=Com3\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProfileWriteFailure, LeavesNothingBehind)
{
    TempFolder dir;
    EXPECT_FALSE(WriteProfileString("Serial", "SerPort", "Com3", dir.File("no/such/dir.ini")));
}

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

std::set<std::string> Names(const std::string& dir)
{
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

TEST(ProfileWriteNewFile, NeverWritesThroughALink)
{
    TempFolder dir;
    // A link at the settings name, and one at the name a temporary file once had.
    const std::string target = dir.WriteFile("target.txt", "[Serial]\nSerPort=Com9\nKeep=1\n");
    const std::string planted = dir.WriteFile("planted.txt", "precious\n");
    ASSERT_EQ(symlink(target.c_str(), dir.File("s.ini").c_str()), 0);
    ASSERT_EQ(
        symlink(planted.c_str(), (dir.File("s.ini") + ".tmp" + std::to_string(getpid())).c_str()),
        0);

    ASSERT_TRUE(WriteProfileString("Serial", "SerPort", "Com3", dir.File("s.ini")));
    EXPECT_EQ(dir.ReadFile("target.txt"), "[Serial]\nSerPort=Com9\nKeep=1\n");
    EXPECT_EQ(dir.ReadFile("planted.txt"), "precious\n");
    EXPECT_TRUE(S_ISREG(ModeOf(dir.File("s.ini"))));
    EXPECT_EQ(dir.ReadFile("s.ini"), "[Serial]\nSerPort=Com3\nKeep=1\n");  // the values it showed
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
        TempFolder dir;
        if (c.before) {
            dir.WriteFile("s.ini", "[Serial]\nSerPort=Com1\n");
            ASSERT_EQ(chmod(dir.File("s.ini").c_str(), c.before), 0);
        }
        ASSERT_TRUE(WriteProfileString("Serial", "SerPort", "Com3", dir.File("s.ini")));
        EXPECT_EQ(ModeOf(dir.File("s.ini")) & 07777, c.after);
    }
    umask(oldMask);
}

}  // namespace

namespace {

// Settings files that are no settings files: read as missing (the default, with the reason
// for whoever wants to tell the user), and never replaced by a write, except a link, which a
// write replaces without touching its target. Reading them blocked for ever (a named pipe) or
// took all memory (/dev/zero, /dev/urandom, a huge sparse file).
struct OddSettingsFile {
    const char* label;
    std::string (*make)(const TempFolder& dir);  // gives the settings path
    const char* reason;
    bool link = false;
};

void PrintTo(const OddSettingsFile& c, std::ostream* os) { *os << c.label; }

class ProfileOddFiles : public ::testing::TestWithParam<OddSettingsFile> {};

TEST_P(ProfileOddFiles, ReadAsMissingAndNeverReplaced)
{
    TempFolder dir;
    const std::string path = GetParam().make(dir);
    struct stat before {};
    ASSERT_EQ(lstat(path.c_str(), &before), 0);
    std::string problem;
    EXPECT_EQ(GetProfileString("Serial", "SerPort", "Com1", 10, path, &problem), "Com1");
    EXPECT_EQ(problem, path + ": " + GetParam().reason);
    EXPECT_EQ(WriteProfileString("Serial", "SerPort", "COM3", path), GetParam().link);
    struct stat after {};
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    if (GetParam().link) {
        EXPECT_TRUE(S_ISREG(after.st_mode));
        EXPECT_EQ(GetProfileString("Serial", "SerPort", "Com1", 10, path), "COM3");
        return;
    }
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ProfileOddFiles,
    ::testing::Values(OddSettingsFile{"NamedPipe",
                                      [](const TempFolder& d) {
                                          EXPECT_EQ(mkfifo(d.File("Romlift.ini").c_str(), 0644), 0);
                                          return d.File("Romlift.ini");
                                      },
                                      "a named pipe, not a regular file"},
                      OddSettingsFile{
                          "LinkToDevUrandom",
                          [](const TempFolder& d) {
                              EXPECT_EQ(symlink("/dev/urandom", d.File("Romlift.ini").c_str()), 0);
                              return d.File("Romlift.ini");
                          },
                          "a character device, not a regular file", true},
                      OddSettingsFile{"Directory",
                                      [](const TempFolder& d) {
                                          EXPECT_EQ(mkdir(d.File("Romlift.ini").c_str(), 0755), 0);
                                          return d.File("Romlift.ini");
                                      },
                                      "a directory, not a regular file"},
                      OddSettingsFile{"HugeSparseFile",
                                      [](const TempFolder& d) {
                                          const std::string p = d.WriteFile(
                                              "Romlift.ini", "[Serial]\nSerPort=COM7\n");
                                          EXPECT_EQ(truncate(p.c_str(), 8LL << 30), 0);
                                          return p;
                                      },
                                      "larger than the 67108864 bytes such a file may have"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ProfileProblem, MissingFileIsNoProblem)
{
    TempFolder dir;
    std::string problem;
    EXPECT_EQ(GetProfileString("Serial", "SerPort", "Com1", 10, dir.File("none.ini"), &problem),
              "Com1");
    EXPECT_EQ(problem, "");
}

}  // namespace
