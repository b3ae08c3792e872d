#include "sim/boardsim/gdb/GdbServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace gdbremote {

using boardsim::Board;

GdbServer::GdbServer(Board& board) : board_(board), core_(board), session_(core_)
{
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (pipe2(poke_, O_NONBLOCK | O_CLOEXEC) != 0) poke_[0] = poke_[1] = -1;
    watcher_ = std::thread([this] { watchLoop(); });
}

GdbServer::~GdbServer()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    if (poke_[1] >= 0 && write(poke_[1], "q", 1) < 0) {}
    watcher_.join();
    if (client_ >= 0) close(client_);
    if (listen_ >= 0) close(listen_);
    for (int fd : {wake_, poke_[0], poke_[1]})
        if (fd >= 0) close(fd);
}

bool GdbServer::listen(uint16_t port, bool holdAtReset, std::string& error)
{
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listen_ < 0) {
        error = std::string("debugger port: ") + std::strerror(errno);
        return false;
    }
    int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // this machine only
    // A few waiting connections: a debugger reconnecting quickly is queued, not refused.
    if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_, 4) != 0) {
        error = "debugger port 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        close(listen_);
        listen_ = -1;
        return false;
    }
    socklen_t len = sizeof addr;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    held_ = holdAtReset;
    session_.noteStop({StopEvent::Kind::Halted});
    setWatching(!held_);
    return true;
}

Board::State GdbServer::run()
{
    // While the core runs, only the watcher's word brings news from the sockets.
    if (signalled_) service();
    if (held_) return board_.state();
    StopEvent stop;
    const bool step = stepNext_;
    stepNext_ = false;
    Board::State state = core_.run(step, stop);
    if (stop.kind != StopEvent::Kind::None) {
        hold(stop);
        service();
    }
    return state;
}

void GdbServer::waitWhileHeld(int lineFd, int stopFd)
{
    pollfd fds[4];
    nfds_t n = 0;
    fds[n++] = {stopFd, POLLIN, 0};
    fds[n++] = {listen_, POLLIN, 0};
    if (client_ >= 0)
        fds[n++] = {client_,
                    static_cast<short>(POLLIN | POLLRDHUP | (output_.empty() ? 0 : POLLOUT)), 0};
    int timeoutMs = -1;
    const bool linePending = lineFd >= 0 && board_.uart().outputPending();
    if (linePending) {
        // A paced byte not yet due is waited for in short steps.
        if (board_.uart().outputDue())
            fds[n++] = {lineFd, POLLOUT, 0};
        else
            timeoutMs = 1;
    }
    poll(fds, n, timeoutMs);
    if (linePending) board_.uart().flushOutput();
    service();
}

void GdbServer::service()
{
    uint64_t count = 0;
    if (read(wake_, &count, sizeof count) < 0) {}
    {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = false;
    }
    changed_.notify_all();
    // What the debugger sent first: a debugger that closed is let go before the next is taken.
    readClient();
    accept();
    flushOutput();
    setWatching(!held_);
}

