// romlift-cli for several boards at once (a production line's rack of serial adapters): the
// same load, verify or erase on every port given by --port (more than once), --ports FILE or
// --all-ports, each board with its own engine on its own thread, a live view, and at the end
// a table (and with --json FILE the same as JSON).
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/SerialPort.h"

namespace romlift {

// Exit status: 0 when every board succeeded, 1 when any failed or did not answer, 2 for usage
// and file errors found before any board is touched, 130 after Ctrl-C (the table is printed
// first). `in` answers the confirmation that --all-ports asks for without --yes.
int RunGang(const std::vector<std::string>& args, platform::SerialSystem& serials, std::istream& in,
            std::ostream& out, std::ostream& err, bool errIsTerminal);

}  // namespace romlift
