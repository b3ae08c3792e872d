// A session's reports, taken on any thread and handed to a driver on the driver's own thread:
// reports made on that thread go through at once; reports from a worker are queued, in order,
// and the driver is woken to take them with Deliver.
#pragma once

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "station/engine/SessionEvents.h"

class EventRelay : public SessionEvents {
public:
    // target: the driver's reports, called on the thread that creates the relay. wake: called
    // on the worker after each queued report (WaitHost::Wake).
    EventRelay(SessionEvents& target, std::function<void()> wake);

    // On the driver's thread: hands on what is queued, in the order it came.
    void Deliver();

    void OnStatus(const std::string& text) override;
    void OnMarks(int row, const RowMarks& marks) override;
    void OnWaitBegins(int row, WaitKind kind, const std::string& text, uint32_t limitMs) override;
    void OnWaitEnds(int row) override;

private:
    using Report = std::function<void(SessionEvents&)>;
    void Pass(Report report);

    SessionEvents& target_;
    std::function<void()> wake_;
    const std::thread::id owner_;
    std::mutex mutex_;
    std::vector<Report> queued_;
};
