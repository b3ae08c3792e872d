// The region checksum: the agent's CRC-32 of a memory range ('C' frame, progress answers every
// step) against the CRC-32 of the image's bytes for the same range.
#include <cstdio>

#include "hostloader/engine/LoaderEngine.h"

namespace romlift {

namespace {

constexpr const char* CHECKSUM_FORMAT = "Checksum %d%% complete\n";

}  // namespace

bool LoaderEngine::RegionChecksum(uint32_t start, uint32_t end, bool flash, uint32_t* crc,
                                  bool reuseSums)
{
    bool reuse = reuseSums && flash && agentReusesSums_;
    const auto progress = [this](uint32_t percent) {
        char text[64];
        std::snprintf(text, sizeof text, CHECKSUM_FORMAT, static_cast<int>(percent));
        events_->OnProgress(LoaderPhase::Verify, percent, text);
    };
    progress(0);
    for (int attempt = 0;; ++attempt) {
        WriteExtensionFrame(
            loader::buildRegionChecksumRequest(m_serial.m_txBuf, flash, start, end, reuse));
        bool optionRefused = false;
        for (;;) {
            if (!ReadResponse(0, true)) break;
            if (m_chStatus == loader::ST_CHECKSUM) {
                *crc = loader::getBigEndian32(answer_ + 3);
                progress(100);
                return true;
            }
            if (m_chStatus == loader::ST_REFUSED && reuse) {
                optionRefused = true;
                break;
            }
            if (m_chStatus == loader::ST_REFUSED)
                return Fail(Ending::BoardFailed,
                            "Region Checksum Refused: range outside the memory");
            if (m_chStatus != loader::ST_CHECKSUM_PROGRESS)
                return Fail(Ending::UnexpectedAnswer,
                            "Region Checksum Failed - Unexpected Response!");
            progress(ScaledPercent(loader::recordItem(answer_ + 2, 2) - start, end - start));
        }
        if (optionRefused) {
            // An agent that does not know the option: the same question without it, which
            // reads everything (and is no failed attempt).
            agentReusesSums_ = false;
            reuse = false;
            --attempt;
            continue;
        }
        // A refused frame or a damaged answer: the checksum is asked for again from the start.
        if (!RepeatAfterRefusal(attempt)) return false;
    }
}

bool LoaderEngine::ConfirmRegion(uint32_t start, uint32_t end, bool flash, uint32_t imageCrc,
                                 bool reuseSums)
{
    uint32_t boardCrc = 0;
    if (!RegionChecksum(start, end, flash, &boardCrc, reuseSums)) return false;
    if (boardCrc != imageCrc) {
        ShowChecksumMismatch(start, end, boardCrc, imageCrc);
        return false;
    }
    m_chStatus = 'W';
    SetStatus(StatusText('W'));
    Refresh();
    return true;
}

bool LoaderEngine::ImageChecksum(CImageFile& image, uint32_t length, uint32_t* crc)
{
    uint32_t value = loader::CRC32_INITIAL;
    for (uint32_t done = 0; done < length;) {
        const size_t want = std::min<uint32_t>(length - done, CSerialComm::AREA_BYTES);
        const size_t got = image.Read(m_serial.m_fileBuf, want);
        if (got < want) return Fail(Ending::FileFailed, "File Read Failed: " + image.Path());
        value = loader::crc32Bytes(value, m_serial.m_fileBuf, got);
        done += static_cast<uint32_t>(got);
    }
    *crc = loader::crc32Final(value);
    return true;
}

void LoaderEngine::ShowChecksumMismatch(uint32_t start, uint32_t end, uint32_t board,
                                        uint32_t image)
{
    char text[160];
    std::snprintf(text, sizeof text,
                  "Region Checksum Failed ! 0x%08X..0x%08X: board 0x%08X, image 0x%08X",
                  static_cast<unsigned>(start), static_cast<unsigned>(end),
                  static_cast<unsigned>(board), static_cast<unsigned>(image));
    // The region differs as a whole: no word's record says where.
    recordEnded_ = false;
    (void)Fail(Ending::BoardFailed, text);
}

}  // namespace romlift
