// Whether a desktop program can open windows here, and what to tell a user who has no display.
#pragma once

#include <string>

namespace qtui {

// True when Qt will find a display: a platform was chosen (QT_QPA_PLATFORM, e.g. offscreen
// for tests) or an X11 or Wayland display is set.
bool DisplayAvailable();

// The plain message for a machine without a display, naming how to run the program in a
// virtual one.
std::string NoDisplayMessage(const std::string& program);

}  // namespace qtui
