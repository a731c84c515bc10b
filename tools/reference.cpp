// tulvaris-reference: prints the script reference (docs/reference.md) from the command tables.
//
//   tulvaris-reference [-o FILE]
#include <cstdio>
#include <cstring>

#include "tools/reference/document.h"

// Generates the whole reference text in memory, then writes it in one call to standard output or
// the named file. The exit code is 0 on success, 1 when the file cannot be opened or the write
// falls short, and 2 for an unknown argument.
int main(int argc, char** argv) {
    const char* out_path = nullptr;
    for (int i = 1; i < argc; ++i) {
        // An -o with nothing after it fails this test and is reported as an unknown argument.
        if ((!std::strcmp(argv[i], "-o") || !std::strcmp(argv[i], "--output")) && i + 1 < argc) {
            out_path = argv[++i];
        } else if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::puts("usage: tulvaris-reference [-o FILE]\n"
                      "Prints the script reference, generated from the player's command tables.\n"
                      "  -o FILE   write it to FILE (docs/reference.md in the source tree) instead of standard output");
            return 0;
        } else {
            std::fprintf(stderr, "tulvaris-reference: unknown argument '%s' (try --help)\n", argv[i]);
            return 2;
        }
    }
    const std::string text = reference::document();
    std::FILE* f = out_path ? std::fopen(out_path, "wb") : stdout;
    // Only a failed fopen gives null here, so out_path is set when the message prints it.
    if (!f) {
        std::fprintf(stderr, "tulvaris-reference: cannot write %s\n", out_path);
        return 1;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (out_path) std::fclose(f);
    return ok ? 0 : 1;
}
