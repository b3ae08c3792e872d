// benchmate-records: the results database for the people who run the line.
//
//   benchmate-records [--database URL|FILE] list [FILTERS]
//   benchmate-records [--database URL|FILE] show ID
//   benchmate-records [--database URL|FILE] export --format json|csv|junit [--output FILE] [FILTERS]
//   benchmate-records [--database URL|FILE] stats [FILTERS]
//   benchmate-records [--database URL|FILE] import DIR [--station NAME] [--allow-unsigned]
//   benchmate-records [--database URL|FILE] serve [--listen ADDR:PORT] [--token-file F]
//
// FILTERS: --board B, --tester T, --station S, --from DATE, --to DATE (YYYY-MM-DD, or with a
// time), --failed. The database is [Records] Database= of ./Tallyrig.ini unless --database
// names one; the reading commands (list, show, export, stats) use only a database that is
// there. Exit status 0: done; 1: no record, or more than one, with that id (or id prefix); 2:
// wrong use or a database that cannot be used. No text shows a password of the database URL.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "station/dashboard/ServeCommand.h"
#include "station/engine/Report.h"
#include "station/engine/ReportCheck.h"
#include "station/engine/TestList.h"
#include "station/records/DurableFile.h"
#include "station/records/RecordExport.h"
#include "station/records/RecordJson.h"
#include "station/records/RecordStats.h"
#include "station/records/RecordStore.h"
#include "station/records/RecordsSettings.h"
#include "station/records/ReportImport.h"

namespace {

constexpr const char kStationSettings[] = "./Tallyrig.ini";

// Most ids named when an id prefix is the beginning of several.
constexpr size_t kMostIdsNamed = 5;

int Usage(FILE* to = stderr)
{
    std::fprintf(to,
                 "usage: benchmate-records [--database URL|FILE] COMMAND\n"
                 "  list [FILTERS]                       one line a record\n"
                 "  show ID                              a record with every row (ID: its id\n"
                 "                                       or the beginning of only its id)\n"
                 "  export --format json|csv|junit [--output FILE] [FILTERS]\n"
                 "  stats [FILTERS]                      first-pass yield, failures by reason\n"
                 "  import DIR [--station NAME] [--allow-unsigned]\n"
                 "                                       report files, checked, marked imported\n"
                 "  serve [--listen ADDR:PORT] [--token-file F]  the web dashboard\n"
                 "FILTERS: --board B --tester T --station S --from DATE --to DATE --failed\n"
                 "The database: [%s] %s in %s, or --database. list, show, export and stats\n"
                 "read a database that is there and never make one.\n"
                 "Exit status 0: done; 1: show found no record, or several, by that id; 2: wrong\n"
                 "use or a database that cannot be used.\n",
                 RECORDS_SETTINGS_SECTION, RECORDS_DATABASE_KEY, kStationSettings);
    return to == stdout ? 0 : 2;
}

// The database's location, whose password no message shows.
std::string gLocation;

int Refuse(const std::string& what)
{
    std::fprintf(stderr, "benchmate-records: %s\n", MaskSecrets(what, gLocation).c_str());
    return 2;
}

struct Arguments {
    std::string command;
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;  // "--board" -> "B17"; "--failed" -> ""
};

// Options that take a value; --failed and --allow-unsigned take none.
bool TakesValue(const std::string& option)
{
    static const char* const withValue[] = {"--database", "--board", "--tester", "--station",
                                            "--from",     "--to",    "--format", "--output"};
    return std::find(std::begin(withValue), std::end(withValue), option) != std::end(withValue);
}

bool Parse(int argc, char** argv, Arguments* a, std::string* problem)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--", 0) == 0) {
            if (arg == "--failed" || arg == "--allow-unsigned") {
                a->options[arg] = "";
            } else if (TakesValue(arg)) {
                if (i + 1 >= argc) {
                    *problem = arg + " needs a value";
                    return false;
                }
                a->options[arg] = argv[++i];
            } else {
                *problem = "unknown option " + arg;
                return false;
            }
        } else if (a->command.empty()) {
            a->command = arg;
        } else {
            a->positional.push_back(arg);
        }
    }
    return !a->command.empty() || (*problem = "no command given", false);
}

std::string Option(const Arguments& a, const std::string& name)
{
    const auto it = a.options.find(name);
    return it == a.options.end() ? "" : it->second;
}

