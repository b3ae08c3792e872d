// The end check of a load that lets the agent use the sector checksums it remembers: by
// romlift-cli through the fault proxy into boardsim. A write the agent makes into a sector the
// load left alone (a misdirected write, by an agent with that fault) is still found by the end
// check, since every write forgets its sector's checksum; an agent that refuses the option
// gets the same question without it, and the load ends exact.
#include <gtest/gtest.h>

#include "firmware/generated/FirmwareImages.h"
#include "fuzz/support/FaultProxy.h"
#include "fuzz/tests/ProxiedLoad.h"
#include "testsupport/ImagePattern.h"

using namespace testsupport;
using faultproxy::Fault;

namespace {

constexpr uint32_t SECTOR = 0x10000u;

// The board holds A in its second sector and nothing in its first; the image is B in the first
// sector and A in the second, so that the load compares both, writes the first and leaves the
// second alone.
struct Reload {
    Bytes before = Pattern(SECTOR, 41);
    Bytes image = Pattern(SECTOR, 42);
    Reload() { image.insert(image.end(), before.begin(), before.end()); }
    ProxiedSetup Setup() const
    {
        ProxiedSetup setup;
        setup.before = {Preload{true, SECTOR, before}};
        return setup;
    }
};

TEST(RememberedSums, AWriteIntoASectorTheLoadLeftAloneIsFoundByTheEndCheck)
{
    const Reload reload;
    ProxiedSetup setup = reload.Setup();
    // Every write at flash 0 is made once more at 0x10000: into the sector left alone.
    setup.boardArgs = {"--image", FIRMWARE_IMAGE_LOADER_AGENT_STRAY_ELF};
    const ProxiedLoad load = LoadWithSetup(reload.image, setup);
    EXPECT_NE(load.run.status, 0) << load.run.out;
    // The closing check of the whole image, not the one behind the written sector.
    EXPECT_NE(load.run.err.find("Region Checksum Failed ! 0x00000000..0x00020000"),
              std::string::npos)
        << load.run.err;
}

// The end check's 'C' with its option damaged into one with a bit no agent knows (sum and
// CRC put right): the agent refuses it as an agent without the option would, and the host
// asks again without the option. A host that had asked without it would have failed the load
// on that refusal.
TEST(RememberedSums, AnAgentThatRefusesTheOptionIsAskedAgainWithoutIt)
{
    const Reload reload;
    const struct {
        const char* what;
        bool preload;
        std::vector<std::string> options;
    } cases[] = {
        {"a reload that leaves a sector alone", true, {}},
        {"into fresh flash at 460800", false, {"--baud", "460800"}},
        {"a full load", true, {"--full"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProxiedSetup setup = c.preload ? reload.Setup() : ProxiedSetup{};
        setup.cliOptions = c.options;
        setup.faults = {Fault::compensate('C', 1, 1, 10, 0x80).withFixedCrc()};
        const ProxiedLoad load = LoadWithSetup(reload.image, setup);
        EXPECT_EQ(load.faultsApplied, 1u);
        ASSERT_EQ(load.run.status, 0) << load.run.err;
        EXPECT_TRUE(load.flashExact);
    }
}

}  // namespace
