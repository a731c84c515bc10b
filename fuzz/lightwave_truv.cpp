// uv side files.
#include "engine3d/material.h"
#include "lightwave/object_import.h"
#include "lightwave_fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lwfuzz::setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lwfuzz::run([&] {
        zoMATERIAL* m = new zoMATERIAL;
        lwo_decode_truv(m, "fuzz.uv", data, size);
        // Read every pair the reader claims to hold.
        volatile float sum = 0;
        // truv_first counts pairs, so a value of 4 reads floats 8 to 13, three pairs. The volatile
        // sum keeps the compiler from dropping the reads, which a sanitizer needs to see.
        for (std::int32_t k = 0; k < m->truv_polygons; ++k)
            for (int i = 0; i < 6; ++i) sum = sum + m->truv_uvs[std::size_t(m->truv_first[std::size_t(k)]) * 2 + i];
        delete m;
    });
    return 0;
}
