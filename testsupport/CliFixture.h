// What the romlift-cli tests share: image files with addresses of their own (a minimal 32-bit
// ELF executable, Intel HEX and S-record text) and one run of the command line with its output captured.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "hostloader/cli/RomliftCli.h"
#include "platform/PosixSerial.h"

namespace testsupport {

struct ElfSegment {
    uint32_t paddr;              // load address; the virtual address is set elsewhere on purpose
    std::vector<uint8_t> bytes;  // file bytes
    uint32_t extraMemory = 0;    // memory size beyond the file bytes (.bss)
    uint32_t type = 1;           // PT_LOAD
};
// A little-endian ARM executable with these program headers (no sections).
std::vector<uint8_t> ElfImage(const std::vector<ElfSegment>& segments);

struct HexPiece {
    uint32_t address;
    std::vector<uint8_t> bytes;
};
// Intel HEX text: data records of up to 16 bytes, an extended linear address record whenever
// the upper 16 address bits change, the end-of-file record.
std::string IntelHex(const std::vector<HexPiece>& pieces);
// Motorola S-records: a header, data records of up to 16 bytes with addresses of
// `addressBytes` (2: S1, 3: S2, 4: S3), the record count (S5) and the termination (S9, S8, S7).
std::string SRecords(const std::vector<HexPiece>& pieces, size_t addressBytes = 4);

struct CliRun {
    int status;
    std::string out;
    std::string err;
};
// Runs the command line in the current directory (its ./Romlift.ini).
inline CliRun RunCliCaptured(const std::vector<std::string>& args, bool errIsTerminal = false)
{
    platform::PosixSerialSystem serials("./Romlift.ini");
    std::ostringstream out, err;
    const int status = romlift::RunCli(args, serials, out, err, errIsTerminal);
    return {status, out.str(), err.str()};
}

}  // namespace testsupport
