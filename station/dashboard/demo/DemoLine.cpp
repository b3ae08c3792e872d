#include "station/dashboard/demo/DemoLine.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <deque>
#include <fstream>
#include <random>

#include "platform/PosixSerial.h"
#include "platform/testing/FakeDialogHost.h"
#include "station/dashboard/Days.h"
#include "station/engine/StationSettings.h"
#include "station/panel/BoardTestApp.h"
#include "station/panel/BoardTestDlg.h"
#include "station/panel/PanelTemplate.h"
#include "station/panel/TestInfoDlg.h"

namespace {

constexpr int kOperatorDecides = 0x10;
constexpr int kFirstBoardRow = 2;
constexpr int kLastBoardRow = 9;

// The session's own date and time on the report, whatever the machine's clock says.
class SessionClock : public platform::Clock {
public:
    explicit SessionClock(const platform::LocalTime& t) : t_(t) {}
    platform::LocalTime Now() override { return t_; }

private:
    platform::LocalTime t_;
};

// The line's stations have no programming batch files: rows 1 and 10 start none and wait for
// none, the tester judges them at once.
class NoBatchFiles : public platform::Shell, public platform::Sleeper {
public:
    bool OpenDocument(const std::string&) override { return true; }
    bool Start(const std::string&) override { return true; }
    void Sleep(uint32_t) override {}
};

std::string ScriptLine(int row, const PlannedReply& r, int delayMs)
{
    std::string line = std::to_string(row - 1) + " delay=" + std::to_string(delayMs);
    if (r.refused) return line + " heartbeat=- silence\n";
    line += " status=" + std::to_string(r.status) + " error=" + std::to_string(r.error);
    if (!r.data.empty()) {
        line += " data=";
        for (size_t i = 0; i < r.data.size(); ++i)
            line += (i ? "," : "") + std::to_string(r.data[i]);
    }
    return line + "\n";
}

bool PlaySession(const std::string& link, const PlannedSession& s, const LineSettings& settings,
                 std::string* error)
{
    // The station's settings: where its records go, under which name, signed with which key.
    {
        std::ofstream ini(STATION_SETTINGS_FILE, std::ios::trunc);
        ini << "[Records]\nDatabase=" << settings.database << "\nStation=" << s.station << "\n";
        if (!settings.keyFile.empty()) ini << "KeyFile=" << settings.keyFile << "\n";
        if (!ini) {
            *error = std::string("cannot write ") + STATION_SETTINGS_FILE;
            return false;
        }
    }
    platform::PosixSerialSystem serial(STATION_SETTINGS_FILE);
    platform::FakeDialogHost host;
    NoBatchFiles batch;
    int exitStatus = 0;
    CBoardTestApp app(serial, host, batch, batch, [&](int status) { exitStatus = status; });
    app.OpenPort(link);
    if (!app.Link().m_hComm) {
        *error = "the station cannot open the board's line " + link +
                 (host.messages.empty() ? "" : ": " + host.messages.back().text);
        return false;
    }
    SessionClock clock(s.testedAt);
    CBoardTestDlg panel(app, clock);
    panel.m_bFullSetup = true;
    panel.OnInitDialog();
    ui::DialogModel& m = panel.Model();

    for (int row = 0; row < TEST_ROW_COUNT; ++row) {
        const bool offered = m.IsEnabled(kRowIds[row].start);
        if (offered != s.Runs(row)) {
            *error = "board " + s.board + ": the panel " + (offered ? "offers" : "does not offer") +
                     " row " + std::to_string(row) + ", unlike the plan";
            return false;
        }
        if (!offered) continue;
        m.UserClick(kRowIds[row].start);
        const bool board = row >= kFirstBoardRow && row <= kLastBoardRow;
        const PlannedReply& r = s.replies[row];
        // Rows the tester judges: 0, 1 and 10, and those the board leaves to them.
        if (!board || (!r.refused && r.status == 0 && r.error == kOperatorDecides))
            m.UserClick(s.Passes(row) ? kRowIds[row].pass : kRowIds[row].fail);
    }

    if (!m.IsEnabled(IDC_REPORT)) {
        *error = "board " + s.board + ": the panel does not offer the report";
        return false;
    }
    host.SetScript(IDD_TEST_INFO, [&s](ui::DialogModel& d) {
        d.UserType(IDC_TESTER_INITIALS, s.tester);
        d.UserType(IDC_BOARD_NUMBER, s.board);
        d.UserClick(ui::ID_OK);
    });
    m.ResetEnd();
    m.UserClick(IDC_REPORT);
    const std::string status = m.GetText(IDC_STATUS);
    if (!m.Ended() || status.rfind("Results database: ", 0) != 0) {
        *error = "board " + s.board + ": the session was not recorded: " +
                 (host.messages.empty() ? status : host.messages.back().text);
        return false;
    }
    return true;
}

// How a board fails, and how often against the others.
struct FailureMode {
    int row;
    PlannedReply reply;
    bool jumpers;
    int weight;
};

const std::vector<FailureMode>& FailureModes()
{
    auto failed = [](int status, int error, std::vector<int> data = {}) {
        PlannedReply r;
        r.status = status;
        r.error = error;
        r.data = std::move(data);
        return r;
    };
    PlannedReply refused;
    refused.refused = true;
    PlannedReply pwmByEye;
    pwmByEye.error = kOperatorDecides;
    pwmByEye.testerPasses = false;
    static const std::vector<FailureMode> modes = {
        {3, failed(1, 0x05), false, 30},                        // FLASH: verify error
        {3, failed(1, 0x11), false, 12},                        // FLASH: erase timed out
        {2, failed(1, 0x03), false, 10},                        // SRAM: a data line stuck
        {4, failed(1, 0x02, {1, 1, 4, 2, 3, 4, 5}), false, 8},  // Switches: one stuck
        {5, pwmByEye, false, 10},                               // PWM: the tester sees no ramp
        {6, failed(1, 0x04), false, 6},                         // LEDs
        {7, refused, false, 8},                                 // I/O A: cable not plugged
        {8, failed(1, 0x07), false, 6},                         // I/O B
        {9, failed(1, 0x01), false, 5},                         // ARM JTAG
        {0, {}, true, 5},                                       // jumpers set wrong
    };
    return modes;
}

}  // namespace

