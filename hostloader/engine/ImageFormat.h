// The formats an image file can come in, told apart by what the file holds, never by its
// name: ELF by its magic bytes; Intel HEX and Motorola S-records when the file is text whose
// first record line starts as theirs do (':' and a hexadecimal digit; 'S', a digit and a
// hexadecimal digit); anything else is a raw binary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace romlift {

enum class ImageFormat { Raw, IntelHex, SRecord, Elf };

// "raw", "hex", "srec" or "elf" (romlift-cli's --format); false for any other name.
bool ParseFormatName(const std::string& name, ImageFormat* format);
// "raw", "Intel HEX", "S-record", "ELF".
const char* FormatName(ImageFormat format);
// Whether images of the format carry their own addresses (all but raw).
inline bool HasAddresses(ImageFormat format) { return format != ImageFormat::Raw; }

// The bytes a file's format is judged by: its first ones.
constexpr size_t FORMAT_HEAD_BYTES = 4096;
// The format of a file that begins with head[0..count).
ImageFormat FormatOfContent(const uint8_t* head, size_t count);

}  // namespace romlift
