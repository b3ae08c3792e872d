// The target description the debugger reads (qXfer:features:read:target.xml): an M-profile
// ARM core with r0-r12, sp, lr, pc and xpsr, numbered 0 to 16 in that order, which is also
// the order of the registers in the 'g' and 'G' packets.
#pragma once

namespace gdbremote {

constexpr int kRegisterCount = 17;  // r0-r12, sp (13), lr (14), pc (15), xpsr (16)
constexpr int kPcRegister = 15;

const char* targetDescriptionXml();

}  // namespace gdbremote
