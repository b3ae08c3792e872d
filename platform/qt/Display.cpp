#include "platform/qt/Display.h"

#include <cstdlib>

namespace qtui {

namespace {

bool Set(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

bool DisplayAvailable()
{
    return Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY");
}

std::string NoDisplayMessage(const std::string& program)
{
    return program +
           " is a desktop program and needs a graphical display, but none is set "
           "(DISPLAY and WAYLAND_DISPLAY are empty).\n"
           "Run it on a desktop, or in a virtual display with:\n"
           "    xvfb-run -a " +
           program + "\n";
}

}  // namespace qtui
