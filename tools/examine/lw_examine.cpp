/*
 * Lists LightWave objects and scenes as the engine's importers load them, and draws them through
 * the engine into a PNG. Each path first adds the file's own directory to the search path, so that
 * the files it names can be found. The object paths then check the named images and register
 * checkers under the names of the unusable ones, which has to happen before lwo_load asks for
 * them. Drawing, and the scene listing too, needs a Stage alive: it points the globals g_raster
 * and g_engine at its own raster and engine, and puts the old ones back at the end.
 */
#include "tools/examine/lw_examine.h"

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine3d/engine.h"
#include "engine3d/framer.h"
#include "engine3d/geometry.h"
#include "engine3d/material.h"
#include "engine3d/render_queue.h"
#include "engine3d/scene.h"
#include "lightwave/object_import.h"
#include "lightwave/scene_import.h"
#include "raster/bitmap.h"
#include "raster/image_decode.h"
#include "raster/png_writer.h"
#include "raster/tables.h"
#include "raster/texture_manager.h"
#include "raster/window_raster.h"
#include "runtime/fatal.h"
#include "runtime/filesystem.h"
#include "runtime/memory.h"

namespace {

void print_material(std::FILE* out, int index, const zoMATERIAL* m) {
    std::fprintf(out, "  %3d \"%s\" colour %d %d %d  luminosity %d  diffuse %.3f  flags 0x%02x render 0x%02x shading 0x%02x\n",
                 index, m->name, m->colour.r, m->colour.g, m->colour.b, m->luminosity_byte, double(m->diffuse),
                 unsigned(m->flags), m->render_flags, m->shading_flags);
    static const char* const mappings[4] = {"planar", "cylindrical", "spherical", "uv file"};
    // A mapping or axis outside its table is printed as the first entry, planar or X, so a bad
    // value cannot index past the end.
    const int map = m->mapping >= 0 && m->mapping < 4 ? m->mapping : 0;
    std::fprintf(out, "        mapping %s axis %c size %g %g %g centre %g %g %g wrap %g %g\n", mappings[map],
                 "XYZ"[m->axis >= 0 && m->axis < 3 ? m->axis : 0], double(m->size[0]), double(m->size[1]),
                 double(m->size[2]), double(m->centre[0]), double(m->centre[1]), double(m->centre[2]),
                 double(m->wrap_width), double(m->wrap_height));
    std::fprintf(out, "        textures: colour %s, bump %s, reflection %s%s%s\n", m->colour_texture ? "yes" : "no",
                 m->bump_texture ? "yes" : "no", m->reflection_texture ? "yes" : "no",
                 m->truv_file ? ", uv file " : "", m->truv_file ? m->truv_file : "");
}

// A node that is none of the three types, such as a plain zoOBJECT, is called null.
const char* kind_of(const zoOBJECT* node) {
    if (dynamic_cast<const zoCAMERA*>(node)) return "camera";
    if (dynamic_cast<const zoLIGHT*>(node)) return "light";
    if (dynamic_cast<const zoMESH*>(node)) return "mesh";
    return "null";
}

// Siblings are walked by the loop and children by recursion, so the call depth follows the depth
// of the hierarchy and a null node prints nothing. Each level indents by two more spaces.
void print_tree(std::FILE* out, const zoOBJECT* node, int depth) {
    for (; node; node = node->next_sibling) {
        std::fprintf(out, "  %*s%s (%s)", depth * 2, "", node->name ? node->name : "?", kind_of(node));
        if (auto* mesh = dynamic_cast<const zoMESH*>(node)) {
            if (mesh->geometry)
                std::fprintf(out, "  %d points %d polygons %d edges", mesh->geometry->vertex_count(),
                             mesh->geometry->polygon_count(), mesh->geometry->line_count());
        }
        if (node->flags) std::fprintf(out, "  flags 0x%02x", unsigned(node->flags));
        // The cast gives null both for a node without a framer and for a framer of another type,
        // so only nodes driven by a zoLWFRAMER show a target, morph target or look-ahead.
        if (auto* f = dynamic_cast<const zoLWFRAMER*>(node->framer)) {
            if (f->target) std::fprintf(out, "  target %s", f->target->name ? f->target->name : "?");
            if (f->morph_target) std::fprintf(out, "  morph target %s", f->morph_target->name ? f->morph_target->name : "?");
            if (f->look_ahead) std::fprintf(out, "  look-ahead %d", f->look_ahead);
        }
        std::fputc('\n', out);
        print_tree(out, node->first_child, depth + 1);
    }
}

// The caller says how many values of each key mean something: nine for an item's motion, one for
// an envelope. Asking for more would print values the motion does not use.
void print_motion(std::FILE* out, const char* what, const motion* m, int channels) {
    std::fprintf(out, "    %s: %d keys, end behaviour %d\n", what, m->key_count, m->end_behaviour);
    for (std::int32_t k = 0; k < m->key_count; ++k) {
        const motion_key& key = m->keys[k];
        std::fprintf(out, "      frame %4d%s", key.frame, key.linear ? " linear" : "       ");
        for (int c = 0; c < channels; ++c) std::fprintf(out, " %g", double(key.values[c]));
        std::fprintf(out, "  tcb %g %g %g\n", double(key.tension), double(key.continuity), double(key.bias));
    }
}

// The same walk as print_tree, but flat. A node without a zoLWFRAMER prints nothing itself, yet
// its children are still visited.
void print_keys(std::FILE* out, const zoOBJECT* node) {
    for (; node; node = node->next_sibling) {
        if (auto* f = dynamic_cast<const zoLWFRAMER*>(node->framer)) {
            std::fprintf(out, "  %s\n", node->name ? node->name : "?");
            print_motion(out, "motion (x y z heading pitch bank size x y z)", &f->channels, 9);
            // An envelope slot may be null; the number printed is the slot's index, so gaps in the
            // numbering are normal.
            for (int e = 0; e < FRAMER_ENVELOPES; ++e)
                if (f->envelopes[e]) {
                    char what[32];
                    std::snprintf(what, sizeof what, "envelope %d", e);
                    print_motion(out, what, f->envelopes[e], 1);
                }
        }
        print_keys(out, node->first_child);
    }
}

// The directory part of a path, searched for the files a file names.
void add_directory_of(const char* path) {
    const std::string p = path;
    // Both separators count, so "a/b/c.lwo" gives "a/b", and a bare "c.lwo" gives the current
    // directory.
    const std::size_t slash = p.find_last_of("/\\");
    // The substring is a temporary that lives until this statement ends, so its pointer is good
    // for this call alone.
    fs_add_path(slash == std::string::npos ? "." : p.substr(0, slash).c_str());
}

// Each image an object names, as the examiner finds it: the player ends with the file's error
// on the first one it cannot have, the examiner names them all and draws a checker instead.
enum ImageState { IMAGE_FOUND, IMAGE_NOT_FOUND, IMAGE_NOT_READABLE };
struct NamedImage {
    LwoImage image;
    ImageState state;
};

// Reads the whole object, has lwo_named_images pick out the names, and returns each pair of file
// and use once, in the order of first mention. The object itself must exist, since it is opened
// without a test.
std::vector<NamedImage> check_images(const char* object) {
    FileHandle f;
    file_open(&f, object);
    const std::int32_t size = file_size(&f);
    std::uint8_t* data = file_read_all(&f);
    file_close(&f);
    // A size that is not positive is passed as 0; cast directly, a negative one would become a
    // huge length.
    const std::vector<LwoImage> named = lwo_named_images(object, data, std::size_t(size > 0 ? size : 0));
    mem_free(data, MEM_ARRAY);
    std::vector<NamedImage> out;
    for (const LwoImage& image : named) {
        bool seen = false;
        // A file used both as colour and as bump keeps two entries, because the use decides what
        // sort of checker replaces it.
        for (const NamedImage& n : out) seen = seen || (n.image.file == image.file && n.image.use == image.use);
        if (seen) continue;
        ImageState state = IMAGE_NOT_FOUND;
        // Existence is asked first, so that a missing image is recorded here and never reaches
        // file_open.
        if (file_exists(image.file.c_str())) {
            FileHandle g;
            file_open(&g, image.file.c_str());
            const std::int32_t n = file_size(&g);
            std::uint8_t* bytes = file_read_all(&g);
            file_close(&g);
            // Found means that image_format knows the data. The picture is not decoded here, so a
            // damaged one can still count as found.
            state = bytes && image_format(bytes, std::size_t(n > 0 ? n : 0)) ? IMAGE_FOUND : IMAGE_NOT_READABLE;
            if (bytes) mem_free(bytes, MEM_ARRAY);
        }
        out.push_back({image, state});
    }
    return out;
}

// A 64 x 64 checker of 8-pixel squares takes the name of each image that cannot be had, so that
// the loads find it as a texture already made.
void stand_in_for_missing(const std::vector<NamedImage>& images) {
    for (const NamedImage& n : images) {
        if (n.state == IMAGE_FOUND) continue;
        const char* name = n.image.file.c_str();
        // A name the texture manager already has is left alone, so a second entry for the same
        // file does not register it twice.
        if (g_textures.find_texture(name)) continue;
        const bool bump = n.image.use == LWO_IMAGE_BUMP;
        // A bump map is made from one grey byte per pixel, the other uses from three bytes, which
        // is why the pixel step below is 1 or 3.
        zoBITMAP checker(64, 64, bump ? BMP_GREY8 : BMP_RGB888, BMP_ALLOC_PLAIN);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                // Shifting by 3 gives the number of the square, and the squares are light where
                // the two numbers differ in parity. Pixel (9, 3) has 1 ^ 0 = 1 and is light; pixel
                // (9, 12) has 1 ^ 1 = 0 and is dark.
                const bool light = ((x >> 3) ^ (y >> 3)) & 1;
                std::uint8_t* p = checker.row(y) + x * (bump ? 1 : 3);
                if (bump) {
                    p[0] = light ? 255 : 0;
                } else {
                    p[0] = light ? 255 : 0, p[1] = 0, p[2] = light ? 255 : 0;  // magenta and black
                }
            }
        if (bump)
            g_textures.bump_from_bitmap(checker, name);
        else
            g_textures.texture_from_bitmap(checker, name, false);
    }
}

