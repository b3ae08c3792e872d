#include <gtest/gtest.h>

#include <ostream>

#include "platform/PortNames.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

namespace {

struct NameCase {
    const char* port;
    const char* expected;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.port << '"'; }

class PortNameMapping : public ::testing::TestWithParam<NameCase> {};

TEST_P(PortNameMapping, Resolves)
{
    TempFolder dir;
    std::string ini = dir.WriteFile("p.ini", "[Ports]\nCOM1=/dev/pts/7\ncom2=./board\nCOM3=\n");
    EXPECT_EQ(platform::ResolvePortDevice(GetParam().port, ini), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortNameMapping,
    ::testing::Values(NameCase{"COM1", "/dev/pts/7"}, NameCase{"Com1", "/dev/pts/7"},
                      NameCase{"com2", "./board"}, NameCase{"COM3", "/dev/ttyUSB2"},
                      NameCase{"Com5", "/dev/ttyUSB4"}, NameCase{"COM12", "/dev/ttyUSB11"},
                      NameCase{"COM0", "/dev/COM0"}, NameCase{"ttyS0", "/dev/ttyS0"},
                      NameCase{"/dev/ttyACM0", "/dev/ttyACM0"}, NameCase{"./com1", "./com1"},
                      NameCase{"", ""}));

}  // namespace
