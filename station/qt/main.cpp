// Benchmate: the board test station as a desktop program.
#include <cstdio>

#include "platform/qt/Display.h"
#include "station/engine/BoundedWork.h"
#include "station/qt/StationProgram.h"

int main(int argc, char** argv)
{
    if (!qtui::DisplayAvailable()) {
        std::fputs(qtui::NoDisplayMessage("Benchmate").c_str(), stderr);
        return 1;
    }
    {
        StationProgram program(argc, argv);
        program.Run();
    }
    EndProcess(0);
}
