// What the session saw on a row: the text it last showed for the row, the reply it judged and
// how long the run took, for the row's latest run (the record) and for every run in turn.
#pragma once

#include <cstdint>
#include <string>

#include "station/engine/BoardTestLink.h"
#include "station/engine/RowJudge.h"
#include "station/engine/TestList.h"

struct RowActivity {
    bool replied = false;  // a board reply was read and judged
    BoardReply reply;
    std::string shownText;
    int64_t durationMs = 0;
};

// One run of a row.
struct RowRun {
    int row = 0;
    RowEnd end = RowEnd::Undecided;
    bool stopped = false;                // its wait was stopped
    RowActivity activity;                // as the run left it, and the tester's verdict on it after
    TestVerdict verdict = VERDICT_NONE;  // the row's verdict while this run is its latest
};
