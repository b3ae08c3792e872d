// boardsim for the window's tests: the real loader agent on a pseudo-terminal, started from
// the build tree, with its flash kept in a file and its SRAM written out when it stops.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// <build> for a test program that lives in <build>/hostloader.
std::string BuildDir();

// Bytes [offset, offset + count) of a file (fewer where it ends).
std::vector<uint8_t> ReadBytes(const std::string& path, size_t offset = 0, size_t count = SIZE_MAX);

// boardsim running the loader agent, its UART at <dir>/uart, flash kept in <dir>/flash.img,
// SRAM written to <dir>/sram.img when it stops.
class Boardsim {
public:
    explicit Boardsim(const std::string& dir, std::vector<std::string> extraArgs = {});
    ~Boardsim();
    Boardsim(const Boardsim&) = delete;
    Boardsim& operator=(const Boardsim&) = delete;

    bool Running() const;
    void Freeze();  // the board stops answering (SIGSTOP)
    void Thaw();    // and goes on where it was
    void Stop();

    const std::string link, flash, sram;

private:
    pid_t pid_ = -1;
};
