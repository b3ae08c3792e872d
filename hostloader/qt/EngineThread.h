// The window's engine work on a thread of its own, so that the window keeps painting and
// answering the window system while a load runs. The engine's reports are kept in a small
// mailbox (the latest progress and status text, every alert) and handed to the window on its
// own thread at most 25 times a second, and at the end of the work: the engine never waits
// for drawing, and drawing never sees more than it can show.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QObject>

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

    // Asks the window's thread to deliver the mailbox, unless it has been asked already.
    void PostLocked();
    // On the window's thread: hands what the mailbox holds to the window.
    void Deliver();

    struct Mailbox {
        bool hasProgress = false;
        LoaderPhase phase = LoaderPhase::Connect;
        uint32_t percent = 0;
        std::string progressText;
        bool hasStatus = false;
        std::string status;
        std::vector<std::pair<std::string, std::string>> alerts;  // text, caption
    };

    CRomliftDlg& dlg_;
    QObject windowSide_;  // lives on the window's thread: queued calls run there
    std::thread worker_;
    std::mutex mutex_;
    Mailbox mail_;
    bool posted_ = false;
};

}  // namespace romlift
