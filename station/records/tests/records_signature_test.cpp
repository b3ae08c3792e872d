// The report's signature as the checker sees it: the panel's signed report is genuine with
// all lines signed; an edited verdict line, an edited or empty signature and another
// station's key are not; where a key is set, a report without its signature is not genuine
// unless accepted as unsigned. Signature and key files are read once each, bounded, and only
// when they are regular files. The key appears in no output, record or spool.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "station/panel/PanelTemplate.h"
#include "station/records/RecordsSettings.h"
#include "station/records/ReportSignature.h"
#include "station/records/tests/RecordsTesting.h"
#include "station/tests/support/StationFixture.h"
#include "testsupport/Files.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

namespace {

const char kKey[] = "0123456789abcdef-station-key";

std::string OnlyReportName()
{
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().extension() == ".rpt") return e.path().filename().string();
    return "";
}

// One session on the panel: the tester passes row 0, then the report for B17.
void PanelWritesAReport(const std::string& initials = "JD")
{
    PanelFixture f(true);
    f.panel.Model().UserClick(kRowIds[0].start);
    f.panel.Model().UserClick(kRowIds[0].pass);
    TesterWritesReport(f.host, f.panel, initials, "B17");
    ASSERT_TRUE(f.panel.Model().Ended());
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(ReportSignature, TheCheckerFindsEveryChangeToASignedReport)
{
    WorkingFolder dir;
    const std::string settings = "[Records]\nKeyFile=station.key\n";
    WriteText("Tallyrig.ini", settings);
    WriteText("station.key", std::string(kKey) + "\n");
    PanelWritesAReport();
    const std::string name = OnlyReportName();
    ASSERT_FALSE(name.empty());
    const std::string report = ReadText(name);
    const std::string signature = ReadText(name + ".sig");
    ASSERT_EQ(signature.rfind("HMAC-SHA256 ", 0), 0u) << signature;
    std::string editedSignature = signature;  // its first digit changed
    editedSignature[12] = signature[12] == '0' ? '1' : '0';
    std::string crlfSignature = signature;  // as another system's editor saves it
    crlfSignature.insert(crlfSignature.size() - 1, "\r");

    const struct {
        const char* what;
        std::string report, signature, key, settings;  // signature "": no signature file
        std::vector<std::string> options;
        int status;
        const char* says;
        std::string keyFile = "station.key";
    } cases[] = {
        {"as written", report, signature, kKey, settings, {}, 0, "genuine, all lines signed"},
        {"a verdict line edited",
         Replaced(report, "Test 3 SKIPPED", "Test 3 PASSED"),
         signature,
         kKey,
         settings,
         {},
         1,
         "NOT GENUINE: the signature does not match the report's text"},
        {"the tester line edited",
         Replaced(report, "Tester: JD", "Tester: AK"),
         signature,
         kKey,
         settings,
         {},
         1,
         "NOT GENUINE: the signature does not match"},
        {"the signature edited",
         report,
         editedSignature,
         kKey,
         settings,
         {},
         1,
         "NOT GENUINE: the signature does not match"},
        {"the signature emptied",
         report,
         "HMAC-SHA256 \n",
         kKey,
         settings,
         {},
         1,
         "does not hold a signature"},
        {"another station's key",
         report,
         signature,
         "another-station-key-0000",
         settings,
         {},
         1,
         "NOT GENUINE"},
        {"a signature line ending in CR LF",
         report,
         crlfSignature,
         kKey,
         settings,
         {},
         0,
         "genuine, all lines signed"},
        {"the key beside the settings by its default name",
         report,
         signature,
         kKey,
         "",
         {},
         0,
         "genuine, all lines signed",
         DEFAULT_RECORDS_KEY_FILE},
        {"no signature where the line signs",
         report,
         "",
         kKey,
         settings,
         {},
         1,
         "NOT GENUINE: it has no signature file"},
        {"no signature where a default key lies beside the settings",
         report,
         "",
         kKey,
         "",
         {},
         1,
         "NOT GENUINE: it has no signature file",
         DEFAULT_RECORDS_KEY_FILE},
        {"no signature, accepted as unsigned",
         report,
         "",
         kKey,
         settings,
         {"--allow-unsigned"},
         0,
         "only the name and date are protected"},
        {"no signature and no key set",
         report,
         "",
         kKey,
         "",
         {},
         0,
         "only the name and date are protected"},
        {"no signature and no key set, one required",
         report,
         "",
         kKey,
         "",
         {"--require-signature"},
         1,
         "NOT GENUINE: it has no signature file"},
        {"signed, but no key to check it", report, signature, kKey, "", {}, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteText(name, c.report);
        std::filesystem::remove(name + ".sig");
        if (!c.signature.empty()) WriteText(name + ".sig", c.signature);
        std::filesystem::remove("station.key");
        std::filesystem::remove(DEFAULT_RECORDS_KEY_FILE);
        WriteText(c.keyFile, c.key);
        WriteText("Tallyrig.ini", c.settings);
        std::vector<std::string> args = c.options;
        args.push_back(name);
        std::string out;
        EXPECT_EQ(RunTool(BENCHMATE_CHECK_REPORT_PROGRAM, args, &out), c.status) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_EQ(out.find(kKey), std::string::npos);
    }

    // The key is in no file the station wrote but its own key file.
    for (const auto& e : std::filesystem::recursive_directory_iterator(".")) {
        if (!e.is_regular_file() || e.path().filename() == "station.key" ||
            e.path().filename() == DEFAULT_RECORDS_KEY_FILE)
            continue;
        EXPECT_EQ(ReadText(e.path().string()).find(kKey), std::string::npos) << e.path();
    }
}

// A signed report of the panel, its signature file and key in the scratch directory.
std::string SignedReport()
{
    WriteText("Tallyrig.ini", "[Records]\nKeyFile=station.key\n");
    WriteText("station.key", std::string(kKey) + "\n");
    ::chmod("station.key", 0600);
    PanelWritesAReport();
    return OnlyReportName();
}

// The checker run with a limit, so that one that blocks fails rather than hangs.
int RunChecker(const std::vector<std::string>& args, std::string* out, std::string* err)
{
    std::vector<std::string> all = {"20", BENCHMATE_CHECK_REPORT_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    return RunTool("/usr/bin/timeout", all, out, err);
}

TEST(ReportSignature, SignatureAndKeyFilesThatAreNoneAreRefusedWithoutReadingThem)
{
    WorkingFolder dir;
    const std::string name = SignedReport();
    ASSERT_FALSE(name.empty());
    const std::string signature = ReadText(name + ".sig");
    auto link = [](const char* target, const std::string& at) {
        std::filesystem::remove(at);
        std::filesystem::create_symlink(target, at);
    };
    auto fifo = [](const std::string& at) {
        std::filesystem::remove(at);
        ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
    };
    const struct {
        const char* what;
        std::function<void()> make;
        int status;
        std::string says;
    } cases[] = {
        {"a named pipe as signature", [&] { fifo(name + ".sig"); }, 1,
         "NOT GENUINE: its signature file is not one: " + name +
             ".sig: a named pipe, not a "
             "regular file"},
        {"/dev/zero as signature", [&] { link("/dev/zero", name + ".sig"); }, 1,
         "a character device, not a regular file"},
        {"an oversized signature",
         [&] { WriteText(name + ".sig", signature + std::string(4096, ' ')); }, 1,
         "NOT GENUINE: its signature file is not one"},
        {"/dev/zero as key", [&] { link("/dev/zero", "station.key"); }, 2,
         "the key file station.key cannot be read: a character device, not a regular file"},
        {"a named pipe as key", [&] { fifo("station.key"); }, 2,
         "the key file station.key cannot be read: a named pipe, not a regular file"},
        {"a folder as key",
         [&] {
             std::filesystem::remove("station.key");
             std::filesystem::create_directory("station.key");
         },
         2, "the key file station.key cannot be read: a directory, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteText(name + ".sig.tmp", signature);
        std::filesystem::rename(name + ".sig.tmp", name + ".sig");
        std::filesystem::remove_all("station.key");
        WriteText("station.key", kKey);
        ::chmod("station.key", 0600);
        c.make();
        std::string out, err;
        EXPECT_EQ(RunChecker({name}, &out, &err), c.status) << out << err;
        EXPECT_NE((out + err).find(c.says), std::string::npos) << out << err;
    }
}

TEST(ReportSignature, AKeyFileOthersCanReadIsWarnedOf)
{
    WorkingFolder dir;
    const std::string name = SignedReport();
    ASSERT_FALSE(name.empty());
    for (const mode_t mode : {0600, 0640, 0604}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod("station.key", mode), 0);
        std::string out, err;
        EXPECT_EQ(RunChecker({name}, &out, &err), 0) << out << err;
        EXPECT_NE(out.find("genuine, all lines signed"), std::string::npos) << out;
        const bool warned =
            err.find("warning: the key file station.key can be read by other users") !=
            std::string::npos;
        EXPECT_EQ(warned, mode != 0600) << err;
    }
}

// The opens of each file in the current directory while the checker runs, by name.
std::map<std::string, int> OpensWhileChecking(const std::vector<std::string>& args)
{
    std::map<std::string, int> opens;
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    EXPECT_GE(::inotify_add_watch(watch, ".", IN_OPEN), 0);
    std::string out, err;
    EXPECT_EQ(RunChecker(args, &out, &err), 0) << out << err;
    alignas(inotify_event) char buffer[65536];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            if (event->len > 0) ++opens[event->name];
            p += sizeof(inotify_event) + event->len;
        }
    ::close(watch);
    return opens;
}

TEST(ReportSignature, TheCheckerReadsTheReportItsSignatureAndTheKeyOnceEach)
{
    WorkingFolder dir;
    const std::string name = SignedReport();
    ASSERT_FALSE(name.empty());
    const std::map<std::string, int> opens = OpensWhileChecking({"--require-signature", name});
    for (const std::string& file : {name, name + ".sig", std::string("station.key")}) {
        const auto it = opens.find(file);
        EXPECT_EQ(it == opens.end() ? 0 : it->second, 1) << file;
    }
}

TEST(ReportSignature, WhatTheStationWritesTheCheckerReads)
{
    WorkingFolder dir;
    // A report with long initials, as the station takes them (75 KB).
    WriteText("Tallyrig.ini", "[Records]\nKeyFile=station.key\n");
    WriteText("station.key", std::string(kKey) + "\n");
    ::chmod("station.key", 0600);
    PanelWritesAReport(std::string(75000, 'J'));
    const std::string name = OnlyReportName();
    ASSERT_FALSE(name.empty());
    ASSERT_GT(std::filesystem::file_size(name), 75000u);
    std::string out, err;
    EXPECT_EQ(RunChecker({name}, &out, &err), 0) << out << err;
    EXPECT_NE(out.find("genuine, all lines signed"), std::string::npos) << out;

    // The settings of another folder, whose KeyFile names a key beside them: the checker
    // finds the key there, not in its own working folder.
    std::filesystem::create_directory("line");
    std::filesystem::rename("Tallyrig.ini", "line/Tallyrig.ini");
    std::filesystem::rename("station.key", "line/station.key");
    EXPECT_EQ(RunChecker({name, "line/Tallyrig.ini"}, &out, &err), 0) << out << err;
    EXPECT_NE(out.find("genuine, all lines signed"), std::string::npos) << out;
}

TEST(ReportSignature, WithoutAKeyFileTheStationMakesOneAndSignsEveryReport)
{
    WorkingFolder dir;
    PanelWritesAReport();  // no settings at all: the default database, a key made on first use
    const std::string name = OnlyReportName();
    ASSERT_FALSE(name.empty());
    // 32 random bytes, one line of base64, readable by the station's user alone.
    struct stat st {};
    ASSERT_EQ(::stat(DEFAULT_RECORDS_KEY_FILE, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string keyText = ReadText(DEFAULT_RECORDS_KEY_FILE);
    ASSERT_EQ(keyText.size(), 45u) << keyText;
    EXPECT_EQ(keyText.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
              43u);
    EXPECT_EQ(keyText.substr(43), "=\n");  // 32 bytes: 43 digits and one pad
    std::string key, reason;
    ASSERT_TRUE(ReadStationKey(DEFAULT_RECORDS_KEY_FILE, &key, &reason)) << reason;

    std::string error;
    auto store = RecordStore::Open(DEFAULT_RECORDS_DATABASE, &error);
    ASSERT_TRUE(store) << error;
    std::vector<SessionRecord> records;
    ASSERT_TRUE(store->Find({}, &records, &error)) << error;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].signature, SignReport(ReadText(name), key));
    EXPECT_EQ(SignatureFromFileText(ReadText(name + ".sig")), records[0].signature);
    std::string out;
    EXPECT_EQ(RunTool(BENCHMATE_CHECK_REPORT_PROGRAM, {name}, &out), 0) << out;
    EXPECT_NE(out.find("genuine, all lines signed"), std::string::npos) << out;

    // The next session signs with the same key; it is never made anew.
    PanelWritesAReport("AB");
    EXPECT_EQ(ReadText(DEFAULT_RECORDS_KEY_FILE), keyText);
    // A deleted signature file does not downgrade the check.
    std::filesystem::remove(name + ".sig");
    EXPECT_EQ(RunTool(BENCHMATE_CHECK_REPORT_PROGRAM, {name}, &out), 1) << out;
}

TEST(ReportSignature, AKeyThatCannotBeReadLeavesTheReportUnsignedAndSaysWhy)
{
    WorkingFolder dir;
    WriteText("Tallyrig.ini", "[Records]\nKeyFile=missing.key\n");
    PanelFixture f(true);
    f.panel.Model().UserClick(kRowIds[0].start);
    TesterWritesReport(f.host, f.panel, "JD", "B17");
    const std::string status = f.panel.Model().GetText(IDC_STATUS);
    EXPECT_EQ(status.rfind("Report not signed: the key file missing.key cannot be read: No such "
                           "file or directory",
                           0),
              0u)
        << status;
    EXPECT_NE(status.find("Results database: 1 record(s) stored."), std::string::npos) << status;
    WriteText("short.key", "too short\n");
    std::string key, reason;
    EXPECT_FALSE(ReadStationKey("short.key", &key, &reason));
    EXPECT_NE(reason.find("holds no key of at least 16 bytes"), std::string::npos) << reason;
}

}  // namespace
