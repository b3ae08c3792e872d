// benchmate-records as the people who run the line use it, on both databases: list with
// filters, show (by id or its beginning), exports parsed back (JSON, CSV, and JUnit XML by
// libxml2) with formulas and characters XML cannot carry neutralised, stats; reading commands
// that make no database; no password in any message.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "station/engine/Report.h"
#include "station/records/RecordJson.h"
#include "station/records/tests/RecordsTesting.h"
#include "testsupport/Files.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

namespace {

struct ToolTest : DatabaseTest {
    void SetUp() override
    {
        DatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The database by the settings file, as a station names it.
        WriteText("Tallyrig.ini", "[Records]\nDatabase=" + location + "\n");
        auto store = OpenStore();
        ASSERT_TRUE(store);
        // B1 fails FLASH at first and passes on a second try; B2 and the hostile board pass.
        records = {SampleRecord("B1", "JD", "2026-12-19 10:00:00"),
                   SampleRecord("B1", "JD", "2026-12-20 11:00:00"),
                   SampleRecord("B2", "AK", "2026-12-20 12:00:00"),
                   SampleRecord(HostileTexts()[1], "x'\"y", "2026-12-20 13:00:00")};
        for (size_t i = 1; i < records.size(); ++i) records[i].rows[3].verdict = "PASSED";
        records[3].rows[3].shownText = "text, with \"quotes\"\nand a line feed <&>";
        for (const SessionRecord& r : records) {
            bool added = false;
            std::string error;
            ASSERT_TRUE(store->Add(r, &added, &error)) << error;
        }
    }
    std::string Run(const std::vector<std::string>& args, int expectedStatus = 0)
    {
        std::string out;
        EXPECT_EQ(RunTool(BENCHMATE_RECORDS_PROGRAM, args, &out), expectedStatus) << out;
        return out;
    }
    std::vector<SessionRecord> records;
};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// RFC 4180: fields separated by commas, quoted fields may hold commas, quotes ("") and line
// breaks; records end with CRLF.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text)
{
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                field += '"', ++i;
            else if (c == '"')
                quoted = false;
            else
                field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().push_back(field), field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            rows.back().push_back(field), field.clear();
            rows.emplace_back();
            ++i;
        } else {
            field += c;
        }
    }
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

