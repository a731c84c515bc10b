// tulvaris-assets: writes every file of the sample production into a directory.
//
//   tulvaris-assets DIR             write the sample production's assets (the music as DIR/rapo.bin)
//   tulvaris-assets --tutorial DIR  write the tutorial's assets (the music as DIR/tune.mp3)
//   tulvaris-assets --checksums     print the CRC-32 of every sample asset as a C++ table
//
// Everything is computed from formulas and fixed seeds: two runs write the same bytes.
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <filesystem>

#include <zlib.h>

#include "tools/assets/catalogue.h"
#include "tools/assets/tutorial.h"

namespace {

int usage() {
    std::fputs("usage: tulvaris-assets DIR | --tutorial DIR | --checksums\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const bool tutorial = argc == 3 && std::strcmp(argv[1], "--tutorial") == 0;
    if (tutorial) {
        --argc;
        ++argv;
    }
    if (argc != 2) return usage();
    if (!tutorial && std::strcmp(argv[1], "--checksums") == 0) {
        for (const assets::Asset& a : assets::production_assets()) {
            assets::Bytes b = a.make();
            std::printf("    {\"%s\", %zu, 0x%08lXu},\n", a.name.c_str(), b.size(),
                        crc32(0, b.data(), uInt(b.size())));
        }
        return 0;
    }
    if (argv[1][0] == '-') return usage();

    const std::string dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "tulvaris-assets: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    std::size_t total = 0, count = 0;
    for (const assets::Asset& a : tutorial ? assets::tutorial_assets() : assets::production_assets()) {
        assets::Bytes b = a.make();
        if (b.empty()) {
            std::fprintf(stderr, "tulvaris-assets: cannot make %s\n", a.name.c_str());
            return 1;
        }
        if (!writers::write_file(dir + "/" + a.name, b)) {
            std::fprintf(stderr, "tulvaris-assets: cannot write %s/%s\n", dir.c_str(), a.name.c_str());
            return 1;
        }
        std::printf("%-18s %8zu  %s\n", a.name.c_str(), b.size(), a.use.c_str());
        total += b.size();
        ++count;
    }
    std::printf("%zu files, %zu bytes in %s\n", count, total, dir.c_str());
    return 0;
}
