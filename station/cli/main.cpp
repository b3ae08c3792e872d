// benchmate-cli: the board test station from a terminal.
#include <string>
#include <vector>

#include "station/cli/StationCli.h"
#include "station/engine/BoundedWork.h"

int main(int argc, char** argv)
{
    EndProcess(RunStationCli(std::vector<std::string>(argv + 1, argv + argc)));
}
