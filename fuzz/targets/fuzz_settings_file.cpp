// The settings-file reader and writer on arbitrary file contents: binary junk, NUL bytes,
// endless lines, stray brackets, CR without LF. After the port name is written it must read
// back as written, and a value of another section must read the same as before the write.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/Profile.h"
#include "testsupport/FuzzRequire.h"

using testsupport::Require;

namespace {

const std::string& Path()
{
    static const std::string path = "/tmp/fuzz_settings_" + std::to_string(getpid()) + ".ini";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = Path();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    for (size_t buffer : {size_t(0), size_t(1), size_t(10), size_t(4096)}) {
        const std::string v = platform::GetProfileString("Serial", "SerPort", "COM1", buffer, path);
        Require(buffer == 0 ? v.empty() : v.size() < buffer, "value cut to the buffer");
    }
    const std::string other = platform::GetProfileString("Other", "Key", "none", 4096, path);

    Require(platform::WriteProfileString("Serial", "SerPort", "COM7", path), "write succeeds");
    Require(platform::GetProfileString("Serial", "SerPort", "", 10, path) == "COM7",
            "written value reads back");
    Require(platform::GetProfileString("Other", "Key", "none", 4096, path) == other,
            "other sections keep their values");
    std::remove(path.c_str());
    return 0;
}
