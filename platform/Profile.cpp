#include "platform/Profile.h"

#include "platform/NewFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <vector>

#include "platform/RegularFile.h"

namespace platform {

namespace {

std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string Cut(const std::string& s, size_t bufferSize)
{
    if (bufferSize == 0) return std::string();
    return s.size() < bufferSize ? s : s.substr(0, bufferSize - 1);
}

// One line of a settings file, without its line end.
struct Line {
    std::string text;
    bool IsSection(std::string* name) const
    {
        std::string t = Trim(text);
        if (t.size() < 2 || t.front() != '[') return false;
        size_t close = t.find(']');
        if (close == std::string::npos) return false;
        if (name) *name = Trim(t.substr(1, close - 1));
        return true;
    }
    bool IsKey(std::string* key, std::string* value) const
    {
        size_t eq = text.find('=');
        if (eq == std::string::npos) return false;
        std::string k = Trim(text.substr(0, eq));
        if (k.empty() || k[0] == ';') return false;
        if (key) *key = k;
        if (value) *value = Trim(text.substr(eq + 1));
        return true;
    }
};

// False when the file is missing or cannot be read; *problem (if given) then says why.
bool ReadLines(const std::string& path, std::vector<Line>* lines, bool* crlf,
               std::string* problem = nullptr)
{
    std::string text;
    if (!ReadRegularFile(path, SETTINGS_FILE_LIMIT, &text, problem)) return false;
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        if (lf == std::string::npos) lf = text.size();
        std::string line = text.substr(start, lf - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            *crlf = true;
        }
        lines->push_back({line});
        start = lf + 1;
    }
    return true;
}

// Index range [begin, end) of the lines of the first section with that name; begin is the
// header line. False when there is no such section.
bool FindSection(const std::vector<Line>& lines, const std::string& section, size_t* begin,
                 size_t* end)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string name;
        if (!lines[i].IsSection(&name) || !SameName(name, section)) continue;
        size_t j = i + 1;
        while (j < lines.size() && !lines[j].IsSection(nullptr)) ++j;
        *begin = i;
        *end = j;
        return true;
    }
    return false;
}

}  // namespace

bool FileExists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::string GetProfileString(const std::string& section, const std::string& key,
                             const std::string& defaultValue, size_t bufferSize,
                             const std::string& path)
{
    return GetProfileString(section, key, defaultValue, bufferSize, path, nullptr);
}

std::string GetProfileString(const std::string& section, const std::string& key,
                             const std::string& defaultValue, size_t bufferSize,
                             const std::string& path, std::string* problem)
{
    std::vector<Line> lines;
    bool crlf = false;
    size_t begin = 0, end = 0;
    std::string why;
    const bool read = ReadLines(path, &lines, &crlf, &why);
    if (!read && problem && FileExists(path)) *problem = why;
    if (read && FindSection(lines, section, &begin, &end)) {
        for (size_t i = begin + 1; i < end; ++i) {
            std::string k, v;
            if (lines[i].IsKey(&k, &v) && SameName(k, key)) return Cut(v, bufferSize);
        }
    }
    return Cut(defaultValue, bufferSize);
}

bool WriteProfileString(const std::string& section, const std::string& key,
                        const std::string& value, const std::string& path)
{
    // A file the user has write-protected stays as it is, also for a user (root) whom the
    // system would let write it; the replacement below would otherwise go around the mode.
    // A link at the name is not followed: the rewritten file replaces the link and its target
    // stays as it was, so only a regular file there lends its mode.
    struct stat st {};
    const bool regular = lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (regular &&
        ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(path.c_str(), W_OK) != 0))
        return false;

    std::vector<Line> lines;
    bool crlf = false;
    // Something at the name that is no settings file (a pipe, a device, a huge file) is left
    // alone rather than replaced by a one-line file; a link is replaced as above.
    struct stat here {};
    const bool present = lstat(path.c_str(), &here) == 0;
    if (!ReadLines(path, &lines, &crlf) && present && !S_ISLNK(here.st_mode)) return false;

    size_t begin = 0, end = 0;
    if (!FindSection(lines, section, &begin, &end)) {
        lines.push_back({"[" + section + "]"});
        lines.push_back({key + "=" + value});
    } else {
        bool replaced = false;
        for (size_t i = begin + 1; i < end && !replaced; ++i) {
            std::string k;
            if (lines[i].IsKey(&k, nullptr) && SameName(k, key)) {
                lines[i].text = k + "=" + value;
                replaced = true;
            }
        }
        if (!replaced) {
            // After the section's last non-blank line, so blank separators stay where they are.
            size_t at = end;
            while (at > begin + 1 && Trim(lines[at - 1].text).empty()) --at;
            lines.insert(lines.begin() + static_cast<long>(at), Line{key + "=" + value});
        }
    }

    std::string text;
    for (const Line& l : lines) text += l.text + (crlf ? "\r\n" : "\n");
    // A new file beside the old one takes its name, so a failed write leaves it as it was.
    return WriteNewFile(path, text, regular ? std::optional<mode_t>(st.st_mode) : std::nullopt,
                        nullptr);
}

}  // namespace platform
