// Scene texts. The real objects are found by name, so LoadObject lines can load them.
#include "engine3d/render_queue.h"
#include "engine3d/scene.h"
#include "lightwave/scene_import.h"
#include "lightwave_fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lwfuzz::setup();
    fs_add_path(TULVARIS_CORPUS "/lwob");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lwfuzz::run([&] {
        zoSCENE* scene = lws_decode("fuzz.lws", reinterpret_cast<const char*>(data), size, 1.0f);
        if (scene) {
            // One frame through the engine front, without a raster to draw into.
            camera_prepare(scene->camera);
            scene->camera->animate(1.0f);
            scene_update(scene, scene->camera, 1.0f);
            queue_flush();
        }
        delete scene;
    });
    return 0;
}
