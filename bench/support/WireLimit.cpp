#include "bench/support/WireLimit.h"

#include "protocol/LoaderExtensions.h"
#include "protocol/LoaderProtocol.h"

namespace bench {

LoadExchange loadExchange(uint64_t imageBytes, bool checked)
{
    const uint64_t crc = checked ? loader::CRC_BYTES : 0;
    LoadExchange x;
    x.blocks = (imageBytes + loader::WRITE_BLOCK_BYTES - 1) / loader::WRITE_BLOCK_BYTES;
    x.eraseSteps = (imageBytes + loader::ERASE_STEP_BYTES - 1) / loader::ERASE_STEP_BYTES;
    x.eraseFrameBytes = loader::ERASE_FRAME_BYTES + crc;
    x.progressAnswerBytes = x.eraseSteps * (loader::RECORD_ANSWER_BYTES + crc);
    x.eraseEndBytes = 2 + crc;
    x.blockFrameBytes = x.blocks * (loader::WRITE_FRAME_BYTES + crc);
    x.blockAnswerBytes = x.blocks * (2 + crc);
    if (checked) {
        const uint64_t steps =
            (imageBytes + loader::CHECKSUM_STEP_BYTES - 1) / loader::CHECKSUM_STEP_BYTES;
        const uint64_t progress = steps > 1 ? steps - 1 : 0;  // all steps but the last
        x.checkFrameBytes = loader::ERASE_FRAME_BYTES + crc;
        x.checkBytes = x.checkFrameBytes + progress * (loader::RECORD_ANSWER_BYTES + crc) + 10;
    }
    return x;
}

ReadExchange readExchange(uint64_t bytes, bool checked)
{
    const uint64_t crc = checked ? loader::CRC_BYTES : 0;
    ReadExchange x;
    x.pieces = (bytes + loader::MAX_DATA_BYTES - 1) / loader::MAX_DATA_BYTES;
    // The last piece may be shorter; every load figure here reads whole pieces.
    const uint64_t readFrame = 1 + 1 + 4 + 1;  // 'r', option, address, sum
    x.frameBytes = x.pieces * (readFrame + crc);
    x.answerBytes = x.pieces * (2 + 1 + loader::MAX_DATA_BYTES + 1 + crc);
    return x;
}

double blockWireSeconds() { return double(loader::WRITE_FRAME_BYTES + 2) / kLineBytesPerSecond; }

}  // namespace bench
