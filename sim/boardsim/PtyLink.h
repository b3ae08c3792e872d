// The board's serial line as a pseudo-terminal with a symbolic link to its device, so that the
// desktop programs open the link like any serial device.
//
// boardsim keeps a descriptor of the terminal's own side open for as long as it runs: the
// line then never hangs up for good when a desktop program closes the device, and the next
// program that opens it talks to the same board, as on a real cable.
//
// That descriptor also carries a record lock (fcntl; the serial layer's flock of the same
// device is independent of it) that tells a second boardsim given the same link that a running
// one serves it, and which process that is.
#pragma once

#include <string>

#include "sim/boardsim/HostLine.h"

namespace boardsim {

class PtyLink : public HostLine {
public:
    PtyLink() = default;
    ~PtyLink() override;
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    // Creates the pseudo-terminal (raw, 8 data bits) and the link at linkPath, replacing a
    // stale symbolic link there; a link that a running boardsim serves, or anything else at
    // that path, is an error.
    bool open(const std::string& linkPath, std::string& error);
    // Removes the link (when it still points to this terminal) and closes the terminal.
    void close();

    int fd() const { return master_; }
    const std::string& devicePath() const { return device_; }

    void receive(std::vector<uint8_t>& out, size_t max) override;
    size_t send(const uint8_t* data, size_t count) override;
    // The speed the host set on its end of the terminal.
    uint32_t hostBaud() const override;

private:
    int master_ = -1;
    int keepOpen_ = -1;
    std::string device_;
    std::string link_;
};

}  // namespace boardsim
