// benchmate-cli as a tester or a script meets it, against the simulated test board over a
// pseudo-terminal: whole sessions with their report, record, end table, JUnit and JSON files
// and exit statuses; the tester's rows answered at a terminal, by --verdict and not at all;
// Ctrl-C during a wait.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "station/engine/Report.h"
#include "station/engine/ReportCheck.h"
#include "station/records/RecordStore.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Files.h"
#include "testsupport/TempFolder.h"
#include "testsupport/TestBoardProcess.h"

namespace {

struct CliSession : ::testing::Test {
    // The board answers by script; ./Tallyrig.ini leads COM1 to it.
    void Board(const std::string& script, const std::string& moreSettings = "")
    {
        board = std::make_unique<testsupport::TestBoardProcess>(TESTBOARD_PROGRAM, script);
        ASSERT_TRUE(board->Ready()) << "testboard did not start";
        testsupport::WriteText("Tallyrig.ini", "[Serial]\nSerPort=COM1\n[Ports]\nCOM1=" +
                                                   board->Link() + "\n" + moreSettings);
    }
    std::unique_ptr<testsupport::ChildProcess> Start(std::vector<std::string> args,
                                                     bool terminal = false)
    {
        args.insert(args.begin(), BENCHMATE_CLI_PROGRAM);
        for (const char* a : {"--board", "B17", "--tester", "JD"}) args.emplace_back(a);
        return std::make_unique<testsupport::ChildProcess>(
            args, testsupport::CommandLineSetup(dir.Path(), terminal));
    }
    // Runs without a terminal to the end; gives the exit status.
    int Run(const std::vector<std::string>& args)
    {
        cli = Start(args);
        return cli->Finish();
    }
    std::vector<std::string> Reports() const
    {
        std::vector<std::string> names;
        for (const std::string& name : dir.Entries())
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".rpt") == 0)
                names.push_back(name);
        return names;
    }
    // The one report the session wrote.
    std::string Report()
    {
        const std::vector<std::string> names = Reports();
        if (names.size() != 1) return "(" + std::to_string(names.size()) + " reports)";
        return testsupport::ReadText(names[0]);
    }
    std::vector<SessionRecord> Records()
    {
        std::string error;
        std::vector<SessionRecord> records;
        std::unique_ptr<RecordStore> store = RecordStore::Open("./Benchmate.db", &error);
        if (!store || !store->Find(RecordFilter{}, &records, &error)) ADD_FAILURE() << error;
        return records;
    }

    testsupport::WorkingFolder dir;
    std::unique_ptr<testsupport::TestBoardProcess> board;
    std::unique_ptr<testsupport::ChildProcess> cli;
};

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST_F(CliSession, AnAllPassBoardEndsWithZeroAReportAndARecord)
{
    Board("");  // every test passes
    EXPECT_EQ(Run({}), 0) << cli->Output() << cli->Errors();
    const std::string report = Report();
    for (int row = 2; row <= 6; ++row)
        EXPECT_TRUE(Has(report, "Test " + std::to_string(row) + " PASSED\n")) << report;
    EXPECT_TRUE(Has(report, "Test 0 SKIPPED\n"));
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_TRUE(CheckReportFile(Reports()[0], DEFAULT_REPORT_MULTIPLIER).genuine);

    const std::vector<SessionRecord> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].board, "B17");
    EXPECT_EQ(records[0].tester, "JD");
    EXPECT_EQ(records[0].reportText, report);
    EXPECT_EQ(records[0].rows[4].shownText, "Switches Test PASSED.. INFO: ON=1,3.OFF=2,4,5.");
    EXPECT_EQ(records[0].rows[4].dataWords, (std::vector<int64_t>{2, 1, 3, 3, 2, 4, 5}));
    EXPECT_TRUE(Has(cli->Output(), "Results database: 1 record(s) stored."));
    EXPECT_TRUE(Has(cli->Output(), "Result: PASSED"));
    EXPECT_EQ(cli->Errors(), "");
}

TEST_F(CliSession, QuietPrintsOnlyErrors)
{
    Board("2 status=1 error=5\n");
    EXPECT_EQ(Run({"--quiet", "--tests", "2,3"}), 1);
    EXPECT_EQ(cli->Output(), "");
    EXPECT_EQ(cli->Errors(), "");
    EXPECT_TRUE(Has(Report(), "Test 3 FAILED\n"));
}

