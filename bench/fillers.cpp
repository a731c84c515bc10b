// Fill rate of the span filler families at 320 x 200, and the frame time of a textured,
// depth-buffered scene through the whole pipeline (hierarchy walk, lighting, queue, fillers).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#ifdef TULVARIS_HAVE_SDL2
#include <SDL.h>
#endif
#ifdef TULVARIS_HAVE_OSMESA
#include <GL/gl.h>
#include <GL/osmesa.h>
#endif

#include "bench/ratio_line.h"
#include "bench/scene_bench.h"
#include "engine3d/engine.h"
#include "engine3d/framer.h"
#include "engine3d/material.h"
#include "engine3d/render_queue.h"
#include "engine3d/scene.h"
#include "engine3d/triangle_setup.h"
#include "raster/tables.h"
#include "raster/texture_manager.h"
#include "raster/window_raster.h"

namespace {

// A 256 x 256 8-bit checker texture with a colour ramp palette, from the texture manager.
Texture* make_texture() {
    zoBITMAP image(256, 256, BMP_INDEX8, BMP_ALLOC_PLAIN);
    // Texels run from 1 to 255: up to 127 from the XOR pattern, plus 127 in every other 16-pixel
    // square. At x = 16, y = 0 that is 1 + 16 + 127 = 144.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            image.row(y)[x] = std::uint8_t(1 + ((x ^ y) & 0x7F) + ((x >> 4 ^ y >> 4) & 1) * 127);
    // Red and green add up to 255 in each entry, so none is black. The peers' benchmarks count
    // non-black pixels to see that something was drawn.
    for (int i = 0; i < 256; ++i) image.palette[i] = zoCOLOR::rgb(std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i / 2));
    return g_textures.texture_from_bitmap(image, "bench checker", false);
}

// The base is constructed before the members, so the stage is up when make_texture() runs, and the
// view is filled last, from the finished texture.
struct World : BenchStage {
    Texture* texture = make_texture();
    TexView view;
    World() { texture_view(texture, view); }
};

// Allocated and not deleted, so no destructor runs at exit against globals that may already be
// gone.
World& world() {
    static World* w = new World;
    return *w;
}

// ---- fill rate: 1000 triangles of about 20 pixels on a side, spread over the frame

struct Batch {
    // polys point into corners, uvs and material, and corners point into vertices. The vectors
    // must therefore keep their size after construction, and a copied Batch would still point into
    // the first one.
    std::vector<zoVERTEX> vertices;
    std::vector<zoPOLY> polys;
    std::vector<zoVERTEX*> corners;
    std::vector<float> uvs;
    // Summed area of the triangles, the basis of the Mpixels/s counter.
    double pixels = 0;
    zoMATERIAL material;

