#include "hostloader/engine/BlockCompressor.h"

#include <lz4.h>

#include <algorithm>

#include "protocol/LoaderExtensions.h"

namespace romlift {

namespace {

static_assert(LZ4_COMPRESSBOUND(loader::MAX_INFLATED_BYTES) <= int(loader::MAX_COMPRESSED_BYTES),
              "a block that does not compress must still fit its frame");

// How much of the history the compressor looks into: copies from further back are rare in
// code and images, and every block loads this much again.
constexpr size_t DICTIONARY_BYTES = 16 * 1024;

}  // namespace

size_t BlockCompressor::Compress(const uint8_t* bytes, size_t count, uint8_t* out) const
{
    LZ4_stream_t stream;
    LZ4_initStream(&stream, sizeof stream);
    const size_t dictionary = std::min(history_.size(), DICTIONARY_BYTES);
    if (dictionary > 0)
        LZ4_loadDict(&stream,
                     reinterpret_cast<const char*>(history_.data() + history_.size() - dictionary),
                     static_cast<int>(dictionary));
    const int n = LZ4_compress_fast_continue(&stream, reinterpret_cast<const char*>(bytes),
                                             reinterpret_cast<char*>(out), static_cast<int>(count),
                                             static_cast<int>(loader::MAX_COMPRESSED_BYTES), 1);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

void BlockCompressor::Append(const uint8_t* bytes, size_t count)
{
    history_.insert(history_.end(), bytes, bytes + count);
    if (history_.size() > 2 * DICTIONARY_BYTES)
        history_.erase(history_.begin(), history_.end() - DICTIONARY_BYTES);
}

}  // namespace romlift
