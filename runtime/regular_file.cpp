/*
 * Opens a file for reading only if it proves to be a regular one, and reads exact spans from it.
 * open_regular_file tests the opened descriptor rather than the path, so the file tested is the
 * file read; the caller owns the descriptor it returns. read_at takes its own offset and leaves
 * the descriptor's position alone.
 */
#include "runtime/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "something";
}

}  // namespace

int open_regular_file(const char* path, std::uint64_t* size, char* why, std::size_t why_size) {
    if (why && why_size) why[0] = 0;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (why) std::snprintf(why, why_size, "%s", std::strerror(errno));
        return -1;
    }
    struct stat st;
    const bool known = ::fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        if (why && !known) std::snprintf(why, why_size, "%s", std::strerror(errno));
        if (why && known) std::snprintf(why, why_size, "%s, not a regular file", kind_of(st.st_mode));
        ::close(fd);
        return -1;
    }
    // Reads of a regular file never wait anyway; blocking mode is what the readers expect.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (size) *size = std::uint64_t(st.st_size);
    return fd;
}

bool read_at(int fd, void* out, std::uint64_t offset, std::uint64_t size) {
    auto* p = static_cast<unsigned char*>(out);
    std::uint64_t done = 0;
    while (done < size) {
        // One call asks for at most 1 GiB, so 2.5 GiB takes at least three rounds.
        const ssize_t n = ::pread(fd, p + done, std::size_t(std::min<std::uint64_t>(size - done, 1u << 30)), off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // Zero is the end of the file, so a short file fails like a read error, and out may be
        // partly filled.
        if (n <= 0) return false;
        done += std::uint64_t(n);
    }
    return true;
}

}  // namespace platform
