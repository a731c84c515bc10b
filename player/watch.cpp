/*
 * Detects changes to the production by hashing names, sizes and modification times, and tries the
 * changed production in a child process. WatchCheck::start spawns the child with its output on a
 * non-blocking pipe, ended drains that pipe until it closes and then collects the exit status, and
 * stop kills whatever still runs. pid_ and fd_ are set together on a successful start and go back
 * to -1 when the child has been reaped.
 */
#include "player/watch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

extern char** environ;

namespace {

// An FNV-1a style step: xor before multiply, so the result depends on the order of the values as
// well as on the values.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) { return (h ^ v) * 0x100000001B3ull; }

std::uint64_t mix_text(std::uint64_t h, const std::string& s) {
    for (unsigned char c : s) h = mix(h, c);
    return h;
}

// The contents are never read, so a rewrite that keeps both size and modification time gives the
// same hash.
std::uint64_t mix_file(std::uint64_t h, const std::filesystem::path& p) {
    std::error_code e;
    const auto size = std::filesystem::file_size(p, e);
    const auto time = std::filesystem::last_write_time(p, e).time_since_epoch().count();
    return mix(mix(mix_text(h, p.string()), e ? 0 : size), std::uint64_t(time));
}

}  // namespace

std::uint64_t watch_signature(const char* data) {
    if (!data) return 0;
    std::error_code e;
    // An existing but empty folder returns this start value, not the 0 that stands for nothing to
    // read.
    std::uint64_t h = 0xCBF29CE484222325ull;
    if (!std::filesystem::is_directory(data, e)) return std::filesystem::exists(data, e) ? mix_file(h, data) : 0;
    for (auto it = std::filesystem::recursive_directory_iterator(data, e); !e && it != std::filesystem::end(it);
         it.increment(e))
        if (it->is_regular_file(e)) h = mix_file(h, it->path());
    return h;
}

namespace {

double seconds_since(const std::string& path) {
    struct stat st;
    // A file that cannot be read counts as very old, so it never wins the minimum in
    // watch_age_of_change.
    if (::stat(path.c_str(), &st) != 0) return 1e9;
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The nanosecond difference may be negative: 10.1 minus 9.9 is 1 s plus -0.8 s, which gives
    // 0.2.
    return double(now.tv_sec - st.st_mtim.tv_sec) + (now.tv_nsec - st.st_mtim.tv_nsec) * 1e-9;
}

}  // namespace

double watch_age_of_change(const char* data) {
    if (!data) return 0;
    std::error_code e;
    if (!std::filesystem::is_directory(data, e)) return seconds_since(data);
    double newest = 1e9;
    for (auto it = std::filesystem::recursive_directory_iterator(data, e); !e && it != std::filesystem::end(it);
         it.increment(e))
        if (it->is_regular_file(e)) newest = std::min(newest, seconds_since(it->path().string()));
    return newest;
}

namespace {

// The error's own lines of what a failed check said: what follows the fatal header, joined.
std::string check_error(const std::string& said) {
    std::string text;
    // Searches from the back, so the last fatal header counts. Without one, the whole output
    // becomes the message.
    std::size_t at = said.rfind("ZO: Fatal Error");
    std::string tail = at == std::string::npos ? said : said.substr(at);
    if (const std::size_t nl = tail.find('\n'); at != std::string::npos && nl != std::string::npos) tail = tail.substr(nl + 1);
    for (char c : tail) text += c == '\n' ? ' ' : c;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text.empty() ? "the changed production does not load" : text;
}

}  // namespace

WatchCheck::~WatchCheck() { stop(); }

bool WatchCheck::start(const char* program, const char* data, const char* music) {
    // The old child must be killed and reaped before pid_ and fd_ are overwritten, or both would
    // leak.
    stop();
    said_.clear();
    if (!program) program = "/proc/self/exe";
    int out[2];
    if (::pipe(out) != 0) return false;
    // argv points into these strings, so words must not grow or go away between filling argv and
    // the spawn.
    std::vector<std::string> words = {program, "--check", "--data", data ? data : "tulvaris.dat"};
    if (music) words.insert(words.end(), {"--music", music});
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    // Returns an error number, 0 on success. The parent closes its write end right after; while it
    // held one, read could never report the end of the pipe.
    const int failed = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (failed) {
        ::close(out[0]);
        return false;
    }
    // Read as it comes, so that the check never waits on a full pipe.
    ::fcntl(out[0], F_SETFL, ::fcntl(out[0], F_GETFL) | O_NONBLOCK);
    pid_ = pid;
    fd_ = out[0];
    return true;
}

bool WatchCheck::ended(bool wait, bool* ok, std::string* message) {
    if (pid_ <= 0) {
        *ok = false;
        *message = "cannot run the check";
        return true;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            said_.append(buffer, std::size_t(n));
            continue;
        }
        // Without this retry, a signal during the read would look like a check that is still
        // running.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN && wait) {
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        // Still running (EAGAIN), or the check has closed its end (0).
        if (n < 0) return false;
        break;
    }
    int status = 0;
    // Reached only at the end of the pipe, and blocks until the child has exited. A child ended by
    // a signal fails WIFEXITED, so a crash counts as a failed check.
    const pid_t done = ::waitpid(pid_, &status, 0);
    ::close(fd_);
    fd_ = -1;
    pid_ = -1;
    *ok = done > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    message->clear();
    if (done <= 0)
        *message = "cannot run the check";
    else if (!*ok)
        *message = check_error(said_);
    return true;
}

// The waitpid after the kill keeps the child from staying a zombie. With nothing running this only
// resets the two ids, so start and the destructor call it unconditionally.
void WatchCheck::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
    pid_ = -1;
    fd_ = -1;
}

bool watch_check(const char* program, const char* data, const char* music, std::string* message) {
    WatchCheck check;
    bool ok = false;
    if (!check.start(program, data, music)) {
        *message = "cannot run the check";
        return false;
    }
    check.ended(true, &ok, message);
    return ok;
}