std::string Attribute(xmlNode* node, const char* name)
{
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

std::vector<xmlNode*> Children(xmlNode* node, const char* name)
{
    std::vector<xmlNode*> found;
    for (xmlNode* c = node->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE &&
            std::string(reinterpret_cast<const char*>(c->name)) == name)
            found.push_back(c);
    return found;
}

TEST_P(ToolTest, ListsWithFiltersAndShowsOneRecord)
{
    const struct {
        std::vector<std::string> args;
        std::vector<size_t> records;
    } cases[] = {
        {{"list"}, {0, 1, 2, 3}},
        {{"list", "--board", "B1"}, {0, 1}},
        {{"list", "--tester", "x'\"y"}, {3}},
        {{"list", "--board", HostileTexts()[1]}, {3}},
        {{"list", "--failed"}, {0}},
        {{"list", "--from", "2026-12-20", "--to", "2026-12-20 12:00:00"}, {1, 2}},
        {{"list", "--station", "elsewhere"}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> expected;
        for (size_t i : c.records) {
            const SessionRecord& r = records[i];
            expected.push_back(r.id + "\t" + r.board + "\t" + r.tester + "\t" + r.testedAt + "\t" +
                               OverallResult(r));
        }
        EXPECT_EQ(Lines(Run(c.args)), expected) << c.args.back();
    }
    // --database names the database instead of the settings.
    std::filesystem::remove("Tallyrig.ini");
    EXPECT_EQ(Lines(Run({"--database", location, "list", "--failed"})).size(), 1u);

    const std::string shown = Run({"--database", location, "show", records[0].id});
    EXPECT_NE(shown.find("Board:       B1\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Result:      FAILED\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("  3  FAILED          01    05        300  "
                         "FLASH Test FAILED: Status Code: 01, Error Code: 05"),
              std::string::npos)
        << shown;
    EXPECT_NE(
        shown.find(
            "  4  PASSED          00    00        400  02 01 03 03 02 04 05 7fffffff ffffffff"),
        std::string::npos)
        << shown;
    Run({"--database", location, "show", "no-such-id"}, 1);
}

TEST_P(ToolTest, ExportsReadBackAsWritten)
{
    // JSON: every record, field by field.
    const nlohmann::json json = nlohmann::json::parse(Run({"export", "--format", "json"}));
    ASSERT_TRUE(json.is_array());
    ASSERT_EQ(json.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        SessionRecord back;
        std::string error;
        ASSERT_TRUE(RecordFromJson(json[i].dump(), &back, &error)) << error;
        ExpectSameRecord(records[i], back);
        EXPECT_EQ(json[i]["overall"], OverallResult(records[i]));
        EXPECT_EQ(json[i]["rows"][2]["status_code"], 0);
        EXPECT_TRUE(json[i]["rows"][0]["status_code"].is_null());
    }

    // CSV: a header and one line per row, the awkward text intact.
    const auto csv = ParseCsv(Run({"export", "--format", "csv", "--board", HostileTexts()[1]}));
    ASSERT_EQ(csv.size(), 1u + 11u);
    ASSERT_EQ(csv[0].size(), 16u);
    EXPECT_EQ(csv[0][2], "board");
    for (size_t row = 0; row < 11; ++row) {
        ASSERT_EQ(csv[1 + row].size(), 16u);
        EXPECT_EQ(csv[1 + row][0], records[3].id);
        EXPECT_EQ(csv[1 + row][2], HostileTexts()[1]);
        EXPECT_EQ(csv[1 + row][3], "x'\"y");
        EXPECT_EQ(csv[1 + row][10], records[3].rows[row].verdict);
        EXPECT_EQ(csv[1 + row][15], records[3].rows[row].shownText);
    }
    EXPECT_EQ(csv[1 + 4][13], "2 1 3 3 2 4 5 2147483647 -1");

    // JUnit XML into a file, read by a real XML parser: one test case per row.
    Run({"export", "--format", "junit", "--output", "results.xml"});
    xmlDoc* doc = xmlReadFile("results.xml", nullptr, XML_PARSE_NONET);
    ASSERT_NE(doc, nullptr) << ReadText("results.xml");
    xmlNode* root = xmlDocGetRootElement(doc);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(root->name)), "testsuites");
    EXPECT_EQ(Attribute(root, "tests"), std::to_string(11 * records.size()));
    EXPECT_EQ(Attribute(root, "failures"), "1");
    const std::vector<xmlNode*> suites = Children(root, "testsuite");
    ASSERT_EQ(suites.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        const SessionRecord& r = records[i];
        EXPECT_EQ(Attribute(suites[i], "id"), r.id);
        const std::vector<xmlNode*> cases = Children(suites[i], "testcase");
        ASSERT_EQ(cases.size(), r.rows.size());
        for (size_t row = 0; row < cases.size(); ++row) {
            SCOPED_TRACE(r.board + " row " + std::to_string(row));
            EXPECT_EQ(Attribute(cases[row], "classname"), "benchmate." + r.board);
            EXPECT_EQ(Attribute(cases[row], "name"),
                      "Test " + std::to_string(row) + " " + r.rows[row].test);
            const auto failures = Children(cases[row], "failure");
            const auto skipped = Children(cases[row], "skipped");
            const std::string& verdict = r.rows[row].verdict;
            EXPECT_EQ(failures.size(), verdict == "FAILED" ? 1u : 0u);
            EXPECT_EQ(skipped.size(), verdict == "SKIPPED" || verdict == "INCOMPLETE" ? 1u : 0u);
            if (!failures.empty()) {
                EXPECT_EQ(Attribute(failures[0], "message"), r.rows[row].shownText);
            }
        }
    }
    xmlFreeDoc(doc);
}