void print_images(std::FILE* out, const std::vector<NamedImage>& images) {
    // Indexed by ImageState, so the order must follow the enum; the table of uses depends in the
    // same way on the values of the image's use.
    static const char* const states[3] = {"found", "not found", "not readable"};
    static const char* const uses[3] = {"colour", "reflection", "bump"};
    std::fprintf(out, "images named by the surfaces:%s\n", images.empty() ? " none" : "");
    for (const NamedImage& n : images)
        std::fprintf(out, "  %-10s %s: %s%s\n", uses[n.image.use], n.image.file.c_str(), states[n.state],
                     n.state == IMAGE_FOUND ? "" : " (drawn here as a checker; the player ends with an error)");
}

// The same mesh facing the other way, in a darker tint: drawn beside the mesh it shows the faces
// the player culls.
zoMESH* back_faces(const char* object, zoSCENE& materials, float scale) {
    // The object is loaded a second time with a scene of its own for the materials. They are
    // darkened below, and sharing them would darken the front faces as well.
    zoMESH* back = lwo_load(object, &materials, LWO_POLYGONS, scale);
    zoGEOMETRY& g = *back->geometry;
    // Reverses the corner order, which turns the face round. Each corner's two uvs move with it,
    // or the texture would be mirrored. Four corners swap 0 with 3 and 1 with 2; in a triangle the
    // middle corner stays.
    for (zoPOLY& p : g.polygons)
        for (int i = 0, j = p.corner_count - 1; i < j; ++i, --j) {
            std::swap(p.corners[i], p.corners[j]);
            std::swap(p.uvs[2 * i], p.uvs[2 * j]);
            std::swap(p.uvs[2 * i + 1], p.uvs[2 * j + 1]);
        }
    // The planes and vertex normals from the load belong to the old corner order, so both are
    // computed again after the swap.
    g.compute_planes();
    g.compute_vertex_normals();
    // Brings the tint to a third, in whole numbers for the byte fields: 255 becomes 85 and 200
    // becomes 66.
    for (int i = 0; i < materials.material_count; ++i) {
        zoMATERIAL* m = materials.materials[i];
        m->colour.r = std::uint8_t(m->colour.r / 3), m->colour.g = std::uint8_t(m->colour.g / 3);
        m->colour.b = std::uint8_t(m->colour.b / 3);
        m->luminosity_byte = std::uint8_t(m->luminosity_byte / 3);
        m->diffuse /= 3;
    }
    return back;
}

