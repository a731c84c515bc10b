// What the script and data file targets share: the player's state as demo_init leaves it before
// the script is compiled, forgotten after a fatal error or torn down after a compiled script,
// and the descriptors a fatal error left open.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <bitset>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "effects/registry.h"
#include "engine3d/engine.h"
#include "engine3d/math.h"
#include "engine3d/triangle_setup.h"
#include "fuzz/lightwave_fuzz_support.h"
#include "lightwave/scene_import.h"
#include "platform/audio.h"
#include "raster/blend_packed.h"
#include "raster/sprite_draw.h"
#include "raster/texture_manager.h"
#include "raster/window_raster.h"
#include "runtime/demo.h"
#include "runtime/memory.h"
#include "runtime/temp_area.h"
#include "script/tokenizer.h"

namespace scriptfuzz {

// The open descriptors below 1024. A fatal error skips the destructors of the loose files that
// were open then, so their descriptors are closed here; after a compiled script none may be left.
using Descriptors = std::bitset<1024>;
inline Descriptors open_descriptors() {
    Descriptors open;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return open;
    while (const dirent* e = ::readdir(dir)) {
        const int fd = std::atoi(e->d_name);
        if (e->d_name[0] != '.' && fd != ::dirfd(dir) && fd < 1024) open.set(std::size_t(fd));
    }
    ::closedir(dir);
    return open;
}

inline void close_new_descriptors(const Descriptors& before, bool expected) {
    const Descriptors left = open_descriptors() & ~before;
    for (std::size_t fd = 0; fd < left.size(); ++fd) {
        if (!left[fd]) continue;
        if (!expected) {
            std::fprintf(stderr, "descriptor %d left open by a compiled script\n", int(fd));
            std::abort();
        }
        ::close(int(fd));
    }
}

// After a fatal error: nothing may point into the blocks about to be released.
inline void forget_state() {
    g_parser.release_macros();
    g_parser.clear();
    g_registry = EffectRegistry{};
    g_demo.active_list = nullptr;
    g_demo.script_start = g_demo.script_cursor = nullptr;
    g_demo.script_texts = nullptr;
    g_demo.line_keys = nullptr;
    g_demo.line_key_count = g_demo.line_key_room = 0;
    for (auto& e : g_demo.envelopes) e = {nullptr, nullptr};
    g_demo.envelope_count = 0;
    g_demo.music_file_name = nullptr;
    new (&g_textures) zoTEXTUREMANAGER;
    g_engine = nullptr;
}

// The end of a run, as the player's shutdown and static destruction do it.
inline void tear_down() {
    g_registry.destroy_all(false);
    g_demo.clear_script();
    delete[] g_demo.music_file_name;
    g_demo.music_file_name = nullptr;
    delete g_engine;
    g_engine = nullptr;
    g_textures.reset();
}

// What demo_init sets up before it compiles the script, without a window or sound; fatal
// errors go to the intercept.
inline void init_player(fatal_intercept_fn intercept) {
    g_blend = blend_create(demo_flags);
    fast_math_init();
    temp_init(g_demo.temp_memory_size);
    g_raster = new HeadlessRaster;
    zoENGINE::reader = lws_load;
    fatal_set_intercept(intercept);
    lwfuzz::g_pool_limit = std::size_t(MEM_DEMO_KB) * 1024;
}

// One input: body runs with an engine front of its own and is torn down after it, or, after a
// fatal error, before_sweep runs, the state is forgotten and every block of the input released.
// True when body ran to its end.
template <class Body, class BeforeSweep>
bool run_input(Body&& body, BeforeSweep&& before_sweep) {
    const Descriptors before = open_descriptors();
    static std::uint32_t counter = 0;
    lwfuzz::g_generation = ++counter;
    lwfuzz::g_pool_used = 0;
    volatile bool done = false;
    if (setjmp(lwfuzz::g_return) == 0) {
        g_engine = new zoENGINE(g_raster);
        body();
        tear_down();
        lwfuzz::disown(lwfuzz::g_generation);
        done = true;
        close_new_descriptors(before, false);
    } else {
        before_sweep();
        forget_state();
        lwfuzz::sweep(lwfuzz::g_generation);
        close_new_descriptors(before, true);
    }
    lwfuzz::g_generation = 0;
    return done;
}

}  // namespace scriptfuzz
