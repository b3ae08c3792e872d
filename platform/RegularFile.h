// Every file the programs read (images, settings files, reports) is opened through here: only
// a regular file of at most a given size is read. A named pipe would block the reader for ever
// and /dev/zero or /dev/urandom would never end; both are refused before a byte is read.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Limits for the files the programs read.
constexpr uint64_t SETTINGS_FILE_LIMIT = 64u << 20;   // a few lines, or a user's odd long ones
constexpr uint64_t DECODED_IMAGE_LIMIT = 256u << 20;  // an Intel HEX or ELF file, read whole

// Whether a symbolic link at the path itself is followed. NoFollow refuses it ("a symbolic
// link, not followed"): for files found in a folder that must not lead out of it.
enum class Links { Follow, NoFollow };

// Opens path for reading when it is a regular file of at most maxBytes. Gives the descriptor
// (blocking, close-on-exec), or -1 with *error (if given) saying why, for example
// "image.bin: No such file or directory" or "/dev/zero: a character device, not a regular file".
int OpenRegularFile(const std::string& path, uint64_t maxBytes, std::string* error,
                    Links links = Links::Follow);

// The whole file, under the same rule. A file that grows past maxBytes while it is read is
// refused as well.
bool ReadRegularFile(const std::string& path, uint64_t maxBytes, std::string* contents,
                     std::string* error, Links links = Links::Follow);

}  // namespace platform
