// The agent's decoder of compressed blocks against the LZ4 library's own safe decoder, on
// the same block, history and block size: where the library inflates the block to exactly the
// block size (and to the same bytes whatever its output held before), the agent's decoder must
// give the same bytes; where it does not, the agent's decoder must refuse it (it also refuses
// a copy from offset 0, which the library lets through). The sanitizers see every read and
// write of the agent's decoder stay inside its input, history and block.
//
// Input: block size (2 bytes, taken modulo MAX_INFLATED_BYTES + 1), history length (2 bytes, at most what
// follows), the history, then the compressed block.
#include <lz4.h>

#include <cstring>
#include <vector>

#include "firmware/agent/blockinflate.h"
#include "fuzz/targets/FuzzInput.h"
#include "protocol/LoaderExtensions.h"
#include "testsupport/FuzzRequire.h"

using testsupport::Require;

namespace {

// Whether a sequence of the block copies from offset 0, which the format does not allow and
// the library inflates to bytes of its own making: the agent's decoder refuses it.
bool CopiesFromOffsetZero(const std::vector<uint8_t>& block)
{
    size_t i = 0;
    const auto length = [&](size_t n) {
        if (n != 15) return n;
        while (i < block.size()) {
            const uint8_t more = block[i++];
            n += more;
            if (more != 255) break;
        }
        return n;
    };
    while (i < block.size()) {
        const uint8_t token = block[i++];
        i += length(token >> 4);
        if (i + 2 > block.size()) return false;
        if (block[i] == 0 && block[i + 1] == 0) return true;
        i += 2;
        length(token & 15);
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const uint32_t blockBytes = ((in.Byte() << 8) | in.Byte()) % (loader::MAX_INFLATED_BYTES + 1);
    uint32_t historyBytes = (in.Byte() << 8) | in.Byte();
    std::vector<uint8_t> rest = in.Rest();
    if (historyBytes > rest.size()) historyBytes = static_cast<uint32_t>(rest.size());
    // Each in a buffer of its own exact size, so that the sanitizer sees a step outside.
    const std::vector<uint8_t> history(rest.begin(), rest.begin() + historyBytes);
    const std::vector<uint8_t> block(rest.begin() + historyBytes, rest.end());

    std::vector<uint8_t> agent(blockBytes);
    const int agentResult =
        inflateBlock(block.data(), static_cast<uint32_t>(block.size()), agent.data(), blockBytes,
                     history.data(), historyBytes, nullptr);
    // The library's decoder with its dictionary right before its output, as on the board;
    // twice, over output filled with 00 and with FF. A block whose bytes differ between the
    // two reads bytes it has not made (an offset of 0, which the library lets through): it
    // has no meaning, and the agent's decoder must refuse it.
    std::vector<uint8_t> made[2];
    int madeBytes[2];
    for (int run = 0; run < 2; ++run) {
        made[run] = history;
        made[run].resize(historyBytes + blockBytes + 64, run == 0 ? 0x00 : 0xFF);
        madeBytes[run] = LZ4_decompress_safe_usingDict(
            reinterpret_cast<const char*>(block.data()),
            reinterpret_cast<char*>(made[run].data() + historyBytes),
            static_cast<int>(block.size()), static_cast<int>(blockBytes),
            reinterpret_cast<const char*>(made[run].data()), static_cast<int>(historyBytes));
    }
    const uint8_t* const inflated = made[0].data() + historyBytes;
    const bool defined =
        blockBytes == 0 || std::memcmp(inflated, made[1].data() + historyBytes, blockBytes) == 0;
    const bool referenceInflates =
        madeBytes[0] == static_cast<int>(blockBytes) && madeBytes[1] == madeBytes[0] && defined;
    if (agentResult != 0 && referenceInflates && CopiesFromOffsetZero(block)) return 0;
    Require((agentResult == 0) == referenceInflates,
            "the agent's decoder and the library's disagree on whether the block inflates");
    if (referenceInflates)
        Require(blockBytes == 0 || std::memcmp(agent.data(), inflated, blockBytes) == 0,
                "the agent's decoder made other bytes than the library's");
    return 0;
}
