// A line of stations played through the station's own panel (its control model, as the
// station's tests drive it) against the simulated test board over a pseudo-terminal: every
// session is judged, reported, signed and recorded by the station's own code, exactly as on a
// bench. Used to fill a scratch records database for the dashboard's demo and its tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "station/engine/TestList.h"

// What the board answers to one board test.
struct PlannedReply {
    int status = 0;
    int error = 0;             // 0x10 with status 0: the tester decides
    std::vector<int> data;     // data words (the Switches test's list)
    bool refused = false;      // the board refuses the command (heartbeat '-', no reply)
    bool testerPasses = true;  // the tester's verdict when the board leaves it to them
};

struct PlannedSession {
    std::string station;
    std::string tester;
    std::string board;
    platform::LocalTime testedAt;
    bool jumpersPass = true;               // row 0, judged by the tester
    PlannedReply replies[TEST_ROW_COUNT];  // rows 2 to 9 run on the board
    int boardDelayMs = 5;                  // the board's time over each test

    // Whether the panel lets the tester start the row: rows 2 to 6 always, rows 7 to 9 once
    // the row before passed.
    bool Runs(int row) const;
    bool Passes(int row) const;
};

// The simulated board's script that answers the sessions in order, each board test that runs
// once a session.
std::string LineBoardScript(const std::vector<PlannedSession>& sessions);

struct LineSettings {
    std::string database;  // the records database, as [Records] Database= names it
    std::string keyFile;   // the station key; empty: reports are not signed
};

// Plays the sessions in order on the board at link, in the current folder (the station's
// settings file and its reports go there). progress (may be empty) hears each session done.
// False with *error at the first session that did not go as planned or was not stored.
bool PlayLine(const std::string& link, const std::vector<PlannedSession>& sessions,
              const LineSettings& settings, const std::function<void(size_t done)>& progress,
              std::string* error);

// Some weeks of a line (weekdays): three stations, five testers, a dozen or more sessions a
// station a day, boards that fail a test and come back for a re-test, the same plan for the
// same seed. lastDay is the plan's last day.
std::vector<PlannedSession> DemoLinePlan(unsigned seed, int days,
                                         const platform::LocalTime& lastDay);
