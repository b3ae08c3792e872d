// Texts the test runner puts into the status line, built from the test name and the reply.
#pragma once

#include <string>

#include "station/BoardTestApp.h"

// "%s FAILED: Status Code: %02x, Error Code: %02x"
std::string StatusCodeFailedText(const std::string& name, int32_t status, int32_t error);

// ". INFO: ON=<on switches>.OFF=<off switches>." from the data words of a Switches reply:
// d[0] switches on, listed next, then the count of switches off and their list. Each switch
// is one character, '0' + its number. The counts come from the board and are not checked
// against the data count; the lists stop where the record's 20 words end.
std::string SwitchListSuffix(const BoardReply& reply);
