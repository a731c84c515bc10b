// Fuzz target of the script tokenizer and compiler: the input is a script text, compiled as the
// player compiles its script, with every effect class at hand and the sample production's data
// file open, so that set-up commands find real pictures, fonts, envelopes and scenes.
//
// A fatal error is the expected end of a bad script: it jumps back here, the globals the
// compiler filled are forgotten and every block the input allocated is released. A compiled
// script is torn down as the player does at its end, so what that leaves behind grows.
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
#include "runtime/fatal.h"
#include "runtime/filesystem.h"
#include "runtime/memory.h"
#include "runtime/temp_area.h"
#include "script/compiler.h"
#include "script/tokenizer.h"

namespace {

bool g_compiling = false;

// With FUZZ_SCRIPT_VERBOSE set, the message is shown, to see how a found input ends. Outside the
// compilation (opening the data file) there is nowhere to go back to.
[[noreturn]] void back_to_fuzzer(const char* message) {
    static const bool verbose = std::getenv("FUZZ_SCRIPT_VERBOSE") != nullptr;
    if (verbose || !g_compiling) std::fputs(message, stderr);
    if (!g_compiling) std::abort();
    std::longjmp(lwfuzz::g_return, 1);
}

// The open descriptors below 1024. A fatal error skips the destructors of the loose files that
// were open then, so their descriptors are closed here; after a compiled script none may be left.
using zoDESCRIPTORS = std::bitset<1024>;
zoDESCRIPTORS open_descriptors() {
    zoDESCRIPTORS open;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return open;
    while (const dirent* e = ::readdir(dir)) {
        const int fd = std::atoi(e->d_name);
        if (e->d_name[0] != '.' && fd != ::dirfd(dir) && fd < 1024) open.set(std::size_t(fd));
    }
    ::closedir(dir);
    return open;
}

void close_new_descriptors(const zoDESCRIPTORS& before, bool expected) {
    const zoDESCRIPTORS left = open_descriptors() & ~before;
    for (std::size_t fd = 0; fd < left.size(); ++fd) {
        if (!left[fd]) continue;
        if (!expected) {
            std::fprintf(stderr, "descriptor %d left open by a compiled script\n", int(fd));
            std::abort();
        }
        ::close(int(fd));
    }
}

const char* data_file() {
    static const bool found = ::access(TULVARIS_DEMO_DATA, R_OK) == 0;
    return found ? TULVARIS_DEMO_DATA : nullptr;
}

// After a fatal error: nothing may point into the blocks about to be released.
void forget_state() {
    g_parser.release_macros();
    g_parser.clear();
    g_registry = zoREGISTRY{};
    g_demo.active_list = nullptr;
    g_demo.script_start = g_demo.script_cursor = nullptr;
    for (auto& e : g_demo.envelopes) e = {nullptr, nullptr};
    g_demo.envelope_count = 0;
    g_demo.music_file_name = nullptr;
    new (&g_textures) zoTEXTUREMANAGER;
    g_engine = nullptr;
}

// The end of a run, as the player's shutdown and static destruction do it.
void tear_down() {
    g_registry.destroy_all(false);
    g_demo.clear_script();
    delete[] g_demo.music_file_name;
    g_demo.music_file_name = nullptr;
    delete g_engine;
    g_engine = nullptr;
    g_textures.reset();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // What demo_init sets up before it compiles the script, without a window or sound.
    g_blend = blend_create(demo_flags);
    fast_math_init();
    temp_init(g_demo.temp_memory_size);
    g_raster = new zoHEADLESSRASTER;
    g_raster->set_material_texture(sprite_material_texture);
    zoENGINE::reader = lws_load;
    fatal_set_intercept(back_to_fuzzer);
    lwfuzz::g_pool_limit = std::size_t(MEM_DEMO_KB) * 1024;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 20) return 0;
    fs_init(data_file());
    random_seed(1);
    g_audio = zoAUDIO{};
    const zoDESCRIPTORS before = open_descriptors();
    static std::uint32_t counter = 0;
    lwfuzz::g_generation = ++counter;
    lwfuzz::g_pool_used = 0;
    g_compiling = true;
    if (setjmp(lwfuzz::g_return) == 0) {
        g_engine = new zoENGINE(g_raster);
        compile_script_text(g_demo, reinterpret_cast<const char*>(data), std::int32_t(size));
        tear_down();
        g_compiling = false;
        close_new_descriptors(before, false);
    } else {
        g_compiling = false;
        forget_state();
        lwfuzz::sweep(lwfuzz::g_generation);
        close_new_descriptors(before, true);
    }
    lwfuzz::g_generation = 0;
    fs_shutdown();
    return 0;
}
