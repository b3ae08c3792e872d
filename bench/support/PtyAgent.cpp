#include "bench/support/PtyAgent.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "bench/support/HealthyAgent.h"

namespace bench {

PtyAgent::PtyAgent()
{
    termios raw{};
    cfmakeraw(&raw);
    char name[256] = {};
    if (openpty(&master_, &slave_, name, &raw, nullptr) != 0) {
        master_ = -1;
        return;
    }
    path_ = name;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    thread_ = std::thread([this] { run(); });
}

PtyAgent::~PtyAgent()
{
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
}

void PtyAgent::run()
{
    HealthyAgent agent;
    std::vector<uint8_t> answers;
    uint8_t buf[4096];
    while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) continue;
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) continue;
        answers.clear();
        frames_ += agent.take(buf, static_cast<size_t>(n), answers);
        size_t done = 0;
        while (done < answers.size() && !stop_) {
            ssize_t w = write(master_, answers.data() + done, answers.size() - done);
            if (w > 0) {
                done += static_cast<size_t>(w);
            } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
                break;
            } else {
                pollfd o{master_, POLLOUT, 0};
                poll(&o, 1, 20);
            }
        }
    }
}

}  // namespace bench
