// Work the player's readers do, run in a child process each, so that a reader's fatal error
// becomes one message of the report instead of the end of the check.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace check {

struct ChildResult {
    bool ok = false;     // the work ran to its end
    std::string output;  // what it printed (standard output and error)
};

template <class Work>
ChildResult in_child(Work&& work) {
    ChildResult r;
    int fds[2];
    std::fflush(stdout);
    std::fflush(stderr);
    if (pipe(fds) != 0) {
        r.output = "cannot create a pipe";
        return r;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        r.output = "cannot start a process";
        return r;
    }
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[1]);
        work();
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(0);
    }
    close(fds[1]);
    char buffer[1024];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) r.output.append(buffer, std::size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (WIFSIGNALED(status)) r.output += "the reader crashed (signal " + std::to_string(WTERMSIG(status)) + ")";
    return r;
}

// A fatal message as one line: the header line dropped, the rest joined.
inline std::string fatal_text(const std::string& output) {
    std::string out;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line.rfind("ZO: Fatal Error", 0) == 0 || line.rfind("CHECK ", 0) == 0) continue;
        if (!out.empty()) out += " ";
        out += line;
    }
    return out;
}

}  // namespace check
