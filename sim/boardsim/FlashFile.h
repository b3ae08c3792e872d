// The flash contents kept in a file: 16 MiB, byte k = flash address k, mapped into memory so
// that every change reaches the file. A missing or empty file is created erased (all FF).
#pragma once

#include <cstdint>
#include <string>

namespace boardsim {

class FlashFile {
public:
    ~FlashFile();
    bool open(const std::string &path, std::string &error);
    uint8_t *data() { return data_; }
    // Writes the mapped contents back to the file and unmaps it.
    void close();

private:
    uint8_t *data_ = nullptr;
    int fd_ = -1;
};

}  // namespace boardsim
