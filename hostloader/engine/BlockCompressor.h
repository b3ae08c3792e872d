// The compressed blocks of a load ('Z' frames): each block of the image as an LZ4 block that
// may copy from what the load put into memory just before it, which the agent reads back from
// the memory itself. One compressor follows one stretch of memory written in address order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

union LZ4_streamHC_u;

namespace romlift {

class BlockCompressor {
public:
    BlockCompressor();
    ~BlockCompressor();

    // A new stretch: nothing before it may be copied from.
    void Start() { history_.clear(); }
    // The LZ4 block of bytes[0..count) (count at most MAX_INFLATED_BYTES) into out, which holds
    // MAX_COMPRESSED_BYTES: its length. It copies only from the history.
    size_t Compress(const uint8_t* bytes, size_t count, uint8_t* out) const;
    // The memory now holds these bytes after the history (sent, or left erased).
    void Append(const uint8_t* bytes, size_t count);

private:
    std::vector<uint8_t> history_;  // the stretch's last bytes, at most twice what is looked into
    // The high-compression search's state (a quarter of a MiB), set up again for every block.
    std::unique_ptr<LZ4_streamHC_u> stream_;
};

}  // namespace romlift
