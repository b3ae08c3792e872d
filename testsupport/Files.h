// Whole files for tests: read and written in one call, a missing file read as empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

std::string ReadText(const std::string& path);
// Bytes [offset, offset + count) of a file (fewer where it ends).
std::vector<uint8_t> ReadBytes(const std::string& path, size_t offset = 0, size_t count = SIZE_MAX);
// Both give the path written.
std::string WriteText(const std::string& path, const std::string& text);
std::string WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// Permission bits of a file (0 when there is none).
unsigned FileMode(const std::string& path);

}  // namespace testsupport
