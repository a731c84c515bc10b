// Running a tool of the build as a user does: its exit code and what it printed, and a scratch
// directory in the build tree for its files.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "raster/bitmap.h"
#include "raster/image_decode.h"
#include "raster/image_resample.h"
#include "tests/files.h"
#include "tests/shell.h"

namespace tool_test {

using Run = ShellRun;

using test_files::read_bytes;
using test_files::read_text;
using test_files::write_text;

// tulvaris-NAME with the arguments (shell words), its output kept in dir.
inline Run run_tool(const std::string& name, const std::string& args, const std::string& dir) {
    return sh_captured(std::string(TULVARIS_BINARY_DIR) + "/tulvaris-" + name + " " + args, dir);
}

// A fresh directory under the build tree, removed with the object.
struct Scratch {
    std::string path;
    explicit Scratch(const std::string& name)
        : path(std::string(TULVARIS_BINARY_DIR) + "/" + name + "-" + std::to_string(::getpid())) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string& file) const { return path + "/" + file; }
};

// A picture file decoded by the player's readers, converted to rgba8888 when asked.
inline std::unique_ptr<zoBITMAP> decode_picture(const std::string& path, bool to_rgba = true) {
    const std::vector<std::uint8_t> data = read_bytes(path);
    auto b = std::make_unique<zoBITMAP>();
    std::vector<std::uint8_t> work(std::size_t(6) << 20);  // inflated rows of PNGs up to about 1400 x 1400
    image_decode(b.get(), data.data(), data.size(), BMP_ALLOC_PLAIN, work.data(), work.size());
    if (to_rgba) resample(b.get(), 0, 0, BMP_RGBA8888);
    return b;
}

}  // namespace tool_test
