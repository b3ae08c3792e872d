#include "hostloader/engine/LoadSource.h"

#include <algorithm>
#include <cstring>

namespace romlift {

LoadSource::LoadSource(CImageFile& image, uint64_t imageBytes)
    : image_(image), imageBytes_(imageBytes), imageStart_(image.Position())
{}

LoadSource::LoadSource(const std::vector<uint8_t>& before, CImageFile& image, uint64_t imageBytes,
                       const std::vector<uint8_t>& after)
    : before_(&before), after_(&after), image_(image), imageBytes_(imageBytes),
      imageStart_(image.Position())
{}

bool LoadSource::SeekTo(uint64_t position)
{
    const uint64_t beforeBytes = before_ ? before_->size() : 0;
    const uint64_t inImage =
        std::min(imageBytes_, position > beforeBytes ? position - beforeBytes : 0);
    if (!image_.SeekTo(imageStart_ + inImage)) return false;
    position_ = position;
    return true;
}

size_t LoadSource::Read(uint8_t* buf, size_t count)
{
    size_t done = 0;
    const uint64_t beforeBytes = before_ ? before_->size() : 0;
    if (position_ < beforeBytes && done < count) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(beforeBytes - position_, count));
        std::memcpy(buf, before_->data() + position_, n);
        done += n;
        position_ += n;
    }
    const uint64_t imageEnd = beforeBytes + imageBytes_;
    if (position_ >= beforeBytes && position_ < imageEnd && done < count) {
        const size_t want =
            static_cast<size_t>(std::min<uint64_t>(imageEnd - position_, count - done));
        const size_t got = image_.Read(buf + done, want);
        done += got;
        position_ += got;
        if (got < want) return done;
    }
    const uint64_t afterBytes = after_ ? after_->size() : 0;
    if (position_ >= imageEnd && position_ < imageEnd + afterBytes && done < count) {
        const uint64_t at = position_ - imageEnd;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(afterBytes - at, count - done));
        std::memcpy(buf + done, after_->data() + at, n);
        done += n;
        position_ += n;
    }
    return done;
}

}  // namespace romlift