TEST_F(CliSession, AFailingBoardEndsWithOneAndSaysWhyInTheTableAndTheReport)
{
    Board("2 status=1 error=5\n");
    EXPECT_EQ(Run({"--standard"}), 1);
    const std::string out = cli->Output();
    // The end table's line of the FLASH row: row, name, outcome, time.
    const size_t table = out.find("Row  Test");
    ASSERT_NE(table, std::string::npos) << out;
    const size_t line = out.find("\n  3  FLASH Test", table);
    ASSERT_NE(line, std::string::npos) << out;
    const std::string flash = out.substr(line + 1, out.find('\n', line + 1) - line - 1);
    EXPECT_TRUE(Has(flash, "FLASH Test FAILED: Status Code: 01, Error Code: 05")) << flash;
    EXPECT_TRUE(Has(flash, " s")) << flash;
    EXPECT_TRUE(Has(Report(), "Test 3 FAILED\n"));
    EXPECT_TRUE(Has(Report(), "Test 2 PASSED\n"));
    EXPECT_EQ(Records().at(0).rows[3].shownText,
              "FLASH Test FAILED: Status Code: 01, Error Code: 05");
}

TEST_F(CliSession, ABoardThatNeverAnswersFailsEveryRowAtItsHeartbeat)
{
    Board("* heartbeat=none silence\n");
    EXPECT_EQ(Run({"--tests", "2,3"}), 1);
    EXPECT_TRUE(Has(cli->Output(), "SRAM Test FAILED: No Initial (Heartbeat) Response Received"));
    EXPECT_TRUE(Has(cli->Output(), "FLASH Test FAILED: No Initial (Heartbeat) Response Received"));
    EXPECT_TRUE(Has(Report(), "Test 2 FAILED\nTest 3 FAILED\n"));
}

// True when text holds a byte that is no printable ASCII and no line end.
bool HasRawControl(const std::string& text)
{
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t') || c >= 0x7F) return true;
    return false;
}

TEST_F(CliSession, BoardMadeBytesReachNoScreenRecordOrToolRaw)
{
    // Switches 0xD1, 0xEB and 0xCF are the bytes 0x01, ESC and 0xFF on the list.
    Board("3 data=3,209,235,207,0\n");
    EXPECT_EQ(Run({"--tests", "4"}), 0) << cli->Output();
    const std::string shown = "Switches Test PASSED.. INFO: ON=\\x01,\\x1b,\\xff.OFF=.";
    EXPECT_TRUE(Has(cli->Output(), "Row 4   " + shown)) << cli->Output();
    EXPECT_FALSE(HasRawControl(cli->Output()));
    const std::vector<SessionRecord> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].rows[4].shownText, shown);

    testsupport::ChildProcess show({BENCHMATE_RECORDS_PROGRAM, "show", records[0].id},
                                   testsupport::CommandLineSetup(dir.Path(), false));
    EXPECT_EQ(show.Finish(), 0) << show.Errors();
    EXPECT_TRUE(Has(show.Output(), shown)) << show.Output();
    EXPECT_FALSE(HasRawControl(show.Output()));

    // A record that holds raw bytes all the same (an older station's, an edited database):
    // `show` writes them escaped, a C1 control (U+009B, a terminal's CSI) too.
    SessionRecord raw = records[0];
    raw.id = NewRecordId();
    raw.tester = "J\x1b[2JD";
    raw.rows[4].shownText = "Switches Test PASSED.. INFO: ON=\x01,\xc2\x9b.OFF=.";
    std::string error;
    bool added = false;
    auto store = RecordStore::Open("./Benchmate.db", &error);
    ASSERT_TRUE(store && store->Add(raw, &added, &error)) << error;
    testsupport::ChildProcess showRaw({BENCHMATE_RECORDS_PROGRAM, "show", raw.id},
                                      testsupport::CommandLineSetup(dir.Path(), false));
    EXPECT_EQ(showRaw.Finish(), 0) << showRaw.Errors();
    EXPECT_TRUE(Has(showRaw.Output(), "Tester:      J\\x1b[2JD\n")) << showRaw.Output();
    EXPECT_TRUE(Has(showRaw.Output(), "ON=\\x01,\\xc2\\x9b.OFF=.")) << showRaw.Output();
    EXPECT_EQ(showRaw.Output().find("\xc2\x9b"), std::string::npos);
    EXPECT_EQ(showRaw.Output().find('\x1b'), std::string::npos);
}

