// Image files with addresses of their own (Intel HEX, ELF) as the list of memory regions they
// fill; raw binaries have none and are streamed from the file as the window does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostloader/engine/ImageRegion.h"

namespace romlift {

enum class ImageFormat { Raw, IntelHex, Elf };

// "raw", "hex" or "elf".
bool ParseFormatName(const std::string& name, ImageFormat* format);
// ELF by its magic bytes; Intel HEX by a .hex/.ihx/.ihex name whose first byte is ':';
// anything else is raw.
ImageFormat DetectFormat(const std::string& path);
const char* FormatName(ImageFormat format);
// The format of a command's image: the --format name given (`formatName`, already checked),
// else detected; false with *error for a raw image without --base (`command` names it).
bool CommandImageFormat(const std::string& formatName, const std::string& path, bool baseGiven,
                        const std::string& command, ImageFormat* format, std::string* error);

// Decodes an Intel HEX or ELF file into regions, in rising address order. Each region starts
// on a word boundary and regions never share a word (the agent accesses whole words): bytes
// before an unaligned start and gaps inside a word are filled with `pad`. ELF images give
// their loadable segments at their load (physical) addresses, file bytes only. False with
// *error for a file that cannot be read or is malformed; an image without data gives true and
// no regions.
bool ReadImageRegions(const std::string& path, ImageFormat format, uint8_t pad,
                      std::vector<ImageRegion>* regions, std::string* error);

}  // namespace romlift
