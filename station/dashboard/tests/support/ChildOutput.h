// Reading a child program's captured output (testsupport::ChildProcess with capture) a line
// at a time, as servers announce where they listen.
#pragma once

#include <chrono>
#include <string>

#include "testsupport/ChildProcess.h"

// The first whole line of the child's output that holds marker, waiting for it at most
// timeout; empty when the output ends or the time is up first.
std::string LineWith(testsupport::ChildProcess& child, const std::string& marker,
                     std::chrono::milliseconds timeout);
