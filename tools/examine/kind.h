// The file kinds tulvaris-examine knows. A kind recognises its files by their first bytes,
// reports on a whole file, and gives the one-line summary a data file listing shows for each
// member. A new kind is a header here and a row in the table of tools/examine.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace examine {

using Bytes = std::vector<std::uint8_t>;

struct Options {
    const char* file = nullptr;
    const char* png = nullptr;  // --png OUT
    bool raw = false;           // --raw: decoded pixels to standard output
    const char* render = nullptr;  // --render FILE OUT: a picture of an object or scene
    std::int32_t frame = 0;        // --frame N: the scene frame to render
};

// The options a kind takes; any other is refused for its files.
enum : unsigned { TAKES_PNG = 1, TAKES_RAW = 2, TAKES_RENDER = 4, TAKES_FRAME = 8 };

struct Kind {
    const char* name;
    bool (*recognises)(const Bytes& data);
    // The report on the file; returns the exit code. The report goes to standard output, or to
    // standard error when standard output carries raw pixels.
    int (*report)(const Options& options, const Bytes& data);
    // One line about a member of a data file, without decoding more than its header.
    std::string (*summary)(const Bytes& data);
    unsigned options = 0;  // TAKES_...
};

// The kind of the data, or null (defined with the table).
const Kind* find_kind(const Bytes& data);

// Where the report goes.
inline std::FILE* report_stream(const Options& o) { return o.raw ? stderr : stdout; }

inline std::uint32_t le32(const Bytes& d, std::size_t at) {
    if (at + 4 > d.size()) return 0;
    return std::uint32_t(d[at]) | std::uint32_t(d[at + 1]) << 8 | std::uint32_t(d[at + 2]) << 16 |
           std::uint32_t(d[at + 3]) << 24;
}

}  // namespace examine