TEST_P(ToolTest, StatsGiveFirstPassYieldAndFailuresByReason)
{
    const std::string stats = Run({"stats"});
    // Three boards; B1's first session failed row 3, its retest passed.
    for (const char* line : {"4 sessions, 3 boards\n", "  Test 3 Test of row 3:  66.7% (2 of 3)\n",
                             "  Test 2 Test of row 2: 100.0% (3 of 3)\n",
                             "  2026-12-19:   0.0% (0 of 1)\n", "  2026-12-20:   0.0% (0 of 2)\n",
                             "  1  Test of row 3: Status Code: 01, Error Code: 05\n"})
        EXPECT_NE(stats.find(line), std::string::npos) << line << "\n" << stats;
    EXPECT_EQ(stats.find("Test 1 "), std::string::npos) << "row 1 never ran\n" << stats;
}

TEST_P(ToolTest, ImportsOldReportsOnceMarkedUnsigned)
{
    std::filesystem::create_directory("old");
    auto report = [](const std::string& board, const std::string& verdict) {
        std::string text =
            "Board ID: " + board + "\nTester: O'Neil\nDate and Time: 2009_07_05_08_04_09\n";
        for (int row = 0; row < 11; ++row)
            text += "Test " + std::to_string(row) + " " + verdict + "\n";
        char line[32];
        std::snprintf(line, sizeof line, "Authentication: %04x\n",
                      ReportAuthentication(ReportFileName(board, "2009_07_05_08_04_09"),
                                           DEFAULT_REPORT_MULTIPLIER));
        return text + line;
    };
    WriteText("old/B7_2009_07_05_08_04_09.rpt", report("B7", "PASSED"));
    WriteText("old/B8_2009_07_05_08_04_09.rpt", report("B8", "FAILED"));
    WriteText("old/notes.rpt", "not a report\n");
    EXPECT_EQ(Run({"import", "old", "--station", "archive"}),
              "imported 2, already there 0, not reports 1\n");
    EXPECT_EQ(Run({"import", "old"}), "imported 0, already there 2, not reports 1\n");

    const std::vector<std::string> listed =
        Lines(Run({"list", "--from", "2009-07-05", "--to", "2009-07-05"}));
    ASSERT_EQ(listed.size(), 2u);
    // Same time: ordered by id, which comes from the name and text.
    const std::string b8 = listed[0].find("\tB8\t") != std::string::npos ? listed[0] : listed[1];
    EXPECT_NE(b8.find("\tB8\tO'Neil\t2009-07-05 08:04:09\tFAILED"), std::string::npos) << b8;
    const std::string id = listed[0].substr(0, listed[0].find('\t'));
    const std::string shown = Run({"show", id});
    EXPECT_NE(shown.find("Signature:   none (imported from an old report)"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Station:     archive"), std::string::npos) << shown;

    const nlohmann::json json =
        nlohmann::json::parse(Run({"export", "--format", "json", "--board", "B7"}));
    ASSERT_EQ(json.size(), 1u);
    EXPECT_EQ(json[0]["imported"], true);
    EXPECT_EQ(json[0]["signature"], "");
    EXPECT_EQ(json[0]["report_text"], report("B7", "PASSED"));
    EXPECT_EQ(json[0]["rows"].size(), 11u);
}

TEST_P(ToolTest, ShowTakesTheBeginningOfOneIdOnly)
{
    auto store = OpenStore();
    ASSERT_TRUE(store);
    SessionRecord a = SampleRecord("P1", "JD"), b = SampleRecord("P2", "JD");
    a.id = "beef0001" + a.id.substr(8);
    b.id = "beef0002" + b.id.substr(8);
    for (const SessionRecord& r : {a, b}) {
        bool added = false;
        std::string error;
        ASSERT_TRUE(store->Add(r, &added, &error)) << error;
    }
    EXPECT_NE(Run({"show", "beef0001"}).find("Board:       P1\n"), std::string::npos);
    EXPECT_NE(Run({"show", b.id}).find("Board:       P2\n"), std::string::npos);
    EXPECT_NE(Run({"show", records[2].id.substr(0, 12)}).find("Board:       B2\n"),
              std::string::npos);
    std::string out, err;
    EXPECT_EQ(RunTool(BENCHMATE_RECORDS_PROGRAM, {"show", "beef000"}, &out, &err), 1);
    EXPECT_NE(err.find("beef000 is the beginning of several records (" + a.id + ", " + b.id +
                       "); give more of the id"),
              std::string::npos)
        << err;
    EXPECT_EQ(out, "");
    EXPECT_EQ(RunTool(BENCHMATE_RECORDS_PROGRAM, {"show", "beef0003"}, &out, &err), 1);
    EXPECT_NE(err.find("no record beef0003"), std::string::npos) << err;
    // Characters a pattern would take as wildcards are plain text.
    EXPECT_EQ(RunTool(BENCHMATE_RECORDS_PROGRAM, {"show", "beef%"}, &out, &err), 1);
    EXPECT_EQ(RunTool(BENCHMATE_RECORDS_PROGRAM, {"show", "beef000_"}, &out, &err), 1);
    EXPECT_EQ(RunTool(BENCHMATE_RECORDS_PROGRAM, {"show", ""}, &out, &err), 2);
}

TEST_P(ToolTest, ExportsNeutraliseFormulasAndCharactersXmlCannotCarry)
{
    SessionRecord r =
        SampleRecord("@SUM(A1:A9)", "=HYPERLINK(\"http://x\")", "2026-12-21 07:08:09");
    r.station = "+cmd|' /C calc'!A0";
    r.tester += "\xEF\xBF\xBF";  // U+FFFF, once in a tester's initials
    r.rows[3].shownText = "-2+3 \x01\x1b[31m";
    r.rows[4].shownText = "\tTab";
    r.rows[5].shownText = "\rCarriage";
    r.rows[3].dataWords = {-1, 2};
    r.rows[3].statusCode = -1;
    {
        auto store = OpenStore();
        ASSERT_TRUE(store);
        bool added = false;
        std::string error;
        ASSERT_TRUE(store->Add(r, &added, &error)) << error;
    }

    // CSV: each such cell starts with an apostrophe and then the text; numbers stay numbers.
    const auto csv = ParseCsv(Run({"export", "--format", "csv", "--from", "2026-12-21"}));
    ASSERT_EQ(csv.size(), 12u);
    const std::vector<std::string>& row3 = csv[1 + 3];
    ASSERT_EQ(row3.size(), 16u);
    EXPECT_EQ(row3[1], "'" + r.station);
    EXPECT_EQ(row3[2], "'" + r.board);
    EXPECT_EQ(row3[3], "'" + r.tester);
    EXPECT_EQ(row3[11], "-1") << "a negative status code is a number";
    EXPECT_EQ(row3[13], "'-1 2");
    EXPECT_EQ(row3[15], "'" + r.rows[3].shownText);
    EXPECT_EQ(csv[1 + 4][15], "'\tTab");
    EXPECT_EQ(csv[1 + 5][15], "'\rCarriage");
    EXPECT_EQ(csv[1 + 0][15], r.rows[0].shownText) << "other text is left as it is";

    // JUnit: parsed whole; what XML 1.0 cannot carry became U+FFFD, the rest came through.
    const std::string xml = Run({"export", "--format", "junit", "--from", "2026-12-21"});
    xmlDoc* doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "junit.xml", nullptr,
                                XML_PARSE_NONET);
    ASSERT_NE(doc, nullptr) << xml;
    xmlNode* suite = Children(xmlDocGetRootElement(doc), "testsuite").at(0);
    EXPECT_EQ(Attribute(suite, "timestamp"), "2026-12-21T07:08:09");
    xmlNode* properties = Children(suite, "properties").at(0);
    EXPECT_EQ(Attribute(Children(properties, "property").at(0), "value"),
              "=HYPERLINK(\"http://x\")\xEF\xBF\xBD");
    const std::vector<xmlNode*> cases = Children(suite, "testcase");
    ASSERT_EQ(cases.size(), 11u);
    EXPECT_EQ(Attribute(Children(cases[3], "failure").at(0), "message"),
              "-2+3 \xEF\xBF\xBD\xEF\xBF\xBD[31m");
    EXPECT_EQ(Attribute(Children(cases[5], "skipped").at(0), "message"), "INCOMPLETE: \rCarriage");
    xmlFreeDoc(doc);
}

TEST_P(ToolTest, ReadingCommandsUseOnlyADatabaseThatIsThere)
{
    const std::string missing =
        GetParam() == "sqlite" ? dir.File("mistyped.db") : location + "&dbname=mistyped";
    WriteText("empty.db", "");
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"list"}, {"show", "abc"}, {"export", "--format", "json"}, {"stats"}}) {
        SCOPED_TRACE(command[0]);
        for (const std::string& database : {missing, std::string("empty.db")}) {
            std::vector<std::string> args = {"--database", database};
            args.insert(args.end(), command.begin(), command.end());
            std::string out, err;
            EXPECT_EQ(RunTool(BENCHMATE_RECORDS_PROGRAM, args, &out, &err), 2) << out << err;
            EXPECT_EQ(out, "");
            EXPECT_NE(err.find("cannot use the database"), std::string::npos) << err;
        }
        EXPECT_FALSE(std::filesystem::exists(dir.File("mistyped.db")));
        EXPECT_EQ(std::filesystem::file_size("empty.db"), 0u);
    }
    // Settings that name a database in the wrong folder: the same.
    WriteText("Tallyrig.ini", "[Records]\nDatabase=./elsewhere/records.db\n");
    std::string out, err;
    EXPECT_EQ(RunTool(BENCHMATE_RECORDS_PROGRAM, {"list"}, &out, &err), 2);
    EXPECT_NE(err.find("there is no database file ./elsewhere/records.db"), std::string::npos)
        << err;
    EXPECT_FALSE(std::filesystem::exists("elsewhere"));
}

