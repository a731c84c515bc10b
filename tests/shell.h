// Running a shell command from a test: its exit code, or -1 when it did not exit.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

inline int sh(const std::string& command) {
    const int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}
