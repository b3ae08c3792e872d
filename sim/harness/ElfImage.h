// A 32-bit little-endian ARM ELF file as the emulator needs it: its loadable segments and its
// symbol table.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fwsim {

struct ElfSegment {
    uint32_t virtualAddress;   // where the code runs from / the data lives
    uint32_t physicalAddress;  // where the image carries it (the start-up copies .data)
    uint32_t memorySize;       // bytes beyond the file's bytes are zero (.bss)
    std::vector<uint8_t> bytes;
};

struct ElfSymbol {
    uint32_t value;
    uint32_t size;
};

class ElfImage {
public:
    // False with a reason in error when the file is missing or not a 32-bit ARM ELF.
    bool load(const std::string& path, std::string& error);

    const std::vector<ElfSegment>& segments() const { return segments_; }
    uint32_t entry() const { return entry_; }
    // Address of a symbol (functions with the Thumb bit cleared), or false when absent.
    bool symbol(const std::string& name, uint32_t& address) const;
    bool symbol(const std::string& name, ElfSymbol& out) const;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    uint32_t entry_ = 0;
    std::vector<ElfSegment> segments_;
    std::map<std::string, ElfSymbol> symbols_;
};

// Mangled name of a static variable declared inside a function with C linkage, e.g.
// localStatic("executeSlaveResponse", "modeNormal").
std::string localStatic(const std::string& function, const std::string& variable);

}  // namespace fwsim