TEST_P(ToolTest, WrongUseAndAnUnusableDatabaseAreRefused)
{
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"frobnicate"},
                                               {"show"},
                                               {"export"},
                                               {"export", "--format", "xml"},
                                               {"list", "--board"},
                                               {"list", "--colour", "red"}})
        Run(args, 2);
    Run({"--database", "./no/such/folder/records.db", "list"}, 2);
    // --help is an answer, not a mistake.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"list", "--help"}}) {
        std::string out, err;
        EXPECT_EQ(RunTool(BENCHMATE_RECORDS_PROGRAM, args, &out, &err), 0) << args[0];
        EXPECT_EQ(out.rfind("usage: benchmate-records", 0), 0u) << out;
        EXPECT_EQ(err, "");
    }
}

TEST_P(ToolTest, APasswordInTheDatabaseUrlIsNeverShown)
{
    for (const UrlWithPassword& c : UrlsWithPasswords()) {
        SCOPED_TRACE(c.url);
        std::string out, err;
        EXPECT_EQ(RunTool(BENCHMATE_RECORDS_PROGRAM, {"--database", c.url, "list"}, &out, &err), 2)
            << err;
        for (const std::string& piece : c.secret)
            EXPECT_EQ((out + err).find(piece), std::string::npos) << err;
        EXPECT_NE(err.find("***"), std::string::npos) << err;
    }
    // The scheme in any case is a URL, never an SQLite file of that name.
    if (GetParam() == "postgres") {
        const std::string mixedCase = "PostgreSQL" + location.substr(location.find("://"));
        EXPECT_EQ(Lines(Run({"--database", mixedCase, "list"})).size(), records.size());
    }
}

RECORDS_ON_BOTH_DATABASES(ToolTest);

}  // namespace
