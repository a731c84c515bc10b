// Opening a file the player reads from disk (the data file, the music): only a regular file, and
// without waiting, since a named pipe with no writer holds an ordinary open forever and a device
// such as /dev/zero never ends.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// A read-only descriptor of the regular file at path, its size in *size; -1 otherwise, with the
// reason in why ("No such file or directory", "a directory, not a regular file", ...).
int open_regular_file(const char* path, std::uint64_t* size, char* why, std::size_t why_size);

// Reads exactly size bytes from offset on; false when the file has fewer.
bool read_at(int fd, void* out, std::uint64_t offset, std::uint64_t size);

}  // namespace platform
