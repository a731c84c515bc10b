// Object files: the first byte picks the load mode, the rest is the file.
#include "engine3d/scene.h"
#include "lightwave/object_import.h"
#include "lightwave_fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lwfuzz::setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const unsigned modes[3] = {LWO_POLYGONS, LWO_EDGES, LWO_POINTS};
    const unsigned mode = modes[data[0] % 3];
    lwfuzz::run([&] {
        zoSCENE* scene = new zoSCENE;
        zoMESH* mesh = lwo_decode("fuzz.lwo", data + 1, size - 1, scene, mode, 1.0f);
        delete mesh;
        delete scene;
    });
    return 0;
}
