// The results store on SQLite and on a real PostgreSQL server: every field and row comes back
// as written, hostile text stays plain text, an id is stored once, filters select, and the
// schema is migrated from an older version and refused when newer.
#include <gtest/gtest.h>

#include "station/records/OpenDatabase.h"
#include "station/records/Schema.h"
#include "station/records/tests/RecordsTesting.h"

namespace {

using StoreTest = DatabaseTest;

TEST_P(StoreTest, KeepsEveryFieldAndRowWithHostileTextAsPlainText)
{
    auto store = OpenStore();
    ASSERT_TRUE(store);
    std::vector<SessionRecord> written;
    for (const std::string& text : HostileTexts()) {
        SessionRecord r = SampleRecord(text, text);
        r.station = text;
        r.rows[3].shownText = text;
        written.push_back(r);
        bool added = false;
        std::string error;
        ASSERT_TRUE(store->Add(r, &added, &error)) << text << ": " << error;
        EXPECT_TRUE(added);
    }
    for (const SessionRecord& w : written) {
        SCOPED_TRACE(w.board);
        SessionRecord back;
        std::string error;
        ASSERT_TRUE(store->Get(w.id, &back, &error)) << error;
        ExpectSameRecord(w, back);

        // Exact matches only: no text is taken as SQL or as a pattern.
        RecordFilter byBoard;
        byBoard.board = w.board;
        std::vector<SessionRecord> found;
        ASSERT_TRUE(store->Find(byBoard, &found, &error)) << error;
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].id, w.id);
        RecordFilter byTester;
        byTester.tester = w.tester;
        ASSERT_TRUE(store->Find(byTester, &found, &error)) << error;
        EXPECT_EQ(found.size(), 1u);
    }
    std::vector<SessionRecord> all;
    std::string error;
    ASSERT_TRUE(store->Find({}, &all, &error)) << error;
    EXPECT_EQ(all.size(), written.size());
}

TEST_P(StoreTest, TheSameRecordSentTwiceIsStoredOnce)
{
    auto store = OpenStore();
    ASSERT_TRUE(store);
    const SessionRecord r = SampleRecord("B17", "JD");
    bool added = false;
    std::string error;
    ASSERT_TRUE(store->Add(r, &added, &error)) << error;
    EXPECT_TRUE(added);
    SessionRecord changed = r;  // a second send of the same id never replaces the first
    changed.rows[0].verdict = "FAILED";
    ASSERT_TRUE(store->Add(changed, &added, &error)) << error;
    EXPECT_FALSE(added);

    std::vector<SessionRecord> all;
    ASSERT_TRUE(store->Find({}, &all, &error)) << error;
    ASSERT_EQ(all.size(), 1u);
    ExpectSameRecord(r, all[0]);
    std::vector<SqlRow> rows;
    ASSERT_TRUE(store->Connection().Run("SELECT COUNT(*) FROM session_rows", {}, &rows, &error));
    EXPECT_EQ(rows[0][0].value_or(""), "11");
}

