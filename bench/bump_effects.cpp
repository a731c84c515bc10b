// Frame time of the bump effects (forcefield, twist, bump grid, bump force) and the tile zoomer at
// 320 x 200, each drawn into a headless frame at advancing effect times; the tile zoomer also with
// a 256 x 256 tile and into a 256 x 256 texture; plus the block walk alone, to show what the grid
// evaluation costs on top of it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "effects/bump_grid_common.h"
#include "effects/bumpforce.h"
#include "effects/bumpgrid.h"
#include "effects/forcefield.h"
#include "effects/registry.h"
#include "effects/tilezoomer.h"
#include "effects/twist.h"
#include "engine3d/motion.h"
#include "raster/window_raster.h"
#include "runtime/demo.h"
#include "runtime/filesystem.h"
#include "runtime/temp_area.h"
#include "tools/assets/image_files.h"

namespace {

namespace fs = std::filesystem;

// Pictures with detail everywhere, so no run of pixels reads one cached texel.
void write_images(const std::string& dir) {
    fs::create_directories(dir);
    std::uint32_t seed = 12345;
    // The shift binds tighter than the mask, so this yields bits 16 to 23 of the new seed. The
    // sequence is shared: texture and height take one value each per pixel, then big_tiles goes on
    // from there, so an extra call changes all later noise.
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16 & 0xFF; };
    assets::Image texture(256, 256, 3), light(256, 256, 3), height(256, 256, 1), tiles(128, 128, 1),
        big_tiles(256, 256, 1);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            std::uint8_t* t = texture.at(x, y);
            t[0] = std::uint8_t(x ^ y);
            t[1] = std::uint8_t(next());
            t[2] = std::uint8_t(y);
            std::uint8_t* l = light.at(x, y);
            // A round spot: 255 at the centre, and 128 pixels to the side 255 - 16384 / 64 = -1.
            // Negative values are clamped below, because as a byte -1 would wrap to 255.
            const int dx = x - 128, dy = y - 128, d = 255 - (dx * dx + dy * dy) / 64;
            l[0] = l[1] = l[2] = std::uint8_t(d < 0 ? 0 : d);
            *height.at(x, y) = std::uint8_t(((x / 16 + y / 16) & 1) * 120 + next() / 4);
        }
    // Multiplication comes before the XOR: x = 3, y = 1 gives 6 ^ 1 = 7. x * 2 stays at or below
    // 254, so the result fits a byte.
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) *tiles.at(x, y) = std::uint8_t(x * 2 ^ y);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) *big_tiles.at(x, y) = std::uint8_t(next());
    const struct {
        const char* name;
        const assets::Image& image;
    } files[] = {{"texture.png", texture}, {"light.png", light}, {"height.png", height}, {"tiles.png", tiles},
                   {"tiles256.png", big_tiles}};
    for (const auto& f : files) {
        assets::Bytes b = assets::encode_png(f.image);
        // The temporary stream closes at the end of the statement, so each file is complete on
        // disk before an effect can load it.
        std::ofstream(dir + "/" + f.name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                                  std::streamsize(b.size()));
    }
}

// Holds what the effects lean on while they run: the picture folder, the raster behind g_raster
// and the envelopes.
struct World {
    HeadlessRaster raster;
    // A deque because swing() hands out pointers to its elements: growing at the end leaves them
    // valid, where a vector could move them.
    std::deque<motion> envelopes;
    // The process id keeps two runs at once from sharing a folder, which the first to finish would
    // delete.
    std::string dir = (fs::temp_directory_path() / ("bench_bump_effects_" + std::to_string(::getpid()))).string();