RecordFilter FilterOf(const Arguments& a)
{
    RecordFilter f;
    f.board = Option(a, "--board");
    f.tester = Option(a, "--tester");
    f.station = Option(a, "--station");
    f.from = Option(a, "--from");
    f.to = Option(a, "--to");
    f.failedOnly = a.options.count("--failed") > 0;
    return f;
}

std::string Code(const std::optional<int64_t>& v)
{
    char text[32];
    if (!v) return "-";
    std::snprintf(text, sizeof text, "%02llx", static_cast<unsigned long long>(*v) & 0xFFFFFFFFull);
    return text;
}

std::string SignatureText(const SessionRecord& r)
{
    if (r.signature.empty())
        return r.imported ? "none (imported from an old report)" : "none (the station had no key)";
    return "HMAC-SHA256 " + r.signature + (r.imported ? " (imported, checked)" : "");
}

void Show(const SessionRecord& record)
{
    // Every text as a terminal may take it, whatever the database holds.
    SessionRecord r = record;
    for (std::string* text : {&r.id, &r.board, &r.tester, &r.station, &r.testedAt, &r.reportName,
                              &r.signature, &r.recordedAt})
        *text = ShownPlainly(*text);
    for (RowRecord& row : r.rows) {
        row.verdict = ShownPlainly(row.verdict);
        row.shownText = ShownPlainly(row.shownText);
    }
    std::printf("Record:      %s\nBoard:       %s\nTester:      %s\nStation:     %s\n"
                "Tested at:   %s\nResult:      %s\nReport:      %s\nSignature:   %s\n"
                "Recorded at: %s UTC\n\n",
                r.id.c_str(), r.board.c_str(), r.tester.c_str(), r.station.c_str(),
                r.testedAt.c_str(), OverallResult(r).c_str(), r.reportName.c_str(),
                SignatureText(r).c_str(), r.recordedAt.c_str());
    std::printf("Row  Verdict     Status Error  Time (ms)  Data words / shown text\n");
    for (const RowRecord& row : r.rows) {
        std::string words;
        for (int64_t w : row.dataWords) words += (words.empty() ? "" : " ") + Code(w);
        std::printf("%3d  %-10s  %6s %5s  %9lld  %s%s%s\n", row.row, row.verdict.c_str(),
                    Code(row.statusCode).c_str(), Code(row.errorCode).c_str(),
                    static_cast<long long>(row.durationMs), words.c_str(),
                    words.empty() || row.shownText.empty() ? "" : " / ", row.shownText.c_str());
    }
}

// The *.rpt names in dir, sorted; what they are is for the check to find out (a dangling
// link is one more file that is no report).
bool ReportNames(const std::string& dir, std::vector<std::string>* names, std::string* error)
{
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".rpt") == 0)
            names->push_back(name);
    }
    if (ec) {
        *error = "cannot read the folder " + dir + ": " + ec.message();
        return false;
    }
    std::sort(names->begin(), names->end());
    return true;
}

// Every report in dir that the checker calls genuine becomes a record, unless the store holds
// it already (the station recorded it, or it was imported before). Links are not followed.
int Import(RecordStore& store, const std::string& dir, const std::string& station,
           bool allowUnsigned)
{
    bool valid = true;
    const int32_t multiplier = ReadReportMultiplier(kStationSettings, &valid);
    if (!valid)
        return Refuse(std::string("[") + REPORT_SETTINGS_SECTION + "] " + REPORT_MULTIPLIER_KEY +
                      " in " + kStationSettings + " is not an integer");
    SignatureRule rule;
    rule.keyFile = ReadRecordsSettings(kStationSettings).keyFile;
    rule.allowUnsigned = allowUnsigned;
    rule.links = platform::Links::NoFollow;

    std::vector<std::string> names;
    std::string error;
    if (!ReportNames(dir, &names, &error)) return Refuse(error);
    size_t added = 0, present = 0, refused = 0;
    std::vector<std::string> warned;
    for (const std::string& name : names) {
        const std::string path = dir + "/" + name;
        const ReportCheckResult check = CheckSignedReportFile(path, multiplier, rule);
        for (const std::string& w : check.warnings)
            if (std::find(warned.begin(), warned.end(), w) == warned.end()) {
                std::fprintf(stderr, "benchmate-records: warning: %s\n", w.c_str());
                warned.push_back(w);
            }
        SessionRecord record;
        std::string why = check.reason;
        if (!check.genuine || !RecordFromReport(name, check.contents, check.signature, station,
                                                TestNames(), &record, &why)) {
            std::fprintf(stderr, "benchmate-records: %s not imported: %s\n", path.c_str(),
                         why.c_str());
            ++refused;
            continue;
        }
        bool held = false, fresh = false;
        if (!store.HoldsReport(record.board, record.reportName, record.reportText, &held, &why) ||
            (!held && !store.Add(record, &fresh, &why)))
            return Refuse("the database refused " + path + ": " + why);
        ++(fresh ? added : present);
    }
    std::printf("imported %zu, already there %zu, not reports %zu\n", added, present, refused);
    return 0;
}

