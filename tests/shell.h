// Running a shell command from a test: its exit code, or -1 when it did not exit; or that code
// with what the command printed, kept in files of a directory.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/files.h"

inline int sh(const std::string& command) {
    const int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

struct ShellRun {
    int code;
    std::string out, err;
};

// The command's standard output and error go to dir/run.out and dir/run.err and are read back.
inline ShellRun sh_captured(const std::string& command, const std::string& dir) {
    const std::string out = dir + "/run.out", err = dir + "/run.err";
    const int code = sh(command + " >" + out + " 2>" + err);
    return {code, test_files::read_text(out), test_files::read_text(err)};
}
