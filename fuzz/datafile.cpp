// Fuzz target of the packed data file: the input is opened as the data file, its directory is
// listed, and every member is opened and read whole, byte by byte, as numbers and as words; the
// member "script" is also inflated and compiled as the player loads it, with every effect class
// at hand, and torn down after.
#include <unistd.h>

#include "fuzz/fuzz_support.h"
#include "fuzz/script_fuzz_support.h"
#include "runtime/filesystem.h"
#include "script/compiler.h"

namespace {

bool g_compiling = false;

// The reports a bad data file may end in: the file system's, a member the directory names but
// file_open cannot find, and the pool's. Once a script compiles, whatever its effects report.
const char* const EXPECTED[] = {"Filesystem Error: ", "Error while accessing file: "};

[[noreturn]] void intercept(const char* message) {
    const char* body = std::strchr(message, '\n');
    body = body ? body + 1 : message;
    bool known = g_compiling || *body == '\n' || *body == 0;
    for (const char* p : EXPECTED) known = known || std::strncmp(body, p, std::strlen(p)) == 0;
    if (!known) {
        std::fprintf(stderr, "unexpected fatal report:\n%s", message);
        std::abort();
    }
    std::longjmp(lwfuzz::g_return, 1);
}

// The input goes to a file of this process: the data file is read through a stream.
const char* input_path() {
    static char path[64] = "";
    if (!path[0]) {
        std::snprintf(path, sizeof path, "/tmp/fuzz_datafile.%ld.dat", long(::getpid()));
        std::atexit([] { std::remove(input_path()); });
    }
    return path;
}

void read_member(const DataEntry& e, volatile std::uint32_t& sum) {
    FileHandle f;
    file_open(&f, e.name);
    const std::int32_t size = file_size(&f);
    std::uint8_t* whole = file_read_all(&f);
    // The buffered reader must deliver the same bytes, then zeros with the end flag set.
    for (std::int32_t i = 0; i < size; ++i)
        if (file_read_byte(&f) != whole[i]) std::abort();
    if (file_at_end(&f) != -1 || file_read_byte(&f) != 0 || !f.at_end_state) std::abort();
    file_rewind(&f);
    while (!file_at_end(&f)) sum = sum + file_read_u16(&f) + file_read_u32(&f) + std::uint32_t(file_read_float(&f) != 0);
    file_rewind(&f);
    char word[64];
    while (file_read_word(&f, word, sizeof word) > 0) sum = sum + std::uint8_t(word[0]);
    mem_free(whole, MEM_ARRAY);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scriptfuzz::init_player(intercept);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* out = std::fopen(input_path(), "wb");
    if (!out) std::abort();
    if (size) std::fwrite(data, 1, size, out);
    std::fclose(out);

    random_seed(1);
    g_audio = zoAUDIO{};
    volatile std::uint32_t sum = 0;
    scriptfuzz::run_input(
        [&] {
            fs_init(input_path());
            for (std::int32_t i = 0; i < fs_member_count(); ++i) {
                read_member(*fs_member(i), sum);
                if (fs_name_equal(fs_member(i)->name, "script")) {
                    g_demo.script_name = "script";
                    g_demo.script_compressed = 1;
                    g_compiling = true;
                    compile_script(g_demo);
                    g_compiling = false;
                    // One script: the registry would refuse the names of a second.
                    break;
                }
            }
            fs_shutdown();
        },
        [] {
            g_compiling = false;
            fs_shutdown();
        });
    return 0;
}
