// The fuzz targets' rules beyond "no crash": a broken rule says which and aborts, which
// libFuzzer reports with the input.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace testsupport {

inline void Require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "broken rule: %s\n", what);
        std::abort();
    }
}

}  // namespace testsupport
