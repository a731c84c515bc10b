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
#include "tools/common/usage.h"

namespace {

const char* const TOOL = "tulvaris-assets";
const char* const USAGE =
    "usage: tulvaris-assets DIR | --tutorial DIR | --checksums\n"
    "Generates every file of the sample production or of the tutorial; two runs write the same bytes.\n"
    "  DIR             write the sample production's assets there (created when missing), the\n"
    "                  music as DIR/rapo.bin\n"
    "  --tutorial DIR  write the tutorial's assets there, the music as DIR/tune.mp3\n"
    "  --checksums     print the size and CRC-32 of every sample asset as the C++ table of\n"
    "                  tests/tools/assets_checksums.inc\n"
    "  -h, --help      this text\n";

}  // namespace

int main(int argc, char** argv) {
    tool::help_if_asked(argc, argv, USAGE);
    const bool tutorial = argc >= 2 && std::strcmp(argv[1], "--tutorial") == 0;
    if (tutorial) {
        --argc;
        ++argv;
    }
    if (argc != 2)
        tool::refuse(TOOL, argc < 2 ? "give the DIR to write the assets into, or --checksums" : "one DIR only");
    if (!tutorial && std::strcmp(argv[1], "--checksums") == 0) {
        for (const assets::Asset& a : assets::production_assets()) {
            assets::Bytes b = a.make();
            std::printf("    {\"%s\", %zu, 0x%08lXu},\n", a.name.c_str(), b.size(),
                        crc32(0, b.data(), uInt(b.size())));
        }
        return 0;
    }
    if (argv[1][0] == '-') tool::refuse(TOOL, "unknown option", argv[1]);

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
