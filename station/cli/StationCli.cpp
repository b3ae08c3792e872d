#include "station/cli/StationCli.h"

#include <unistd.h>

#include <climits>
#include <cstdio>

#include "platform/Clock.h"
#include "platform/PosixSerial.h"
#include "platform/Shell.h"
#include "station/cli/CliInterrupt.h"
#include "station/cli/EndTable.h"
#include "station/cli/SessionFiles.h"
#include "station/cli/SessionPrinter.h"
#include "station/cli/TesterPrompt.h"
#include "station/engine/EventRelay.h"
#include "station/engine/StationSession.h"
#include "station/engine/StationSettings.h"
#include "station/engine/WaitHost.h"
#include "station/records/RecordsSettings.h"

namespace {

void Complain(const std::string& why) { std::fprintf(stderr, "benchmate-cli: %s\n", why.c_str()); }

int Error(int status, const std::string& why)
{
    Complain(why);
    return status;
}

int UsageError(const std::string& why)
{
    return Error(CLI_USAGE_OR_FILE_ERROR, why + " (see benchmate-cli --help)");
}

std::vector<int> SetupRows(CliArguments::Setup setup)
{
    const bool full =
        setup == CliArguments::Setup::Full ||
        (setup == CliArguments::Setup::FromSettings && IsFullSetup(STATION_SETTINGS_FILE));
    std::vector<int> rows;
    for (int row = full ? 0 : FIRST_SHOWN_ROW; row <= (full ? FINAL_ROW : LAST_SHOWN_ROW); ++row)
        rows.push_back(row);
    return rows;
}

std::string RowList(const std::vector<int>& rows)
{
    std::string text;
    for (int row : rows) text += (text.empty() ? "" : ", ") + std::to_string(row);
    return text;
}

std::string ShownPath(const std::string& fileName)
{
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return fileName;
    const std::string dir = cwd;
    return dir == "/" ? "/" + fileName : dir + "/" + fileName;
}

const char* AnswerWord(TesterAnswer answer)
{
    switch (answer) {
    case TesterAnswer::Pass: return "pass";
    case TesterAnswer::Fail: return "fail";
    case TesterAnswer::Skip: break;
    }
    return "skip";
}

// One session from the command line: rows run, the tester asked, report and record written.
class CliSession {
public:
    explicit CliSession(const CliArguments& args)
        : args_(args), session_(platform::SystemShell(), platform::SystemSleeper()),
          printer_(stdout, args.quiet, isatty(STDOUT_FILENO) == 1),
          relay_(printer_, [this] { waits_.Wake(); })
    {
        session_.SetTester(args.tester);
        session_.SetBoardNumber(args.board);
        session_.SetEvents(relay_);
    }
    ~CliSession() { session_.ClearEvents(); }

    int Run();

private:
    // Runs row; false when the session was interrupted.
    bool RunRow(int row);
    // The tester's verdict for a row that asks; false when the session was interrupted.
    bool AskVerdict(int row);
    int Interrupted();
    int Finish();

