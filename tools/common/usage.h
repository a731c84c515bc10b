// What every tool does with its command line: --help (or -h) prints the usage with every option
// and its range to standard output and exits 0; a wrong option or value names what is wrong,
// points to --help and exits 2.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tool {

// --help or -h anywhere among the arguments.
inline void help_if_asked(int argc, char** argv, const char* usage) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            std::exit(0);
        }
}

// "tulvaris-bvd: bad --block value 3 (2 or 4)" and where to look.
[[noreturn]] inline void refuse(const char* tool, const char* what, const char* value = nullptr,
                                const char* expected = nullptr) {
    std::fprintf(stderr, "%s: %s%s%s%s%s\nRun %s --help for the options.\n", tool, what, value ? " " : "",
                 value ? value : "", expected ? " " : "", expected ? expected : "", tool);
    std::exit(2);
}

// A whole decimal number within lo..hi, or a refusal naming the option and the range.
inline long whole_number(const char* tool, const char* option, const char* text, long lo, long hi,
                         const char* expected) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < lo || v > hi) {
        char what[64];
        std::snprintf(what, sizeof what, "bad %s value", option);
        refuse(tool, what, text, expected);
    }
    return v;
}

}  // namespace tool
