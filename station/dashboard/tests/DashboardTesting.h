// What the dashboard's tests share: records made by the real recorder (the station's panel
// against the simulated test board), `benchmate-records serve` as a child process, a browser
// on its pages, and the command line's own figures to hold the pages to.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "station/dashboard/demo/DemoLine.h"
#include "station/dashboard/tests/support/Browser.h"
#include "station/records/tests/RecordsTesting.h"
#include "testsupport/ChildProcess.h"

// `benchmate-records --database DB serve ARGS` in the current folder.
class DashboardProcess {
public:
    // Starts it and waits for the line that gives its address. False with *error (what it
    // wrote to its standard error).
    bool Start(const std::string& database, const std::vector<std::string>& args,
               std::string* error);
    const std::string& Url() const { return url_; }    // "http://127.0.0.1:PORT"
    const std::string& Said() const { return said_; }  // its first line
    int Stop() { return process_.Stop().code; }
    std::string Errors() const;

private:
    testsupport::ChildProcess process_;
    std::string url_, said_, errorFile_;
};

// A day counted back from today, at the given time of day.
platform::LocalTime DaysAgo(int days, int hour, int minute, int second = 0);
std::string DayText(const platform::LocalTime& t);   // "YYYY-MM-DD"
std::string TimeText(const platform::LocalTime& t);  // "YYYY-MM-DD HH:MM:SS"

// A session in which every test passes (the switches as the board reports them, PWM judged
// by the tester), to be changed where it should fail.
PlannedSession PassingSession(const std::string& station, const std::string& tester,
                              const std::string& board, const platform::LocalTime& at);

// Plays the sessions on a simulated board of their own through the station's panel, each
// recorded into database and signed with keyFile.
void RecordSessions(const std::vector<PlannedSession>& sessions, const std::string& database,
                    const std::string& keyFile);

// What `benchmate-records stats` says: its first line's counts and each day's yield line
// ("66.7% (2 of 3)").
struct StatsFigures {
    long sessions = -1, boards = -1;
    std::map<std::string, std::string> dayYield;
    std::map<std::string, long> failuresByTest;
};
StatsFigures Stats(const std::string& database);

// Opens url and waits until its page says it is ready (the test fails otherwise).
void Open(Browser& browser, const std::string& url);
// How often the page has drawn its data; waits until it has drawn more than `than` times.
int Renders(Browser& browser);
void WaitForRenders(Browser& browser, int than);
// Clicks the link (a CSS selector) and waits for the page it leads to (its path starting so).
void FollowLinkTo(Browser& browser, const std::string& link, const std::string& pathStart);
// Script errors, refused loads and refused content on the page since the last look.
void ExpectNoConsoleErrors(Browser& browser);
// Every table row's cells (innerText) under selector.
std::vector<std::vector<std::string>> TableRows(Browser& browser, const std::string& selector);
