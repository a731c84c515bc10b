// zoDEMO's own operations. Destroying the run deletes every registered effect and the
// script's envelopes, so the record is defined on this floor rather than beside its header.
#include "runtime/demo.h"

#include <cstring>

#include "effects/registry.h"
#include "engine3d/motion.h"
#include "runtime/memory.h"
#include "runtime/names.h"

std::uint16_t demo_flags = DEMO_FLAGS_DEFAULT;

zoDEMO::zoDEMO() { mem_init(MEM_DEMO_KB); }

// The order matters: effects go first because their fades point at envelopes that clear_script
// deletes, and the memory goes last because clear_script still calls mem_free.
zoDEMO::~zoDEMO() {
    g_registry.destroy_all((demo_flags & DEMO_TRACE_MEMORY) != 0);
    clear_script();
    delete[] music_file_name;
    music_file_name = nullptr;
    mem_release();
}

void zoDEMO::set_music_file(const char* name) {
    // Copied before the old name is deleted, so passing the stored name itself works.
    char* copy = copy_text(name);
    delete[] music_file_name;
    music_file_name = copy;
}

motion* zoDEMO::find_envelope(const char* name) const {
    for (std::int32_t i = 0; i < envelope_count; ++i)
        if (name_equal(envelopes[i].name, name)) return envelopes[i].envelope;
    return nullptr;
}

void zoDEMO::add_line_key(std::int32_t line, std::int32_t key) {
    if (line_key_count == line_key_room) {
        // Room grows 256, 512, 1,024 and so on, so adding many keys copies the array only rarely.
        const std::int32_t room = line_key_room ? line_key_room * 2 : 256;
        auto* grown = new LineKey[std::size_t(room)];
        if (line_key_count) std::memcpy(grown, line_keys, sizeof(LineKey) * std::size_t(line_key_count));
        delete[] line_keys;
        line_keys = grown;
        line_key_room = room;
    }
    line_keys[line_key_count++] = {line, key};
}

// Each block holds a link to the block before it, then the text: with 8-byte pointers \"abc\"
// takes 8 + 4 bytes. The result points past the link, so callers must not delete it; it lives
// until clear_script.
const char* zoDEMO::keep_script_text(const char* text) {
    const std::size_t n = std::strlen(text) + 1;
    char* block = new char[sizeof(char*) + n];
    std::memcpy(block, &script_texts, sizeof(char*));
    std::memcpy(block + sizeof(char*), text, n);
    script_texts = block;
    return block + sizeof(char*);
}

// Leaves pointers null and counts zero, so it can run again or be followed by a new script.
void zoDEMO::clear_script() {
    if (script_start) mem_free(script_start, MEM_ARRAY);
    script_start = script_cursor = nullptr;
    delete[] line_keys;
    line_keys = nullptr;
    line_key_count = line_key_room = 0;
    while (script_texts) {
        char* next;
        // The link is read out before its block is deleted.
        std::memcpy(&next, script_texts, sizeof(char*));
        delete[] script_texts;
        script_texts = next;
    }
    for (std::int32_t i = 0; i < envelope_count; ++i) {
        delete[] envelopes[i].name;
        if (envelopes[i].envelope) motion_free(envelopes[i].envelope);
        delete envelopes[i].envelope;
        envelopes[i] = {nullptr, nullptr};
    }
    envelope_count = 0;
}

zoDEMO g_demo;