    World() {
        write_images(dir);
        fs_init(nullptr);
        fs_add_path(dir.c_str());
        raster.open(1, 32, 1);
        g_raster = &raster;
    }
    ~World() {
        // Effects go first, while the raster and the envelopes they were given still exist.
        // g_raster is cleared before the raster member itself is destroyed.
        g_registry.destroy_all(false);
        g_raster = nullptr;
        fs_shutdown();
        fs::remove_all(dir);
    }
    // A slow swing of an envelope: 0 -> amplitude -> 0 over 100 frames.
    motion* swing(float amplitude) {
        motion& m = envelopes.emplace_back();
        motion_alloc_keys(&m, 3);
        for (int k = 0; k < 3; ++k) {
            m.keys[k].frame = 50 * k;
            m.keys[k].values[0] = k == 1 ? amplitude : 0;
        }
        return &m;
    }
};

World& world() {
    static World w;
    return w;
}

// Sends a command by name. The name must be one the effect has, since the result of find_command()
// is dereferenced directly, and at most 16 parameters fit; the unused words stay zero.
void run(zoEFFECT* e, const char* command, std::initializer_list<Word> params) {
    Word words[16] = {};
    int i = 0;
    for (Word p : params) words[i++] = p;
    e->execute_command(e->find_command(command)->code, words);
}
// Commands take untyped words: floats go through F(), envelope pointers through E(), and integers
// as they are.
Word F(float f) { return word_from_float(f); }
Word E(motion* m) { return reinterpret_cast<Word>(m); }

// Returns the concrete type, not zoEFFECT, because BM_BlocksOnly needs the maps member of its
// effect. The three slots are filled alike for each effect that uses it.
template <class Effect>
Effect* with_maps(Effect* e) {
    e->set_image(0, "height.png");
    e->set_image(1, "texture.png");
    e->set_image(2, "light.png");
    return e;
}

void frames(benchmark::State& state, zoEFFECT* e) {
    // Sets up the pictures, search path and g_raster before CMD_INIT. The twist, bump grid and
    // bump force benchmarks do not call world() themselves.
    world();
    Word zero[1] = {0};
    e->execute_command(CMD_INIT, zero);
    if (e->output_mode == OUTPUT_TEXTURE) e->texture_output();  // makes the texture it draws into
    float t = 0;
    for (auto _ : state) {
        e->effect_time = t;
        e->draw();
        benchmark::DoNotOptimize(world().raster.current_target()->pixels);
        // Time moves a sixtieth per iteration, so successive frames differ instead of repeating
        // one picture.
        t += 1.0f / 60;
    }
    state.SetItemsProcessed(state.iterations() * 64000);
    // Clears the registry so that the next run can create an effect under the same name. The
    // caller must not touch e after this.
    g_registry.destroy_all(false);
}

void BM_Forcefield(benchmark::State& state) {
    World& w = world();
    auto* e = with_maps(new efuFORCEFIELD("ff"));
    // The argument sets the number of points. The fifth word is 40 * i, so point 3 gets 120 and
    // the points are not copies of one another. Each adds three envelopes: 32 points make 96, and
    // the light two more, all kept until World ends.
    for (int i = 0; i < int(state.range(0)); ++i)
        run(e, "add_epoint",
            {E(w.swing(160)), E(w.swing(100)), E(w.swing(2)), 2, F(40.0f * float(i)), F(50), F(30), F(20), F(10)});
    run(e, "set_light", {E(w.swing(60)), E(w.swing(40)), 2, F(0), F(0), F(20)});
    frames(state, e);
}
BENCHMARK(BM_Forcefield)->Arg(1)->Arg(4)->Arg(32);

void BM_ForcefieldBlended(benchmark::State& state) {
    World& w = world();
    auto* e = with_maps(new efuFORCEFIELD("ff"));
    run(e, "add_epoint", {E(w.swing(160)), E(w.swing(100)), E(w.swing(2)), 2, F(0), F(50), F(30), F(20), F(10)});
    run(e, "set_light", {E(w.swing(60)), E(w.swing(40)), 2, F(0), F(0), F(20)});
    // The first word carries the address of the picture's name; a string literal lives for the
    // whole program.
    Word blend[7] = {reinterpret_cast<Word>("light.png"), E(w.swing(90)), E(w.swing(30)), 2, F(0), F(0), F(10)};
    e->execute_command(e->find_command("set_blendmap")->code, blend);
    frames(state, e);
}
BENCHMARK(BM_ForcefieldBlended);