// Places its node at a fixed position and turn.
class FixedPlacement : public zoFRAMER {
public:
    FixedPlacement(zoOBJECT* item, zoVECTOR3 at, float heading, float pitch)
        : item_(item), at_(at), heading_(heading), pitch_(pitch) {}
    // Ignores the time and rebuilds the matrix from nothing on each call, so turns do not add up
    // from one picture to the next.
    void evaluate(float, int kind) override {
        matrix_identity(item_->matrix);
        matrix_from_hpb(item_->matrix, heading_, pitch_, 0);
        item_->matrix.set_translation(at_);
        // The cast is unchecked: a placement evaluated as FRAMER_CAMERA must have been made for a
        // zoCAMERA.
        if (kind == FRAMER_CAMERA) static_cast<zoCAMERA*>(item_)->refresh_projection();
    }
    // Only stores the angles, in radians; the node moves at the next evaluate.
    void turn(float heading, float pitch) { heading_ = heading, pitch_ = pitch; }

private:
    zoOBJECT* item_;
    zoVECTOR3 at_;
    float heading_, pitch_;
};

// The engine on a headless raster for the length of one picture.
struct Stage {
    HeadlessRaster raster;
    zoENGINE* engine;
    // These initialisers run before the constructor's body, so they keep the globals as they were
    // before the body replaces them.
    zoRASTER* old_raster = g_raster;
    zoENGINE* old_engine = g_engine;

