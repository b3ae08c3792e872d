#include "station/records/PendingRecord.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/NewFile.h"
#include "platform/RegularFile.h"
#include "station/records/DurableFile.h"
#include "station/records/RecordJson.h"
#include "station/records/ReportSignature.h"

namespace {

using nlohmann::json;

const char kReadySuffix[] = ".json";
// A pending record is a record and a report; a file far larger is none of the station's.
constexpr uint64_t kLargestPendingFile = 16u << 20;

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

bool FromHex(const std::string& hex, std::string* bytes)
{
    if (hex.size() % 2) return false;
    bytes->clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const std::string pair = hex.substr(i, 2);
        if (pair.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
        bytes->push_back(static_cast<char>(std::stoi(pair, nullptr, 16)));
    }
    return true;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The record's own spool file, then the pending one goes (a crash between leaves both: the
// next start writes the same record again).
bool ReleaseAs(const std::string& pending, const std::string& ready, const std::string& text,
               std::string* reason)
{
    std::string why;
    if (!WriteFileDurably(ready, text, &why)) {
        *reason = "the spool file " + ready + " could not be written: " + why;
        return false;
    }
    ::unlink(pending.c_str());
    return true;
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Makes the report of a pending record whole: its file where none is, its signature file.
void FinishReport(const std::string& reportPath, const std::string& bytes,
                  const std::string& signature, std::vector<std::string>* problems)
{
    std::string why;
    if (!Exists(reportPath) && !platform::WriteNewFile(reportPath, bytes, std::nullopt, &why)) {
        problems->push_back("the report " + reportPath + " was not written: " + why);
        return;
    }
    std::string onDisk;
    if (!platform::ReadRegularFile(reportPath, bytes.size() + 1, &onDisk, &why) || onDisk != bytes)
        return;  // another file has the name now; the record keeps the report's text
    const std::string sig = SignatureFileName(reportPath);
    if (!signature.empty() && !Exists(sig) &&
        !WriteFileDurably(sig, SignatureFileText(signature), &why))
        problems->push_back("the signature file " + sig + " was not written: " + why);
}

}  // namespace

PendingRecord::~PendingRecord()
{
    if (lock_ >= 0) ::close(lock_);
}

bool PendingRecord::Put(const std::string& folder, const SessionRecord& record,
                        const std::string& reportPath, const std::string& reportBytes,
                        std::string* reason)
{
    if (record.id.empty() ||
        record.id.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz-") != std::string::npos) {
        *reason = "the record's id is not a plain name";
        return false;
    }
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        *reason = "the spool folder " + folder + " cannot be made (" + std::strerror(errno) + ")";
        return false;
    }
    recordJson_ = RecordToJson(record) + "\n";
    const json entry = {{"report_path", Hex(reportPath)},
                        {"report_bytes", Hex(reportBytes)},
                        {"record", json::parse(recordJson_)}};
    pendingPath_ = folder + "/" + record.id + PENDING_RECORD_SUFFIX;
    readyPath_ = folder + "/" + record.id + kReadySuffix;
    std::string why;
    if (!WriteFileDurably(pendingPath_, entry.dump() + "\n", &why, &lock_)) {
        *reason = "the spool file cannot be written: " + why;
        lock_ = -1;
        return false;
    }
    return true;
}

bool PendingRecord::Release(std::string* reason)
{
    if (lock_ < 0) return false;
    const bool released = ReleaseAs(pendingPath_, readyPath_, recordJson_, reason);
    ::close(lock_);
    lock_ = -1;
    return released;
}

void PendingRecord::Withdraw()
{
    if (lock_ < 0) return;
    ::unlink(pendingPath_.c_str());
    ::close(lock_);
    lock_ = -1;
}

FinishedSessions FinishInterruptedSessions(const std::string& folder,
                                           const std::string& reportFolder)
{
    FinishedSessions done;
    done.temporariesRemoved += platform::RemoveAbandonedTemporaries(reportFolder);
    done.temporariesRemoved += platform::RemoveAbandonedTemporaries(folder);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return done;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        const std::string suffix = PENDING_RECORD_SUFFIX;
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(name);
    }
    ::closedir(dir);

    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;  // finished by another station meanwhile
        // Held: a station is at work on it. Ours now, until it is released.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !Exists(path)) {
            ::close(fd);
            continue;
        }
        std::string text, why, reportPath, bytes;
        SessionRecord record;
        bool read = platform::ReadRegularFile(path, kLargestPendingFile, &text, &why);
        if (read) {
            const json entry = json::parse(text, nullptr, false);
            read = entry.is_object() && entry.contains("record") &&
                   entry.value("report_path", json()).is_string() &&
                   entry.value("report_bytes", json()).is_string() &&
                   FromHex(entry["report_path"].get<std::string>(), &reportPath) &&
                   FromHex(entry["report_bytes"].get<std::string>(), &bytes) &&
                   RecordFromJson(entry["record"].dump(), &record, &why);
        }
        if (!read) {
            done.problems.push_back(path + " holds no pending record; it was left in place");
            ::close(fd);
            continue;
        }
        done.temporariesRemoved += platform::RemoveAbandonedTemporaries(FolderOf(reportPath));
        FinishReport(reportPath, bytes, record.signature, &done.problems);
        const std::string ready =
            path.substr(0, path.size() - name.size()) + record.id + kReadySuffix;
        if (ReleaseAs(path, ready, RecordToJson(record) + "\n", &why))
            ++done.finished;
        else
            done.problems.push_back(why);
        ::close(fd);
    }
    return done;
}
