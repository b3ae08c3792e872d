#include "sim/harness/ElfImage.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace fwsim {

namespace {

uint32_t get32(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
uint16_t get16(const std::vector<uint8_t>& b, size_t at)
{
    return uint16_t(b[at] | (b[at + 1] << 8));
}

constexpr uint32_t PT_LOAD = 1;
constexpr uint32_t SHT_SYMTAB = 2;
constexpr uint16_t EM_ARM = 40;
constexpr uint8_t STT_FUNC = 2;

}  // namespace

bool ElfImage::load(const std::string& path, std::string& error)
{
    path_ = path;
    segments_.clear();
    symbols_.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 52 ||
        std::memcmp(b.data(),
                    "\x7f"
                    "ELF",
                    4) != 0 ||
        b[4] != 1 || b[5] != 1 || get16(b, 18) != EM_ARM) {
        error = path + " is not a 32-bit little-endian ARM ELF file";
        return false;
    }
    entry_ = get32(b, 24);
    const uint32_t phoff = get32(b, 28), shoff = get32(b, 32);
    const uint16_t phentsize = get16(b, 42), phnum = get16(b, 44);
    const uint16_t shentsize = get16(b, 46), shnum = get16(b, 48);
    auto fits = [&](uint64_t off, uint64_t len) { return off + len <= b.size(); };

    for (uint16_t i = 0; i < phnum; ++i) {
        size_t ph = phoff + size_t(i) * phentsize;
        if (!fits(ph, 32)) break;
        if (get32(b, ph) != PT_LOAD) continue;
        uint32_t offset = get32(b, ph + 4), filesz = get32(b, ph + 16);
        if (!fits(offset, filesz)) {
            error = path + ": segment outside the file";
            return false;
        }
        ElfSegment seg;
        seg.virtualAddress = get32(b, ph + 8);
        seg.physicalAddress = get32(b, ph + 12);
        seg.memorySize = get32(b, ph + 20);
        seg.bytes.assign(b.begin() + offset, b.begin() + offset + filesz);
        segments_.push_back(std::move(seg));
    }

    for (uint16_t i = 0; i < shnum; ++i) {
        size_t sh = shoff + size_t(i) * shentsize;
        if (!fits(sh, 40) || get32(b, sh + 4) != SHT_SYMTAB) continue;
        uint32_t symOff = get32(b, sh + 16), symSize = get32(b, sh + 20), link = get32(b, sh + 24);
        size_t strSh = shoff + size_t(link) * shentsize;
        if (!fits(strSh, 40)) continue;
        uint32_t strOff = get32(b, strSh + 16), strSize = get32(b, strSh + 20);
        if (!fits(symOff, symSize) || !fits(strOff, strSize)) continue;
        for (uint32_t s = 0; s + 16 <= symSize; s += 16) {
            size_t sym = symOff + s;
            uint32_t name = get32(b, sym);
            if (name == 0 || name >= strSize) continue;
            std::string text(reinterpret_cast<const char*>(&b[strOff + name]));
            ElfSymbol value{get32(b, sym + 4), get32(b, sym + 8)};
            if ((b[sym + 12] & 0xF) == STT_FUNC) value.value &= ~1u;
            symbols_.emplace(text, value);  // the first definition of a name wins
        }
    }
    if (segments_.empty()) {
        error = path + " has no loadable segment";
        return false;
    }
    return true;
}

bool ElfImage::symbol(const std::string& name, uint32_t& address) const
{
    ElfSymbol s;
    if (!symbol(name, s)) return false;
    address = s.value;
    return true;
}

bool ElfImage::symbol(const std::string& name, ElfSymbol& out) const
{
    auto it = symbols_.find(name);
    if (it == symbols_.end()) return false;
    out = it->second;
    return true;
}

std::string localStatic(const std::string& function, const std::string& variable)
{
    return "_ZZ" + std::to_string(function.size()) + function + "E" +
           std::to_string(variable.size()) + variable;
}

}  // namespace fwsim
