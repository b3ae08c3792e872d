#include "station/cli/CliArguments.h"

#include <algorithm>
#include <cctype>

#include "station/engine/Report.h"

const char BENCHMATE_CLI_USAGE[] =
    "Usage: benchmate-cli [--port NAME] --board ID --tester INITIALS [--standard | --full]\n"
    "                     [--tests LIST] [--verdict ROW=pass|fail|skip ...] [--junit FILE]\n"
    "                     [--json FILE] [--quiet]\n"
    "Runs the board test station's session from a terminal: the rows of the test list on the\n"
    "board's serial line, the tester's verdicts asked for on the terminal, then the dated\n"
    "report, its signature and the session's record, as the Benchmate window writes them.\n"
    "Settings come from ./Tallyrig.ini.\n"
    "\n"
    "  --port NAME       the board's port (COM1 .. COM8 or a device); default: [Serial]\n"
    "                    SerPort of ./Tallyrig.ini, else COM1\n"
    "  --board ID        the board number, as on the report (required)\n"
    "  --tester INITIALS the tester's initials, as on the report (required)\n"
    "  --standard        rows 2 to 6 (SRAM, FLASH, Switches, PWM, LEDs)\n"
    "  --full            all eleven rows, 0 to 10; default: [Station] Setup of ./Tallyrig.ini\n"
    "  --tests LIST      the rows to run, in this order: numbers and ranges, 2,3,3 or 2-6\n"
    "                    (a row given twice runs twice; its latest run decides)\n"
    "  --verdict ROW=V   answers the question of a row the tester judges (0, 1, 10, and a\n"
    "                    reply that leaves the verdict to the tester): pass, fail or skip\n"
    "                    (p, f, s); given again for one row, the answers go in turn\n"
    "  --junit FILE      writes the session as JUnit XML, one test case per run of a row\n"
    "  --json FILE       writes the session as JSON\n"
    "  --quiet           prints only questions and errors\n"
    "  --help            prints this text\n"
    "  --version         prints the version\n"
    "\n"
    "A row the tester judges is asked on the terminal (p/f/s) unless --verdict answers it;\n"
    "without a terminal and without an answer it keeps no verdict. The first Ctrl-C stops a\n"
    "wait for the board (the row fails as a reply that never came) and ends the session\n"
    "without a report.\n"
    "\n"
    "Exit status: 0 every row run passed, 1 a row failed or has no verdict, 2 usage or\n"
    "file error (also a port that cannot be opened), 130 interrupted.\n";

namespace {

bool ParseRow(const std::string& text, int* row)
{
    if (text.empty() || text.size() > 2) return false;
    if (!std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return false;
    *row = std::stoi(text);
    return *row < TEST_ROW_COUNT;
}

// "2,3,3" and "2-6", mixed; rows 0 to 10.
bool ParseTests(const std::string& list, std::vector<int>* rows, std::string* error)
{
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        const std::string item =
            list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const size_t dash = item.find('-');
        int first = 0, last = 0;
        const bool good = dash == std::string::npos
                              ? ParseRow(item, &first) && ParseRow(item, &last)
                              : ParseRow(item.substr(0, dash), &first) &&
                                    ParseRow(item.substr(dash + 1), &last) && first <= last;
        if (!good) {
            *error = "--tests: " + (item.empty() ? std::string("an empty entry") : item) +
                     " is not a row or range of rows 0 to 10";
            return false;
        }
        for (int row = first; row <= last; ++row) rows->push_back(row);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

bool Blank(const std::string& text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

}  // namespace

bool ParseTesterAnswer(const std::string& text, TesterAnswer* answer)
{
    std::string word;
    for (char c : text) word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word == "p" || word == "pass")
        *answer = TesterAnswer::Pass;
    else if (word == "f" || word == "fail")
        *answer = TesterAnswer::Fail;
    else if (word == "s" || word == "skip")
        *answer = TesterAnswer::Skip;
    else
        return false;
    return true;
}

bool ParseCliArguments(const std::vector<std::string>& args, CliArguments* o, std::string* error)
{
    auto fail = [&](const std::string& why) {
        *error = why;
        return false;
    };
    bool boardGiven = false, testerGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool inlineValue = false;
        const size_t eq = name.find('=');
        if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        auto takeValue = [&]() {
            if (inlineValue) return true;
            if (i + 1 >= args.size()) return false;
            value = args[++i];
            return true;
        };
        const bool isFlag = name == "--help" || name == "--version" || name == "--standard" ||
                            name == "--full" || name == "--quiet";
        if (isFlag) {
            if (inlineValue) return fail(name + " takes no value");
            if (name == "--help") o->help = true;
            if (name == "--version") o->version = true;
            if (name == "--quiet") o->quiet = true;
            if (name == "--standard" || name == "--full") {
                const auto setup =
                    name == "--full" ? CliArguments::Setup::Full : CliArguments::Setup::Standard;
                if (o->setup != CliArguments::Setup::FromSettings && o->setup != setup)
                    return fail("--standard and --full exclude each other");
                o->setup = setup;
            }
            continue;
        }
        const bool takesValue = name == "--port" || name == "--board" || name == "--tester" ||
                                name == "--tests" || name == "--verdict" || name == "--junit" ||
                                name == "--json";
        if (!takesValue) {
            if (name.rfind("-", 0) == 0) return fail("unknown option " + name);
            return fail("unexpected argument " + name);
        }
        if (!takeValue()) return fail(name + " needs a value");
        if (name == "--port") {
            if (value.empty()) return fail("--port needs a port name");
            o->port = value;
        } else if (name == "--board") {
            o->board = value;
            boardGiven = true;
        } else if (name == "--tester") {
            o->tester = value;
            testerGiven = true;
        } else if (name == "--tests") {
            o->tests.clear();
            if (!ParseTests(value, &o->tests, error)) return false;
        } else if (name == "--verdict") {
            const size_t sep = value.find('=');
            int row = 0;
            TesterAnswer answer = TesterAnswer::Skip;
            if (sep == std::string::npos || !ParseRow(value.substr(0, sep), &row) ||
                !ParseTesterAnswer(value.substr(sep + 1), &answer))
                return fail("--verdict " + value + ": expected ROW=pass, ROW=fail or ROW=skip");
            o->verdicts[row].push_back(answer);
        } else if (name == "--junit") {
            if (value.empty()) return fail("--junit needs a file name");
            o->junit = value;
        } else {
            if (value.empty()) return fail("--json needs a file name");
            o->json = value;
        }
    }
    if (o->help || o->version) return true;
    // Both go on the report, as Test Information asks for them in the window.
    if (!boardGiven || Blank(o->board)) return fail("--board ID is required");
    if (!testerGiven || Blank(o->tester)) return fail("--tester INITIALS is required");
    if (const std::string problem = BoardNumberProblem(o->board); !problem.empty())
        return fail("--board: " + problem);
    if (const std::string problem = TesterInitialsProblem(o->tester); !problem.empty())
        return fail("--tester: " + problem);
    return true;
}
