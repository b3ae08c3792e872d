#include "hostloader/cli/CommandChecks.h"

#include "hostloader/cli/BoardMemoryMap.h"
#include "hostloader/cli/CommandImage.h"
#include "protocol/LoaderProtocol.h"

namespace romlift {

namespace {

constexpr uint64_t ADDRESS_SPACE = 0x100000000ull;

bool Usage(CommandProblem* problem, const std::string& why)
{
    *problem = {true, why};
    return false;
}

bool Refuse(CommandProblem* problem, const std::string& why)
{
    *problem = {false, why};
    return false;
}

}  // namespace

bool CheckCommandWords(const CliOptions& o, CommandProblem* problem)
{
    const std::string& cmd = o.command;
    if (cmd != "load" && cmd != "verify" && cmd != "read" && cmd != "erase" && cmd != "ports")
        return Usage(problem, cmd.empty() ? "no command" : "unknown command " + cmd);
    std::string why;
    if (!CheckOperands(o, &why)) return Usage(problem, why);
    // The agent reads and writes whole words.
    if (o.baseGiven && cmd != "erase" && cmd != "ports" && o.base % 4 != 0)
        return Usage(problem, "--base must be a multiple of 4");
    if (cmd == "read") {
        if (!o.baseGiven || !o.lengthGiven)
            return Usage(problem, "read needs --base HEX and --length N");
        if (o.length == 0) return Usage(problem, "--length must be above 0");
    } else if (cmd == "erase") {
        if (!o.baseGiven || o.chip == o.upperGiven)
            return Usage(problem, "erase needs --base HEX and one of --upper HEX, --chip");
        if (!o.flash) return Usage(problem, "erase works on flash only");
    }
    return true;
}

bool PrepareCommand(const CliOptions& o, PreparedCommand* prepared, CommandProblem* problem)
{
    const std::string& cmd = o.command;
    std::string why;
    if (cmd == "load" || cmd == "verify") {
        if (!ReadCommandImage(o, &prepared->image, &why)) return Refuse(problem, why);
        prepared->bytes = prepared->image.TotalBytes();
    } else if (cmd == "read") {
        if (uint64_t(o.base) + o.length > ADDRESS_SPACE)
            return Refuse(problem, "Read Runs Past Address FFFFFFFF: Nothing Read.");
        prepared->bytes = o.length;
    } else {
        if (!CheckEraseRange(o, problem)) return false;
        prepared->bytes = o.chip ? uint64_t(loader::CHIP_SPAN_BYTES) : o.upper - uint64_t(o.base);
    }
    if (!(why = CheckRanges(o, ImageSpans(o, prepared->image))).empty())
        return Refuse(problem, why);
    if (cmd == "read" && !prepared->output.Create(o.file, &why))
        return Refuse(problem, "cannot write " + why);
    return true;
}

bool CheckEraseRange(const CliOptions& o, CommandProblem* problem)
{
    if (o.upperGiven && o.upper <= o.base)
        return Refuse(problem, "End Address must be >= Base Address");
    if (o.chip && uint64_t(o.base) + loader::CHIP_SPAN_BYTES > 0xFFFFFFFFull)
        return Refuse(problem, "Erase Runs Past Address FFFFFFFF: Nothing Erased.");
    return true;
}

std::vector<MemorySpan> ImageSpans(const CliOptions& o, const LoadableImage& image)
{
    std::vector<MemorySpan> spans;
    if (image.format == ImageFormat::Raw && image.rawLength > 0)
        spans.push_back({o.base, uint64_t(o.base) + image.rawLength});
    for (const ImageRegion& r : image.regions) spans.push_back({r.address, r.End()});
    return spans;
}

std::string CheckRanges(const CliOptions& o, const std::vector<MemorySpan>& imageSpans)
{
    if (o.force) return "";
    const bool flash = o.flash != 0;
    std::string why;
    if (o.command == "read") {
        why = CheckMemoryRange(flash, MemoryAccess::Read, o.base, uint64_t(o.base) + o.length);
    } else if (o.command == "erase") {
        const uint64_t end = o.chip ? uint64_t(o.base) + loader::CHIP_SPAN_BYTES : o.upper;
        why = CheckMemoryRange(true, MemoryAccess::Write, o.base, end);
    } else {
        const MemoryAccess access = o.command == "load" ? MemoryAccess::Write : MemoryAccess::Read;
        for (const MemorySpan& span : imageSpans) {
            if (!why.empty()) break;
            why = CheckMemoryRange(flash, access, span.start, span.end);
        }
    }
    return why.empty() ? why : why + ": nothing sent (--force sends it anyway)";
}

}  // namespace romlift
