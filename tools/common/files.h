// Reading a whole file from disk into memory, for the tools.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace tool {

// Appends the file's bytes to out; false when it cannot be opened or read (errno says why).
inline bool read_whole_file(const char* path, std::vector<std::uint8_t>& out) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::uint8_t chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

}  // namespace tool
