/*
 * Morphs a target mesh through a closed loop of source meshes by blending their vertices with a
 * Catmull-Rom spline. The list file named through set_listfile supplies the settings, the target
 * and the sources, which setup resolves in the scene. From then on advance maps the time to four
 * neighbouring sources and overwrites the target's vertices in place. Until setup has finished,
 * advance leaves the target untouched.
 */
#include "lightwave/morpher.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine3d/geometry.h"
#include "engine3d/scene.h"
#include "lightwave/lws_words.h"
#include "runtime/fatal.h"
#include "runtime/filesystem.h"
#include "runtime/memory.h"

namespace {

const char* const PREFIX = "zoMORPHER : ";

constexpr std::int32_t WORD_LENGTH = 512;

// Only a mesh has vertices to blend or to lend; anything else named is as good as missing.
zoMESH* find_mesh(zoSCENE* scene, const char* name) {
    auto* mesh = dynamic_cast<zoMESH*>(scene->find(name));
    if (!mesh) fatal_error_ex(PREFIX, "\nNo such object.", name);
    return mesh;
}

std::int32_t vertices_of(const zoMESH* mesh) { return mesh->geometry ? mesh->geometry->vertex_count() : 0; }

// A hidden source is only ever read for its vertices.
void strip_to_vertices(zoGEOMETRY* g) {
    // Assigning new empty vectors drops the storage too, which clear() would keep. The vertices
    // stay, since advance reads them.
    if (!g) return;
    g->polygons = std::vector<zoPOLY>();
    g->planes = std::vector<float>();
    g->lines = std::vector<zoLINE>();
    g->corner_store = std::vector<zoVERTEX*>();
    g->uv_store = std::vector<float>();
    g->max_corners = 0;
}

}  // namespace

zoMORPHER::~zoMORPHER() { delete[] listfile; }

void zoMORPHER::set_listfile(const char* name) {
    // The destructor frees the one copy held here, so a second name is refused instead of
    // replacing it.
    if (listfile) fatal_error(PREFIX, "\nListfile already defined.");
    listfile = copy_text(name);
}

void zoMORPHER::setup(zoSCENE* scene) {
    if (!listfile) fatal_error(PREFIX, "\nNo listfile.");
    FileHandle f;
    file_open(&f, listfile);
    char word[WORD_LENGTH + 1];
    std::int32_t numbers[3];
    // Frame count, normals switch and strip switch, in this order. A word that is no number
    // converts to 0, so it is fatal as the first and means off as the others.
    for (std::int32_t& n : numbers) {
        if (file_read_word(&f, word, sizeof word) == 0) fatal_error_ex(PREFIX, listfile, "\nInvalid morphinfo.");
        n = lws_to_integer(word);
    }
    // A loop of negative length would index the sources backwards, and -1 divides by zero.
    if (numbers[0] <= 0) fatal_error_ex(PREFIX, listfile, "\nInvalid amount of frames.");
    frames = numbers[0];
    if (numbers[1] != 0) flags |= MORPH_NORMALS;
    if (numbers[2] != 0) flags |= MORPH_STRIP_HIDDEN;

    if (file_read_word(&f, word, sizeof word) == 0) fatal_error_ex(PREFIX, listfile, "\nHas no target.");
    target = find_mesh(scene, word);
    target->geometry_plugin = this;
    // advance writes into the target's geometry, so a target that is also listed as a source needs
    // this unblended copy to be read from.
    if (!target->morph_base && target->geometry) target->morph_base = copy_geometry(*target->geometry);
    vertex_count = vertices_of(target);

    // The box is replaced by a cube below; only the largest radius carries over.
    float radius = target->radius;
    while (source_count < MORPHER_MAX_SOURCES && file_read_word(&f, word, sizeof word) > 0) {
        zoMESH* source = find_mesh(scene, word);
        // advance runs one index over the vertices of four sources and the target, so a shorter
        // source would be read past its end.
        if (vertices_of(source) != vertex_count)
            fatal_error_ex(PREFIX, "\nMorphing objects must have equal amount of vertices.", word);
        radius = std::fmax(radius, source->radius);
        if ((flags & MORPH_STRIP_HIDDEN) && (source->flags & MESH_HIDDEN)) strip_to_vertices(source->geometry);
        sources[source_count++] = source;
    }
    file_close(&f);

    // Every shape between the sources stays inside.
    const float h = 1.42f * radius;
    for (int i = 0; i < 8; ++i) target->box[i] = {(i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h};
    target->radius = h;
    flags |= MORPH_SET_UP;
}

bool zoMORPHER::advance(float time) {
    if (frames == 0 || !(flags & MORPH_SET_UP)) return true;
    if (source_count < 4) fatal_error(PREFIX, "This plugin needs atleast 4 source objects.");
    float t = time;
    // Past the end, whole frames wrap with period frames + 1 and the fraction is kept: with 100
    // frames, 250.25 becomes 48.25.
    if (t >= float(frames)) {
        const float whole = std::trunc(t);
        t = std::fmod(whole, float(frames) + 1.0f) + (t - whole);
    }
    // With 8 sources and 100 frames, t = 30 gives s = 2.4: segment 2, u = 0.4, blending sources 1,
    // 2, 3 and 4.
    const float s = float(source_count) * t / float(frames);
    std::int32_t i = std::int32_t(s);
    // A time before the start would reach in front of the first source.
    if (i >= source_count || i < 0) i = 0;
    const float u = s - std::trunc(s);

    // The neighbours wrap around the loop: segment 7 of 8 uses 6, 7, 0 and 1.
    std::int32_t key[4] = {i - 1, i, i + 1, 0};
    if (key[0] < 0) key[0] = source_count - 1;
    if (key[2] == source_count) key[2] = 0;
    key[3] = key[2] + 1;
    if (key[3] == source_count) key[3] = 0;

    // The spline's weights of the four control shapes at u.
    const float u2 = u * u, u3 = u2 * u;
    // The weights sum to 1. At u = 0 they are 0, 1, 0, 0, so the curve passes through each source;
    // at u = 0.5 they are -0.0625, 0.5625, 0.5625, -0.0625.
    const float w[4] = {-0.5f * u + u2 - 0.5f * u3, 1.0f - 2.5f * u2 + 1.5f * u3, 0.5f * u + 2.0f * u2 - 1.5f * u3,
                        -0.5f * u2 + 0.5f * u3};
    // A target without geometry has a count of 0, so this also guards the pointers below.
    if (vertex_count > 0) {
        const zoVERTEX* p[4];
        for (int k = 0; k < 4; ++k) {
            const zoMESH* m = sources[key[k]];
            p[k] = (m == target ? m->morph_base : m->geometry)->vertices.data();
        }
        zoVERTEX* out = target->geometry->vertices.data();
        const bool normals = flags & MORPH_NORMALS;
        for (std::int32_t j = 0; j < vertex_count; ++j) {
            out[j].position = p[0][j].position * w[0] + p[1][j].position * w[1] + p[2][j].position * w[2] +
                              p[3][j].position * w[3];
            if (normals)
                out[j].normal =
                    p[0][j].normal * w[0] + p[1][j].normal * w[1] + p[2][j].normal * w[2] + p[3][j].normal * w[3];
        }
    }
    target->flags |= MESH_MORPHED;
    return true;
}
