#include "WireLimit.h"

#include "LoaderProtocol.h"

namespace bench {

LoadExchange loadExchange(uint64_t imageBytes)
{
    LoadExchange x;
    x.blocks = (imageBytes + loader::WRITE_BLOCK_BYTES - 1) / loader::WRITE_BLOCK_BYTES;
    x.eraseSteps = (imageBytes + loader::ERASE_STEP_BYTES - 1) / loader::ERASE_STEP_BYTES;
    x.eraseFrameBytes = loader::ERASE_FRAME_BYTES;
    x.progressAnswerBytes = x.eraseSteps * loader::RECORD_ANSWER_BYTES;
    x.eraseEndBytes = 2;
    x.blockFrameBytes = x.blocks * loader::WRITE_FRAME_BYTES;
    x.blockAnswerBytes = x.blocks * 2;
    return x;
}

double blockWireSeconds() { return double(loader::WRITE_FRAME_BYTES + 2) / kLineBytesPerSecond; }

}  // namespace bench
