#include "hostloader/qt/EngineThread.h"

#include <QThread>

#include "hostloader/window/RomliftDlg.h"

namespace romlift {

namespace {

// Reports reach the window at most this often: a bar moved 25 times a second looks smooth,
// and every delivery costs the machine a wake-up and a paint that the line may be waiting on.
constexpr int kDeliveryIntervalMs = 40;

}  // namespace

EngineThread::EngineThread(CRomliftDlg& dlg) : dlg_(dlg)
{
    deliveries_.setInterval(kDeliveryIntervalMs);
    QObject::connect(&deliveries_, &QTimer::timeout, &deliveries_, [this] { Deliver(); });
    dlg_.m_engine.SetEvents(*this);
    dlg_.UseRunner(*this);
}

EngineThread::~EngineThread()
{
    if (worker_.joinable()) {
        dlg_.m_engine.RequestStop();
        worker_.join();
    }
    dlg_.m_engine.SetEvents(dlg_);
}

void EngineThread::Run(std::function<void()> work, std::function<void()> done)
{
    if (worker_.joinable()) worker_.join();  // the earlier work has ended: its done ran
    done_ = std::move(done);
    worker_ = std::thread([this, work = std::move(work)] {
        work();
        // After every report of the work, so the window sees all of them before it learns
        // that the work is over.
        std::lock_guard<std::mutex> lock(mutex_);
        mail_.workEnded = true;
    });
    deliveries_.start();
}

void EngineThread::OnStatus(const std::string& text)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        mail_.hasStatus = true;
        mail_.status = text;
    }
    StartDeliveriesOnWindowThread();
}

void EngineThread::OnProgress(LoaderPhase phase, uint32_t percent, const std::string& text)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        mail_.hasProgress = true;
        mail_.phase = phase;
        mail_.percent = percent;
        mail_.progressText = text;
    }
    StartDeliveriesOnWindowThread();
}

void EngineThread::OnAlert(const std::string& text, const std::string& caption)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        mail_.alerts.emplace_back(text, caption);
    }
    StartDeliveriesOnWindowThread();
}

void EngineThread::StartDeliveriesOnWindowThread()
{
    // On the worker the timer runs already (Run started it).
    if (QThread::currentThread() == deliveries_.thread() && !deliveries_.isActive())
        deliveries_.start();
}

void EngineThread::Deliver()
{
    Mailbox mail;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        mail = std::move(mail_);
        mail_ = Mailbox();
    }
    if (!worker_.joinable() || mail.workEnded) deliveries_.stop();
    // An alert is a modal box that runs events of its own: everything else is shown first.
    if (mail.hasProgress) dlg_.OnProgress(mail.phase, mail.percent, mail.progressText);
    if (mail.hasStatus) dlg_.OnStatus(mail.status);
    for (const auto& alert : mail.alerts) dlg_.OnAlert(alert.first, alert.second);
    if (mail.workEnded) {
        worker_.join();
        std::function<void()> done = std::move(done_);
        done_ = nullptr;
        if (done) done();
    }
}

}  // namespace romlift