    // The raster is opened before the engine is built on it, and both globals are set before
    // anything is loaded or drawn.
    Stage() {
        fast_math_init();
        tables_init();
        g_raster = &raster;
        raster.open(1, 32, 1);
        engine = new zoENGINE(&raster);
        g_engine = engine;
        raster.set_render_flag(RENDER_FLAG_DEPTH, true);
    }
    ~Stage() {
        // The engine goes while both globals still point at this stage. The raster, being a
        // member, is destroyed after this body, so it outlives the engine.
        delete engine;
        g_engine = old_engine;
        g_raster = old_raster;
    }
    // Draws one picture into the raster's current target. Colour and depth are cleared first, or
    // the previous view would show through or hide parts of this one. The camera is animated
    // before the scene is updated for it, and the queue is flushed last, so the target is to be
    // read only after this returns.
    void frame(zoSCENE* scene, zoCAMERA* camera, float time) {
        raster.clear_target();
        raster.clear_depth();
        queue_set_mode(QUEUE_DEPTH);
        engine->reset_pools();
        camera_prepare(camera);
        camera->animate(time);
        scene_update(scene, camera, time);
        queue_flush();
    }
};

// As the engine front loads scenes: a file of another kind is fatal.
zoSCENE* load_scene(const char* name) {
    // A null result ends in the fatal error, so callers use the scene without testing it. They
    // also delete it.
    zoSCENE* scene = lws_load(name, 1.0f);
    if (!scene) fatal_error_ex("zoENGINE : ", name, "\nUnknown scene format");
    return scene;
}

}  // namespace

