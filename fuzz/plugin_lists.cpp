// The list files of the 3D plug-ins on a small fixed scene. The first byte picks the reader: the
// morpher's morphinfo, the particle group's listfile, the image list of a sphere, fountain or
// general emitter (the rest of the input is the list, the member "list" of a data file), or the
// hair's point file (two bytes of settings, then the object file). Each plug-in is set up and
// advanced through a few frames.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "engine3d/clip.h"
#include "engine3d/framer.h"
#include "engine3d/render_queue.h"
#include "engine3d/scene.h"
#include "lightwave/hair.h"
#include "lightwave/morpher.h"
#include "lightwave/object_import.h"
#include "lightwave/particles.h"
#include "lightwave_fuzz_support.h"
#include "raster/texture_manager.h"
#include "runtime/demo.h"
#include "tools/assets/image_files.h"

namespace {

// The files of this process live in its own directory.
std::string g_directory;
std::string in_directory(const char* name) { return g_directory + "/" + name; }
// The pictures a list may name: 8-bit with a palette, and colour.
const char* const IMAGES[] = {"grey.bmp", "rgb.png"};
const float TIMES[] = {0.0f, 0.5f, 3.25f, 250.75f, -3.0f};

void write_bytes(const char* name, const assets::Bytes& bytes) {
    std::FILE* out = std::fopen(in_directory(name).c_str(), "wb");
    if (!out) std::abort();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
}

// A data file whose one member "list" holds the text: its reads share the data file's stream, so
// a list refused halfway leaves no stream open behind it.
void write_list(const std::uint8_t* data, std::size_t size) {
    assets::Bytes file(FS_HEADER_SIZE + FS_ENTRY_SIZE, 0);
    std::memcpy(file.data(), FS_MAGIC, sizeof FS_MAGIC);
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    };
    put(8, FS_VERSION);
    put(12, 1);
    std::memcpy(&file[FS_HEADER_SIZE], "list", 4);
    put(FS_HEADER_SIZE + FS_NAME_SIZE, std::uint32_t(file.size()));
    put(FS_HEADER_SIZE + FS_NAME_SIZE + 8, std::uint32_t(size));
    file.insert(file.end(), data, data + size);
    write_bytes("lists.dat", file);
}

// The pictures are loaded once, outside every input, so that the texture manager's cache never
// holds a block of an input that ended in a fatal error.
void make_pictures() {
    assets::Image grey(4, 4, 1);
    grey.palette.resize(768);
    for (int i = 0; i < 768; ++i) grey.palette[std::size_t(i)] = std::uint8_t(i / 3);
    for (std::size_t i = 0; i < grey.pixels.size(); ++i) grey.pixels[i] = std::uint8_t(i * 16);
    write_bytes(IMAGES[0], assets::encode_bmp8(grey, false));
    assets::Image rgb(2, 2, 3);
    for (std::size_t i = 0; i < rgb.pixels.size(); ++i) rgb.pixels[i] = std::uint8_t(i * 20);
    write_bytes(IMAGES[1], assets::encode_png(rgb));
    fs_init(nullptr);
    fs_add_path(g_directory.c_str());
    for (const char* name : IMAGES) {
        g_textures.request_bitmap(name, -1);
        g_textures.request_bitmap(name, BMP_RGBA8888);
    }
    fs_shutdown();
}

zoMESH* add_mesh(zoSCENE* scene, const char* name, int shape, int vertices) {
    auto* m = new zoMESH;
    m->set_name(name);
    if (vertices > 0) {
        m->geometry = new zoGEOMETRY;
        m->geometry->vertices.resize(std::size_t(vertices));
        for (int j = 0; j < vertices; ++j) {
            zoVERTEX& v = m->geometry->vertices[std::size_t(j)];
            v.position = {float((j & 1) * 2 - 1 + shape), float((j & 2) - 1), float(20 + (j & 4) - shape)};
            v.normal = {0, 0, -1};
        }
        if (vertices >= 3) m->geometry->set_polygons({{0, 1, 2}});
        zoMATERIAL* skin = scene_find_material(scene, "Skin");
        for (zoPOLY& p : m->geometry->polygons) p.material = skin ? skin : scene_create_material(scene, "Skin");
    }
    m->compute_bounds();
    scene_add_top_level(scene, m);
    return m;
}

