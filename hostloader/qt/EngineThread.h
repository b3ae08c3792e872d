// The window's engine work on a thread of its own, so that the window keeps painting and
// answering the window system while a load runs. The engine's reports are kept in a small
// mailbox (the latest progress and status text, every alert) that a timer of the window's
// thread empties 25 times a second into the window, the end of the work last: the engine
// never waits for drawing, and drawing never sees more than it can show. The two threads
// share nothing but the mailbox and its lock (the window's thread takes; the worker only
// puts), so every hand-over between them is one a thread checker can see.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QTimer>

#include "hostloader/engine/LoaderEvents.h"
#include "hostloader/window/EngineRunner.h"

class CRomliftDlg;

namespace romlift {

class EngineThread : public EngineRunner, private LoaderEvents {
public:
    // Takes over the window's engine work and its reports from now on; create it on the
    // window's thread and keep it for the window's life.
    explicit EngineThread(CRomliftDlg& dlg);
    ~EngineThread() override;
    EngineThread(const EngineThread&) = delete;
    EngineThread& operator=(const EngineThread&) = delete;

    void Run(std::function<void()> work, std::function<void()> done) override;
    bool HoldsWindowThread() const override { return false; }

private:
    // LoaderEvents, called on the worker thread.
    void OnStatus(const std::string& text) override;
    void OnProgress(LoaderPhase phase, uint32_t percent, const std::string& text) override;
    void OnAlert(const std::string& text, const std::string& caption) override;

    // Reports made on the window's own thread (outside any work) are delivered there soon.
    void StartDeliveriesOnWindowThread();
    // On the window's thread: hands what the mailbox holds to the window, and ends the work
    // once the mailbox says it is over.
    void Deliver();

    struct Mailbox {
        bool hasProgress = false;
        LoaderPhase phase = LoaderPhase::Connect;
        uint32_t percent = 0;
        std::string progressText;
        bool hasStatus = false;
        std::string status;
        std::vector<std::pair<std::string, std::string>> alerts;  // text, caption
        bool workEnded = false;  // put after the work's last report
    };

    CRomliftDlg& dlg_;
    QTimer deliveries_;  // on the window's thread
    std::function<void()> done_;
    std::thread worker_;
    std::mutex mutex_;
    Mailbox mail_;
};

}  // namespace romlift
