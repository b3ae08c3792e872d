#include "platform/FileLocks.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace platform {

long FlockHolder(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0) return 0;
    char id[64];
    std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  WRITE 4242 00:05:123 0 EOF"; waiting requests carry "->".
        std::istringstream fields(line);
        std::string number, kind, mode, access, where;
        long pid = 0;
        if (line.find("->") != std::string::npos) continue;
        if (!(fields >> number >> kind >> mode >> access >> pid >> where)) continue;
        if (kind == "FLOCK" && where == id) return pid;
    }
    return 0;
}

}  // namespace platform
