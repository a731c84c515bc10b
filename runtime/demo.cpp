/*
 * Holds the run's shared clock and option globals, a small random generator, and the zoDEMO
 * operations that own the envelopes and music name. Constructing g_demo sets up the memory pool.
 * Its destructor destroys the effects first, then the script, and releases the pool last, because
 * clear_script still hands memory back to it.
 */
#include "runtime/demo.h"

#include <cstring>

#include "engine3d/motion.h"
#include "runtime/memory.h"
#include "runtime/registry.h"
#include "script/tokenizer.h"

std::uint16_t demo_flags = DEMO_FLAGS_DEFAULT;
volatile std::uint32_t tick_count = 0;
float tick_rate = 60.0f;
std::int32_t frame_ticks = 0;
float frame_time = 0;
std::int32_t frame_count = 0;

namespace {
std::uint32_t random_state = 0;
}

void random_seed(std::uint32_t seed) { random_state = seed; }

std::uint32_t random_next() {
    // Unsigned arithmetic wraps modulo 2^32. From seed 0 the state becomes 12345, whose upper half
    // gives 0; the next call gives 21468.
    random_state = random_state * 1103515245u + 12345u;
    return (random_state >> 16) & 0x7FFF;
}

zoDEMO::zoDEMO() { mem_init(MEM_DEMO_KB); }

zoDEMO::~zoDEMO() {
    g_registry.destroy_all((demo_flags & DEMO_TRACE_MEMORY) != 0);
    clear_script();
    delete[] music_file_name;
    music_file_name = nullptr;
    mem_release();
}

void zoDEMO::set_music_file(const char* name) {
    std::size_t n = std::strlen(name) + 1;
    // Copied before the old name is deleted, so name may point at the current one.
    char* copy = new char[n];
    std::memcpy(copy, name, n);
    delete[] music_file_name;
    music_file_name = copy;
}

void zoDEMO::add_envelope(char* name, motion* envelope) {
    // The original table had no bound; one more entry would have overwritten the fields after it.
    if (envelope_count >= DEMO_ENVELOPES) script_error("too many envelopes");
    envelopes[envelope_count++] = {name, envelope};
}

motion* zoDEMO::find_envelope(const char* name) const {
    // Searched in the order added, so of two equal names the first wins.
    for (std::int32_t i = 0; i < envelope_count; ++i)
        if (name_equal(envelopes[i].name, name)) return envelopes[i].envelope;
    return nullptr;
}

void zoDEMO::clear_script() {
    if (script_start) mem_free(script_start, MEM_ARRAY);
    script_start = script_cursor = nullptr;
    for (std::int32_t i = 0; i < envelope_count; ++i) {
        delete[] envelopes[i].name;
        if (envelopes[i].envelope) motion_free(envelopes[i].envelope);
        delete envelopes[i].envelope;
        envelopes[i] = {nullptr, nullptr};
    }
    envelope_count = 0;
}

zoDEMO g_demo;
