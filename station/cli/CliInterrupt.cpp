#include "station/cli/CliInterrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "station/engine/StationSession.h"

namespace {

std::atomic<StationSession*> g_session{nullptr};
std::atomic<int> g_signal{0};
int g_pipe[2] = {-1, -1};

static_assert(std::atomic<int>::is_always_lock_free, "stored from a signal handler");
static_assert(std::atomic<StationSession*>::is_always_lock_free, "read in a signal handler");

void OnInterrupt(int sig)
{
    int expected = 0;
    if (!g_signal.compare_exchange_strong(expected, sig)) {
        // A second signal of the other kind: ends the program as the default does.
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        return;
    }
    if (StationSession* session = g_session.load()) session->RequestStop();
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
}

}  // namespace

bool InstallInterruptHandlers(StationSession& session)
{
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    g_session.store(&session);
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    // Once: a second Ctrl-C ends the program as the default does.
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    return true;
}

int InterruptSignal() { return g_signal.load(); }
int InterruptFd() { return g_pipe[0]; }
