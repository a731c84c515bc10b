// Damaged copies of the corpus images: every reader must end cleanly (a picture, or its fatal
// error with exit code 255), never crash or hang. Deterministic; TULVARIS_IMAGE_MUTATIONS raises
// the number of copies per file for longer runs (for instance under the sanitizers).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "image_test_support.h"

namespace {

int mutations_per_file() {
    const char* env = std::getenv("TULVARIS_IMAGE_MUTATIONS");
    return env ? std::atoi(env) : 12;
}

std::vector<std::string> corpus_images() {
    std::vector<std::string> files;
    for (const char* dir : {"png", "jpeg", "misc"})
        for (const auto& e : std::filesystem::directory_iterator(corpus(dir))) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// Copy k of a file: even k cut it short, odd k flip a few bits (more often in the header).
std::vector<std::uint8_t> damaged(std::vector<std::uint8_t> v, int k, std::uint32_t& seed) {
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    if (v.empty()) return v;
    if (k % 2 == 0) {
        v.resize(next() % v.size());
        return v;
    }
    const int flips = 1 + int(next() % 4);
    for (int i = 0; i < flips; ++i) {
        const std::size_t limit = (next() & 1) ? std::min<std::size_t>(v.size(), 160) : v.size();
        const std::size_t at = (std::size_t(next()) << 15 | next()) % limit;
        v[at] = std::uint8_t(v[at] ^ (1u << (next() % 8)));
    }
    return v;
}

bool clean_exit(int status) { return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 255); }

TEST(ImageRobustness, DamagedCorpusFilesEndCleanly) {
    testing::FLAGS_gtest_death_test_style = "fast";
    const int n = mutations_per_file();
    for (const auto& path : corpus_images()) {
        const auto original = read_bytes(path);
        std::uint32_t seed = 0x1234567u + std::uint32_t(original.size());
        for (int k = 0; k < n; ++k) {
            const auto bytes = damaged(original, k, seed);
            EXPECT_EXIT(
                {
                    zoBITMAP b;
                    decode_bytes(&b, bytes);
                    std::exit(0);
                },
                clean_exit, "")
                << path << " copy " << k;
        }
    }
}

}  // namespace
