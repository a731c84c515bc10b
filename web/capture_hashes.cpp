// The page's deterministic mode: the production captured on the virtual clock, as the golden
// frames are, and the hash of every kept frame handed to the page, so a test compares them
// with the native build's.
#include <emscripten.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/golden/capture.h"

extern "C" EMSCRIPTEN_KEEPALIVE int tulvaris_capture_hashes(const char* data_file, const char* music, int frames,
                                                            unsigned seed, int fps, int every) {
    (void)music;  // the script's music, else rapo.bin beside the data file, as the player finds it
    const std::filesystem::path data(data_file);
    golden::CaptureSettings settings;
    settings.dir = data.parent_path().string();
    settings.data_file = data.filename().string();
    settings.seed = seed;
    settings.fps = fps > 0 ? fps : 60;
    settings.every = every > 0 ? every : 1;
    settings.max_frames = frames > 0 ? frames : -1;
    settings.on_frame = [](std::int32_t frame) {
        if (frame % 64 == 0) emscripten_sleep(0);  // the page stays alive while the frames are made
    };
    const golden::Shots shots = golden::capture_production(settings);
    for (const golden::Shot& s : shots) {
        const std::uint64_t h = golden::picture_hash(s.picture);
        EM_ASM({ Module.tulvarisFrameHash($0, $1, $2); }, s.frame, std::uint32_t(h >> 32), std::uint32_t(h));
    }
    return 0;
}