bool GdbServer::clientGone() const
{
    pollfd p{client_, POLLRDHUP, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

void GdbServer::accept()
{
    for (;;) {
        int fd = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        if (client_ >= 0 && clientGone()) {
            // Closed without a detach: what it sent last is served, then it is let go.
            readClient();
            dropClient();
        }
        if (client_ >= 0) {
            // One debugger at a time.
            close(fd);
            continue;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            client_ = fd;
        }
        reader_ = PacketReader();
        lastSent_.clear();
        session_.newClient();
        core_.attach();
        // Attaching stops a running core; a held one keeps its stop (a fault, or reset).
        if (!held_) hold({StopEvent::Kind::Halted});
    }
}

void GdbServer::readClient()
{
    // A portion at a time: a debugger that sends without end does not keep the loop here.
    for (size_t taken = 0; client_ >= 0 && taken < kInputPerTurn;) {
        uint8_t buffer[4096];
        ssize_t n = recv(client_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            dropClient();
            return;
        }
        taken += static_cast<size_t>(n);
        std::vector<PacketReader::Event> events;
        reader_.feed(buffer, static_cast<size_t>(n), events);
        for (const PacketReader::Event& e : events) {
            if (client_ < 0) return;
            handle(e);
        }
    }
}

void GdbServer::handle(const PacketReader::Event& event)
{
    switch (event.kind) {
    case PacketReader::Kind::Ack: return;
    case PacketReader::Kind::Nack:
        if (!lastSent_.empty()) sendRaw(lastSent_);
        return;
    case PacketReader::Kind::BadPacket: sendRaw("-"); return;
    case PacketReader::Kind::Interrupt:
        if (!held_) hold({StopEvent::Kind::Interrupt});
        return;
    case PacketReader::Kind::Packet: break;
    }
    sendRaw("+");
    GdbSession::Outcome out = session_.handle(event.payload);
    if (!out.refusal.empty())
        std::fprintf(stderr, "boardsim: debugger request refused: %s\n", out.refusal.c_str());
    if (out.reply) sendPacket(out.payload);
    if (client_ < 0) return;  // dropped for not reading: the core runs on as after a detach
    switch (out.action) {
    case GdbSession::Action::None: break;
    case GdbSession::Action::Continue:
    case GdbSession::Action::Step:
        stepNext_ = out.action == GdbSession::Action::Step;
        held_ = false;
        break;
    case GdbSession::Action::Detach: dropClient(); break;
    case GdbSession::Action::Kill:
        // boardsim ends as on SIGTERM (SRAM dump, flash file, link); the core stays stopped.
        dropClient();
        held_ = true;
        kill(getpid(), SIGTERM);
        break;
    }
}

void GdbServer::hold(const StopEvent& stop)
{
    held_ = true;
    session_.noteStop(stop);
    if (client_ >= 0 && stop.kind != StopEvent::Kind::Halted) sendPacket(session_.stopReply(stop));
}

void GdbServer::dropClient()
{
    if (client_ < 0) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        close(client_);
        client_ = -1;
        outputWaiting_ = false;
    }
    output_.clear();
    outputTaken_ = 0;
    if (poke_[1] >= 0 && write(poke_[1], "c", 1) < 0) {}
    core_.detach();
    stepNext_ = false;
    // The board goes on as without a debugger; a faulted one stays stopped.
    held_ = board_.state() == Board::State::Faulted;
}

void GdbServer::sendPacket(const std::string& payload)
{
    lastSent_ = encodePacket(payload);
    sendRaw(lastSent_);
}

void GdbServer::sendRaw(const std::string& bytes)
{
    if (client_ < 0) return;
    output_ += bytes;
    flushOutput();
    const size_t waiting = output_.size() - outputTaken_;
    if (client_ >= 0 && waiting > kOutputLimit) {
        std::fprintf(stderr,
                     "boardsim: the debugger stopped reading (%zu bytes of answers wait for it); "
                     "it is dropped as after a detach, and the core runs on\n",
                     waiting);
        dropClient();
    }
}

void GdbServer::flushOutput()
{
    while (client_ >= 0 && outputTaken_ < output_.size()) {
        const ssize_t n = send(client_, output_.data() + outputTaken_,
                               output_.size() - outputTaken_, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            dropClient();
            return;
        }
        outputTaken_ += static_cast<size_t>(n);
    }
    if (client_ < 0) return;
    if (outputTaken_ == output_.size() || outputTaken_ > output_.size() / 2) {
        output_.erase(0, outputTaken_);
        outputTaken_ = 0;
    }
    // While the core runs, the watcher wakes the loop when the socket has room again.
    const bool waiting = !output_.empty();
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        changed = outputWaiting_ != waiting;
        outputWaiting_ = waiting;
    }
    if (changed && poke_[1] >= 0 && write(poke_[1], "o", 1) < 0) {}
}

void GdbServer::setWatching(bool on)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (watching_ == on) return;
        watching_ = on;
    }
    changed_.notify_all();
    if (poke_[1] >= 0 && write(poke_[1], "w", 1) < 0) {}
}

void GdbServer::watchLoop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return quit_ || (watching_ && !signalled_); });
        if (quit_) return;
        const short clientEvents =
            static_cast<short>(POLLIN | POLLRDHUP | (outputWaiting_ ? POLLOUT : 0));
        pollfd fds[3] = {{poke_[0], POLLIN, 0}, {listen_, POLLIN, 0}, {client_, clientEvents, 0}};
        const nfds_t n = client_ >= 0 ? 3 : 2;
        lock.unlock();
        poll(fds, n, -1);
        char drain[64];
        while (read(poke_[0], drain, sizeof drain) > 0) {}
        lock.lock();
        if (quit_) return;
        const bool wanted = (fds[1].revents | (n == 3 ? fds[2].revents : 0)) != 0;
        if (!wanted || !watching_) continue;
        signalled_ = true;
        uint64_t one = 1;
        if (write(wake_, &one, sizeof one) < 0) {}
        // Repeated until heard: a stop asked for just before a run begins is lost to it.
        while (signalled_ && watching_ && !quit_) {
            board_.machine().requestStopAtNextBlock();
            changed_.wait_for(lock, std::chrono::milliseconds(5));
        }
    }
}

}  // namespace gdbremote