int ShowRecord(RecordStore& store, const std::string& prefix)
{
    std::vector<std::string> ids;
    std::string error;
    if (!store.IdsByPrefix(prefix, kMostIdsNamed + 1, &ids, &error)) return Refuse(error);
    if (ids.size() > 1) {
        std::string named;
        for (size_t i = 0; i < ids.size() && i < kMostIdsNamed; ++i)
            named += (i ? ", " : "") + ids[i];
        std::fprintf(stderr,
                     "benchmate-records: %s is the beginning of %s records (%s%s); give more of "
                     "the id\n",
                     prefix.c_str(), ids.size() > kMostIdsNamed ? "more than 5" : "several",
                     named.c_str(), ids.size() > kMostIdsNamed ? ", ..." : "");
        return 1;
    }
    SessionRecord record;
    if (ids.empty() || !store.Get(ids[0], &record, &error)) {
        if (!error.empty()) return Refuse(error);
        std::fprintf(stderr, "benchmate-records: no record %s\n", prefix.c_str());
        return 1;
    }
    Show(record);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (IsServeCommand(argc, argv)) return ServeRecords(argc, argv);
    Arguments a;
    std::string problem;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") return Usage(stdout);
    if (argc < 2) return Usage();
    if (!Parse(argc, argv, &a, &problem)) {
        Refuse(problem);
        return Usage();
    }
    std::string location = Option(a, "--database");
    if (location.empty()) location = ReadRecordsSettings(kStationSettings).database;
    gLocation = location;

    const std::string& c = a.command;
    const size_t wanted = c == "show" || c == "import" ? 1 : 0;
    if ((c != "list" && c != "show" && c != "export" && c != "stats" && c != "import") ||
        a.positional.size() != wanted || (c == "show" && a.positional[0].empty()))
        return Usage();
    const std::string format = Option(a, "--format");
    if (c == "export" && format != "json" && format != "csv" && format != "junit")
        return Refuse("export needs --format json, csv or junit");

    std::string error;
    // Only import writes; reading a database that is not there makes none.
    const DatabaseAbsent absent = c == "import" ? DatabaseAbsent::Create : DatabaseAbsent::Refuse;
    std::unique_ptr<RecordStore> store = RecordStore::Open(location, &error, absent);
    if (!store) return Refuse("cannot use the database " + ShownLocation(location) + ": " + error);

    if (c == "import")
        return Import(*store, a.positional[0],
                      a.options.count("--station") ? Option(a, "--station")
                                                   : ReadRecordsSettings(kStationSettings).station,
                      a.options.count("--allow-unsigned") > 0);
    if (c == "show") return ShowRecord(*store, a.positional[0]);

    std::vector<SessionRecord> records;
    if (!store->Find(FilterOf(a), &records, &error)) return Refuse(error);
    if (c == "list") {
        for (const SessionRecord& r : records)
            std::printf("%s\t%s\t%s\t%s\t%s\n", r.id.c_str(), r.board.c_str(), r.tester.c_str(),
                        r.testedAt.c_str(), OverallResult(r).c_str());
        return 0;
    }
    if (c == "stats") {
        // A board's first session is decided over all records, not the filtered ones.
        std::unordered_set<std::string> firstSessions;
        if (!store->FirstSessionIds(&firstSessions, &error)) return Refuse(error);
        std::fputs(StatsText(records, firstSessions).c_str(), stdout);
        return 0;
    }
    const std::string text = format == "json"  ? RecordsToJson(records)
                             : format == "csv" ? RecordsToCsv(records)
                                               : RecordsToJunit(records);
    const std::string output = Option(a, "--output");
    if (output.empty()) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    if (!WriteFileDurably(output, text, &error))
        return Refuse("cannot write " + output + ": " + error);
    return 0;
}
