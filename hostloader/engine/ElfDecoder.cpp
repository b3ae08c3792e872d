#include "hostloader/engine/ImageDecoders.h"

namespace romlift {

bool DecodeElf(const std::vector<uint8_t>& file, std::vector<ImageRegion>* pieces,
               std::string* error)
{
    if (file.size() < 52 || file[0] != 0x7F || file[1] != 'E' || file[2] != 'L' || file[3] != 'F') {
        *error = "not an ELF file";
        return false;
    }
    if (file[4] != 1) {
        *error = "only 32-bit ELF images can be loaded";
        return false;
    }
    if (file[5] != 1 && file[5] != 2) {
        *error = "unknown ELF byte order";
        return false;
    }
    const bool little = file[5] == 1;
    auto u16 = [&](size_t at) {
        return little ? uint32_t(file[at]) | (uint32_t(file[at + 1]) << 8)
                      : (uint32_t(file[at]) << 8) | file[at + 1];
    };
    auto u32 = [&](size_t at) {
        return little ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2);
    };
    const uint64_t phoff = u32(28);
    const uint32_t phentsize = u16(42), phnum = u16(44);
    if (phnum != 0 && (phentsize < 32 || phoff + uint64_t(phentsize) * phnum > file.size())) {
        *error = "program headers lie outside the file";
        return false;
    }
    for (uint32_t i = 0; i < phnum; ++i) {
        const size_t ph = static_cast<size_t>(phoff + uint64_t(phentsize) * i);
        const uint32_t type = u32(ph), offset = u32(ph + 4), paddr = u32(ph + 12),
                       filesz = u32(ph + 16);
        if (type != 1 || filesz == 0) continue;  // PT_LOAD with bytes in the file
        if (uint64_t(offset) + filesz > file.size()) {
            *error = "segment " + std::to_string(i) + " lies outside the file";
            return false;
        }
        if (uint64_t(paddr) + filesz > ADDRESS_SPACE) {
            *error = "segment " + std::to_string(i) + " runs past address FFFFFFFF";
            return false;
        }
        pieces->emplace_back();
        pieces->back().address = paddr;
        pieces->back().bytes.assign(file.begin() + offset, file.begin() + offset + filesz);
    }
    return true;
}

}  // namespace romlift
