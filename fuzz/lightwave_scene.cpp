// Scene texts. The objects of the object target's seeds are found by name, so LoadObject lines
// can load them. Every input starts from the same state: its own engine front, no fog, no depth
// map and an empty texture manager, so what it covers does not depend on the inputs before it.
#include "engine3d/render_queue.h"
#include "engine3d/scene.h"
#include "engine3d/triangle_setup.h"
#include "lightwave/scene_import.h"
#include "lightwave_fuzz_support.h"
#include "raster/texture_manager.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lwfuzz::setup();
    delete g_engine;
    g_engine = nullptr;
    fs_add_path(TULVARIS_OBJECTS);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bool ended = false;
    lwfuzz::run([&] {
        g_engine = new zoENGINE(nullptr);
        zoSCENE* scene = lws_decode("fuzz.lws", reinterpret_cast<const char*>(data), size, 1.0f);
        if (scene) {
            // One frame through the engine front, without a raster to draw into.
            camera_prepare(scene->camera);
            scene->camera->animate(1.0f);
            scene_update(scene, scene->camera, 1.0f);
            queue_flush();
        }
        delete scene;
        delete g_engine;
        g_textures.reset();
        ended = true;
    });
    // After a fatal error the sweep has released all of these already.
    if (!ended) new (&g_textures) zoTEXTUREMANAGER;
    g_engine = nullptr;
    g_fog = FogGlobals{};
    g_depth_map = DepthMap{};
    return 0;
}
