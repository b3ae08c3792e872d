#include "station/records/RecordSpool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/RegularFile.h"
#include "station/records/DurableFile.h"
#include "station/records/RecordJson.h"

namespace {

const char kSpoolSuffix[] = ".json";
// A record holds a report and eleven rows' texts; a file far larger is none of the station's
// and is left where it is.
constexpr uint64_t kLargestSpoolFile = 16u << 20;

// Record ids come from this program; anything else would not be a plain file name.
bool IsPlainId(const std::string& id)
{
    return !id.empty() && id.size() <= 64 &&
           id.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz-") == std::string::npos;
}

}  // namespace

bool RecordSpool::Put(const SessionRecord& record, std::string* reason)
{
    if (!IsPlainId(record.id)) {
        *reason = "the record's id is not a plain name";
        return false;
    }
    if (::mkdir(folder_.c_str(), 0755) != 0 && errno != EEXIST) {
        *reason = "the spool folder " + folder_ + " cannot be made (" + std::strerror(errno) + ")";
        return false;
    }
    std::string why;
    if (!WriteFileDurably(folder_ + "/" + record.id + kSpoolSuffix, RecordToJson(record) + "\n",
                          &why)) {
        *reason = "the spool file cannot be written: " + why;
        return false;
    }
    return true;
}

std::vector<std::string> RecordSpool::Waiting() const
{
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
        const std::string name = entry.path().filename().string();
        const std::string suffix = kSpoolSuffix;
        if (name.size() > suffix.size() && name[0] != '.' &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            entry.is_regular_file(ec))
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

RecordSpool::Sent RecordSpool::SendAll(RecordStore& store)
{
    Sent sent;
    for (const std::string& file : Waiting()) {
        std::string text, why;
        SessionRecord record;
        if (!platform::ReadRegularFile(file, kLargestSpoolFile, &text, &why)) {
            struct stat st {};
            if (::lstat(file.c_str(), &st) != 0 && errno == ENOENT)
                continue;  // sent and removed by another station meanwhile
            sent.unreadable += (sent.unreadable.empty() ? "" : ", ") + file + " (" + why + ")";
            continue;
        }
        if (!RecordFromJson(text, &record, &why)) {
            sent.unreadable += (sent.unreadable.empty() ? "" : ", ") + file + " (" + why + ")";
            continue;
        }
        bool added = false;
        if (!store.Add(record, &added, &sent.error)) {
            if (sent.error.empty()) sent.error = "the record was refused";
            return sent;
        }
        // Stored now (or already before): it leaves the spool. Should the removal fail, the
        // next send finds the id stored and adds nothing.
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) ++sent.keptStored;
        if (added) ++sent.added;
        sent.storedIds.push_back(record.id);
    }
    return sent;
}
