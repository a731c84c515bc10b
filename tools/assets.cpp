// tulvaris-assets: writes every file of the sample production into a directory.
//
//   tulvaris-assets DIR           write the assets (the music as DIR/rapo.bin)
//   tulvaris-assets --checksums   print the CRC-32 of every asset as a C++ table
//
// Everything is computed from formulas and fixed seeds: two runs write the same bytes.
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <filesystem>

#include <zlib.h>

#include "tools/assets/catalogue.h"
#include "tools/common/usage.h"

namespace {

const char* const TOOL = "tulvaris-assets";
const char* const USAGE =
    "usage: tulvaris-assets DIR | --checksums\n"
    "Generates every file of the sample production; two runs write the same bytes.\n"
    "  DIR           write the assets there (created when missing), the music as DIR/rapo.bin\n"
    "  --checksums   print the size and CRC-32 of every asset as the C++ table of\n"
    "                tests/tools/assets_checksums.inc\n"
    "  -h, --help    this text\n";

}  // namespace

int main(int argc, char** argv) {
    tool::help_if_asked(argc, argv, USAGE);
    if (argc != 2) tool::refuse(TOOL, argc < 2 ? "give the DIR to write the assets into, or --checksums" : "one DIR only");
    if (std::strcmp(argv[1], "--checksums") == 0) {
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
    for (const assets::Asset& a : assets::production_assets()) {
        assets::Bytes b = a.make();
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
