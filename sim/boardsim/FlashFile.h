// The flash contents kept in a file: 16 MiB, byte k = flash address k, mapped into memory so
// that every change reaches the file. A missing or empty file is created erased (all FF).
//
// The file is locked (a record lock over the whole file) for as long as it is open, so that a
// second boardsim given the same file is refused, naming the process that has it. A program
// that ignores the lock and cuts the file short makes the next access to the missing part a
// SIGBUS, which CrashCleanup reports; close tells of a file found short at the end.
#pragma once

#include <cstdint>
#include <string>

namespace boardsim {

class FlashFile {
public:
    ~FlashFile();
    bool open(const std::string& path, std::string& error);
    uint8_t* data() { return data_; }
    // Writes the mapped contents back to the file and unmaps it; false (with the reason) when
    // the file was changed underneath so that the contents could not all be kept.
    bool close(std::string& error);
    void close();

private:
    uint8_t* data_ = nullptr;
    int fd_ = -1;
    std::string path_;
};

}  // namespace boardsim
