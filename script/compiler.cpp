/*
 * Turns the script text into live effects, engine and audio settings, loaded envelopes and a
 * timeline of records. Compiler::run reads the first line, then lets header() choose a section
 * method; each method consumes lines until it meets the next header, which it leaves in token_ for
 * run to dispatch. Lines outside the script section take effect at once, in text order, so an
 * effect, envelope or lens material must come before the lines that use it. Script lines are only
 * appended to timeline_, which becomes demo.script_start at the end. Script errors do not return
 * to the caller.
 */
#include "script/compiler.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "effects/classes.h"
#include "effects/effect.h"
#include "effects/registry.h"
#include "engine3d/engine.h"
#include "engine3d/material.h"
#include "lightwave/envelope_file.h"
#include "platform/audio.h"
#include "raster/inflate.h"
#include "raster/texture_manager.h"
#include "runtime/demo.h"
#include "runtime/fatal.h"
#include "runtime/filesystem.h"
#include "runtime/memory.h"
#include "runtime/temp_area.h"
#include "runtime/timeline.h"
#include "script/nearest.h"
#include "script/sections.h"
#include "script/tokenizer.h"

namespace {

enum : int { MODE_POSITION = 0, MODE_TIME = 1 };

// A script error with the specified text, then a line naming the word and the nearest known one.
[[noreturn]] void word_error(const char* text, const char* what, const char* word, const char* suggestion) {
    char message[zoPARSER::TOKEN_SIZE + 256];
    if (suggestion)
        std::snprintf(message, sizeof message, "%s\n%s '%s' (did you mean '%s'?)", text ? text : "", what, word, suggestion);
    else
        std::snprintf(message, sizeof message, "%s\n%s '%s'", text ? text : "", what, word);
    script_error(message);
}

const char* nearest_command(const Command* table, const char* word) {
    // The table ends at the entry whose name is null, and a null table simply offers no
    // candidates.
    Nearest n(word);
    for (; table && table->name; ++table) n.consider(table->name);
    return n.best();
}

const char* nearest_effect(const char* word) {
    Nearest n(word);
    for (std::int32_t id = 0; id < g_registry.count; ++id)
        if (zoEFFECT* e = g_registry.effect(id)) n.consider(e->name);
    return n.best();
}
constexpr int HEADER_NAME = 256;
constexpr int SETUP_PARAMS = 256;

class Compiler {
public:
    explicit Compiler(zoDEMO& demo) : demo_(demo) {}

    void run(const char* text, std::int32_t length);

private:
    // header() casts the ids of script_sections to this enum, so the values must stay those of the
    // SECTION_ constants.
    enum Section { DEMO = SECTION_DEMO, SYSTEM = SECTION_SYSTEM, AUDIO = SECTION_AUDIO, SCRIPT = SECTION_SCRIPT,
                   ENVELOPES = SECTION_ENVELOPES, MACROS = SECTION_MACROS, EFFECT = SECTION_COUNT };

    // Reads the next line and its first token into token_; false at the end of the text.
    bool next_line() {
        if (g_parser.read_line() == 0) return false;
        return g_parser.next_token(token_) > 0;
    }
    bool at_header() const { return token_[0] == '['; }
    // Reads the next token into out; a missing one is the script error given.
    void need(char* out, const char* error) {
        if (g_parser.next_token(out) == 0) script_error(error);
    }
    // Overwrites second_, so a caller keeps the name in token_ and reads the value into third_.
    void need_equals() {
        if (g_parser.next_token(second_) == 0) word_error(nullptr, "expected '=' after", token_, nullptr);
        if (second_[0] != '=') word_error(nullptr, "expected '=' after", token_, nullptr);
    }

    Section header(zoEFFECT*& effect);
    bool section_demo();
    bool section_system();
    bool section_audio();
    bool section_envelopes();
    bool section_macros();
    bool section_script();
    bool section_effect(zoEFFECT* effect);

    Word convert(std::int32_t type, const char* token, bool kept);