bool PlannedSession::Passes(int row) const
{
    if (row == 0) return jumpersPass;
    if (row < kFirstBoardRow || row > kLastBoardRow) return true;
    const PlannedReply& r = replies[row];
    return !r.refused && r.status == 0 &&
           (r.error == 0 || (r.error == kOperatorDecides && r.testerPasses));
}

bool PlannedSession::Runs(int row) const
{
    // A verdict on a row offers the next; a board test re-offers rows 2 to 6 only.
    if (row <= LAST_SHOWN_ROW) return true;
    return Runs(row - 1) && Passes(row - 1);
}

std::string LineBoardScript(const std::vector<PlannedSession>& sessions)
{
    std::string script = "# One line a board test, in the order the sessions run them.\n";
    for (const PlannedSession& s : sessions)
        for (int row = kFirstBoardRow; row <= kLastBoardRow; ++row)
            if (s.Runs(row)) script += ScriptLine(row, s.replies[row], s.boardDelayMs);
    return script;
}

bool PlayLine(const std::string& link, const std::vector<PlannedSession>& sessions,
              const LineSettings& settings, const std::function<void(size_t done)>& progress,
              std::string* error)
{
    for (size_t i = 0; i < sessions.size(); ++i) {
        if (!PlaySession(link, sessions[i], settings, error)) return false;
        if (progress) progress(i + 1);
    }
    return true;
}

std::vector<PlannedSession> DemoLinePlan(unsigned seed, int days,
                                         const platform::LocalTime& lastDay)
{
    std::mt19937 random(seed);
    auto chance = [&](double p) {
        return std::uniform_real_distribution<double>(0, 1)(random) < p;
    };
    auto between = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    const std::vector<std::string> stations = {"line-1-bench-1", "line-1-bench-2",
                                               "line-2-bench-1"};
    const std::vector<std::string> testers = {"JD", "AK", "MR", "SL", "TB"};
    std::vector<int> weights;
    for (const FailureMode& m : FailureModes()) weights.push_back(m.weight);
    std::discrete_distribution<size_t> failureMode(weights.begin(), weights.end());

    auto passingSession = [&](const std::string& station, const std::string& tester) {
        PlannedSession s;
        s.station = station;
        s.tester = tester;
        s.boardDelayMs = between(2, 12);
        s.replies[4].data = {2, 1, 3, 3, 2, 4, 5};  // Switches: 1 and 3 on, 2, 4 and 5 off
        s.replies[5].error = kOperatorDecides;      // PWM: the tester watches the ramp
        return s;
    };
    auto fail = [&](PlannedSession& s) {
        const FailureMode& m = FailureModes()[failureMode(random)];
        if (m.jumpers)
            s.jumpersPass = false;
        else
            s.replies[m.row] = m.reply;
    };

    const std::time_t lastNoon = NoonOf(lastDay);

    struct Slot {
        std::time_t at;
        const std::string* station;
        const std::string* tester;
    };
    struct Waiting {
        std::string board;
        std::time_t failedAt;
    };
    std::vector<PlannedSession> plan;
    std::deque<Waiting> comeBack;  // boards that failed, waiting for their re-test
    int nextBoard = 1;
    for (int d = days - 1; d >= 0; --d) {
        const std::time_t noon = lastNoon - static_cast<std::time_t>(d) * 86400;
        std::tm day{};
        gmtime_r(&noon, &day);
        if (day.tm_wday == 0 || day.tm_wday == 6) continue;  // the line rests at weekends
        // Each station from 07:30 with one tester, a board every 25 to 40 minutes.
        std::vector<Slot> slots;
        for (const std::string& station : stations) {
            const std::string* tester = &testers[static_cast<size_t>(between(0, 4))];
            std::time_t at = noon - 4 * 3600 - 1800 + between(0, 600);
            for (int i = between(10, 16); i > 0; --i, at += between(25 * 60, 40 * 60))
                slots.push_back({at, &station, tester});
        }
        std::sort(slots.begin(), slots.end(),
                  [](const Slot& a, const Slot& b) { return a.at < b.at; });
        for (const Slot& slot : slots) {
            PlannedSession s = passingSession(*slot.station, *slot.tester);
            s.testedAt = LocalTimeOf(slot.at);
            // A failed board comes back once it was looked at, half an hour on at the soonest.
            if (!comeBack.empty() && comeBack.front().failedAt + 1800 <= slot.at && chance(0.4)) {
                s.board = comeBack.front().board;
                comeBack.pop_front();
                if (chance(0.15)) fail(s);  // and fails again
            } else {
                char number[32];
                std::snprintf(number, sizeof number, "B24-%05d", nextBoard++);
                s.board = number;
                if (chance(0.11)) fail(s);
            }
            bool failed = !s.jumpersPass;
            for (int row = kFirstBoardRow; row <= kLastBoardRow; ++row)
                failed = failed || (s.Runs(row) && !s.Passes(row));
            if (failed && chance(0.9)) comeBack.push_back({s.board, slot.at});
            plan.push_back(std::move(s));
        }
    }
    return plan;
}