    Batch(std::uint8_t render, std::uint8_t shading, float z_spread) {
        const int n = 1000;
        vertices.resize(3 * n);
        polys.resize(n);
        corners.resize(3 * n);
        uvs.resize(6 * n);
        material.colour = zoCOLOR::rgb(200, 150, 100);
        // The fixed seed and the fixed order of draws give every family, and each peer renderer,
        // the same triangles.
        std::uint32_t seed = 12345;
        // Uses 15 bits of the seed, so both ends of the range can occur: 16384 in (10, 310) gives
        // about 160.
        auto rnd = [&](float lo, float hi) {
            seed = seed * 1103515245u + 12345u;
            return lo + (hi - lo) * float((seed >> 16) & 0x7FFF) / 32767.0f;
        };
        for (int i = 0; i < n; ++i) {
            // With s = 12 the corners can land a little outside the 320 x 200 frame: x from -2 to
            // 322, y from -2 to 206.
            const float cx = rnd(10, 310), cy = rnd(10, 190), s = 12;
            // Corners counter-clockwise on the screen: top, bottom left, bottom right.
            const float pts[3][2] = {{cx + rnd(-4, 4), cy - s}, {cx - s, cy + s}, {cx + s, cy + s + rnd(-4, 4)}};
            for (int k = 0; k < 3; ++k) {
                zoVERTEX& v = vertices[3 * i + k];
                v = zoVERTEX{};
                v.sx = pts[k][0], v.sy = pts[k][1];
                const float z = 20 + rnd(0, z_spread);
                v.inv_z = 1 / z;
                // 4128768 is 63 * 65536, so depth is z / 1000 of that full scale. BM_OSMesa
                // divides by the same product: z = 20 comes back as 0.02.
                v.depth = z * 4128768.0f / 1000;
                // Colours are 16.16 fixed point held in floats; the peers divide by 65536 to get
                // bytes again.
                for (float& c : v.colour) c = rnd(40, 250) * 65536;
                corners[3 * i + k] = &v;
                uvs[6 * i + 2 * k] = rnd(0, 1);
                uvs[6 * i + 2 * k + 1] = rnd(0, 1);
            }
            zoPOLY& p = polys[i];
            p.corner_count = 3;
            p.corners = &corners[3 * i];
            p.uvs = &uvs[6 * i];
            p.material = &material;
            p.render = render;
            p.shading = shading;
            p.flat = material.colour;
            // Half the cross product of two edges. Without the jitter the base and height are both
            // 24, so the product is -576 and the area 288. fabs drops the sign that comes from the
            // winding.
            pixels += std::fabs((pts[0][0] - pts[2][0]) * (pts[1][1] - pts[2][1]) -
                                (pts[0][1] - pts[2][1]) * (pts[1][0] - pts[2][0])) / 2;
        }
    }
};

// The order matters: everything from AFFINE on is taken as textured, the benchmark arguments run
// from the first to the last value, and family_name() indexes its table with them.
enum Family { FLAT, GOURAUD, AFFINE, PERSPECTIVE, AFFINE_GOURAUD, PERSPECTIVE_GOURAUD };

const char* family_name(int f) {
    static const char* names[] = {"flat", "gouraud", "affine", "perspective", "affine_gouraud", "perspective_gouraud"};
    return names[f];
}

