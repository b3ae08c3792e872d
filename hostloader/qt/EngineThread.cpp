#include "hostloader/qt/EngineThread.h"

#include <QMetaObject>
#include <QTimer>

#include "hostloader/window/RomliftDlg.h"

namespace romlift {

namespace {

// Reports reach the window at most this often: a bar moved 25 times a second looks smooth,
// and every delivery costs the machine a wake-up and a paint that the line may be waiting on.
constexpr int kDeliveryIntervalMs = 40;

}  // namespace

EngineThread::EngineThread(CRomliftDlg& dlg) : dlg_(dlg)
{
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
    worker_ = std::thread([this, work = std::move(work), done = std::move(done)]() mutable {
        work();
        // Queued after every delivery the work asked for, so the window sees all of its
        // reports before it learns that the work is over.
        QMetaObject::invokeMethod(
            &windowSide_,
            [this, done = std::move(done)] {
                if (worker_.joinable()) worker_.join();
                Deliver();
                done();
            },
            Qt::QueuedConnection);
    });
}

void EngineThread::OnStatus(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    mail_.hasStatus = true;
    mail_.status = text;
    PostLocked();
}

void EngineThread::OnProgress(LoaderPhase phase, uint32_t percent, const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    mail_.hasProgress = true;
    mail_.phase = phase;
    mail_.percent = percent;
    mail_.progressText = text;
    PostLocked();
}

void EngineThread::OnAlert(const std::string& text, const std::string& caption)
{
    std::lock_guard<std::mutex> lock(mutex_);
    mail_.alerts.emplace_back(text, caption);
    PostLocked();
}

void EngineThread::PostLocked()
{
    if (posted_) return;
    posted_ = true;
    // The timer must start on the window's thread; what arrives meanwhile joins the mailbox.
    QMetaObject::invokeMethod(
        &windowSide_,
        [this] { QTimer::singleShot(kDeliveryIntervalMs, &windowSide_, [this] { Deliver(); }); },
        Qt::QueuedConnection);
}

void EngineThread::Deliver()
{
    Mailbox mail;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        mail = std::move(mail_);
        mail_ = Mailbox();
        posted_ = false;
    }
    // An alert is a modal box that runs events of its own: everything else is shown first.
    if (mail.hasProgress) dlg_.OnProgress(mail.phase, mail.percent, mail.progressText);
    if (mail.hasStatus) dlg_.OnStatus(mail.status);
    for (const auto& alert : mail.alerts) dlg_.OnAlert(alert.first, alert.second);
}

}  // namespace romlift
