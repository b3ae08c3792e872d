// What the harness itself must get right for the firmware tests to mean anything: faults are
// reported with PC and address, and calls end at the magic return address.
#include "firmware/tests/FirmwareTest.h"

using namespace fwtest;

namespace {

TEST(Harness, MisalignedAndUnmappedAccessesAreFaultsWithTheirAddress)
{
    struct Case {
        uint32_t address;
        uint32_t width;
        const char* what;
    } cases[] = {
        {SRAM + 2, 4, "misaligned write"},
        {SRAM + 1, 2, "misaligned write"},
        {0x50000000, 4, "write to an unmapped address"},
    };
    for (const Case& c : cases) {
        fwsim::FirmwareHarness h(FIRMWARE_IMAGE_LOADER_AGENT_ELF);
        ASSERT_TRUE(h.ok()) << h.error();
        fwsim::CallResult r = h.call("sramErase", {c.address, 1, c.width});
        EXPECT_EQ(r.reason, fwsim::StopReason::Faulted);
        const fwsim::Fault& f = h.machine().fault();
        EXPECT_EQ(f.what, c.what);
        EXPECT_TRUE(f.hasAddress);
        EXPECT_EQ(f.address, c.address);
        uint32_t routine = h.symbol("sramErase");
        EXPECT_GE(f.pc, routine);
        EXPECT_LT(f.pc, routine + 0x100);
    }
}

TEST(Harness, ByteAccessesAtOddAddressesAreFine)
{
    fwsim::FirmwareHarness h(FIRMWARE_IMAGE_LOADER_AGENT_ELF);
    ASSERT_TRUE(h.ok()) << h.error();
    fwsim::CallResult r = h.call("sramErase", {SRAM + 3, 2, 1});
    EXPECT_TRUE(r.returned());
    EXPECT_GT(r.instructions, 0u);
}

}  // namespace
