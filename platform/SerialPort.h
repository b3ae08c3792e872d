// Serial devices opened by name, with line settings and time-outs in the terms both desktop
// programs were designed with. POSIX implementation: PosixSerial.cpp; test double:
// testing/FakeSerial.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// Read and write time-outs, in milliseconds.
//  - A read of N bytes ends when N bytes have arrived, or when
//    readTotalMultiplierMs * N + readTotalConstantMs have passed (if either is non-zero), or
//    when readIntervalMs pass between two bytes after the first (unless NO_INTERVAL_LIMIT).
//  - A write gives up after writeTotalMultiplierMs * N + writeTotalConstantMs (both 0: never).
struct SerialTimeouts {
    uint32_t readIntervalMs = 0;
    uint32_t readTotalMultiplierMs = 0;
    uint32_t readTotalConstantMs = 0;
    uint32_t writeTotalMultiplierMs = 0;
    uint32_t writeTotalConstantMs = 0;
};

constexpr uint32_t NO_INTERVAL_LIMIT = 0xFFFFFFFFu;

// Every line of the system runs 8 data bits, no parity, one stop bit, no flow control, with
// DTR and RTS held off; what differs between the programs is here.
struct SerialLineSettings {
    uint32_t baud = 57600;
    // After a line error (or a hang-up) every later read and write fails until the port is
    // closed and opened again.
    bool abortOnError = false;
    SerialTimeouts timeouts;
};

class SerialPort {
public:
    virtual ~SerialPort() = default;
    // Applies line settings and time-outs; false when the device refused them.
    virtual bool Configure(const SerialLineSettings& settings) = 0;
    // Blocks under the read time-outs; gives the number of bytes stored in buf (0 when nothing
    // came or the read failed).
    virtual size_t Read(uint8_t* buf, size_t count) = 0;
    // One blocking write under the write time-out; gives the number of bytes written.
    virtual size_t Write(const uint8_t* buf, size_t count) = 0;
    // Drops every byte that has arrived and not been read yet; gives at once.
    virtual void DiscardInput() = 0;
    // Why a port with abortOnError stopped working (a framing or parity error, an overrun,
    // a hang-up); empty while it works.
    virtual std::string LineError() const { return std::string(); }
};

// Opens devices by the names the programs use ("COM3", "com3", "/dev/ttyUSB0", a link made by
// an emulated board). Exclusive: a second open of a device that is already open, by this or
// another process, fails, also for root. The error names the device and why: "not found",
// "not a serial device", "in use by another program (process 4242)", "permission denied".
class SerialSystem {
public:
    virtual ~SerialSystem() = default;
    // Null when the device cannot be opened; *error (if given) then says why.
    virtual std::unique_ptr<SerialPort> Open(const std::string& name, std::string* error) = 0;
};

}  // namespace platform