void BM_Twist(benchmark::State& state) {
    auto* e = with_maps(new efuTWIST("tw"));
    run(e, "set_angle", {F(1.5f)});
    run(e, "set_rotatespeed", {F(0.5f)});
    run(e, "set_lightranges", {F(30), F(10), F(20), F(5)});
    run(e, "set_lightspeeds", {F(1), F(2), F(1.5f), F(3)});
    frames(state, e);
}
BENCHMARK(BM_Twist);

void BM_BumpGrid(benchmark::State& state) {
    auto* e = with_maps(new efuBUMPGRID("bg"));
    run(e, "set_origo", {160, 100});
    run(e, "set_lightranges", {F(30), F(10), F(20), F(5)});
    run(e, "set_lightspeeds", {F(1), F(2), F(1.5f), F(3)});
    frames(state, e);
}
BENCHMARK(BM_BumpGrid);

void BM_BumpForce(benchmark::State& state) {
    auto* e = with_maps(new efuGBFORCE("bf"));
    // Locations step by 60 from 30, so the first three are 30, 90 and 150, and the power
    // alternates between 1.5 and -1, giving the points opposite signs in turn.
    for (int i = 0; i < GBFORCE_POINTS; ++i) {
        run(e, "set_loc", {i, F(60.0f * float(i) + 30), F(100)});
        run(e, "set_range", {i, F(40), F(30)});
        run(e, "set_speed", {i, F(1.0f + float(i)), F(2)});
        run(e, "set_power", {i, F(i % 2 ? -1.0f : 1.5f)});
    }
    run(e, "set_lightranges", {F(30), F(10), F(20), F(5)});
    run(e, "set_lightspeeds", {F(1), F(2), F(1.5f), F(3)});
    frames(state, e);
}
BENCHMARK(BM_BumpForce);

// Arguments: the tile's side (128 or 256) and whether it draws into its 256 x 256 texture.
void BM_TileZoomer(benchmark::State& state) {
    world();
    auto* e = new efuTILEZOOMER("tz");
    e->set_image(0, state.range(0) == 256 ? "tiles256.png" : "tiles.png");
    // The mode and size are set before frames() sends CMD_INIT, and frames() then asks for the
    // texture because of this mode.
    if (state.range(1)) {
        run(e, "set_outputmode", {OUTPUT_TEXTURE});
        run(e, "set_texture_size", {256, 256});
    }
    frames(state, e);
}
BENCHMARK(BM_TileZoomer)->ArgNames({"tile", "texture"})->Args({128, 0})->Args({256, 0})->Args({256, 1});

// The 1,000 blocks of a frame over a prepared grid, without evaluating it.
void BM_BlocksOnly(benchmark::State& state) {
    world();
    auto* e = with_maps(new efuTWIST("tw"));
    Word zero[1] = {0};
    e->execute_command(CMD_INIT, zero);
    e->effect_time = 1.0f;
    e->draw();  // leaves its grid in the temporary area
    const BumpTarget target = bump_target(*e, false);
    const BumpGrid grid = bump_grid(target, 0);
    // Target, grid and blocks are prepared once, outside the timed loop. The effect is not drawn
    // again, so each pass walks the same grid.
    const BumpBlocks blocks = e->maps.setup(target.pitch);
    for (auto _ : state) {
        draw_bump_grid(blocks, target, grid, -32, 28, 8, 8);
        benchmark::DoNotOptimize(target.pixels);
    }
    // Counts the same 64,000 items a pass as frames() does, so the rate can be set beside
    // BM_Twist's to read off the cost of the grid.
    state.SetItemsProcessed(state.iterations() * 64000);
    g_registry.destroy_all(false);
}
BENCHMARK(BM_BlocksOnly);

}  // namespace

BENCHMARK_MAIN();
