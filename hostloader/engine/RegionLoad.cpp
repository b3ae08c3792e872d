// Images with addresses of their own (Intel HEX, S-record, ELF): all their regions loaded, or
// verified, as one operation whose progress counts the whole image.
#include <functional>

#include "hostloader/engine/BoardMemory.h"
#include "hostloader/engine/LoaderEngine.h"

namespace romlift {

namespace {

uint64_t TotalBytes(const std::vector<ImageRegion>& regions)
{
    uint64_t total = 0;
    for (const ImageRegion& r : regions) total += r.bytes.size();
    return total;
}

}  // namespace

bool LoaderEngine::CheckRegions(const std::vector<ImageRegion>& regions, bool flash)
{
    if (TotalBytes(regions) == 0) return Fail(Ending::Refused, "File Is Empty: Nothing Loaded.");
    for (const ImageRegion& r : regions) {
        if (const char* refusal = OutsideMemoryText(flash, r.address, r.End())) {
            m_nCurAddr = r.address;
            return Fail(Ending::Refused, refusal);
        }
    }
    return true;
}

bool LoaderEngine::EachRegion(const std::vector<ImageRegion>& regions, const char* stopFormat,
                              const std::function<bool(const ImageRegion&, size_t)>& work)
{
    const uint64_t total = TotalBytes(regions);
    uint64_t done = 0;
    for (size_t i = 0; i < regions.size(); ++i) {
        const ImageRegion& r = regions[i];
        SetSpan(done, r.bytes.size(), total);
        m_nCurAddr = r.address;
        // Between two regions is between two frames: a stop asked for ends it here.
        if (i > 0 && StopHere(stopFormat)) return false;
        if (!work(r, i)) return false;
        done += r.bytes.size();
    }
    SetSpan(0, 0, 0);
    return true;
}

bool LoaderEngine::LoadEachRegion(const std::vector<ImageRegion>& regions, bool flash)
{
    if (!CheckRegions(regions, flash)) return false;
    // Every region is erased before any is written: flash is erased in whole sectors, so a
    // region erased after its neighbour in the same sector was written would wipe it.
    if (!EachRegion(regions, ERASE_STOPPED_FORMAT, [&](const ImageRegion& r, size_t i) {
            if (i == 0) ProgressUpdate(LoaderPhase::Erase, 0);
            return EraseSteps(r.address, static_cast<uint32_t>(r.End()), flash);
        }))
        return false;
    writing_ = true;
    if (!EachRegion(regions, LOAD_STOPPED_FORMAT, [&](const ImageRegion& r, size_t i) {
            if (i == 0) ProgressUpdate(LoaderPhase::Load, 0);
            confirmedEnd_ = r.address;
            CImageFile bytes;
            bytes.AttachBytes(r.bytes.data(), r.bytes.size());
            LoadSource source(bytes, r.bytes.size());
            // Erased above: blocks left erased need not be sent.
            WritePlan plan;
            plan.erased = true;
            return WriteBlocks(source, r.address, static_cast<uint32_t>(r.End()), flash, plan);
        }))
        return false;
    ProgressUpdate(LoaderPhase::Load, 100);
    return true;
}

bool LoaderEngine::VerifyEachRegion(const std::vector<ImageRegion>& regions, bool flash)
{
    if (!CheckRegions(regions, flash)) return false;
    return EachRegion(regions, VERIFY_STOPPED_FORMAT, [&](const ImageRegion& r, size_t) {
        CImageFile bytes;
        bytes.AttachBytes(r.bytes.data(), r.bytes.size());
        return CompareWithImage(bytes, r.address, static_cast<uint32_t>(r.End()), flash);
    });
}

OperationResult LoaderEngine::LoadRegions(const std::vector<ImageRegion>& regions, bool flash)
{
    BeginOperation();
    const bool loaded = SayWhenUnchecked(LoadEachRegion(regions, flash));
    const uint32_t end = regions.empty() ? 0 : static_cast<uint32_t>(regions.back().End());
    return Result(Operation::Load, loaded, loaded ? end : writing_ ? confirmedEnd_ : m_nCurAddr);
}

OperationResult LoaderEngine::VerifyRegions(const std::vector<ImageRegion>& regions, bool flash)
{
    BeginOperation();
    const bool same = SayWhenUnchecked(VerifyEachRegion(regions, flash));
    const uint32_t end = regions.empty() ? 0 : static_cast<uint32_t>(regions.back().End());
    return Result(Operation::Verify, same, recordEnded_ ? m_nFailAddr : same ? end : m_nCurAddr);
}

}  // namespace romlift
