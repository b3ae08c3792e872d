// The desktop's side of a serial line in a test: a terminal (a pseudo-terminal a board model
// made, its link) opened raw, bytes sent and received with a time-out.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/Files.h"

namespace testsupport {

class PtyClient {
public:
    explicit PtyClient(const std::string& path);
    ~PtyClient() { close(); }
    PtyClient(const PtyClient&) = delete;
    PtyClient& operator=(const PtyClient&) = delete;

    void close();
    bool ok() const { return fd_ >= 0; }
    // Sets the terminal's speed (57600, 115200, 230400 or 460800), as a host switches its port;
    // false for another speed.
    bool setBaud(uint32_t baud);

    void send(const Bytes& bytes);
    // Sends what the line takes within timeoutMs; the count, or -1.
    ssize_t sendSome(const Bytes& bytes, int timeoutMs);
    // Up to count bytes, giving up after timeoutMs of silence.
    Bytes receive(size_t count, int timeoutMs = 2000);
    Bytes exchange(const Bytes& bytes, size_t answerBytes, int timeoutMs = 2000)
    {
        send(bytes);
        return receive(answerBytes, timeoutMs);
    }

private:
    int fd_ = -1;
};

}  // namespace testsupport