TEST_F(CliSession, ARepeatedRowRunsAgainAndItsLatestRunDecides)
{
    Board("2 status=1 error=7\n2 status=0\n");  // FLASH fails once, then passes
    EXPECT_EQ(Run({"--tests", "3,3", "--junit", "session.xml", "--json", "session.json"}), 0)
        << cli->Output();
    EXPECT_TRUE(Has(Report(), "Test 3 PASSED\n"));
    EXPECT_TRUE(Has(cli->Output(), "FLASH Test FAILED: Status Code: 01, Error Code: 07"));

    // JUnit read by a real XML parser: one test case per run, the first run's failure kept.
    xmlDocPtr doc = xmlReadFile("session.xml", nullptr, XML_PARSE_NONET);
    ASSERT_NE(doc, nullptr) << testsupport::ReadText("session.xml");
    std::vector<std::string> cases, failures;
    for (xmlNodePtr suite = xmlDocGetRootElement(doc)->children; suite; suite = suite->next) {
        if (suite->type != XML_ELEMENT_NODE) continue;
        EXPECT_STREQ(reinterpret_cast<const char*>(suite->name), "testsuite");
        for (xmlNodePtr tc = suite->children; tc; tc = tc->next) {
            if (tc->type != XML_ELEMENT_NODE || xmlStrcmp(tc->name, BAD_CAST "testcase")) continue;
            xmlChar* name = xmlGetProp(tc, BAD_CAST "name");
            cases.emplace_back(reinterpret_cast<const char*>(name));
            xmlFree(name);
            for (xmlNodePtr f = tc->children; f; f = f->next) {
                if (f->type != XML_ELEMENT_NODE || xmlStrcmp(f->name, BAD_CAST "failure")) continue;
                xmlChar* message = xmlGetProp(f, BAD_CAST "message");
                failures.emplace_back(reinterpret_cast<const char*>(message));
                xmlFree(message);
            }
        }
    }
    xmlFreeDoc(doc);
    EXPECT_EQ(cases, (std::vector<std::string>{"Test 3 FLASH Test", "Test 3 FLASH Test"}));
    EXPECT_EQ(failures,
              std::vector<std::string>{"FLASH Test FAILED: Status Code: 01, Error Code: 07"});

    const nlohmann::json json = nlohmann::json::parse(testsupport::ReadText("session.json"));
    EXPECT_EQ(json["result"], "PASSED");
    EXPECT_EQ(json["exit_status"], 0);
    ASSERT_EQ(json["rows"].size(), 2u);
    EXPECT_EQ(json["rows"][0]["verdict"], "FAILED");
    EXPECT_EQ(json["rows"][1]["verdict"], "PASSED");
    EXPECT_EQ(json["report_rows"][3]["verdict"], "PASSED");
    EXPECT_EQ(json["id"], Records().at(0).id);  // the stored record, by its id
    // Written through a temporary file: nothing else is left beside them.
    for (const std::string& name : dir.Entries()) EXPECT_EQ(name.find(".tmp"), std::string::npos);
}

TEST_F(CliSession, TheTesterAnswersAtTheTerminal)
{
    Board("4 error=0x10\n");  // PWM leaves its verdict to the tester
    cli = Start({"--tests", "0,5"}, /*terminal=*/true);
    ASSERT_TRUE(cli->WaitForOutput("Tester: See instructions for Jumper installation, cabling."))
        << cli->Output();
    ASSERT_TRUE(cli->WaitForOutput("Jumper and Power Test: pass, fail or skip? [p/f/s] "))
        << cli->Output();
    cli->Type("p\n");
    ASSERT_TRUE(
        cli->WaitForOutput("PWM Test INCOMPLETE: Final test status determined by operator"));
    ASSERT_TRUE(cli->WaitForOutput("PWM Test: pass, fail or skip? [p/f/s] ")) << cli->Output();
    cli->Type("maybe\n");  // asked again
    ASSERT_TRUE(cli->WaitForOutput("Answer p (pass), f (fail) or s (skip): ")) << cli->Output();
    cli->Type("F\n");
    EXPECT_EQ(cli->Finish(), 1) << cli->Output();
    EXPECT_TRUE(Has(cli->Output(), "Jumper and Power Test PASSED: Result determined by operator"));
    EXPECT_TRUE(Has(cli->Output(), "PWM Test FAILED: Result determined by operator"));
    EXPECT_TRUE(Has(Report(), "Test 0 PASSED\n"));
    EXPECT_TRUE(Has(Report(), "Test 5 FAILED\n"));
}

TEST_F(CliSession, VerdictOptionsAnswerInTurnAndSkipLeavesNoVerdict)
{
    Board("4 error=0x10\n");
    EXPECT_EQ(
        Run({"--tests", "0,5,5,0", "--verdict", "5=fail", "--verdict=5=pass", "--verdict", "0=s"}),
        1)
        << cli->Output();
    // The PWM row was failed, then passed on its second run; row 0 was skipped both times.
    EXPECT_TRUE(Has(cli->Output(), "PWM Test FAILED: Result determined by operator"));
    EXPECT_TRUE(Has(cli->Output(), "PWM Test PASSED: Result determined by operator"));
    EXPECT_FALSE(Has(cli->Output(), "[p/f/s]"));
    EXPECT_TRUE(Has(Report(), "Test 0 INCOMPLETE\n"));
    EXPECT_TRUE(Has(Report(), "Test 5 PASSED\n"));
}