void BM_Fill(benchmark::State& state) {
    World& w = world();
    const Family f = Family(state.range(0));
    const bool depth = state.range(1);
    const bool textured = f >= AFFINE;
    const bool perspective = f == PERSPECTIVE || f == PERSPECTIVE_GOURAUD;
    const std::uint8_t shading = (f == GOURAUD || f == AFFINE_GOURAUD || f == PERSPECTIVE_GOURAUD) ? 3 : 0;
    Batch batch(textured ? RF_COLOUR_MAP : 0, shading, 30);
    // 24 pixels a side: beyond the default 10-pixel threshold when perspective is wanted.
    w.engine->threshold_x = w.engine->threshold_y = perspective ? 0x10000 : 0x400000;
    w.raster.set_render_flag(RENDER_FLAG_DEPTH, depth);
    TriangleMaps maps;
    maps.colour = &w.view;
    for (auto _ : state) {
        // Without the clear, later passes would meet the depths left by the first and mostly
        // reject their pixels. The cost of clearing is part of the measured time.
        if (depth) w.raster.clear_depth();
        for (zoPOLY& p : batch.polys) triangle_fill(&p, maps);
        benchmark::ClobberMemory();
    }
    // The raster is shared too, so the flag is put back for the next benchmark.
    w.raster.set_render_flag(RENDER_FLAG_DEPTH, false);
    state.SetLabel(family_name(f));
    // This counter kind multiplies by the iteration count and divides by the time, so the value
    // given is the work of a single pass: 1000 triangles.
    state.counters["triangles/s"] = benchmark::Counter(double(batch.polys.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["Mpixels/s"] = benchmark::Counter(batch.pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Six families with and without depth, 12 cases. The peers use this same function, which gives
// their names the same ending as ours, as RatioReporter needs to pair them.
void fill_args(benchmark::internal::Benchmark* b) {
    for (int f = FLAT; f <= PERSPECTIVE_GOURAUD; ++f)
        for (int d = 0; d < 2; ++d) b->Args({f, d});
    b->ArgNames({"family", "depth"});
}
BENCHMARK(BM_Fill)->Apply(fill_args);

// ---- triangle set-up alone, of 1000 triangles a batch

Texture* mipped_texture() {
    static Texture* mipped = [] {
        zoBITMAP image(256, 256, BMP_INDEX8, BMP_ALLOC_PLAIN);
        // The mask clears the lowest bit, so the values are the odd numbers from 1 to 255 and the
        // sum fits a byte.
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) image.row(y)[x] = std::uint8_t(1 + ((x ^ y) & 0xFE));
        for (int i = 0; i < 256; ++i) image.palette[i] = zoCOLOR::rgb(std::uint8_t(i), std::uint8_t(i), std::uint8_t(i));
        return g_textures.texture_from_bitmap(image, "bench mipped", true);
    }();
    return mipped;
}

// Triangle i of the batch: corners (dx, dy) from a point of the frame, counter-clockwise.
using SetupShape = void (*)(std::size_t i, float pts[3][2]);

// Takes a Batch for its depths, colours and texture coordinates but replaces the corner positions.
// batch.pixels still holds the area of the old shapes, so the result is given per triangle.
void setup_batch(benchmark::State& state, SetupShape shape) {
    World& w = world();
    static TexView view;
    texture_view(mipped_texture(), view);
    const Family f = Family(state.range(0));
    const bool textured = f >= AFFINE;
    const bool perspective = f == PERSPECTIVE || f == PERSPECTIVE_GOURAUD;
    const std::uint8_t shading = (f == GOURAUD || f == AFFINE_GOURAUD || f == PERSPECTIVE_GOURAUD) ? 3 : 0;
    Batch batch(textured ? RF_COLOUR_MAP : 0, shading, 30);
    for (std::size_t i = 0; i < batch.polys.size(); ++i) {
        float pts[3][2];
        shape(i, pts);
        // Whole-number offsets keep the fractions in the shapes intact, which decide how many rows
        // a triangle crosses. y runs from 10 to 189 and x from 10 to 289, so even the 24-pixel
        // shape ends at 313, inside the frame. Triangle 50 sits at x = 10 + 350 % 280 = 80, y =
        // 60.
        const float y = float(10 + i % 180), x = float(10 + (i * 7) % 280);
        for (int k = 0; k < 3; ++k) batch.vertices[3 * i + k].sx = x + pts[k][0], batch.vertices[3 * i + k].sy = y + pts[k][1];
    }
    w.engine->threshold_x = w.engine->threshold_y = perspective ? 0x10000 : 0x400000;
    // Depth testing is on for all families here, and the buffer is not cleared between passes.
    w.raster.set_render_flag(RENDER_FLAG_DEPTH, true);
    TriangleMaps maps;
    maps.colour = &view;
    for (auto _ : state) {
        for (zoPOLY& p : batch.polys) triangle_fill(&p, maps);
        benchmark::ClobberMemory();
    }
    w.raster.set_render_flag(RENDER_FLAG_DEPTH, false);
    state.SetLabel(family_name(f));
    // kInvert turns the rate into seconds per triangle: a pass of 100 microseconds over 1000
    // triangles shows as 100 ns.
    state.counters["s/triangle"] =
        benchmark::Counter(double(batch.polys.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// No-row triangles: 24 pixels wide, lying between two pixel rows, so they draw no span.
void BM_TriangleSetup(benchmark::State& state) {
    setup_batch(state, [](std::size_t, float pts[3][2]) {
        // y stays between 0.1 and 0.9 past a whole row, so no row is crossed.
        const float shape[3][2] = {{3, 0.1f}, {0, 0.9f}, {24, 0.8f}};
        std::copy(&shape[0][0], &shape[0][0] + 6, &pts[0][0]);
    });
}
BENCHMARK(BM_TriangleSetup)->DenseRange(FLAT, PERSPECTIVE_GOURAUD)->ArgName("family");

// Triangles that draw: every other one covers one row, the rest two, with spans of up to 8
// pixels. The depth buffer is left from the first pass, so the spans run their depth test and
// mostly keep the pixels: the set-up is what is measured.
void BM_TriangleSetupDrawn(benchmark::State& state) {
    setup_batch(state, [](std::size_t i, float pts[3][2]) {
        // Even triangles span 0.3 to 1.7 and cross row 1; odd ones span 0.3 to 2.5 and cross rows
        // 1 and 2.
        const float h = i % 2 ? 2.2f : 1.4f;
        const float shape[3][2] = {{3, 0.3f}, {0, 0.3f + h}, {8, 0.2f + h}};
        std::copy(&shape[0][0], &shape[0][0] + 6, &pts[0][0]);
    });
}
BENCHMARK(BM_TriangleSetupDrawn)->DenseRange(FLAT, PERSPECTIVE_GOURAUD)->ArgName("family");

// ---- one frame of a textured, lit, depth-buffered scene: four spheres of 2048 triangles

zoGEOMETRY* make_sphere(zoMATERIAL* m, int rings, int segments, float r) {
    auto* g = new zoGEOMETRY;
    // Both loops include their end value, so 32 by 32 gives 33 * 33 = 1089 vertices. The last
    // column repeats the positions of the first, which lets the texture coordinate run on to 4 at
    // the seam instead of jumping back to 0.
    for (int i = 0; i <= rings; ++i)
        for (int j = 0; j <= segments; ++j) {
            const float a = ZO_PI * float(i) / float(rings), b = 2 * ZO_PI * float(j) / float(segments);
            zoVERTEX v{};
            v.position = {r * std::sin(a) * std::cos(b), r * std::cos(a), r * std::sin(a) * std::sin(b)};
            g->vertices.push_back(v);
        }
    std::vector<std::vector<int>> tris;
    auto at = [&](int i, int j) { return i * (segments + 1) + j; };
    // Two triangles per cell: 32 * 32 * 2 = 2048.
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            tris.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            tris.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    // Comes after the last vertex is added, because the corners are pointers into g->vertices and
    // a growing vector would leave them dangling.
    g->set_polygons(tris);
    for (std::size_t k = 0; k < g->polygons.size(); ++k) {
        zoPOLY& p = g->polygons[k];
        p.material = m;
        for (int c = 0; c < 3; ++c) {
            // The pointer difference recovers the vertex number, and with it the column and ring.
            // With 32 segments and rings, vertex 35 is column 2 of ring 1, so u = 2 / 32 * 4 =
            // 0.25 and v = 1 / 32 * 2 = 0.0625.
            const std::size_t vi = std::size_t(p.corners[c] - g->vertices.data());
            p.uvs[2 * c] = float(vi % std::size_t(segments + 1)) / float(segments) * 4;
            p.uvs[2 * c + 1] = float(vi / std::size_t(segments + 1)) / float(rings) * 2;
        }
    }
    g->compute_vertex_normals();
    return g;
}

void BM_SceneFrame(benchmark::State& state) {
    World& w = world();
    zoSCENE scene;
    zoMATERIAL* m = scene_create_material(&scene, "Checker");
    m->colour = zoCOLOR::rgb(255, 255, 255);
    m->diffuse_byte = 255;
    m->diffuse = 0.8f;
    m->luminosity = 40;
    m->render_flags = RF_COLOUR_MAP;
    m->shading_flags = std::uint8_t(state.range(0));
    m->colour_texture = w.texture;

    auto* light = new zoLIGHT;
    light->type = LIGHT_POINT;
    light->colour[0] = light->colour[1] = light->colour[2] = 255;
    light->framer = new Spin(light, {-30, 40, -60}, 0);
    scene_attach_light(light, &scene);
    scene_add_top_level(&scene, light);
    // Centres one above the other are 10 apart with a radius of 7, so those spheres cut into each
    // other and give the depth test real work. Side by side they are 18 apart and stay clear.
    const zoVECTOR3 places[4] = {{-9, 5, 30}, {9, 5, 30}, {-9, -5, 30}, {9, -5, 30}};
    for (const zoVECTOR3& at : places) {
        auto* mesh = new zoMESH;
        // Each mesh gets a geometry of its own, 8192 triangles in all, and its bounds are computed
        // once that is in place.
        mesh->geometry = make_sphere(m, 32, 32, 7);
        mesh->framer = new Spin(mesh, at, 0.02f);
        mesh->compute_bounds();
        scene_add_top_level(&scene, mesh);
    }
    auto* camera = new zoCAMERA;
    camera->far_z = 200;
    camera->framer = new Spin(camera, {0, 0, 0}, 0);
    scene_add_top_level(&scene, camera);

    w.engine->threshold_x = w.engine->threshold_y = 16 * 65536;
    float time = 0;
    std::uint32_t triangles = 0;
    for (auto _ : state) {
        triangles = draw_depth_frame(w, &scene, camera, time);
        // The scene moves on by one step a frame, so the timing covers changing views. The
        // triangle counter reports the last frame drawn.
        time += 1;
    }
    w.raster.set_render_flag(RENDER_FLAG_DEPTH, false);
    state.counters["triangles/frame"] = double(triangles);
    state.counters["frames/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SceneFrame)->Arg(SHADE_LIT)->Arg(SHADE_LIT | SHADE_SMOOTH)->ArgName("shading")->Unit(benchmark::kMillisecond);

#ifdef TULVARIS_HAVE_OSMESA
// ---- the same batches through Mesa's software rasteriser, one thread

struct Mesa {
    // Mesa draws straight into this memory, so it must live as long as the context and must not be
    // resized.
    std::vector<std::uint32_t> frame = std::vector<std::uint32_t>(320 * 200);
    OSMesaContext context = nullptr;
    GLuint texture = 0;
    Mesa() {
        // Has to come before the context is created, since llvmpipe reads the variable when it
        // starts up. 0 means no worker threads: the calling thread does the drawing.
        setenv("LP_NUM_THREADS", "0", 1);
        context = OSMesaCreateContextExt(OSMESA_BGRA, 16, 0, 0, nullptr);
        if (!context || !OSMesaMakeCurrent(context, frame.data(), GL_UNSIGNED_BYTE, 320, 200)) {
            // A null context marks the failure, and BM_OSMesa skips its cases on it.
            context = nullptr;
            return;
        }
        glViewport(0, 0, 320, 200);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Bottom 200 and top 0 make y grow downwards, so the batch's screen coordinates can be
        // used unchanged.
        glOrtho(0, 320, 200, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDepthFunc(GL_LESS);
        glDisable(GL_DITHER);
        // The checker of the texture manager's texture, as 32-bit texels.
        const TexView& v = world().view;
        std::vector<std::uint32_t> rgba(256 * 256);
        for (int i = 0; i < 256 * 256; ++i) {
            const std::uint32_t c = v.palette[v.level_texels[0][i]];
            // Swaps red and blue, because GL reads the bytes as R, G, B, A in memory order:
            // 0x112233 becomes 0xFF332211 on a little-endian machine.
            rgba[std::size_t(i)] = (c >> 16 & 0xFF) | (c & 0xFF00) | (c & 0xFF) << 16 | 0xFF000000u;
        }
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // The default minifying filter expects mipmaps. With level 0 alone the texture would count
        // as incomplete and not be applied.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    }
};

Mesa& mesa() {
    static Mesa* m = new Mesa;
    return *m;
}

void BM_OSMesa(benchmark::State& state) {
    Mesa& m = mesa();
    if (!m.context) {
        state.SkipWithError("no OSMesa context");
        return;
    }
    const Family f = Family(state.range(0));
    const bool depth = state.range(1);
    const bool textured = f >= AFFINE;
    const bool perspective = f == PERSPECTIVE || f == PERSPECTIVE_GOURAUD;
    const bool gouraud = f == GOURAUD || f == AFFINE_GOURAUD || f == PERSPECTIVE_GOURAUD;
    Batch batch(textured ? RF_COLOUR_MAP : 0, gouraud ? 3 : 0, 30);
    // Homogeneous corners: w = z for perspective, so the rasteriser divides as ours does.
    std::vector<float> xyzw, st;
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < batch.vertices.size(); ++i) {
        const zoVERTEX& v = batch.vertices[i];
        // 1 / inv_z gives z back. With z = 25 and sx = 100 the corner is sent as 2500 with w = 25
        // and divides back to 100, while the texture coordinates are interpolated with
        // perspective.
        const float w = perspective ? 1.0f / v.inv_z : 1.0f;
        const float d = v.depth / (63 * 65536.0f);
        // The depth is negated because glOrtho looks down the negative z axis; a larger d then
        // ends up farther away, as GL_LESS expects.
        xyzw.insert(xyzw.end(), {v.sx * w, v.sy * w, -d * w, w});
        st.insert(st.end(), {batch.uvs[2 * i], batch.uvs[2 * i + 1]});
        for (int c = 0; c < 3; ++c)
            rgb.push_back(gouraud ? std::uint8_t(v.colour[c] / 65536) : (c == 0 ? 200 : c == 1 ? 150 : 100));
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // GL keeps these pointers and reads the vectors at each draw, so they must stay alive and
    // unchanged through the loop.
    glVertexPointer(4, GL_FLOAT, 0, xyzw.data());
    glColorPointer(3, GL_UNSIGNED_BYTE, 0, rgb.data());
    if (textured) {
        glEnable(GL_TEXTURE_2D);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, st.data());
        // Gouraud families multiply the texel by the vertex colour; the others show the texel
        // alone, and the constant colour has no effect.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, gouraud ? GL_MODULATE : GL_REPLACE);
    }
    glShadeModel(gouraud ? GL_SMOOTH : GL_FLAT);
    if (depth) glEnable(GL_DEPTH_TEST);
    for (auto _ : state) {
        if (depth) glClear(GL_DEPTH_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(batch.vertices.size()));
        // Waits until the drawing is done; otherwise the loop could time little more than queuing
        // it.
        glFinish();
    }
    std::size_t drawn = 0;
    for (std::uint32_t px : m.frame) drawn += (px & 0xFFFFFF) != 0;
    if (drawn == 0) state.SkipWithError("OSMesa drew nothing");
    // The context is shared by all cases, so depth and texturing are switched off for a next case
    // that may want neither.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    state.SetLabel(family_name(f));
    state.counters["triangles/s"] = benchmark::Counter(double(batch.polys.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["Mpixels/s"] = benchmark::Counter(batch.pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OSMesa)->Apply(fill_args);
#endif

#ifdef TULVARIS_HAVE_SDL2
// ---- the same batches through SDL2's software renderer. It has no depth buffer and maps
// textures affinely, so its depth and perspective workloads draw the same pixels without the
// depth test and without perspective correction.

struct SdlSoft {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    // Each failed step returns early and leaves the later pointers null, which BM_SDL2Soft checks
    // before drawing.
    SdlSoft() {
        surface = SDL_CreateRGBSurfaceWithFormat(0, 320, 200, 32, SDL_PIXELFORMAT_ARGB8888);
        if (!surface) return;
        renderer = SDL_CreateSoftwareRenderer(surface);
        if (!renderer) return;
        // Without blending a drawn pixel simply replaces the old one.
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
        // The checker of the texture manager's texture, as 32-bit texels.
        const TexView& v = world().view;
        std::vector<std::uint32_t> argb(256 * 256);
        for (int i = 0; i < 256 * 256; ++i) argb[std::size_t(i)] = 0xFF000000u | v.palette[v.level_texels[0][i]];
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 256, 256);
        if (!texture) return;
        SDL_UpdateTexture(texture, nullptr, argb.data(), 256 * 4);
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    }
};

SdlSoft& sdl_soft() {
    static SdlSoft* s = new SdlSoft;
    return *s;
}

void BM_SDL2Soft(benchmark::State& state) {
    SdlSoft& s = sdl_soft();
    if (!s.renderer || !s.texture) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    const Family f = Family(state.range(0));
    const bool textured = f >= AFFINE;
    const bool gouraud = f == GOURAUD || f == AFFINE_GOURAUD || f == PERSPECTIVE_GOURAUD;
    Batch batch(textured ? RF_COLOUR_MAP : 0, gouraud ? 3 : 0, 30);
    std::vector<SDL_Vertex> vertices(batch.vertices.size());
    for (std::size_t i = 0; i < batch.vertices.size(); ++i) {
        const zoVERTEX& v = batch.vertices[i];
        SDL_Vertex& o = vertices[i];
        o.position = {v.sx, v.sy};
        o.tex_coord = {batch.uvs[2 * i], batch.uvs[2 * i + 1]};
        // Textured families without shading use white, since SDL multiplies the texel by the
        // vertex colour and white leaves it unchanged.
        if (gouraud)
            o.color = {std::uint8_t(v.colour[0] / 65536), std::uint8_t(v.colour[1] / 65536), std::uint8_t(v.colour[2] / 65536), 255};
        else if (textured)
            o.color = {255, 255, 255, 255};
        else
            o.color = {200, 150, 100, 255};
    }
    SDL_Texture* texture = textured ? s.texture : nullptr;
    for (auto _ : state) {
        // No index list is given, so each three vertices in turn form a triangle, the order in
        // which Batch stores them.
        SDL_RenderGeometry(s.renderer, texture, vertices.data(), int(vertices.size()), nullptr, 0);
        // SDL queues its drawing commands, so without the flush the rasterising could fall outside
        // the iteration that asked for it.
        SDL_RenderFlush(s.renderer);
        benchmark::ClobberMemory();
    }
    std::size_t drawn = 0;
    const auto* px = static_cast<const std::uint32_t*>(s.surface->pixels);
    for (int i = 0; i < 320 * 200; ++i) drawn += (px[i] & 0xFFFFFF) != 0;
    if (drawn == 0) state.SkipWithError("SDL2 drew nothing");
    state.SetLabel(family_name(f));
    state.counters["triangles/s"] = benchmark::Counter(double(batch.polys.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["Mpixels/s"] = benchmark::Counter(batch.pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SDL2Soft)->Apply(fill_args);
#endif

// Prints, after the runs, our time over each peer's for every workload both ran.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keeps the normal console output and stores the time of each run that succeeded under its
    // full name. A later run of the same name replaces the earlier one; aggregates have their own
    // suffix and so their own entry.
    void ReportRuns(const std::vector<Run>& runs) override {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    // Both calls to ratios() print their table and add to lines_, so the summary lines come
    // together at the end.
    void Finalize() override {
        benchmark::ConsoleReporter::Finalize();
        // Twice as fast as llvmpipe on every workload; SDL2's renderer has only to be beaten.
        ratios("BM_OSMesa/", "llvmpipe", 0.5);
        ratios("BM_SDL2Soft/", "SDL2 software", 1.0);
        std::printf("\n");
        for (const Line& l : lines_) bench_ratio_line(l.operation.c_str(), l.ours, l.peer, l.theirs, l.target);
    }

private:
    void ratios(const std::string& peer_prefix, const char* peer_name, double target) {
        bool header = false;
        for (const auto& [name, ours] : times_) {
            // Finding the prefix at position 0 means the name starts with it. Its 8 characters are
            // cut off below, so "BM_Fill/family:1/depth:0" is looked up as
            // "BM_OSMesa/family:1/depth:0".
            if (name.rfind("BM_Fill/", 0) != 0) continue;
            // With repetitions, the medians stand for the runs.
            const std::string last = name.substr(name.rfind('/'));
            if (last.find('_') != std::string::npos && last.find("_median") == std::string::npos) continue;
            const auto peer = times_.find(peer_prefix + name.substr(8));
            // The peer may be left out of the build, filtered away or have failed; the workload is
            // then passed over, and with no pair at all not even the header is printed.
            if (peer == times_.end()) continue;
            if (!header) std::printf("\nours / %s (below 1: ours is faster)\n", peer_name), header = true;
            std::printf("  %-28s %.3f\n", name.substr(8).c_str(), ours / peer->second);
            std::string workload = name.substr(8);
            // Drops the suffix so that the summary names the workload itself.
            if (const auto at = workload.rfind("_median"); at != std::string::npos) workload.erase(at);
            lines_.push_back({"fill " + workload, ours, peer_name, peer->second, target});
        }
    }

    struct Line {
        std::string operation;
        double ours;
        const char* peer;
        double theirs;
        double target;
    };
    std::vector<Line> lines_;
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Stops on an argument the library does not know, before the costly set-up of the stage.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
