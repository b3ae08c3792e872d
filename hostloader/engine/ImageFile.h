// The image file of a load: opened for reading, shared with other readers, read block by block into the
// caller's area (nothing of the file is kept here). A region of a decoded image (Intel HEX,
// ELF) is read through the same calls from the caller's bytes instead.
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

    // Opens a regular file for reading under a shared lock (other readers may hold it too);
    // false when the file cannot be opened, is not a regular file or another program holds it
    // locked for writing (OpenError then says why, and names that program where it can).
    bool Open(const std::string& path);
    // "<path>: <reason>" of the latest Open that failed.
    const std::string& OpenError() const { return openError_; }
    bool IsOpen() const { return fd_ >= 0 || bytes_ != nullptr; }
    // The path given to the latest Open (empty for attached bytes).
    const std::string& Path() const { return path_; }
    // Length in bytes; false (and *length untouched) when the file is 4 GiB or longer.
    bool GetLength(uint32_t* length) const;
    // Reads up to count bytes from the current position; gives the number read.
    size_t Read(uint8_t* buf, size_t count);
    // Reads come from bytes[0..length) (kept alive by the caller until Close) instead of a file.
    void AttachBytes(const uint8_t* bytes, size_t length);
    void Close();
    // Where the next Read starts, and going back there (verify reads an image twice).
    uint64_t Position() const;
    bool SeekTo(uint64_t position);

private:
    int fd_ = -1;
    std::string path_;
    const uint8_t* bytes_ = nullptr;
    size_t bytesLength_ = 0;
    size_t bytesPos_ = 0;
    std::string openError_;
};
