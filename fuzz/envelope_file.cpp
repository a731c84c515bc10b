// The envelope file reader as the script's envelopes section uses it: the input is the loose
// file "fuzz.env" of this process's own directory, read through the data-file system; the
// envelope is evaluated before, across and after its keys.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "engine3d/motion.h"
#include "lightwave/envelope_file.h"
#include "lightwave_fuzz_support.h"

namespace {

std::string g_directory;
const float TIMES[] = {-5.0f, 0.0f, 0.5f, 17.25f, 1e6f};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lwfuzz::setup();
    fs_shutdown();
    g_directory = "/tmp/fuzz_envelope_file." + std::to_string(::getpid());
    if (::mkdir(g_directory.c_str(), 0700) != 0 && errno != EEXIST) std::abort();
    std::atexit([] {
        std::remove((g_directory + "/fuzz.env").c_str());
        ::rmdir(g_directory.c_str());
    });
    fs_init(nullptr);
    fs_add_path(g_directory.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* out = std::fopen((g_directory + "/fuzz.env").c_str(), "wb");
    if (!out) std::abort();
    if (size) std::fwrite(data, 1, size, out);
    std::fclose(out);
    lwfuzz::run([&] {
        motion* m = lwen_load("fuzz.env");
        for (float t : TIMES) motion_evaluate(m, t, MOTION_CHANNELS);
        motion_free(m);
        delete m;
    });
    return 0;
}
