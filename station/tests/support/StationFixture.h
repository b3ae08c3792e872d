// A station wired to test doubles: scripted serial line, scripted dialog host, recorded
// shell starts and sleeps, and the exit status it would end with; what a test sees of the
// station's working folder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/FakeDialogHost.h"
#include "platform/testing/FakeSerial.h"
#include "station/panel/BoardTestApp.h"
#include "station/panel/BoardTestDlg.h"
#include "testsupport/RecordingShell.h"
#include "testsupport/TempFolder.h"

// Names of the folder's entries, sorted; the station's results database, spool and key, which
// land in the working folder by default beside every report, are left out (records/tests see
// them). Each report has its signature file beside it.
std::vector<std::string> StationEntries(const testsupport::TempFolder& folder);

class RecordingSleeper : public platform::Sleeper {
public:
    void Sleep(uint32_t milliseconds) override;
    std::vector<uint32_t> sleeps;
    // Called inside each sleep, on the thread that sleeps (a worker, for the panel's waits).
    std::function<void()> duringSleep;
};

// Records what was on screen each time the panel asked to be painted at once.
class FlushRecorder : public ui::DialogView {
public:
    explicit FlushRecorder(const ui::DialogModel& model) : model_(model) {}
    void ControlChanged(const ui::Control&) override {}
    void Flush() override;
    struct Frame {
        std::string status;
        std::vector<bool> startEnabled;  // by row
    };
    std::vector<Frame> frames;
    // Plays the tester who watches the screen: called with each frame once it is recorded.
    std::function<void(const Frame&)> onFrame;

private:
    const ui::DialogModel& model_;
};

struct StationFixture {
    static constexpr const char* kPort = "COM1";

    StationFixture();

    // Queues bytes from the board; the station's one-byte reads take them one at a time.
    void BoardSays(const std::string& text);
    void BoardFallsSilent(size_t reads = 1);
    std::string Written();  // every byte the station wrote
    int Reads() { return serial.ReadCount(kPort); }

    platform::FakeSerial serial;
    platform::FakeDialogHost host;
    testsupport::RecordingShell shell;
    RecordingSleeper sleeper;
    std::vector<int> exitStatuses;
    CBoardTestApp app;
};

// A fixture with the panel built and set up, its port open.
struct PanelFixture : StationFixture {
    explicit PanelFixture(bool fullSetup = false);
    ui::DialogModel& model() { return panel.Model(); }
    CBoardTestDlg panel;
    FlushRecorder painted;
};