    zoDEMO& demo_;
    // Outlives the section that sets it: a script mode applies to the script lines after it, until
    // another line changes it.
    int mode_ = MODE_POSITION;
    Timeline timeline_;
    // Stays false for a text without a script section, and run then leaves demo_.script_start as
    // it was.
    bool script_seen_ = false;
    char token_[zoPARSER::TOKEN_SIZE] = {};
    char second_[zoPARSER::TOKEN_SIZE] = {};
    char third_[zoPARSER::TOKEN_SIZE] = {};
};

Compiler::Section Compiler::header(zoEFFECT*& effect) {
    // The name runs from after "[" to the first "]", which must lie within the token.
    const char* close = std::strchr(token_ + 1, ']');
    // The longest name that passes has 255 characters, which leaves one byte of name for the
    // closing zero.
    if (!close || close - (token_ + 1) >= HEADER_NAME) script_error(nullptr);
    char name[HEADER_NAME];
    std::size_t n = std::size_t(close - (token_ + 1));
    std::memcpy(name, token_ + 1, n);
    name[n] = 0;
    // Section words are tried before effects, so an effect named like a section cannot be opened
    // by a header.
    for (const SectionWord& s : script_sections)
        if (name_equal(name, s.word)) return Section(s.id);
    effect = g_registry.find_effect(name);
    if (!effect) {
        Nearest n(name);
        for (const SectionWord& s : script_sections) n.consider(s.word);
        // A near section word wins over a near effect name, which is looked for only when no
        // section word is close.
        const char* best = n.best();
        word_error("undefined header", "unknown section", name, best ? best : nearest_effect(name));
    }
    return EFFECT;
}

void Compiler::run(const char* text, std::int32_t length) {
    g_parser.set_text(text, length);
    g_parser.begin_macros();
    bool more = next_line();
    // A line before the first header would belong to no section. An empty text passes, since more
    // is already false.
    if (more && !at_header()) script_error(nullptr);
    while (more) {
        zoEFFECT* effect = nullptr;
        switch (header(effect)) {
        case DEMO: more = section_demo(); break;
        case SYSTEM: more = section_system(); break;
        case AUDIO: more = section_audio(); break;
        case SCRIPT: more = section_script(); break;
        case ENVELOPES: more = section_envelopes(); break;
        case MACROS: more = section_macros(); break;
        case EFFECT: more = section_effect(effect); break;
        }
    }
    if (script_seen_) {
        // A second compile replaces the timeline of the first; the cursor must follow, as it would
        // otherwise point into the freed block.
        if (demo_.script_start) mem_free(demo_.script_start, MEM_ARRAY);
        demo_.script_start = timeline_.finish();
        demo_.script_cursor = demo_.script_start;
    }
    timeline_.clear();
    g_parser.release_macros();
    g_parser.clear();
}

bool Compiler::section_demo() {
    // Every effect keeps its own copy of its name, so a second "demo" section cannot rename
    // the effects of the first through shared name slots.
    while (next_line()) {
        if (at_header()) return true;
        need_equals();
        need(third_, nullptr);
        // The line reads name = class, so the class word is in third_ and the name in token_.
        if (!create_effect(third_, token_)) {
            Nearest n(third_);
            for (const EffectClass* c : effect_classes) n.consider(c->word);
            word_error("undefined class", "unknown class", third_, n.best());
        }
    }
    return false;
}

bool Compiler::section_system() {
    while (next_line()) {
        if (at_header()) return true;
        const Command* c = find_in_table(system_commands, token_);
        if (!c) word_error("illegal command", "unknown command", token_, nearest_command(system_commands, token_));
        // Each system command takes at least one parameter, so the first is read here for all the
        // cases below.
        need(second_, "missing parameter");
        switch (c->code) {
        case SYSTEM_SET_SCRIPTMODE:
            // The suggestion for a wrong mode carries inner quotes that pair with those word_error
            // adds, giving 'position' or 'time'.
            if (name_equal(second_, "position"))
                mode_ = MODE_POSITION;
            else if (name_equal(second_, "time"))
                mode_ = MODE_TIME;
            else
                word_error("illegal parameter", "unknown script mode", second_, "position' or 'time");
            break;
        case SYSTEM_SETMODULE: demo_.set_music_file(second_); break;
        case SYSTEM_ADDPATH: fs_add_path(second_); break;
        case SYSTEM_ADD_LENSMATERIAL: {
            if (!g_engine) fatal_error("zoENGINE : ", "no engine for lens materials.\n");
            // The count is tested before anything is created, so the table index below stays under
            // LENS_MAX.
            if (g_engine->lens_material_count >= LENS_MAX) script_error("too many lens materials");
            // Loaded now, so a missing picture stops the start-up, not the show.
            zoMATERIAL* m = new zoMATERIAL;
            m->name = copy_text(second_);
            m->colour_texture = g_textures.request_texture(m->name);
            g_engine->lens_materials[g_engine->lens_material_count++] = m;
            break;
        }
        default: {  // add_lensflare: the material, then five floats
            std::int32_t material = g_parser.parse_int(second_);
            float v[5];
            for (float& f : v) {
                need(second_, "missing parameter");
                f = g_parser.parse_float(second_);
            }
            if (!g_engine) fatal_error("zoENGINE : ", "no engine for lens flares.\n");
            // Materials are numbered from 0 in the order they were added: after two of them 0 and
            // 1 pass and 2 is fatal, so a flare's line must follow its material's.
            if (material < 0 || material >= g_engine->lens_material_count)
                fatal_error("zoENGINE : ", "illegal lensflarematerial\n");
            if (g_engine->flare_count >= LENS_MAX) script_error("too many lens flares");
            g_engine->flares[g_engine->flare_count++] = {v[0], v[1], v[2], v[3], v[4], material};
            break;
        }
        }
    }
    return false;
}

bool Compiler::section_audio() {
    while (next_line()) {
        if (at_header()) return true;
        const Command* c = find_in_table(audio_commands, token_);
        if (!c) word_error("illegal command", "unknown audio key", token_, nearest_command(audio_commands, token_));
        need(second_, "missing parameter");
        // Float keys and the ignored key are parsed and their values dropped; what is left goes to
        // audio_set_param as an integer.
        if (c->code == AUDIO_KEY_MUSIC)
            demo_.set_music_file(second_);
        else if (param_type(c->types, 0) == PARAM_FLOAT)
            g_parser.parse_float(second_);
        else if (c->code == AUDIO_KEY_IGNORED)
            g_parser.parse_int(second_);
        else
            g_audio.audio_set_param(c->code, g_parser.parse_int(second_));
    }
    return false;
}

bool Compiler::section_envelopes() {
    while (next_line()) {
        if (at_header()) return true;
        need_equals();
        need(third_, "missing parameter");
        if (!file_exists(third_)) script_error("cannot find envelope");
        motion* m = lwen_load(third_);
        // The next line overwrites token_ while the table stores the pointer it is given, so the
        // name needs a copy.
        demo_.add_envelope(copy_text(token_), m);
    }
    return false;
}

bool Compiler::section_macros() {
    while (next_line()) {
        if (at_header()) return true;
        need_equals();
        need(third_, nullptr);
        g_parser.define_macro(token_, third_);
    }
    return false;
}

Word Compiler::convert(std::int32_t type, const char* token, bool kept) {
    switch (type) {
    case PARAM_INT: return word_from_int(g_parser.parse_int(token));
    case PARAM_FLOAT: return word_from_float(g_parser.parse_float(token));
    case PARAM_ENVELOPE: {
        motion* m = demo_.find_envelope(token);
        if (!m) {
            Nearest n(token);
            for (std::int32_t i = 0; i < demo_.envelope_count; ++i) n.consider(demo_.envelopes[i].name);
            word_error("unknown envelope", "unknown envelope", token, n.best());
        }
        // The word is the address itself, so the motion must stay alive as long as any record or
        // effect that uses it.
        return reinterpret_cast<Word>(m);
    }
    default:
        // A record's text lives as long as the timeline; a set-up command's only as long as the
        // command, since the effects keep copies of their own.
        return reinterpret_cast<Word>(kept ? demo_.keep_script_text(token) : copy_text(token));
    }
}

bool Compiler::section_script() {
    // A second "script" section continues the first: the end marker between them is dropped,
    // a fresh block would lose the earlier records.
    if (script_seen_) timeline_.drop_end_marker();
    script_seen_ = true;
    bool more = false;
    while ((more = next_line())) {
        if (at_header()) break;
        std::int32_t major, minor;
        // Both modes fill the same two numbers: time mode from one token, position mode from two.
        // A time of 12 s 500 ms gives the key 12 * 1000 + 500 = 12500, and position 12 4 gives
        // 12004.
        if (mode_ == MODE_TIME) {
            ScriptTime t = g_parser.parse_time(token_);
            major = t.seconds;
            minor = t.milliseconds;
        } else {
            major = g_parser.parse_int(token_);
            need(second_, nullptr);
            minor = g_parser.parse_int(second_);
        }
        // The key as the timeline computes it (record_key), without overflowing int on the way.
        demo_.add_line_key(g_parser.error_line(), std::int32_t(Word(major) * 1000 + minor));
        need(second_, nullptr);
        // Tested before the effects, so an effect called quit cannot be addressed here. The record
        // has length 0, which ends the timeline, yet keeps its time in the next two words.
        if (name_equal(second_, "quit")) {
            for (Word w : {Word(0), Word(major), Word(minor), Word(0), Word(0)}) timeline_.append(w);
            continue;
        }
        zoEFFECT* effect = g_registry.find_effect(second_);
        if (!effect) word_error("undefined effect", "unknown effect", second_, nearest_effect(second_));
        need(third_, nullptr);
        const Command* c = effect->find_command(third_);
        if (!c) word_error("illegal command", "unknown command", third_, nearest_class_command(*effect->kind, third_));
        // The length counts the five leading words too: a command with three parameters writes 8,
        // then seven more words.
        timeline_.append(REC_PARAMS + c->count);
        for (Word w : {Word(major), Word(minor), Word(effect->id), Word(c->code)}) timeline_.append(w);
        for (std::int32_t i = 0; i < c->count; ++i) {
            need(third_, "parameter missing");
            timeline_.append(convert(param_type(c->types, i), third_, true));
        }
    }
    // Both ways out of the loop, a header or the end of the text, pass here, so the timeline is
    // closed after each script section.
    timeline_.end_marker();
    return more;
}

bool Compiler::section_effect(zoEFFECT* effect) {
    while (next_line()) {
        if (at_header()) return true;
        if (name_starts_with(token_, "image")) {
            // image12 gives 12 and a bare image gives 0; set_image decides whether the number is
            // accepted.
            std::int32_t number = std::int32_t(std::strtol(token_ + 5, nullptr, 10));
            need_equals();
            need(third_, "missing parameter");
            // The effect keeps its own copy of an accepted name.
            if (!effect->set_image(number, third_)) script_error("undefined imagenumber");
            continue;
        }
        const Command* c = effect->find_command(token_);
        if (!c) word_error("illegal command", "unknown command", token_, nearest_class_command(*effect->kind, token_));
        // The parameter block holds 256 words.
        if (c->count > SETUP_PARAMS) script_error("too many parameters");
        // Zeroed for each line, so words past the command's parameters reach the effect as 0.
        Word block[SETUP_PARAMS] = {};
        for (std::int32_t i = 0; i < c->count; ++i) {
            need(third_, "parameter missing");
            // With kept false a text is a fresh copy from copy_text, which the loop after
            // execute_command must delete.
            block[i] = convert(param_type(c->types, i), third_, false);
        }
        effect->execute_command(c->code, block);
        // Only text words are freed. An envelope word is the address of a motion that the demo's
        // table still holds.
        for (std::int32_t i = 0; i < c->count; ++i)
            if (param_type(c->types, i) == PARAM_TEXT) delete[] reinterpret_cast<char*>(block[i]);
    }
    return false;
}

}  // namespace