    const CliArguments& args_;
    StationSession session_;
    SessionPrinter printer_;
    WaitHost& waits_ = PlainWaitHost();
    EventRelay relay_;
    std::string port_;
    size_t answersUsed_[TEST_ROW_COUNT] = {};
};

int CliSession::Run()
{
    if (!InstallInterruptHandlers(session_))
        return Error(CLI_USAGE_OR_FILE_ERROR, "cannot watch for Ctrl-C");
    port_ = args_.port.empty() ? StoredPortName(STATION_SETTINGS_FILE) : args_.port;
    const std::vector<int> rows = args_.tests.empty() ? SetupRows(args_.setup) : args_.tests;

    printer_.Status("Board " + args_.board + ", tester " + args_.tester + ", port " + port_ +
                    ", rows " + RowList(rows));
    platform::PosixSerialSystem serials(STATION_SETTINGS_FILE);
    std::string why;
    if (!session_.Link().Open(serials, port_, &why))
        return Error(CLI_USAGE_OR_FILE_ERROR, "Error opening com port " + port_ + ": " + why);
    session_.SendWaitingRecords();

    for (int row : rows)
        if (!RunRow(row)) return Interrupted();
    // A Ctrl-C after the last row's wait still comes before the report.
    if (InterruptSignal()) return Interrupted();
    return Finish();
}

bool CliSession::RunRow(int row)
{
    if (InterruptSignal()) return false;
    printer_.SetRow(row);
    RowOutcome outcome;
    if (StationSession::RunWaits(row)) {
        waits_.RunWhileWaiting([&] { outcome = session_.RunRow(row); },
                               [&](uint32_t) {
                                   relay_.Deliver();
                                   printer_.Tick(session_.StopRequested());
                               });
    } else {
        outcome = session_.RunRow(row);
    }
    relay_.Deliver();
    if (InterruptSignal()) return false;
    if (outcome.end == RowEnd::TesterDecides) return AskVerdict(row);
    return true;
}

bool CliSession::AskVerdict(int row)
{
    const std::string name = kTestList[row].name;
    TesterAnswer answer = TesterAnswer::Skip;
    const std::vector<TesterAnswer>& given = args_.verdicts[row];
    if (!given.empty()) {
        // One answer per question, in turn; the last one answers every later question.
        answer = given[std::min(answersUsed_[row]++, given.size() - 1)];
        printer_.Line(std::string("--verdict ") + std::to_string(row) + "=" + AnswerWord(answer));
    } else if (isatty(STDIN_FILENO) == 1) {
        printer_.Line(kTestList[row].instruction);
        const std::string question = printer_.Indent() + name + ": pass, fail or skip?";
        switch (AskTester(question, STDIN_FILENO, InterruptFd(), stdout, &answer)) {
        case PromptEnd::Interrupted: return false;
        case PromptEnd::NoAnswer: printer_.Line("no answer: the row keeps no verdict"); return true;
        case PromptEnd::Answered: break;
        }
    } else {
        // Never a guessed verdict.
        printer_.Line("no terminal to ask and no --verdict " + std::to_string(row) +
                      "=...: the row keeps no verdict");
        return true;
    }
    switch (answer) {
    case TesterAnswer::Pass: session_.SetPassVerdict(row, name); break;
    case TesterAnswer::Fail: session_.SetFailVerdict(row, name); break;
    case TesterAnswer::Skip: printer_.Line("skipped: the row keeps no verdict"); break;
    }
    relay_.Deliver();
    return true;
}

int CliSession::Interrupted()
{
    printer_.SetRow(-1);
    if (!args_.quiet) std::printf("\n%s", EndTable(session_.Runs()).c_str());
    std::fflush(stdout);
    const int sig = InterruptSignal();
    Complain("interrupted: the session ends without a report");
    return 128 + sig;
}

int CliSession::Finish()
{
    printer_.SetRow(-1);
    if (!args_.quiet) std::printf("\n%s\n", EndTable(session_.Runs()).c_str());
    std::fflush(stdout);

    bool fileError = false;
    std::string recording;
    const WrittenReport report = session_.WriteReport(platform::SystemClock().Now());
    if (report.written) {
        printer_.Status("Report: " + ShownPath(report.fileName));
        recording = session_.RecordReport(report);
        if (!session_.Signature().empty())
            printer_.Status("Signed with the station key " + session_.StationKeyFile());
        relay_.Deliver();
    } else {
        fileError = true;
        Complain(report.problem);
    }
    const std::string result = SessionResult(session_);
    int status = result == "PASSED" ? CLI_ALL_PASSED : CLI_NOT_ALL_PASSED;
    if (fileError) status = CLI_USAGE_OR_FILE_ERROR;

    const RecordsSettings settings = ReadRecordsSettings(STATION_SETTINGS_FILE);
    const SessionRecord runs = RunsRecord(session_, report, settings.station);
    std::string why;
    if (!args_.junit.empty() && !WriteSessionFile(args_.junit, SessionJunit(runs), &why)) {
        Complain("the JUnit file was not written: " + why);
        status = CLI_USAGE_OR_FILE_ERROR;
    }
    if (!args_.json.empty() &&
        !WriteSessionFile(args_.json, SessionJson(runs, session_, report, port_, recording, status),
                          &why)) {
        Complain("the JSON file was not written: " + why);
        status = CLI_USAGE_OR_FILE_ERROR;
    }
    printer_.Status("Result: " + result);
    return status;
}

}  // namespace

int RunStationCli(const std::vector<std::string>& args)
{
    CliArguments o;
    std::string why;
    if (!ParseCliArguments(args, &o, &why)) return UsageError(why);
    if (o.help) {
        std::fputs(BENCHMATE_CLI_USAGE, stdout);
        return CLI_ALL_PASSED;
    }
    if (o.version) {
        std::printf("benchmate-cli %s\n", BOARDTOOLS_VERSION);
        return CLI_ALL_PASSED;
    }
    CliSession session(o);
    return session.Run();
}
