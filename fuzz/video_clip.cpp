// Fuzz target of the video clip reader: open the clip, then decode its frames in every mode.
#include <new>

#include "fuzz/fuzz_support.h"
#include "raster/video_clip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setup("zoVIDEO : ");
    // Placed by hand so that the harness can destroy it after a jump out of its constructor;
    // its pointers are null until they own something.
    alignas(zoVIDEO) static unsigned char storage[sizeof(zoVIDEO)];
    zoVIDEO* volatile clip = nullptr;
    if (setjmp(fuzz::g_jump) == 0) {
        clip = reinterpret_cast<zoVIDEO*>(storage);
        new (storage) zoVIDEO("fuzz.bvd", data, size);
        const std::int32_t frames = clip->frame_count() < 12 ? clip->frame_count() : 12;
        for (std::int32_t f = 0; f < frames; ++f) clip->clip_frame(float(f) / clip->frame_rate, int(f % 4));
    }
    if (clip) clip->~zoVIDEO();
    return 0;
}
