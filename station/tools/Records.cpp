// benchmate-records: the results database for the people who run the line.
//
//   benchmate-records [--database URL|FILE] list [FILTERS]
//   benchmate-records [--database URL|FILE] show ID
//   benchmate-records [--database URL|FILE] export --format json|csv|junit [--output FILE] [FILTERS]
//   benchmate-records [--database URL|FILE] stats [FILTERS]
//   benchmate-records [--database URL|FILE] import DIR [--station NAME]
//
// FILTERS: --board B, --tester T, --station S, --from DATE, --to DATE (YYYY-MM-DD, or with a
// time), --failed. The database is [Records] Database= of ./Tallyrig.ini unless --database
// names one. Exit status 0: done; 1: no record with that id; 2: wrong use or a database that
// cannot be used.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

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

int Usage()
{
    std::fprintf(stderr,
                 "usage: benchmate-records [--database URL|FILE] COMMAND\n"
                 "  list [FILTERS]                       one line a record\n"
                 "  show ID                              a record with every row\n"
                 "  export --format json|csv|junit [--output FILE] [FILTERS]\n"
                 "  stats [FILTERS]                      first-pass yield, failures by reason\n"
                 "  import DIR [--station NAME]          old .rpt files, marked imported\n"
                 "FILTERS: --board B --tester T --station S --from DATE --to DATE --failed\n"
                 "The database: [%s] %s in %s, or --database.\n",
                 RECORDS_SETTINGS_SECTION, RECORDS_DATABASE_KEY, kStationSettings);
    return 2;
}

int Refuse(const std::string& what)
{
    std::fprintf(stderr, "benchmate-records: %s\n", what.c_str());
    return 2;
}

struct Arguments {
    std::string command;
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;  // "--board" -> "B17"; "--failed" -> ""
};

// Options that take a value; --failed takes none.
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
            if (arg == "--failed") {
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

void Show(const SessionRecord& r)
{
    std::printf("Record:      %s\nBoard:       %s\nTester:      %s\nStation:     %s\n"
                "Tested at:   %s\nResult:      %s\nReport:      %s\nSignature:   %s\n"
                "Recorded at: %s UTC\n\n",
                r.id.c_str(), r.board.c_str(), r.tester.c_str(), r.station.c_str(),
                r.testedAt.c_str(), OverallResult(r).c_str(), r.reportName.c_str(),
                r.imported            ? "none (imported from an old report)"
                : r.signature.empty() ? "none (the station had no key)"
                                      : ("HMAC-SHA256 " + r.signature).c_str(),
                r.recordedAt.c_str());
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

int Import(RecordStore& store, const std::string& dir, const std::string& station)
{
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().extension() == ".rpt" && e.is_regular_file(ec))
            files.push_back(e.path().string());
    if (ec) return Refuse("cannot read the folder " + dir + ": " + ec.message());
    std::sort(files.begin(), files.end());
    size_t added = 0, present = 0, refused = 0;
    for (const std::string& file : files) {
        SessionRecord record;
        std::string why;
        bool fresh = false;
        if (!ImportReportFile(file, station, TestNames(), &record, &why)) {
            std::fprintf(stderr, "benchmate-records: %s not imported: %s\n", file.c_str(),
                         why.c_str());
            ++refused;
            continue;
        }
        if (!store.Add(record, &fresh, &why))
            return Refuse("the database refused " + file + ": " + why);
        ++(fresh ? added : present);
    }
    std::printf("imported %zu, already there %zu, not reports %zu\n", added, present, refused);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments a;
    std::string problem;
    if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")
        return Usage();
    if (!Parse(argc, argv, &a, &problem)) {
        Refuse(problem);
        return Usage();
    }
    std::string location = Option(a, "--database");
    if (location.empty()) location = ReadRecordsSettings(kStationSettings).database;

    const std::string& c = a.command;
    const size_t wanted = c == "show" || c == "import" ? 1 : 0;
    if ((c != "list" && c != "show" && c != "export" && c != "stats" && c != "import") ||
        a.positional.size() != wanted)
        return Usage();
    const std::string format = Option(a, "--format");
    if (c == "export" && format != "json" && format != "csv" && format != "junit")
        return Refuse("export needs --format json, csv or junit");

    std::string error;
    std::unique_ptr<RecordStore> store = RecordStore::Open(location, &error);
    if (!store) return Refuse("cannot use the database " + ShownLocation(location) + ": " + error);

    if (c == "import")
        return Import(*store, a.positional[0],
                      a.options.count("--station") ? Option(a, "--station")
                                                   : ReadRecordsSettings(kStationSettings).station);
    if (c == "show") {
        SessionRecord record;
        if (!store->Get(a.positional[0], &record, &error)) {
            if (!error.empty()) return Refuse(error);
            std::fprintf(stderr, "benchmate-records: no record %s\n", a.positional[0].c_str());
            return 1;
        }
        Show(record);
        return 0;
    }

    std::vector<SessionRecord> records;
    if (!store->Find(FilterOf(a), &records, &error)) return Refuse(error);
    if (c == "list") {
        for (const SessionRecord& r : records)
            std::printf("%s\t%s\t%s\t%s\t%s\n", r.id.c_str(), r.board.c_str(), r.tester.c_str(),
                        r.testedAt.c_str(), OverallResult(r).c_str());
        return 0;
    }
    if (c == "stats") {
        std::fputs(StatsText(records).c_str(), stdout);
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