// A camera, a light "Lamp", the meshes "Dots", "A" to "D" and "Hidden" of eight vertices each,
// "Odd" of three and "Empty" without geometry; a pool of particles.
zoSCENE* make_scene() {
    auto* scene = new zoSCENE;
    auto* camera = new zoCAMERA;
    scene->camera = camera;
    scene_add_top_level(scene, camera);
    auto* lamp = new zoLIGHT;
    lamp->set_name("Lamp");
    lamp->intensity = 1.0f;
    lamp->framer = new zoFRAMER;  // at the origin, where the camera is
    scene_add_top_level(scene, lamp);
    add_mesh(scene, "Dots", 0, 8);
    for (int k = 0; k < 4; ++k) add_mesh(scene, std::string(1, char('A' + k)).c_str(), k + 1, 8);
    add_mesh(scene, "Hidden", 5, 8)->flags |= MESH_HIDDEN;
    add_mesh(scene, "Odd", 6, 3);
    add_mesh(scene, "Empty", 7, 0);
    scene_set_max_particles(scene, 16);
    scene_prepare(scene);
    camera_prepare(camera);
    camera->animate(0);
    g_engine->camera = camera;
    clipper_set_camera(camera);
    return scene;
}

// Frames of the scene, which advance its plug-ins, each drawn (into no raster) before the next.
void advance(zoSCENE* scene) {
    for (float t : TIMES) {
        scene_update(scene, scene->camera, t);
        queue_flush();
    }
}

// What a frame cut short by a fatal error left queued points into the input's released blocks.
void drop_queue() {
    zoENGINE& e = *g_engine;
    e.post_draw_count = 0;
    for (int b = 0; b < QUEUE_BUCKETS; ++b) e.opaque[b] = e.blended[b] = nullptr;
    e.append_tail[0] = e.append_tail[1] = nullptr;
    e.reset_pools();
    e.camera = nullptr;
}

// The morpher or the particle group, which name their listfile.
template <class Plugin>
void with_listfile(zoSCENE* scene) {
    auto* p = new Plugin;
    p->set_listfile("list");
    p->setup(scene);
    advance(scene);
    delete p;
}

void emitter(zoSCENE* scene, std::int32_t kind) {
    auto* e = new zoEMITTER(kind, kind == EMITTER_GENERAL ? nullptr : "Lamp", "list", 40.0f, 1.5f, 1);
    e->setup(scene);
    if (kind == EMITTER_GENERAL) e->emit_at(6, {0, 0, 20});
    advance(scene);
    scene->post_plugin = nullptr;
    delete e;
}

// Settings: segments per strand (some beyond the tables), the collision switch; then the points.
void hair(zoSCENE* scene, const std::uint8_t* data, std::size_t size) {
    if (size < 2) return;
    const std::int32_t segments = data[0] % 70;
    const bool collision = data[1] & 1;
    zoMESH* points = lwo_decode("points.lwo", data + 2, size - 2, scene, LWO_POINTS, 1.0f);
    const std::int32_t n = points && points->geometry ? points->geometry->vertex_count() : 0;
    if (n == 0 || n > 512) {
        delete points;
        return;
    }
    zoMESH* node = add_mesh(scene, "Fur", 0, n);
    auto* spray = new zoEMITTER(EMITTER_GENERAL, nullptr, "list", 0.0f, 1.0f, 0);
    spray->scene = scene;
    scene->post_plugin = spray;
    auto* h = new zoHAIR;
    hair_init(h, node, points, scene_create_material(scene, "Hair"), 1.5f, segments, 4.0f);
    if (collision) hair_set_collision(h, scene->find("Lamp"), 30.0f);
    h->setup(scene);
    advance(scene);
    scene->post_plugin = nullptr;
    delete h;
    delete spray;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lwfuzz::setup();
    fs_shutdown();
    g_directory = "/tmp/fuzz_plugin_lists." + std::to_string(::getpid());
    if (::mkdir(g_directory.c_str(), 0700) != 0 && errno != EEXIST) std::abort();
    make_pictures();
    std::atexit([] {
        for (const char* name : {IMAGES[0], IMAGES[1], "lists.dat"}) std::remove(in_directory(name).c_str());
        ::rmdir(g_directory.c_str());
    });
    frame_time = 0.05f;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int kind = data[0] % 6;
    write_list(data + 1, size - 1);
    static const std::string datafile = in_directory("lists.dat");
    fs_init(datafile.c_str());
    random_seed(1);
    lwfuzz::run([&] {
        zoSCENE* scene = make_scene();
        switch (kind) {
        case 0: with_listfile<zoMORPHER>(scene); break;
        case 1: with_listfile<zoPARTICLE_GROUP>(scene); break;
        case 2: emitter(scene, EMITTER_SPHERE); break;
        case 3: emitter(scene, EMITTER_FOUNTAIN); break;
        case 4: emitter(scene, EMITTER_GENERAL); break;
        default: hair(scene, data + 1, size - 1); break;
        }
        delete scene;
    });
    drop_queue();
    fs_shutdown();
    return 0;
}
