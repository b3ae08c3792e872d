#pragma once

#include <unistd.h>

#include <functional>

#include "testsupport/ChildProcess.h"

// Runs check in a child process as an ordinary user (the "nobody" id when the tests run as
// root, the current user otherwise): permission rules do not hold for root. Gives 0 when the
// check held, 1 when it did not, 2 when the user could not be switched.
inline int RunAsOrdinaryUser(const std::function<bool()>& check)
{
    testsupport::ChildSetup setup;
    setup.prepare = [] { return geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0); };
    const testsupport::ChildEnd end =
        testsupport::ChildProcess::Fork([&] { return check() ? 0 : 1; }, setup).Wait();
    return end.code == 0 || end.code == 1 ? end.code : 2;
}
