#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

// Runs check in a child process as an ordinary user (the "nobody" id when the tests run as
// root, the current user otherwise): permission rules do not hold for root. Gives 0 when the
// check held, 1 when it did not, 2 when the user could not be switched.
inline int RunAsOrdinaryUser(const std::function<bool()>& check)
{
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 2;
    return WEXITSTATUS(status);
}
