// A row's verdict as the session keeps it: three marks, Pass, User and Fail, as the panel's
// three check boxes show them. The User mark says the tester decides; it stays set beside the
// Pass or Fail mark once the tester has. The verdict reads the marks in the order Pass, Fail,
// User: the first one set decides, none set is no verdict.
#pragma once

#include "station/engine/TestList.h"

enum class RowMark { None, Pass, Fail, User };

struct RowMarks {
    bool pass = false;
    bool user = false;
    bool fail = false;

    bool operator==(const RowMarks& o) const
    {
        return pass == o.pass && user == o.user && fail == o.fail;
    }
    bool operator!=(const RowMarks& o) const { return !(*this == o); }
};

inline TestVerdict VerdictOf(const RowMarks& m)
{
    if (m.pass) return VERDICT_PASS;
    if (m.fail) return VERDICT_FAIL;
    if (m.user) return VERDICT_USER;
    return VERDICT_NONE;
}
