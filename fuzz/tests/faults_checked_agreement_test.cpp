// The connect's request for checked frames ('K') against boardsim through the fault proxy. A
// damaged 'K' draws a refusal from the agent with the extensions as an agent without them
// would: the line must still end checked, whatever byte was hit, and however often in a row.
// An agent without the extensions gives a plain line that is never passed over in silence,
// and --require-checked (or RequireChecked=1 in the settings file) refuses to load on it before
// anything is written.
#include <gtest/gtest.h>

#include "firmware/generated/FirmwareImages.h"
#include "fuzz/tests/ProxiedLoad.h"
#include "hostloader/engine/LoaderEngine.h"
#include "testsupport/ImagePattern.h"

using faultproxy::Fault;

namespace {

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(CheckedAgreement, ADamagedRequestNeverMakesTheLinePlain)
{
    const testsupport::Bytes image = testsupport::Pattern(1000, 21);
    struct Case {
        const char* what;
        std::vector<Fault> faults;
    };
    const Case cases[] = {
        // Refused byte by byte, exactly as an agent without the extensions refuses it.
        {"command byte turned into an unknown one", {Fault::replace('K', 1, 0, 'L')}},
        {"mode byte damaged (one NACK for the frame)", {Fault::replace('K', 1, 1, 0x03)}},
        {"CRC byte damaged", {Fault::replace('K', 1, 3, 0x00)}},
        // Twice the plain refusal, then the request goes through.
        {"the first two requests refused byte by byte",
         {Fault::replace('K', 1, 0, 'L'), Fault::replace('K', 2, 0, 'L')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProxiedLoad load = LoadThroughProxy(image, {}, c.faults, {});
        EXPECT_EQ(load.faultsApplied, c.faults.size());
        EXPECT_EQ(load.run.status, 0) << load.run.err;
        EXPECT_TRUE(Contains(load.run.err, "Line Checked (CRC-16)")) << load.run.err;
        EXPECT_FALSE(Contains(load.run.err, "nchecked")) << load.run.err;
        EXPECT_TRUE(load.flashExact);
        EXPECT_TRUE(load.sramUntouched);
    }
}

TEST(CheckedAgreement, APlainLineIsSaidAndRefusedWhenCheckedIsRequired)
{
    const testsupport::Bytes image = testsupport::Pattern(600, 22);
    const std::vector<std::string> plainAgent = {"--image", FIRMWARE_IMAGE_LOADER_AGENT_PLAIN_ELF};

    // Used, and said so: in the connect's note even under --quiet, and in the summary.
    ProxiedLoad load = LoadThroughProxy(image, plainAgent, {}, {"--quiet"});
    EXPECT_EQ(load.run.status, 0) << load.run.err;
    EXPECT_TRUE(Contains(load.run.err, romlift::LINE_UNCHECKED_TEXT)) << load.run.err;
    EXPECT_TRUE(load.flashExact);
    load = LoadThroughProxy(image, plainAgent, {}, {});
    EXPECT_EQ(load.run.status, 0) << load.run.err;
    EXPECT_TRUE(Contains(load.run.err, "Write Verify Passed (Line Unchecked): 600 bytes"))
        << load.run.err;
    EXPECT_TRUE(Contains(load.run.err, "line unchecked")) << load.run.err;

    // Refused by the option and by the setting: the connect fails, nothing is erased or written.
    struct Refusal {
        const char* what;
        std::vector<std::string> options;
        std::string settings;
    };
    const Refusal refusals[] = {
        {"--require-checked", {"--require-checked"}, ""},
        {"RequireChecked=1", {}, "[Serial]\nRequireChecked=1\n"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        load = LoadThroughProxy(image, plainAgent, {}, r.options, r.settings);
        EXPECT_EQ(load.run.status, 1) << load.run.err;
        EXPECT_TRUE(Contains(load.run.err, romlift::LINE_REQUIRED_TEXT)) << load.run.err;
        EXPECT_TRUE(load.flashErased);
        EXPECT_TRUE(load.sramUntouched);
    }

    // The agent with the extensions passes --require-checked.
    load = LoadThroughProxy(image, {}, {}, {"--require-checked"});
    EXPECT_EQ(load.run.status, 0) << load.run.err;
    EXPECT_TRUE(load.flashExact);
}

}  // namespace
