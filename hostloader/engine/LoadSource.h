// The bytes a load writes over one stretch of memory, read in address order: what the board
// held before the image in its first flash sector (read back), the image's own bytes, what the
// board held after it in its last sector. A sector the image covers in part is erased whole,
// so its other bytes go back with the image's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hostloader/engine/ImageFile.h"

namespace romlift {

class LoadSource {
public:
    // imageBytes of `image` from its current position, with nothing around them.
    LoadSource(CImageFile& image, uint64_t imageBytes);
    // `before` and `after` (kept alive by the caller) around the image's bytes.
    LoadSource(const std::vector<uint8_t>& before, CImageFile& image, uint64_t imageBytes,
               const std::vector<uint8_t>& after);

    // Reads up to count bytes in address order; gives the number read (fewer only when the
    // image file ends early or fails).
    size_t Read(uint8_t* buf, size_t count);
    const std::string& Path() const { return image_.Path(); }
    // Bytes read so far, and going back (or on) to read from `position` again; false when the
    // image file cannot seek there.
    uint64_t Position() const { return position_; }
    bool SeekTo(uint64_t position);

private:
    const std::vector<uint8_t>* before_ = nullptr;
    const std::vector<uint8_t>* after_ = nullptr;
    CImageFile& image_;
    uint64_t imageBytes_;
    uint64_t position_ = 0;  // bytes read so far
    uint64_t imageStart_;    // the image file's position where its bytes begin
};

}  // namespace romlift
