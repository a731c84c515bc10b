// Shared by the file-system and packer tests: a fresh working directory per test and a writer of
// data files (optionally damaged afterwards by the test).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/filesystem.h"

namespace fs_test {

struct MemberBytes {
    std::string name;
    std::string data;
};

inline void put_u32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
}

// Header, directory and data as the player expects them.
inline std::string build_datafile(const std::vector<MemberBytes>& members, std::uint32_t version = 0x103) {
    std::string out("(Z)ZIP\0\0", 8);
    out.resize(16 + 48 * members.size());
    put_u32(out, 8, version);
    put_u32(out, 12, std::uint32_t(members.size()));
    for (std::size_t i = 0; i < members.size(); ++i) {
        const std::size_t e = 16 + 48 * i;
        out.replace(e, members[i].name.size(), members[i].name);
        put_u32(out, e + 32, std::uint32_t(out.size()));
        put_u32(out, e + 40, std::uint32_t(members[i].data.size()));
        out += members[i].data;
    }
    return out;
}

inline void write_file(const std::string& path, const std::string& bytes) {
    const std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Each test runs in its own empty directory (tests run in parallel), and leaves the file system
// shut down for the next test of the same process.
class TempDirTest : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tulvaris-fs-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        fs_shutdown();
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_, old_;
};

}  // namespace fs_test
