// Packed data files: the directory, with a line on what each member is.
#pragma once

#include <cctype>
#include <cstdio>
#include <cstring>

#include "runtime/filesystem.h"
#include "tools/examine/kind.h"

namespace examine {

inline bool datafile_recognises(const Bytes& d) {
    return d.size() >= sizeof FS_MAGIC && std::memcmp(d.data(), FS_MAGIC, sizeof FS_MAGIC) == 0;
}

// Whether the bytes open with a zlib header: method 8 and a check value making it divisible by 31.
inline bool zlib_stream(const Bytes& d) {
    return d.size() >= 2 && (d[0] & 0x0F) == 8 && (d[0] >> 4) <= 7 && (d[0] * 256 + d[1]) % 31 == 0;
}

// What a member of no known kind starts with: its first four bytes when they are a printable tag.
// tulvaris-pack stores the script compressed unless asked for --raw-script.
inline std::string unknown_summary(const char* name, const Bytes& d) {
    if (fs_name_equal(name, "script")) return zlib_stream(d) ? "script (zlib-compressed)" : "script (not compressed)";
    if (d.size() >= 4 && std::isprint(d[0]) && std::isprint(d[1]) && std::isprint(d[2]) && std::isprint(d[3]))
        return std::string("data \"") + std::string(d.begin(), d.begin() + 4) + "\"";
    return "data";
}

inline int datafile_report(const Options& o, const Bytes& d) {
    // The player's own directory reader checks the header and every entry against the file.
    fs_init(o.file);
    std::FILE* out = report_stream(o);
    const std::int32_t n = fs_member_count();
    std::fprintf(out, "file: %s\nformat: data file, %d members\n", o.file, int(n));
    for (std::int32_t i = 0; i < n; ++i) {
        const DataEntry* e = fs_member(i);
        Bytes member;
        if (std::uint64_t(e->offset) + e->size <= d.size())
            member.assign(d.begin() + std::ptrdiff_t(e->offset), d.begin() + std::ptrdiff_t(e->offset + e->size));
        const Kind* k = find_kind(member);
        const std::string what = k ? k->summary(member) : unknown_summary(e->name, member);
        std::fprintf(out, "%-31s %10u  %s\n", e->name, unsigned(e->size), what.c_str());
    }
    fs_shutdown();
    return 0;
}

inline std::string datafile_summary(const Bytes&) { return "data file"; }

}  // namespace examine
