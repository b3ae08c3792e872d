// testboard's script reader on arbitrary text; an accepted script must give a reply text for
// every board test code, ended by "#" unless it is raw or silent.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/testboard/Script.h"
#include "testsupport/FuzzRequire.h"

using testsupport::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    testboard::Script script;
    std::string error;
    if (!testboard::ParseScript(text, script, error)) {
        Require(error.rfind("line ", 0) == 0, "a refusal names its line");
        return 0;
    }
    for (int code = 0; code < 256; ++code) {
        for (unsigned nth = 0; nth < 3; ++nth) {
            const testboard::Behaviour& b = testboard::Choose(script, code, nth);
            const std::string reply = testboard::ReplyText(b, code);
            if (b.silent) continue;
            if (!b.raw)
                Require(!reply.empty() && reply.back() == '#', "formatted reply ends with #");
        }
    }
    return 0;
}
