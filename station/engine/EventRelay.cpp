#include "station/engine/EventRelay.h"

EventRelay::EventRelay(SessionEvents& target, std::function<void()> wake)
    : target_(target), wake_(std::move(wake)), owner_(std::this_thread::get_id())
{}

void EventRelay::Deliver()
{
    std::vector<Report> reports;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reports.swap(queued_);
    }
    for (const Report& report : reports) report(target_);
}

void EventRelay::Pass(Report report)
{
    if (std::this_thread::get_id() == owner_) {
        // Whatever came from a worker before goes first.
        Deliver();
        report(target_);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queued_.push_back(std::move(report));
    }
    if (wake_) wake_();
}

void EventRelay::OnStatus(const std::string& text)
{
    Pass([text](SessionEvents& e) { e.OnStatus(text); });
}

void EventRelay::OnMarks(int row, const RowMarks& marks)
{
    Pass([row, marks](SessionEvents& e) { e.OnMarks(row, marks); });
}

void EventRelay::OnWaitBegins(int row, WaitKind kind, const std::string& text, uint32_t limitMs)
{
    Pass([=](SessionEvents& e) { e.OnWaitBegins(row, kind, text, limitMs); });
}

void EventRelay::OnWaitEnds(int row)
{
    Pass([row](SessionEvents& e) { e.OnWaitEnds(row); });
}
