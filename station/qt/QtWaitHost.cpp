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
    QTimer ticker;
    ticker.setInterval(static_cast<int>(WAIT_TICK_MS));
    QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
        if (tick) tick(static_cast<uint32_t>(elapsed.elapsed()));
    });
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
}
