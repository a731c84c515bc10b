// Motion and envelope blocks: the first byte picks which, the rest is the text.
#include "engine3d/motion.h"
#include "lightwave/lws_words.h"
#include "lightwave/motion_import.h"
#include "lightwave_fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lwfuzz::setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The selector byte must exist; a one-byte input passes and gives the reader an empty text.
    if (size < 1) return 0;
    lwfuzz::run([&] {
        LwWords in("fuzz.lws", reinterpret_cast<const char*>(data + 1), size - 1);
        motion* m = new motion;
        if (data[0] & 1) {
            lws_read_motion(in, 2.0f, m);
        } else {
            // The envelope reader returns a motion of its own, so overwriting m without this
            // delete would leak the first one.
            delete m;
            m = lws_read_envelope(in, 0.5f);
        }
        motion_evaluate(m, 3.5f, 9);
        // Leaves the motion object itself allocated, hence the delete after it.
        motion_free(m);
        delete m;
    });
    return 0;
}
