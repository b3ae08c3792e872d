#include <unistd.h>

#include <iostream>

#include "PosixSerial.h"
#include "RomliftCli.h"
#include "SerialComm.h"

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--version") {
        std::cout << "romlift-cli " BOARDTOOLS_VERSION "\n";
        return 0;
    }
    platform::PosixSerialSystem serials(CSerialComm::SETTINGS_PATH);
    return romlift::RunCli(args, serials, std::cout, std::cerr, isatty(2) != 0);
}