void lw_print_object(std::FILE* out, const char* name) {
    add_directory_of(name);
    const std::vector<NamedImage> images = check_images(name);
    // This has to precede lwo_load, which looks the textures up by name.
    stand_in_for_missing(images);
    zoSCENE scene;
    zoMESH* mesh = lwo_load(name, &scene, LWO_POLYGONS, 1.0f);
    const zoGEOMETRY& g = *mesh->geometry;
    std::fprintf(out, "%s: %d points, %d polygons (at most %d corners), %d surfaces\n", name, g.vertex_count(),
                 g.polygon_count(), g.max_corners, scene.material_count);
    std::fprintf(out, "points:\n");
    for (int i = 0; i < g.vertex_count(); ++i) {
        const zoVECTOR3& p = g.vertices[std::size_t(i)].position;
        std::fprintf(out, "  %4d  %g %g %g\n", i, double(p.x), double(p.y), double(p.z));
    }
    std::fprintf(out, "polygons (corners as stored, reversed from the file):\n");
    for (int k = 0; k < g.polygon_count(); ++k) {
        const zoPOLY& p = g.polygons[std::size_t(k)];
        std::fprintf(out, "  %4d  \"%s\" :", k, p.material->name);
        // Corners are pointers into the vertex array, so subtracting its start gives the index
        // listed under points: a corner at the third vertex prints 2.
        for (int j = 0; j < p.corner_count; ++j)
            std::fprintf(out, " %d", int(p.corners[j] - g.vertices.data()));
        std::fprintf(out, "  normal %.3f %.3f %.3f\n", double(p.plane[0]), double(p.plane[1]), double(p.plane[2]));
    }
    std::fprintf(out, "surfaces:\n");
    for (int i = 0; i < scene.material_count; ++i) print_material(out, i, scene.materials[i]);
    print_images(out, images);
    // The mesh was never added to the scene's hierarchy, so it is deleted here, while the scene
    // with its materials still exists.
    delete mesh;
}

void lw_print_scene(std::FILE* out, const char* name) {
    add_directory_of(name);
    Stage stage;  // the import animates its items, and a camera reports to the engine front
    zoSCENE* scene = load_scene(name);
    std::fprintf(out, "%s: %g frames per second, ambient %g %g %g\n", name, double(scene->fps),
                 double(scene->ambient[0]), double(scene->ambient[1]), double(scene->ambient[2]));
    std::fprintf(out, "camera %s: zoom %g, far %g\n", scene->camera->name, double(scene->camera->zoom),
                 double(scene->camera->far_z));
    std::fprintf(out, "fog: mode %d, amounts %g .. %g, colour %d %d %d\n", scene->fog.mode, double(scene->fog.minimum),
                 double(scene->fog.maximum), scene->fog.colour.r, scene->fog.colour.g, scene->fog.colour.b);
    std::fprintf(out, "hierarchy:\n");
    print_tree(out, scene->first_item, 0);
    std::fprintf(out, "lights that shine:\n");
    // This follows the scene's own list of lights, not the hierarchy, so a light can appear in the
    // tree above and be absent here.
    for (const zoLIGHT* l = scene->first_light; l; l = l->next_in_scene)
        std::fprintf(out, "  %s: type %d colour %g %g %g intensity %g range %g cone %g edge %g flags 0x%04x\n", l->name,
                     l->type, double(l->colour[0]), double(l->colour[1]), double(l->colour[2]), double(l->intensity),
                     double(l->outer_range), double(l->cone_angle), double(l->edge_angle), unsigned(l->light_flags));
    if (scene->wind_light) std::fprintf(out, "wind light: %s\n", scene->wind_light->name);
    std::fprintf(out, "surfaces:\n");
    for (int i = 0; i < scene->material_count; ++i) print_material(out, i, scene->materials[i]);
    std::fprintf(out, "keys:\n");
    print_keys(out, scene->first_item);
    // Deleted before the stage goes out of scope, so the scene is taken down while its engine and
    // raster are still in place.
    delete scene;
}

