#include "station/qt/QtWaitHost.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <thread>

void QtWaitHost::RunWhileWaiting(const std::function<void()>& work,
                                 const std::function<void(uint32_t)>& tick)
{
    QEventLoop loop;
    QElapsedTimer elapsed;
    elapsed.start();
    auto ticked = [&] {
        if (tick) tick(static_cast<uint32_t>(elapsed.elapsed()));
    };
    QTimer ticker;
    ticker.setInterval(static_cast<int>(WAIT_TICK_MS));
    QObject::connect(&ticker, &QTimer::timeout, &loop, ticked);
    QTimer waker;
    waker.setSingleShot(true);
    waker.setInterval(0);
    QObject::connect(&waker, &QTimer::timeout, &loop, ticked);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waker_ = &waker;
    }
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
        // Queued: runs in the loop below, also when the work ends before the loop has begun.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    ticker.start();
    while (!done) loop.exec();
    ticker.stop();
    worker.join();
    std::lock_guard<std::mutex> lock(mutex_);
    waker_ = nullptr;
}

void QtWaitHost::Wake()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!waker_) return;
    // The tick runs on the loop's thread, the window's.
    QMetaObject::invokeMethod(waker_, "start", Qt::QueuedConnection);
}
