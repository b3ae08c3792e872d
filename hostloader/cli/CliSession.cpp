#include "hostloader/cli/CliSession.h"

#include <cctype>
#include <cstdio>

#include "hostloader/cli/CliInterrupt.h"
#include "hostloader/cli/ProgressLine.h"
#include "hostloader/cli/RomliftCli.h"
#include "hostloader/engine/Hex32.h"
#include "protocol/LoaderProtocol.h"

namespace romlift {

namespace {

void WriteToOutput(void* context, const uint8_t* bytes, size_t count)
{
    static_cast<OutputFile*>(context)->Write(bytes, count);
}

// Ctrl-C asks the engine to stop after its current frame.
void StopEngine(void* engine) { static_cast<LoaderEngine*>(engine)->RequestStop(); }

const char* PhaseWord(LoaderPhase phase)
{
    switch (phase) {
    case LoaderPhase::Erase: return "erase";
    case LoaderPhase::Load: return "load";
    case LoaderPhase::Verify: return "verify";
    case LoaderPhase::Read: return "read";
    case LoaderPhase::Connect: break;
    }
    return "connect";
}

// An image file that would not open again after it was judged.
OperationResult FileFailed(Operation operation, const CImageFile& file)
{
    OperationResult r;
    r.operation = operation;
    r.ending = Ending::FileFailed;
    r.text = "File Open Failed: " + file.OpenError();
    return r;
}

}  // namespace

OperationResult CliSession::Run()
{
    SetInterruptStopper(StopEngine, &engine_);
    OperationResult result;
    if (o_.command == "load")
        result = Load();
    else if (o_.command == "verify")
        result = Verify();
    else if (o_.command == "read")
        result = Read();
    else
        result = Erase();
    SetInterruptStopper(nullptr, nullptr);
    return result;
}

OperationResult CliSession::Load()
{
    const LoadableImage& image = prepared_.image;
    ShowRegions();
    if (HasAddresses(image.format)) return engine_.LoadRegions(image.regions, o_.flash);
    // The window's own "Load Memory": erase the range, then write the file.
    CImageFile file;
    if (!file.Open(o_.file)) return FileFailed(Operation::Load, file);
    return engine_.LoadImage(file, o_.base, image.rawLength, o_.flash);
}

OperationResult CliSession::Verify()
{
    const LoadableImage& image = prepared_.image;
    ShowRegions();
    if (HasAddresses(image.format)) return engine_.VerifyRegions(image.regions, o_.flash);
    CImageFile file;
    if (!file.Open(o_.file)) return FileFailed(Operation::Verify, file);
    return engine_.VerifyImage(file, o_.base, o_.base + image.rawLength, o_.flash);
}

OperationResult CliSession::Read()
{
    printer_.SetSpan(0, o_.length, o_.length);
    return engine_.ReadMemory(o_.base, o_.length, o_.flash, WriteToOutput, &prepared_.output);
}

OperationResult CliSession::Erase()
{
    printer_.SetSpan(0, prepared_.bytes, prepared_.bytes);
    return engine_.EraseFlash(o_.base, static_cast<uint32_t>(o_.base + prepared_.bytes), o_.flash);
}

void CliSession::ShowRegions()
{
    const std::vector<ImageRegion>& regions = prepared_.image.regions;
    for (size_t i = 0; i < regions.size(); ++i) {
        const ImageRegion& r = regions[i];
        printer_.Note("region " + std::to_string(i + 1) + " of " + std::to_string(regions.size()) +
                      ": 0x" + Hex32(r.address) + "..0x" + Hex32(r.End()) + " (" +
                      std::to_string(r.bytes.size()) + " bytes)");
    }
    printer_.SetSpan(0, prepared_.bytes, prepared_.bytes);
}

uint64_t CliSession::BytesDone(const OperationResult& result) const
{
    if (result.Ok()) return prepared_.bytes;
    // What its phase got through (a load stopped while erasing: the bytes erased).
    const LoadableImage& image = prepared_.image;
    if (HasAddresses(image.format)) return BytesBefore(image.regions, result.address);
    return result.address > o_.base ? result.address - o_.base : 0;
}

int CliSession::Conclude(const OperationResult& result, double seconds, std::ostream& err)
{
    const std::string lineError =
        engine_.m_serial.m_hPort ? engine_.m_serial.m_hPort->LineError() : std::string();
    if (result.ending == Ending::Stopped) {
        // One count, from where the engine says it stopped.
        const uint64_t done = BytesDone(result);
        const uint64_t total = prepared_.bytes;
        err << "romlift-cli: interrupted during " << PhaseWord(result.phase) << " at "
            << (total ? done * 100 / total : 0) << "%: " << done << " of " << total
            << " bytes done: " << result.text << "\n";
        return CLI_INTERRUPTED;
    }
    // The agent goes back to plain frames at 57600, where the next program expects it.
    (void)engine_.RestoreLine();
    if (!result.Ok()) {
        err << "romlift-cli: " << result.text;
        // A port that failed on a line error says which.
        if (!lineError.empty())
            err << " (line error on " << engine_.m_serial.m_strPortName << ": " << lineError << ")";
        err << "\n";
        return CLI_BOARD_FAILED;
    }
    std::string why;
    if (o_.command == "read" && !prepared_.output.Commit(&why))
        return Refusal(err, "cannot write " + why);
    SetInterruptCleanupPath("");
    if (o_.quiet) return CLI_OK;
    char took[32];
    std::snprintf(took, sizeof took, "%.2f s", seconds);
    const uint64_t bytes = prepared_.bytes;
    err << result.text << ": " << bytes << " bytes in " << took;
    // An erase's speed is the flash's, not the line's: only transfers get a rate.
    if (o_.command != "erase" && seconds > 0) err << " (" << FormatRate(bytes / seconds) << ")";
    if (result.retries > 0) err << ", " << result.retries << " block(s) written again";
    if (!result.line.checked) err << ", line unchecked (plain 8-bit sums)";
    if (o_.command == "load") {
        // What went over the line for it, and what the board held already.
        err << "; " << result.lineBytes << " bytes on the line";
        if (result.sectorsCompared > 0)
            err << ", " << result.sectorsUnchanged << " of " << result.sectorsCompared
                << " sectors unchanged";
        if (result.blocksLeftErased > 0)
            err << ", " << result.blocksLeftErased << " erased blocks not sent";
    }
    err << "\n";
    return CLI_OK;
}

}  // namespace romlift