// Fills the sheet with four views of 320 x 200, two by two. The sheet must already be allocated,
// at least 640 x 400 and with four bytes per pixel.
void lw_render_object_views(const char* object, zoBITMAP& sheet) {
    add_directory_of(object);
    Stage stage;
    stand_in_for_missing(check_images(object));
    // The object is brought to a radius of 100 about its centre, whatever its own units.
    zoSCENE measure;
    zoMESH* probe = lwo_load(object, &measure, LWO_POLYGONS, 1.0f);
    // Opposite corners of the box, copied so that they outlast the probe; their midpoint is the
    // centre for the radius and the pivot.
    zoVECTOR3 lo = probe->box[0], hi = probe->box[7];
    float r = 0.0f;
    for (const zoVERTEX& v : probe->geometry->vertices) {
        const zoVECTOR3 d = v.position - (lo + hi) * 0.5f;
        // The radius is the distance of the farthest vertex. A cube from 0 to 2 has its centre at
        // 1, 1, 1 and a radius of about 1.732, giving a scale of about 57.7.
        r = std::fmax(r, std::sqrt(dot(d, d)));
    }
    delete probe;
    // An object without extent, such as a single point, keeps scale 1 instead of dividing by zero.
    const float scale = r > 0.0f ? 100.0f / r : 1.0f;

    // A white light from above the camera's left shoulder, and some ambient light. The light
    // comes first in the hierarchy so that it is on when the mesh is lit.
    zoSCENE scene;
    auto* light = new zoLIGHT;
    light->type = LIGHT_DISTANT;
    light->colour[0] = light->colour[1] = light->colour[2] = 255;
    light->intensity = 1.0f;
    light->framer = new FixedPlacement(light, {0, 0, 0}, 0.4f, 0.6f);
    scene_attach_light(light, &scene);
    scene_add_top_level(&scene, light);
    for (float& a : scene.ambient) a = 40.0f;

    zoMESH* mesh = lwo_load(object, &scene, LWO_POLYGONS, scale);
    // The box was measured at scale 1 and the mesh is loaded scaled, so the centre is scaled too.
    // As the pivot it keeps the object turning about its middle.
    mesh->pivot = (lo + hi) * (0.5f * scale);
    auto* placement = new FixedPlacement(mesh, {0, 0, 0}, 0, 0);
    mesh->framer = placement;
    scene_add_top_level(&scene, mesh);
    mesh->prepare();
    zoSCENE back_materials;
    zoMESH* back = back_faces(object, back_materials, scale);
    // The load tied this mesh to back_materials; it is drawn and lit in the main scene, so it is
    // pointed there.
    back->scene = &scene;
    back->pivot = mesh->pivot;
    auto* back_placement = new FixedPlacement(back, {0, 0, 0}, 0, 0);
    back->framer = back_placement;
    scene_add_top_level(&scene, back);
    back->prepare();

    auto* camera = new zoCAMERA;
    camera->far_z = 1000.0f;
    camera->zoom = 1.6f;
    // The object reaches 100 either way from the origin, so from z = -300 it lies between 200 and
    // 400 away, well inside far_z.
    camera->framer = new FixedPlacement(camera, {0, 0, -300}, 0, 0);
    scene.camera = camera;
    scene_add_top_level(&scene, camera);

    // Front, side, from above and three-quarters from above. A turn of the object by a
    // negative pitch brings its top towards the camera.
    const float turns[4][2] = {{0, 0}, {ZO_PI / 2, 0}, {0, -1.3f}, {ZO_PI / 4, -0.6f}};
    for (int i = 0; i < 4; ++i) {
        // Both meshes get the same turn, or the darker back faces would come away from the front
        // ones.
        placement->turn(turns[i][0], turns[i][1]);
        back_placement->turn(turns[i][0], turns[i][1]);
        stage.frame(&scene, camera, 0.0f);
        const zoBITMAP* f = stage.raster.current_target();
        // Views 0 and 1 fill the upper row, 2 and 3 the lower: view 3 starts at x 320, y 200.
        const int ox = (i % 2) * 320, oy = (i / 2) * 200;
        for (int y = 0; y < 200; ++y)
            std::memcpy(sheet.row(oy + y) + ox * 4, f->row(y), 320 * 4);
    }
}

// False means that the picture could not be written; trouble with the object itself ends in the
// loader's fatal error instead.
bool lw_render_object(const char* object, const char* png) {
    zoBITMAP sheet(640, 400, BMP_RGBA8888, BMP_ALLOC_PLAIN);
    lw_render_object_views(object, sheet);
    return png_write(sheet, png, false);
}

bool lw_render_scene(const char* name, const char* png, std::int32_t frame) {
    add_directory_of(name);
    Stage stage;
    zoSCENE* scene = load_scene(name);
    // The frame number goes in as the time unchanged, so the scene's time counts in frames, not
    // seconds.
    stage.frame(scene, scene->camera, float(frame));
    // The target belongs to the stage's raster, so it is written out before the stage goes; the
    // result is kept so that the scene is deleted whether or not the write succeeded.
    const bool written = png_write(*stage.raster.current_target(), png, false);
    delete scene;
    return written;
}
