// What the records tests share: a database of either kind for one test, sample records, and
// running the command-line tools.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/testing/FakeDialogHost.h"
#include "station/panel/BoardTestDlg.h"
#include "station/records/RecordStore.h"
#include "station/records/SessionRecord.h"
#include "station/records/tests/PostgresServer.h"
#include "testsupport/TempFolder.h"

// "sqlite": a database file in the scratch directory; "postgres": a private server.
class DatabaseTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override;
    std::unique_ptr<RecordStore> OpenStore();

    testsupport::WorkingFolder dir;
    PostgresServer server;
    std::string location;  // the database as the settings name it
};

// Gives both kinds of database to the tests of a DatabaseTest suite.
#define RECORDS_ON_BOTH_DATABASES(suite)                                                           \
    INSTANTIATE_TEST_SUITE_P(Databases, suite, ::testing::Values("sqlite", "postgres"),            \
                             [](const auto& info) { return info.param; })

// A session of eleven rows: passes, a failure with codes, the switch row's data words, an
// INCOMPLETE and SKIPPED rows.
SessionRecord SampleRecord(const std::string& board, const std::string& tester,
                           const std::string& testedAt = "2026-12-20 09:15:00");

// Compares every field and row of two records.
void ExpectSameRecord(const SessionRecord& expected, const SessionRecord& actual);

// Runs a tool with arguments in the current directory; gives its exit status, its standard
// output and (if err is given) its standard error.
int RunTool(const std::string& tool, const std::vector<std::string>& args, std::string* out,
            std::string* err = nullptr);

// Board numbers and initials that would change an SQL statement pasted together from them.
const std::vector<std::string>& HostileTexts();

// Database URLs whose password reaches the client library's messages in one way or another,
// and the pieces of it that must never be shown.
struct UrlWithPassword {
    std::string url;
    std::vector<std::string> secret;
};
const std::vector<UrlWithPassword>& UrlsWithPasswords();

// The tester presses the panel's report button and gives these details.
void TesterWritesReport(platform::FakeDialogHost& host, CBoardTestDlg& panel,
                        const std::string& tester, const std::string& board);