TEST_P(StoreTest, FiltersSelectByBoardTesterStationDatesAndFailure)
{
    auto store = OpenStore();
    ASSERT_TRUE(store);
    struct Sample {
        const char *board, *tester, *station, *at;
        bool failed;
    } samples[] = {
        {"B1", "JD", "line-1", "2026-12-18 23:59:59", false},
        {"B2", "JD", "line-2", "2026-12-19 00:00:00", true},
        {"B3", "AK", "line-1", "2026-12-19 17:30:00", false},
        {"B4", "AK", "line-2", "2026-12-20 08:00:00", true},
    };
    for (const Sample& s : samples) {
        SessionRecord r = SampleRecord(s.board, s.tester, s.at);
        r.station = s.station;
        if (!s.failed) r.rows[3].verdict = "PASSED";
        bool added = false;
        std::string error;
        ASSERT_TRUE(store->Add(r, &added, &error)) << error;
    }
    auto filter = [](auto set) {
        RecordFilter f;
        set(f);
        return f;
    };
    const struct {
        const char* what;
        RecordFilter filter;
        std::vector<std::string> boards;  // oldest first
    } cases[] = {
        {"everything", RecordFilter{}, {"B1", "B2", "B3", "B4"}},
        {"board", filter([](RecordFilter& f) { f.board = "B3"; }), {"B3"}},
        {"tester", filter([](RecordFilter& f) { f.tester = "JD"; }), {"B1", "B2"}},
        {"station", filter([](RecordFilter& f) { f.station = "line-2"; }), {"B2", "B4"}},
        {"failed only", filter([](RecordFilter& f) { f.failedOnly = true; }), {"B2", "B4"}},
        {"one whole day",
         filter([](RecordFilter& f) { f.from = f.to = "2026-12-19"; }),
         {"B2", "B3"}},
        {"from a time", filter([](RecordFilter& f) { f.from = "2026-12-19 12:00"; }), {"B3", "B4"}},
        {"failed on line 2 by AK",
         filter(
             [](RecordFilter& f) { f.failedOnly = true, f.station = "line-2", f.tester = "AK"; }),
         {"B4"}},
        {"nothing", filter([](RecordFilter& f) { f.to = "2026-12-01"; }), {}},
    };
    for (const auto& c : cases) {
        std::vector<SessionRecord> found;
        std::string error;
        ASSERT_TRUE(store->Find(c.filter, &found, &error)) << c.what << ": " << error;
        std::vector<std::string> boards;
        for (const SessionRecord& r : found) boards.push_back(r.board);
        EXPECT_EQ(boards, c.boards) << c.what;
    }
}

TEST_P(StoreTest, AnOlderSchemaIsMigratedAndANewerOneRefused)
{
    std::string error;
    {
        auto db = OpenSqlConnection(location, &error);
        ASSERT_TRUE(db) << error;
        ASSERT_TRUE(MigrateSchemaTo(*db, 1, &error)) << error;
        EXPECT_EQ(SchemaVersion(*db, &error), 1);
    }
    {
        auto store = OpenStore();  // brings it up to date
        ASSERT_TRUE(store);
        EXPECT_EQ(SchemaVersion(store->Connection(), &error), CurrentSchemaVersion());
        bool added = false;
        ASSERT_TRUE(store->Add(SampleRecord("B17", "JD"), &added, &error)) << error;
        ASSERT_TRUE(store->Connection().Run("INSERT INTO schema_version (version, applied_at) "
                                            "VALUES ($1, $2)",
                                            {"99", "later"}, nullptr, &error))
            << error;
    }
    EXPECT_FALSE(RecordStore::Open(location, &error));
    EXPECT_NE(error.find("newer than this program knows"), std::string::npos) << error;
}

// Board numbers typed on a station with another character set reach the record as UTF-8, so
// a server that keeps UTF-8 takes them instead of refusing the record for ever.
TEST_P(StoreTest, TextThatIsNotUtf8IsMadeUtf8AndStored)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"B\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\xa7", "B\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\xa7"},
        {"B\xe9", "B\xef\xbf\xbd"},                                // a Latin-1 letter
        {"\x80x", "\xef\xbf\xbdx"},                                // a lone continuation byte
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                  // an overlong '/'
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
        {"ab\xe2\x82", "ab\xef\xbf\xbd\xef\xbf\xbd"},              // cut short at the end
    };
    auto store = OpenStore();
    ASSERT_TRUE(store);
    for (const auto& c : cases) {
        EXPECT_EQ(ValidUtf8(c.in), c.out) << c.in;
        SessionRecord r = SampleRecord(ValidUtf8(c.in), "JD");
        bool added = false;
        std::string error;
        ASSERT_TRUE(store->Add(r, &added, &error)) << error;
        SessionRecord back;
        ASSERT_TRUE(store->Get(r.id, &back, &error)) << error;
        EXPECT_EQ(back.board, c.out);
    }
}

RECORDS_ON_BOTH_DATABASES(StoreTest);

}  // namespace