TEST_F(CliSession, WithoutATerminalOrAnAnswerTheRowKeepsNoVerdict)
{
    Board("");
    EXPECT_EQ(Run({"--tests", "0,2"}), 1);
    EXPECT_TRUE(Has(cli->Output(), "no terminal to ask and no --verdict 0=...: the row keeps no "
                                   "verdict"))
        << cli->Output();
    EXPECT_TRUE(Has(Report(), "Test 0 INCOMPLETE\nTest 1 SKIPPED\nTest 2 PASSED\n"));
    EXPECT_TRUE(Has(cli->Output(), "Result: INCOMPLETE"));
}

TEST_F(CliSession, CtrlCDuringTheWaitStopsItAndEndsWithoutAReport)
{
    Board("1 delay=600000\n");  // the SRAM test takes ten minutes
    cli = Start({"--tests", "2,3", "--junit", "session.xml"}, /*terminal=*/true);
    // The wait line shows the row, the time waited and the limit.
    ASSERT_TRUE(cli->WaitForOutput("SRAM Test: waiting for the board's reply, 1 s of 528 s (Ctrl-C "
                                   "stops the wait)"))
        << cli->Output();
    cli->Type("\x03");  // Ctrl-C at the terminal
    EXPECT_EQ(cli->Finish(), 130) << cli->Output();
    EXPECT_TRUE(Reports().empty());
    EXPECT_FALSE(std::filesystem::exists("session.xml"));
    EXPECT_TRUE(Has(cli->Output(), "  2  SRAM Test  SRAM Test FAILED: No Response Received"))
        << cli->Output();
    EXPECT_FALSE(Has(cli->Output(), "FLASH Test"));  // the session ended there
    EXPECT_TRUE(
        Has(cli->Output(), "benchmate-cli: interrupted: the session ends without a report"));
    EXPECT_TRUE(Records().empty());
}

TEST_F(CliSession, WithAStationKeyTheReportIsSignedAsTheWindowSignsIt)
{
    Board("", "[Records]\nKeyFile=station.key\n");
    testsupport::WriteText("station.key", "0123456789abcdef-station-key\n");
    EXPECT_EQ(Run({"--tests", "2"}), 0) << cli->Output() << cli->Errors();
    ASSERT_EQ(Reports().size(), 1u);
    SignatureRule rule;
    rule.keyFile = "station.key";
    rule.requireSignature = true;
    const ReportCheckResult check =
        CheckSignedReportFile(Reports()[0], DEFAULT_REPORT_MULTIPLIER, rule);
    EXPECT_TRUE(check.genuine) << check.reason;
    EXPECT_TRUE(check.allLinesSigned);
    EXPECT_FALSE(Records().at(0).signature.empty());
}

TEST_F(CliSession, AResultFileThatCannotBeWrittenEndsWithTwoAndTheReportStays)
{
    Board("");
    EXPECT_EQ(Run({"--tests", "2", "--junit", "no-such-folder/session.xml"}), 2);
    EXPECT_TRUE(Has(cli->Errors(), "benchmate-cli: the JUnit file was not written: "
                                   "no-such-folder/session.xml: "))
        << cli->Errors();
    EXPECT_TRUE(Has(Report(), "Test 2 PASSED\n"));
}

TEST_F(CliSession, PortAndRowsComeFromTheSettingsUnlessTheCommandLineGivesThem)
{
    Board("");
    testsupport::WriteText("Tallyrig.ini", "[Serial]\nSerPort=COM4\n[Ports]\nCOM4=" +
                                               board->Link() + "-gone\n[Station]\nSetup=full\n");
    EXPECT_EQ(Run({}), 2);
    EXPECT_TRUE(Has(cli->Output(), "port COM4, rows 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10\n"))
        << cli->Output();
    EXPECT_TRUE(Has(cli->Errors(), "benchmate-cli: Error opening com port COM4: "))
        << cli->Errors();
    EXPECT_TRUE(Reports().empty());

    EXPECT_EQ(Run({"--port", board->Link(), "--tests", "2"}), 0) << cli->Errors();
    EXPECT_TRUE(Has(cli->Output(), "rows 2\n"));
    EXPECT_TRUE(Has(Report(), "Test 2 PASSED\n"));
}

}  // namespace
