#include "sim/harness/FirmwareHarness.h"

namespace fwsim {

FirmwareHarness::FirmwareHarness(const std::string& elfPath)
{
    machine_.mapMemory(kSramBase, kSramSize);
    machine_.mapMemory(kNvmBase, kNvmSize);
    // The return page holds "b ." so that a stray run past it stays put.
    uint8_t* page = machine_.mapMemory(kMagicReturn, 0x1000);
    for (int i = 0; i < 0x1000; i += 2) {
        page[i] = 0xFE;
        page[i + 1] = 0xE7;
    }
    if (!image_.load(elfPath, error_)) return;
    if (!machine_.loadImage(image_, error_)) return;
    uint32_t top;
    if (image_.symbol("__stack_top", top)) stackTop_ = top;
    ok_ = true;
}

uint32_t FirmwareHarness::symbol(const std::string& name)
{
    uint32_t address = 0;
    if (!image_.symbol(name, address)) {
        error_ = "no symbol " + name + " in " + image_.path();
        ok_ = false;
    }
    return address;
}

CallResult FirmwareHarness::call(const std::string& routine, std::initializer_list<uint32_t> args,
                                 uint64_t maxInstructions)
{
    CallResult result;
    uint32_t entry = symbol(routine);
    if (entry == 0) return result;
    int r = 0;
    for (uint32_t a : args) machine_.setReg(r++, a);
    machine_.setReg(13, stackTop_);
    machine_.setReg(14, kMagicReturn | 1u);
    machine_.clearAccesses();
    machine_.setRecording(true);
    machine_.setCountingInstructions(true);
    machine_.resetInstructionCount();
    result.reason = machine_.run(entry, kMagicReturn, maxInstructions);
    machine_.setRecording(false);
    result.instructions = machine_.instructions();
    result.value = machine_.reg(0);
    return result;
}

}  // namespace fwsim
