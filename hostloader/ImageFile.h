// The image file of a load: opened for reading, not shared, read block by block into the
// caller's area (nothing of the file is kept here).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CImageFile {
public:
    CImageFile() = default;
    ~CImageFile();
    CImageFile(const CImageFile&) = delete;
    CImageFile& operator=(const CImageFile&) = delete;

    // Opens for reading with an exclusive lock; false when the file cannot be opened or
    // another program holds it.
    bool Open(const std::string& path);
    bool IsOpen() const { return fd_ >= 0; }
    // Length in bytes; false (and *length untouched) when the file is 4 GiB or longer.
    bool GetLength(uint32_t* length) const;
    // Reads up to count bytes from the current position; gives the number read.
    size_t Read(uint8_t* buf, size_t count);
    void Close();

private:
    int fd_ = -1;
};
