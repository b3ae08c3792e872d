// benchmate-records as the people who run the line use it, on both databases: list with
// filters, show, exports parsed back (JSON, CSV, and JUnit XML by libxml2), stats, and import
// of old reports that never doubles.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "station/records/RecordJson.h"
#include "station/records/tests/RecordsTesting.h"
#include "testsupport/Files.h"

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
        return text + "Authentication: 1234\n";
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
    EXPECT_NE(listed[1].find("\tB8\tO'Neil\t2009-07-05 08:04:09\tFAILED"), std::string::npos)
        << listed[1];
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
    // A password in a URL that does not work is not shown (the message goes to stderr).
    for (const char* url : {"postgresql://u:s3cret@/db?host=/nonexistent",
                            "postgres:///db?host=/nonexistent&password=s3cret&user=u"}) {
        std::string out;
        EXPECT_EQ(RunTool("/bin/sh",
                          {"-c", std::string(BENCHMATE_RECORDS_PROGRAM) + " --database '" + url +
                                     "' list 2>&1"},
                          &out),
                  2);
        EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
        EXPECT_NE(out.find("***"), std::string::npos) << out;
    }
}

RECORDS_ON_BOTH_DATABASES(ToolTest);

}  // namespace
