// Fuzz target of the script tokenizer and compiler: the input is a script text, compiled as the
// player compiles its script, with every effect class at hand and the sample production's data
// file open, so that set-up commands find real pictures, fonts, envelopes and scenes.
//
// A fatal error is the expected end of a bad script: it jumps back here, the globals the
// compiler filled are forgotten and every block the input allocated is released. A compiled
// script is torn down as the player does at its end, so what that leaves behind grows.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "fuzz/script_fuzz_support.h"
#include "runtime/fatal.h"
#include "runtime/filesystem.h"
#include "script/compiler.h"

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

const char* data_file() {
    static const bool found = ::access(TULVARIS_DEMO_DATA, R_OK) == 0;
    return found ? TULVARIS_DEMO_DATA : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scriptfuzz::init_player(back_to_fuzzer);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 20) return 0;
    fs_init(data_file());
    random_seed(1);
    g_audio = zoAUDIO{};
    g_compiling = true;
    scriptfuzz::run_input([&] { compile_script_text(g_demo, reinterpret_cast<const char*>(data), std::int32_t(size)); },
                          [] {});
    g_compiling = false;
    fs_shutdown();
    return 0;
}