void compile_script_text(zoDEMO& demo, const char* text, std::int32_t length) {
    Compiler compiler(demo);
    compiler.run(text, length);
}

void compile_script(zoDEMO& demo) {
    if (!demo.script_name) return;
    FileHandle f;
    file_open(&f, demo.script_name);
    std::int32_t size = file_size(&f);
    std::uint8_t* raw = file_read_all(&f);
    file_close(&f);
    if (!demo.script_compressed) {
        compile_script_text(demo, reinterpret_cast<const char*>(raw), size);
        mem_free(raw, MEM_ARRAY);
        return;
    }
    // The script is inflated into the scratch area, whose size is the limit.
    if (!temp_area()) temp_init(demo.temp_memory_size);
    auto* out = static_cast<std::uint8_t*>(temp_get(temp_size()));
    std::size_t out_size = 0;
    const Inflated result = inflate_whole(raw, std::size_t(size > 0 ? size : 0), out, std::size_t(temp_size()), &out_size);
    mem_free(raw, MEM_ARRAY);
    // A script cut short by the work area must not compile half-inflated.
    if (result == Inflated::too_small) fatal_error_ex("zoPARSER : ", demo.script_name, " does not fit the work area.");
    if (result != Inflated::ok) fatal_error_ex("zoPARSER : ", demo.script_name, " does not inflate.");
    // The scratch area is shared with other callers, so the text gets a block of its own before
    // the compile runs code that may want the area. The extra byte holds the closing zero.
    char* text = new char[out_size + 1];
    std::memcpy(text, out, out_size);
    text[out_size] = 0;
    compile_script_text(demo, text, std::int32_t(out_size));
    // Freed here, so nothing that outlasts the compile may point into the text.
    delete[] text;
}

// The envelope table is filled by the compiler only, so its limit is a script error.
void zoDEMO::add_envelope(char* name, motion* envelope) {
    // A fixed table: one more entry would overwrite the fields after it.
    if (envelope_count >= DEMO_ENVELOPES) script_error("too many envelopes");
    envelopes[envelope_count++] = {name, envelope};
}
