#include <unistd.h>

#include <iostream>

#include "hostloader/cli/CliInterrupt.h"
#include "hostloader/cli/RomliftCli.h"
#include "hostloader/engine/SerialComm.h"
#include "platform/PosixSerial.h"

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    romlift::InstallInterruptHandlers();
    platform::PosixSerialSystem serials(CSerialComm::SETTINGS_PATH);
    return romlift::RunCli(args, serials, std::cout, std::cerr, isatty(2) != 0);
}
