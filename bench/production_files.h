// The sample production's files, loose in a fresh folder of the system's temporary directory,
// as the benchmarks that play it need them.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tools/assets/catalogue.h"

inline std::string write_production_files(const std::string& tag) {
    namespace fs = std::filesystem;
    const std::string dir = (fs::temp_directory_path() / (tag + "-" + std::to_string(::getpid()))).string();
    fs::create_directories(dir);
    for (const assets::Asset& a : assets::production_assets()) {
        assets::Bytes b = a.make();
        std::ofstream(dir + "/" + a.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
    fs::copy_file(std::string(TULVARIS_SOURCE_DIR) + "/demo/script", dir + "/script", fs::copy_options::overwrite_existing);
    return dir;
}
