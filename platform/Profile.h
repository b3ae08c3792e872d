// Private-profile settings files: "[Section]" header lines and "key=value" lines, as both
// desktop programs keep their settings (./Romlift.ini, ./Tallyrig.ini).
#pragma once

#include <cstddef>
#include <string>

namespace platform {

bool FileExists(const std::string& path);

// The value of key in section, cut to bufferSize - 1 characters (the programs read into a
// 10-character buffer, so at most 9 are kept). The default (cut the same way) when the file,
// the section or the key is missing. An empty value stays empty. Sections and keys match
// without regard to case.
std::string GetProfileString(const std::string& section, const std::string& key,
                             const std::string& defaultValue, size_t bufferSize,
                             const std::string& path);
// The same; when the file exists but cannot be read as a settings file (not a regular file,
// too large, not readable), *problem says why and the default is given.
std::string GetProfileString(const std::string& section, const std::string& key,
                             const std::string& defaultValue, size_t bufferSize,
                             const std::string& path, std::string* problem);

// Writes key=value into section: creates the file and the section when missing, replaces the
// key's value in place and keeps every other line and section. False when the file cannot be
// written (the file on disk is then left as it was).
bool WriteProfileString(const std::string& section, const std::string& key,
                        const std::string& value, const std::string& path);

}  // namespace platform
