#include "hostloader/cli/CliInterrupt.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace romlift {

namespace {

constexpr size_t TEXT_BYTES = 512;

// Two copies of each text: the one the handler may read is never the one being written.
struct SharedText {
    char copies[2][TEXT_BYTES] = {};
    std::atomic<int> current{0};

    void Set(const std::string& text)
    {
        const int next = 1 - current.load();
        const size_t n = std::min(text.size(), TEXT_BYTES - 1);
        std::memcpy(copies[next], text.data(), n);
        copies[next][n] = '\0';
        current.store(next);
    }
    const char* Get() const { return copies[current.load()]; }
};

SharedText g_progress;
SharedText g_cleanupPath;
std::atomic<bool> g_lineOpen{false};
std::atomic<void (*)(void*)> g_stop{nullptr};
std::atomic<void*> g_stopContext{nullptr};
std::atomic<bool> g_stopRequested{false};

void WriteAll(const char* text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

void OnInterrupt(int sig)
{
    if (void (*stop)(void*) = g_stop.load(); stop && !g_stopRequested.exchange(true)) {
        stop(g_stopContext.load());
        return;
    }
    if (g_lineOpen.load()) WriteAll("\n");
    WriteAll("romlift-cli: interrupted");
    const char* done = g_progress.Get();
    if (*done) {
        WriteAll(" during ");
        WriteAll(done);
    }
    WriteAll("\n");
    if (const char* path = g_cleanupPath.Get(); *path) ::unlink(path);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

void InstallInterruptHandlers()
{
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGINT);
    sigaddset(&sa.sa_mask, SIGTERM);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

void SetInterruptProgress(const std::string& whatWasDone) { g_progress.Set(whatWasDone); }
void SetInterruptLineOpen(bool open) { g_lineOpen.store(open); }
void SetInterruptCleanupPath(const std::string& path) { g_cleanupPath.Set(path); }

void SetInterruptStopper(void (*stop)(void*), void* context)
{
    g_stop.store(nullptr);
    g_stopContext.store(context);
    g_stop.store(stop);
}

bool InterruptRequested() { return g_stopRequested.load(); }
std::string InterruptProgress() { return g_progress.Get(); }

}  // namespace romlift
