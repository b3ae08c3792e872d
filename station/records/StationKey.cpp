#include "station/records/StationKey.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int kKeyBytes = 32;

// Writes the key as a new file that no other user may read; an existing file (another station
// process made it first) is kept.
bool MakeKeyFile(const std::string& path, std::string* problem)
{
    unsigned char raw[kKeyBytes];
    if (RAND_bytes(raw, sizeof raw) != 1) {
        *problem = "no random bytes for a station key";
        return false;
    }
    unsigned char text[2 * kKeyBytes + 2] = {};
    const int length = EVP_EncodeBlock(text, raw, sizeof raw);
    OPENSSL_cleanse(raw, sizeof raw);
    text[length] = '\n';

    const std::string temp = path + ".new" + std::to_string(::getpid());
    const size_t size = static_cast<size_t>(length) + 1;
    int error = 0;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 || ::fchmod(fd, 0600) != 0 ||
        ::write(fd, text, size) != static_cast<ssize_t>(size) || ::fsync(fd) != 0)
        error = errno != 0 ? errno : EIO;
    OPENSSL_cleanse(text, sizeof text);
    if (fd >= 0) ::close(fd);
    // link() never replaces: a key another station process made meanwhile stays the key.
    if (error == 0 && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) error = errno;
    if (fd >= 0) ::unlink(temp.c_str());
    if (error != 0) {
        *problem = "the station key " + path + " could not be made (" + std::strerror(error) + ")";
        return false;
    }
    return true;
}

}  // namespace

std::string DefaultStationKeyPath(const std::string& settingsPath)
{
    // As the settings read it: a name alone for the working folder's settings.
    const size_t slash = settingsPath.find_last_of('/');
    if (slash == std::string::npos || settingsPath.compare(0, slash, ".") == 0)
        return DEFAULT_RECORDS_KEY_FILE;
    return settingsPath.substr(0, slash + 1) + DEFAULT_RECORDS_KEY_FILE;
}

bool UseStationKey(const std::string& settingsPath, RecordsSettings* settings, std::string* problem)
{
    if (!settings->keyFile.empty()) return true;
    const std::string fallback = DefaultStationKeyPath(settingsPath);
    settings->keyFile = fallback;
    struct stat st {};
    if (::lstat(fallback.c_str(), &st) == 0) return true;  // made meanwhile
    if (MakeKeyFile(fallback, problem)) return true;
    settings->keyFile.clear();
    return false;
}
