#include "hostloader/engine/BlockCompressor.h"

#include <lz4.h>
#include <lz4hc.h>

#include <algorithm>

#include "protocol/LoaderExtensions.h"

namespace romlift {

namespace {

static_assert(LZ4_COMPRESSBOUND(loader::MAX_INFLATED_BYTES) <= int(loader::MAX_COMPRESSED_BYTES),
              "a block that does not compress must still fit its frame");

// How much of the history the compressor looks into: as far back as a copy may reach. Each
// block loads it again (a 1 MiB image costs a few hundred ms of host CPU, well inside the
// line time of its blocks), and the high-compression search finds about a sixth more in real
// code than the fast one with a quarter of it.
constexpr size_t DICTIONARY_BYTES = loader::MAX_COPY_DISTANCE;
static_assert(DICTIONARY_BYTES <= 0xFFFF, "LZ4 offsets reach 65535 bytes back");

}  // namespace

BlockCompressor::BlockCompressor() : stream_(new LZ4_streamHC_t) {}

BlockCompressor::~BlockCompressor() = default;

size_t BlockCompressor::Compress(const uint8_t* bytes, size_t count, uint8_t* out) const
{
    LZ4_initStreamHC(stream_.get(), sizeof *stream_);
    LZ4_resetStreamHC_fast(stream_.get(), LZ4HC_CLEVEL_MAX);
    const size_t dictionary = std::min(history_.size(), DICTIONARY_BYTES);
    if (dictionary > 0)
        LZ4_loadDictHC(
            stream_.get(),
            reinterpret_cast<const char*>(history_.data() + history_.size() - dictionary),
            static_cast<int>(dictionary));
    const int n = LZ4_compress_HC_continue(stream_.get(), reinterpret_cast<const char*>(bytes),
                                           reinterpret_cast<char*>(out), static_cast<int>(count),
                                           static_cast<int>(loader::MAX_COMPRESSED_BYTES));
    return n > 0 ? static_cast<size_t>(n) : 0;
}

void BlockCompressor::Append(const uint8_t* bytes, size_t count)
{
    history_.insert(history_.end(), bytes, bytes + count);
    if (history_.size() > 2 * DICTIONARY_BYTES)
        history_.erase(history_.begin(), history_.end() - DICTIONARY_BYTES);
}

}  // namespace romlift
