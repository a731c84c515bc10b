// The checks of a production's script: what the player would refuse, found all at once, and the
// mistakes it plays without a word. The script is read line by line as the compiler reads it,
// against the same command tables; the files it names are looked up through the player's
// data-file system and loaded by the player's own readers in child processes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "effects/classes.h"
#include "effects/effect.h"
#include "effects/font.h"
#include "effects/picture.h"
#include "effects/registry.h"
#include "effects/textwriter.h"
#include "engine3d/engine.h"
#include "engine3d/material.h"
#include "engine3d/motion.h"
#include "engine3d/triangle_setup.h"
#include "lightwave/envelope_file.h"
#include "lightwave/scene_import.h"
#include "platform/audio.h"
#include "raster/blend.h"
#include "raster/bitmap.h"
#include "raster/blend_packed.h"
#include "raster/image_load.h"
#include "raster/texture_manager.h"
#include "raster/window_raster.h"
#include "runtime/command.h"
#include "runtime/demo.h"
#include "runtime/filesystem.h"
#include "runtime/temp_area.h"
#include "script/nearest.h"
#include "script/sections.h"
#include "script/tokenizer.h"
#include "tools/check/children.h"
#include "tools/check/lexer.h"
#include "tools/check/music.h"
#include "tools/reference/document.h"

namespace check {

// Checks a script in two passes and gathers every problem as a Diagnostic instead of stopping at
// the first. read() walks the lines once, sends each to the handler of its section, and fills the
// tables of effects, envelopes, macros and timed lines; a name must be declared before it is used,
// so file order matters. finish() must follow read(): it examines those tables for time order,
// unused effects and the fit with the music, then loads the named files and effects in child
// processes, so that a fatal error there costs only the child. Last, it sorts the diagnostics by
// line.
enum Severity { NOTE, WARNING, ERROR };

struct Diagnostic {
    int line = 0, column = 0;
    Severity severity = ERROR;
    std::string text;
};

inline std::string named(const std::string& s) { return "'" + s + "'"; }

// Splits milliseconds into minutes, seconds and a three-digit fraction: 83456 gives 83456 / 60000
// = 1, 83 % 60 = 23 and 456, so "1:23.456". Minutes are not wrapped into hours.
inline std::string time_text(std::int64_t ms) {
    char b[32];
    std::snprintf(b, sizeof b, "%d:%02d.%03d", int(ms / 60000), int(ms / 1000 % 60), int(ms % 1000));
    return b;
}

// Where the production's files are: the data file (null for loose files) and the search folders.
struct Production {
    std::string datafile;            // empty: loose files in the working directory
    std::string script_name;         // for messages
    std::vector<std::string> paths;  // addpath folders, in order
};

// Holds a reference to the Production, which must outlive the checker, and its own copy of the
// script text. Call read() once, then finish() once; a second call would add the same diagnostics
// again.
class Checker {
public:
    Checker(const Production& production, const std::string& text) : production_(production), text_(text) {}

    // After read: every other check; the music may be unknown.
    void finish(const MusicLayout& music, const std::string& music_name);
    const std::vector<Diagnostic>& diagnostics() const { return diagnostics_; }
    // The last music file named by [system] or [audio], or the default when neither names one. The
    // answer is meaningful only after read().
    std::string music_file() const { return music_file_.empty() ? "rapo.bin" : music_file_; }
    int music_line() const { return music_line_; }

    // Reads the script: its own mistakes, and the music file it names.
    void read();

private:
    void check_music(const MusicLayout& music, const std::string& music_name);
    void check_loads();

    // What the script says of one declared effect: its class, its image lines and its setup
    // commands in file order. check_loads() replays them in that order against a real instance.
    struct Effect {
        std::string name;
        const EffectClass* kind;
        int line, column;
        struct Image {
            std::int32_t number;
            std::string file;
            int line, column;
        };
        std::vector<Image> images;
        struct Use {
            const Command* command;
            std::vector<Token> args;
            int line, column;
        };
        std::vector<Use> setup;
        // Set by a command that starts the effect or links it to another; `used` is set when
        // another line names the effect as a parameter or as a picture source. check_activation()
        // warns when both are still false.
        bool activated = false;
        bool used = false;
    };
    struct Envelope {
        std::string name, file;
        int line, column;
        // Recorded when the line is read. A missing file has been reported by then, so
        // check_loads() skips the envelope and leaves out the commands that need it.
        bool found;
    };
    // One line of [script] as the order and music checks need it. In time mode major is whole
    // seconds and minor milliseconds; in position mode they are order and row. The mode is stored
    // per line because set_scriptmode can change it between lines.
    struct Timed {
        int line, column;
        bool time_mode;
        std::int32_t major, minor;
        bool quit;
        std::string what;
        // Folds both parts into one number that sorts by major first, as long as minor stays below
        // 1000: 12 seconds and 500 ms give 12500, order 12 row 32 gives 12032. In time mode the
        // key is therefore a time in milliseconds. The 64-bit product keeps a large order from
        // overflowing.
        std::int64_t key() const { return std::int64_t(major) * 1000 + minor; }
    };

    void add(int line, int column, Severity s, const std::string& text) { diagnostics_.push_back({line, column, s, text}); }
    // A token index past the end of the line is allowed, and is how a missing word is reported:
    // the column then falls just after the last token.
    void error(const Line& l, std::size_t token, const std::string& text) {
        add(l.number, token < l.tokens.size() ? l.tokens[token].column : column_after(l), ERROR, text);
    }
    // One column is left for the space: a last token of 5 characters at column 7 gives 7 + 5 + 1 =
    // 13.
    static int column_after(const Line& l) {
        return l.tokens.empty() ? 1 : l.tokens.back().column + int(l.tokens.back().text.size()) + 1;
    }

    // Replaces each token at most once, by the first macro whose name matches, and does not expand
    // the replacement again. read() calls this on every line, [macros] lines included, so after 'A
    // = B' the line 'C = A' stores B for C.
    void expand(Line& l) const {
        for (Token& t : l.tokens)
            for (const auto& m : macros_)
                if (name_equal(m.first.c_str(), t.text.c_str())) {
                    t.text = m.second;
                    break;
                }
    }

    // The pointer goes into effects_ and is good only until the next declaration grows the vector.
    // read() keeps one for the current effect section and clears it at each header, before another
    // [demo] section could add effects.
    Effect* find_effect(const std::string& name) {
        for (Effect& e : effects_)
            if (name_equal(e.name.c_str(), name.c_str())) return &e;
        return nullptr;
    }
    const Envelope* find_envelope(const std::string& name) const {
        for (const Envelope& e : envelopes_)
            if (name_equal(e.name.c_str(), name.c_str())) return &e;
        return nullptr;
    }
    bool file_found(const std::string& name) const { return file_exists(name.c_str()); }

    std::string where_files() const {
        return production_.datafile.empty() ? "in the production's folder" : "in the data file or beside it";
    }

    void header(Line& l, int& section, Effect*& effect);
    void line_demo(Line& l);
    void line_system(Line& l);
    void line_audio(Line& l);
    void line_envelopes(Line& l);
    void line_macros(Line& l);
    void line_script(Line& l);
    void line_effect(Line& l, Effect& e);
    // Checks the parameters of a command starting at token `first`; false when the player refuses them.
    bool arguments(const Line& l, std::size_t first, const Command& c, const std::string& effect_name);

    void check_order();
    void check_clock(const MusicLayout& music, const std::string& music_name);
    void check_activation();

    const Production& production_;
    std::string text_;
    std::vector<Diagnostic> diagnostics_;
    std::vector<std::pair<std::string, std::string>> macros_;
    std::vector<Effect> effects_;
    std::vector<Envelope> envelopes_;
    std::vector<Timed> timeline_;
    bool time_mode_ = false;
    // Checked only after the whole script is read, so the last use_patterns line decides for every
    // timed line; with no such line the clock counts order and row.
    std::int32_t use_patterns_ = 1;
    std::string music_file_;
    int music_line_ = 0;
    // Runs parallel to lens_lines_: entry i of one belongs to entry i of the other, so both must
    // be extended together. The size is also the number of materials loaded so far.
    std::vector<std::string> lens_materials_;
    std::vector<int> lens_lines_;
    bool script_seen_ = false;
    // The folders in script order, kept so that child_world() can add them again to a fresh file
    // system.
    std::vector<std::string> paths_;

    // The player's world in a child process: its own view of the files, a headless raster, the engine.
    void child_world() const;
    std::string advice(const std::string& message, const std::string& file = "PICTURE") const;
};

// Walks the command's parameter table beside the tokens and reports each mismatch. Only a missing
// parameter, a malformed number or an unknown envelope makes the result false. A value out of
// range, an unknown word, a missing file or an unknown effect is an error too, but the command is
// still accepted, so callers go on to act on it.
inline bool Checker::arguments(const Line& l, std::size_t first, const Command& c, const std::string& effect_name) {
    bool accepted = true;
    const std::string what = named(c.name) + (effect_name.empty() ? "" : " of " + named(effect_name));
    for (std::int32_t i = 0; i < c.count; ++i) {
        const std::size_t at = first + std::size_t(i);
        const Param* p = c.params ? &c.params[i] : nullptr;
        const std::string pname = p ? std::string(p->name) : std::to_string(i + 1);
        // Once one token is missing the later ones are missing too, so a single message is enough
        // and the walk ends here.
        if (at >= l.tokens.size()) {
            error(l, at, what + " is missing parameter " + std::to_string(i + 1) + " (" + pname + "; " +
                             std::to_string(c.count) + " expected)");
            return false;
        }
        const Token& t = l.tokens[at];
        switch (param_type(c.types, i)) {
        case PARAM_INT: {
            std::int32_t v;
            if (!parse_int(t.text, v)) {
                error(l, at, "illegal character in integer " + named(t.text) + " (" + pname + " of " + named(c.name) + ")");
                accepted = false;
            } else if (p && p->ranged && (float(v) < p->lo || float(v) > p->hi)) {
                error(l, at, pname + " " + t.text + " of " + named(c.name) + " is out of range (" +
                                 reference::allowed(*p) + ")");
            }
            break;
        }
        case PARAM_FLOAT: {
            float v;
            if (!parse_float(t.text, v)) {
                error(l, at, "illegal character in float " + named(t.text) + " (" + pname + " of " + named(c.name) + ")");
                accepted = false;
            } else if (p && p->ranged && (v < p->lo || v > p->hi)) {
                error(l, at, pname + " " + t.text + " of " + named(c.name) + " is out of range (" +
                                 reference::allowed(*p) + ")");
            }
            break;
        }
        case PARAM_ENVELOPE:
            // Only envelopes declared above this line are known, because the table is filled as
            // the script is read.
            if (!find_envelope(t.text)) {
                Nearest n(t.text.c_str());
                for (const Envelope& e : envelopes_) n.consider(e.name.c_str());
                error(l, at, "unknown envelope " + named(t.text) +
                                 (n.best() ? " (did you mean " + named(n.best()) + "?)" : std::string(" (name it in [envelopes] first)")));
                accepted = false;
            }
            break;
        default:
            if (p && p->words) {
                bool known = false;
                std::string list;
                // Splits the allowed words at each '|': "on|off" is tried as 'on' and then 'off',
                // and builds the list "'on' or 'off'" for the message. After the last word w lands
                // on the terminating zero, which ends the loop.
                for (const char* w = p->words; *w;) {
                    const char* bar = std::strchr(w, '|');
                    const std::string word = bar ? std::string(w, bar) : std::string(w);
                    known = known || name_equal(word.c_str(), t.text.c_str());
                    list += (list.empty() ? "" : " or ") + named(word);
                    w = bar ? bar + 1 : w + std::strlen(w);
                }
                if (!known) error(l, at, pname + " of " + named(c.name) + " must be " + list + ", not " + named(t.text));
            }
            if (p && (p->names == NAMES_FILE || p->names == NAMES_FONT || p->names == NAMES_TEXT_FILE ||
                      p->names == NAMES_LIST_FILE) && !file_found(t.text))
                error(l, at, "file " + named(t.text) + " (" + pname + " of " + named(c.name) + ") is not " + where_files());
            if (p && p->names == NAMES_EFFECT) {
                // Being named as a parameter counts as use, so an effect that only feeds another
                // one draws no warning from check_activation().
                if (Effect* e = find_effect(t.text)) {
                    e->used = true;
                } else {
                    Nearest n(t.text.c_str());
                    for (const Effect& e2 : effects_) n.consider(e2.name.c_str());
                    error(l, at, "unknown effect " + named(t.text) +
                                     (n.best() ? " (did you mean " + named(n.best()) + "?)" : std::string()));
                }
            }
            break;
        }
    }
    // The index of the first token the command does not take: with two parameters starting at
    // token 1 it is 3. Surplus words are reported but leave the result as it was, since the
    // command itself can still run.
    const std::size_t end = first + std::size_t(c.count);
    if (l.tokens.size() > end)
        add(l.number, l.tokens[end].column, ERROR,
            "extra parameter " + named(l.tokens[end].text) + ": " + named(c.name) + " takes " + std::to_string(c.count) +
                " (the player ignores the rest of the line)");
    return accepted;
}

// Sets section to a fixed section's id, to SECTION_COUNT together with a non-null effect for an
// effect's own section, or to -1 for a refused header. With -1, read() passes over the lines up to
// the next header, so one bad header does not produce an error for each line below it.
inline void Checker::header(Line& l, int& section, Effect*& effect) {
    const std::string& t = l.tokens[0].text;
    const std::size_t close = t.find(']');
    // The bracket may stand at index 256 at most, which limits the name between the brackets to
    // 255 characters.
    if (close == std::string::npos || close > 256) {
        error(l, 0, "a section header is '[name]'; " + named(t) + " has no ']'");
        section = -1;
        return;
    }
    const std::string name = t.substr(1, close - 1);
    // The fixed words are tried first, so an effect that shares its name with one of them cannot
    // have a section of its own.
    for (const SectionWord& w : script_sections)
        if (name_equal(w.word, name.c_str())) {
            section = w.id;
            return;
        }
    if ((effect = find_effect(name))) {
        section = SECTION_COUNT;
        return;
    }
    Nearest n(name.c_str());
    for (const SectionWord& w : script_sections) n.consider(w.word);
    for (const Effect& e : effects_) n.consider(e.name.c_str());
    error(l, 0, "undefined header: unknown section " + named(name) +
                    (n.best() ? " (did you mean " + named(n.best()) + "?)" : std::string(" (an effect's section follows its declaration)")));
    section = -1;
}

// Handles 'NAME = CLASS'. A line with an unknown class or a name already taken adds nothing, so
// the first declaration of a name stays in force and later lines refer to it.
inline void Checker::line_demo(Line& l) {
    if (l.tokens.size() < 2 || l.tokens[1].text[0] != '=') {
        error(l, 1, "a declaration is 'NAME = CLASS'");
        return;
    }
    if (l.tokens.size() < 3) {
        error(l, 2, "declaration of " + named(l.tokens[0].text) + " names no class");
        return;
    }
    const std::string& word = l.tokens[2].text;
    const EffectClass* k = find_effect_class(word.c_str());
    if (!k) {
        Nearest n(word.c_str());
        for (const EffectClass* c : effect_classes) n.consider(c->word);
        error(l, 2, "undefined class " + named(word) + (n.best() ? " (did you mean " + named(n.best()) + "?)" : std::string()));
        return;
    }
    if (find_effect(l.tokens[0].text)) {
        error(l, 0, "effect " + named(l.tokens[0].text) + " is declared twice (name conflict in registry)");
        return;
    }
    // The surplus word is an error, but the effect is still declared; otherwise each later line
    // that names it would be reported as well.
    if (l.tokens.size() > 3) add(l.number, l.tokens[3].column, ERROR, "extra word " + named(l.tokens[3].text) + " after the class");
    effects_.push_back({l.tokens[0].text, k, l.number, l.tokens[0].column, {}, {}});
}

// Applies each setting at once, because later lines depend on it: the script mode, the search
// folders and the number of lens materials all count from this line on.
inline void Checker::line_system(Line& l) {
    const Command* c = find_in_table(system_commands, l.tokens[0].text.c_str());
    if (!c) {
        Nearest n(l.tokens[0].text.c_str());
        for (const Command* s = system_commands; s->name; ++s) n.consider(s->name);
        error(l, 0, "unknown command " + named(l.tokens[0].text) + " in [system]" +
                        (n.best() ? " (did you mean " + named(n.best()) + "?)" : std::string()));
        return;
    }
    if (!arguments(l, 1, *c, "")) return;
    // arguments() has made sure that the command's parameters are present, so token 1 exists for
    // any command that takes at least one.
    const std::string& v = l.tokens[1].text;
    switch (c->code) {
    case SYSTEM_SET_SCRIPTMODE:
        time_mode_ = name_equal(v.c_str(), "time");
        break;
    case SYSTEM_SETMODULE:
        music_file_ = v;
        music_line_ = l.number;
        break;
    case SYSTEM_ADDPATH:
        // The folder goes into the checker's own file system straight away, so that the lookups
        // for the lines below can search it, and into paths_ for the children.
        fs_add_path(v.c_str());
        paths_.push_back(v);
        break;
    case SYSTEM_ADD_LENSMATERIAL:
        lens_materials_.push_back(v);
        lens_lines_.push_back(l.number);
        break;
    default: {
        // The remaining commands may begin with a lens material number, counted from 0. With two
        // materials loaded above, 0 and 1 pass and 2 is refused. A first parameter that is not an
        // integer is left alone.
        std::int32_t material = 0;
        if (parse_int(v, material) && (material < 0 || material >= std::int32_t(lens_materials_.size())))
            error(l, 1, "illegal lensflarematerial " + v + ": " + std::to_string(lens_materials_.size()) +
                            " lens material(s) are loaded before this line");
        break;
    }
    }
}

inline void Checker::line_audio(Line& l) {
    const Command* c = find_in_table(audio_commands, l.tokens[0].text.c_str());
    if (!c) {
        Nearest n(l.tokens[0].text.c_str());
        for (const Command* s = audio_commands; s->name; ++s) n.consider(s->name);
        error(l, 0, "unknown audio key " + named(l.tokens[0].text) +
                        (n.best() ? " (did you mean " + named(n.best()) + "?)" : std::string()));
        return;
    }
    if (!arguments(l, 1, *c, "")) return;
    // Writes the same fields as setmodule in [system], so whichever line comes last in the script
    // names the music.
    if (c->code == AUDIO_KEY_MUSIC) {
        music_file_ = l.tokens[1].text;
        music_line_ = l.number;
    } else if (c->code == AUDIO_USE_PATTERNS) {
        parse_int(l.tokens[1].text, use_patterns_);
    }
}

inline void Checker::line_envelopes(Line& l) {
    if (l.tokens.size() < 2 || l.tokens[1].text[0] != '=') {
        error(l, 1, "an envelope line is 'NAME = FILE'");
        return;
    }
    if (l.tokens.size() < 3) {
        error(l, 2, "envelope " + named(l.tokens[0].text) + " names no file (missing parameter)");
        return;
    }
    const std::string& file = l.tokens[2].text;
    const bool found = file_found(file);
    if (!found)
        error(l, 2, "cannot find envelope: file " + named(file) + " of envelope " + named(l.tokens[0].text) + " is not " +
                        where_files());
    // Stored even when the file is missing: commands that name the envelope then pass, and the one
    // mistake is not reported again at each of them.
    envelopes_.push_back({l.tokens[0].text, file, l.number, l.tokens[2].column, found});
}

inline void Checker::line_macros(Line& l) {
    if (l.tokens.size() < 2 || l.tokens[1].text[0] != '=' || l.tokens.size() < 3) {
        error(l, 1, "a macro line is 'NAME = WORD'");
        return;
    }
    // The limits produce errors, but the macro is stored all the same, so later lines are still
    // expanded and judged by their real words. The count is tested before adding, which makes the
    // 129th macro the first to be refused.
    if (l.tokens[0].text.size() > 31) error(l, 0, "macroname is too long (at most 31 characters)");
    if (l.tokens[2].text.size() > 31) error(l, 2, "macrodef is too long (at most 31 characters)");
    if (macros_.size() >= 128) error(l, 0, "too many macros (at most 128)");
    macros_.push_back({l.tokens[0].text, l.tokens[2].text});
}

// Puts a line on the timeline once its time, effect and command name are understood; a line that
// fails earlier is reported and left out of the order and music checks. Bad parameters do not keep
// it out, because its time is still valid.
inline void Checker::line_script(Line& l) {
    Timed t{l.number, l.tokens[0].column, time_mode_, 0, 0, false, {}};
    // The index of the effect's token. In '0:12.500 logo start' the effect is token 1, and in '4
    // 16 logo start' it is token 2, with the command one further and the parameters after that.
    std::size_t next = 1;
    if (time_mode_) {
        const char* why = nullptr;
        if (!parse_time(l.tokens[0].text, t.major, t.minor, why)) {
            error(l, 0, std::string(why) + " " + named(l.tokens[0].text) + " (time mode: minutes:seconds.fraction)");
            return;
        }
    } else {
        if (!parse_int(l.tokens[0].text, t.major)) {
            error(l, 0, "illegal character in integer " + named(l.tokens[0].text) + " (position mode: ORDER ROW)");
            return;
        }
        if (l.tokens.size() < 2) {
            error(l, 1, "the line has an order but no row (position mode: ORDER ROW EFFECT COMMAND)");
            return;
        }
        if (!parse_int(l.tokens[1].text, t.minor)) {
            error(l, 1, "illegal character in integer " + named(l.tokens[1].text) + " (the row)");
            return;
        }
        next = 2;
    }
    if (l.tokens.size() <= next) {
        error(l, next, "the line has a time but no effect");
        return;
    }
    const std::string& who = l.tokens[next].text;
    // Tested before the effects, so 'quit' ends the show even when an effect bears that name.
    if (name_equal(who.c_str(), "quit")) {
        t.quit = true;
        t.what = "quit";
        timeline_.push_back(t);
        if (l.tokens.size() > next + 1)
            add(l.number, l.tokens[next + 1].column, ERROR, "extra word " + named(l.tokens[next + 1].text) + " after quit");
        return;
    }
    Effect* e = find_effect(who);
    if (!e) {
        Nearest n(who.c_str());
        for (const Effect& x : effects_) n.consider(x.name.c_str());
        n.consider("quit");
        error(l, next, "undefined effect " + named(who) + (n.best() ? " (did you mean " + named(n.best()) + "?)" : std::string()));
        return;
    }
    if (l.tokens.size() <= next + 1) {
        error(l, next + 1, "the line names effect " + named(who) + " but no command");
        return;
    }
    const std::string& word = l.tokens[next + 1].text;
    const Command* c = find_class_command(*e->kind, word.c_str());
    if (!c) {
        const char* best = nearest_class_command(*e->kind, word.c_str());
        error(l, next + 1, "illegal command: unknown command " + named(word) + " for " + named(who) + " (" +
                               e->kind->word + ")" + (best ? " (did you mean " + named(best) + "?)" : std::string()));
        return;
    }
    // The result is not needed here: the errors are already recorded, and the line still counts
    // for activation and for the time order.
    arguments(l, next + 2, *c, who);
    if (c->code == CMD_ACTIVATE || c->code == CMD_START || c->code == CMD_CHILD_TO || c->code == CMD_NEXT_TO ||
        c->code == CMD_PREV_TO)
        e->activated = true;
    t.what = who + " " + c->name;
    timeline_.push_back(t);
}

// Handles a line in an effect's own section, either 'imageN = FILE' or a setup command. Any word
// that begins with 'image' is taken as an image line before the class's commands are searched.
inline void Checker::line_effect(Line& l, Effect& e) {
    const std::string& word = l.tokens[0].text;
    if (name_starts_with(word.c_str(), "image")) {
        // Reads the digits after the five letters of 'image': 'image3' gives 3, and a plain
        // 'image' gives 0 because strtol() finds no digits.
        const std::int32_t number = std::int32_t(std::strtol(word.c_str() + 5, nullptr, 10));
        if (l.tokens.size() < 2 || l.tokens[1].text[0] != '=') {
            error(l, 1, "expected '=' after " + named(word) + " (an image line is 'imageN = FILE')");
            return;
        }
        if (l.tokens.size() < 3) {
            error(l, 2, named(word) + " names no file (missing parameter)");
            return;
        }
        const std::string& file = l.tokens[2].text;
        bool known = false;
        const ImageSlot* slot = nullptr;
        // A slot with a negative number accepts any number from 0 up, and a slot with its own
        // number accepts just that one. There is no break, so when several slots match, the last
        // one decides whether repeats are allowed.
        for (std::int32_t i = 0; i < e.kind->image_count; ++i)
            if (e.kind->images[i].number == number || (e.kind->images[i].number < 0 && number >= 0)) {
                known = true;
                slot = &e.kind->images[i];
            }
        if (!known) {
            std::string list;
            for (std::int32_t i = 0; i < e.kind->image_count; ++i)
                list += (list.empty() ? "" : ", ") + std::string("image") +
                        (e.kind->images[i].number < 0 ? std::string("N") : std::to_string(e.kind->images[i].number));
            error(l, 0, "undefined imagenumber: " + std::string(e.kind->word) + " takes " +
                            (list.empty() ? std::string("no image lines") : list));
            return;
        }
        std::int32_t same = 0;
        for (const Effect::Image& im : e.images) same += im.number == number;
        if (same > 0 && !slot->repeatable)
            add(l.number, l.tokens[0].column, WARNING, named(word) + " replaces the file named on line " +
                                                            std::to_string(e.images.back().line));
        // `same` counts the image 0 lines before this one, so 64 of them pass and the 65th is
        // reported.
        if (std::strcmp(e.kind->word, "picture") == 0 && number == 0 && same >= 64)
            error(l, 0, "undefined imagenumber: a picture holds at most 64 pictures");
        // A sprite's picture may be another effect's image output.
        Effect* source = std::strcmp(e.kind->word, "sprite") == 0 && number == 0 ? find_effect(file) : nullptr;
        if (source)
            source->used = true;
        else if (!file_found(file))
            error(l, 2, "file " + named(file) + " (" + word + " of " + named(e.name) + ") is not " + where_files());
        if (l.tokens.size() > 3) add(l.number, l.tokens[3].column, ERROR, "extra word " + named(l.tokens[3].text) + " after the file");
        e.images.push_back({number, file, l.number, l.tokens[2].column});
        return;
    }
    const Command* c = find_class_command(*e.kind, word.c_str());
    if (!c) {
        const char* best = nearest_class_command(*e.kind, word.c_str());
        error(l, 0, "illegal command: unknown command " + named(word) + " for " + named(e.name) + " (" + e.kind->word +
                        ")" + (best ? " (did you mean " + named(best) + "?)" : std::string()));
        return;
    }
    // A command with refused parameters is not stored, so the child does not run it and the same
    // mistake is not reported twice.
    if (!arguments(l, 1, *c, e.name)) return;
    if (c->code == CMD_START || c->code == CMD_CHILD_TO || c->code == CMD_NEXT_TO || c->code == CMD_PREV_TO ||
        c->code == CMD_ACTIVATE)
        e.activated = true;
    Effect::Use use{c, {}, l.number, l.tokens[0].column};
    // Copies exactly the parameters the command takes and leaves surplus words behind. The range
    // is valid because arguments() returned true, which means that all of them are present.
    use.args.assign(l.tokens.begin() + 1, l.tokens.begin() + 1 + c->count);
    e.setup.push_back(use);
}

// Expands the macros first and only then looks for '[', so a macro can also supply a header. The
// section handlers run in file order and fill the tables, which is why a name used above its
// declaration is reported as unknown.
inline void Checker::read() {
    Lexed lexed = lex(text_);
    int section = -1;
    Effect* effect = nullptr;
    bool first = true;
    for (Line& l : lexed.lines) {
        expand(l);
        if (l.tokens.empty()) continue;
        if (l.tokens[0].text[0] == '[') {
            effect = nullptr;
            header(l, section, effect);
            if (section == SECTION_SCRIPT) script_seen_ = true;
            first = false;
            continue;
        }
        // Reported once, at the first line that stands before any header; with section still -1,
        // such lines are otherwise passed over.
        if (first) {
            error(l, 0, "the script must begin with a section header such as '[demo]'");
            first = false;
        }
        switch (section) {
        case SECTION_DEMO: line_demo(l); break;
        case SECTION_SYSTEM: line_system(l); break;
        case SECTION_AUDIO: line_audio(l); break;
        case SECTION_ENVELOPES: line_envelopes(l); break;
        case SECTION_MACROS: line_macros(l); break;
        case SECTION_SCRIPT: line_script(l); break;
        // The effect cannot be null here, because header() gives SECTION_COUNT only when it has
        // found one.
        case SECTION_COUNT: line_effect(l, *effect); break;
        default: break;  // after a header the player refuses
        }
    }
    if (lexed.overflow_line) add(lexed.overflow_line, 1, ERROR, "buffer overflow in script: a line holds at most 8190 characters");
    if (lexed.lost_line)
        add(lexed.lost_line, 1, ERROR, "the last line has no line end, and the player does not read it: end the file with a new line");
}

inline void Checker::check_order() {
    // The frame loop runs lines in file order and waits at the first one still in the future, so
    // a line whose time lies after a later line's holds that later line back until its own time.
    std::size_t quit = timeline_.size();
    // Only the first quit matters, since the show ends there. When there is none, quit keeps the
    // size of the timeline, and the tests below use that value as 'not found'.
    for (std::size_t i = 0; i < timeline_.size(); ++i)
        if (timeline_[i].quit) {
            quit = i;
            break;
        }
    // The line with the latest time so far. For the times 10, 5, 7 and 12 the first line stays the
    // holder and holds back the second and third; the fourth passes it and becomes the holder.
    std::size_t holder = 0;
    std::vector<std::pair<std::size_t, std::vector<std::size_t>>> held;
    // The quit line itself is included, because an earlier line with a later time can hold it back
    // as well.
    for (std::size_t i = 0; i <= quit && i < timeline_.size(); ++i) {
        // Keys of the two modes measure different things and cannot be compared, so a change of
        // mode starts afresh from this line.
        if (i > 0 && timeline_[i].time_mode != timeline_[holder].time_mode) holder = i;
        if (timeline_[i].key() >= timeline_[holder].key()) {
            holder = i;
            continue;
        }
        // The holder only moves forward, so comparing it with the last group is enough to gather
        // all lines held by one holder into one diagnostic.
        if (held.empty() || held.back().first != holder) held.push_back({holder, {}});
        held.back().second.push_back(i);
    }
    for (const auto& h : held) {
        const Timed& t = timeline_[h.first];
        std::string lines;
        for (std::size_t k = 0; k < h.second.size() && k < 6; ++k)
            lines += (k ? ", " : "") + std::to_string(timeline_[h.second[k]].line);
        if (h.second.size() > 6) lines += ", ...";
        const std::string when = t.time_mode ? time_text(t.key()) : std::to_string(t.major) + " " + std::to_string(t.minor);
        add(t.line, t.column, ERROR,
            "line out of time order: " + t.what + " at " + when + " comes before " + std::to_string(h.second.size()) +
                " later line(s) with earlier times, and holds them back until " + when + " (line(s) " + lines + ")");
    }
    // With 10 timed lines and the quit at index 6, the warning stands at index 7 and counts 10 - 6
    // - 2 = 2 more. The condition keeps this unsigned subtraction from wrapping below zero.
    if (quit < timeline_.size() && quit + 1 < timeline_.size())
        add(timeline_[quit + 1].line, timeline_[quit + 1].column, WARNING,
            "this line and " + std::to_string(timeline_.size() - quit - 2) + " after it come after the 'quit' on line " +
                std::to_string(timeline_[quit].line) + " and are never reached");
    if (script_seen_ && quit == timeline_.size())
        add(timeline_.empty() ? 1 : timeline_.back().line, 1, ERROR,
            "no 'quit' line: the show never ends by itself (add 'TIME quit' at the end of [script])");
    if (!script_seen_) add(1, 1, ERROR, "no [script] section: there is nothing to play");
}

// Compares the mode the lines are written in with what the clock counts. Each mismatch is reported
// once, at the first line of that mode, because one wrong setting affects all of them alike.
inline void Checker::check_clock(const MusicLayout& music, const std::string& music_name) {
    bool any_time = false, any_position = false;
    int time_line = 0, position_line = 0;
    // A line at 0 runs at the start whatever the clock counts.
    for (const Timed& t : timeline_) {
        if (t.key() == 0) continue;
        // The flag is still false at the first line of its mode and is set just below, so the line
        // number recorded is that of the first such line.
        if (t.time_mode && !any_time) time_line = t.line;
        if (!t.time_mode && !any_position) position_line = t.line;
        (t.time_mode ? any_time : any_position) = true;
    }
    if (any_time && use_patterns_ != 0)
        add(time_line, 1, ERROR,
            "time mode, but the clock counts order and row (use_patterns is " + std::to_string(use_patterns_) +
                "): add 'use_patterns 0' to [audio], or the times never match");
    if (any_position && use_patterns_ == 0)
        add(position_line, 1, ERROR,
            "position mode, but 'use_patterns 0' makes the clock count seconds: the ORDER ROW times never match");
    if (music.known && !music.module && any_position && use_patterns_ != 0)
        add(position_line, 1, ERROR,
            "position mode on an MP3 (" + music_name + "): an MP3 has no orders and rows, its position is only "
            "emulated; write the times in time mode with 'use_patterns 0'");
}

// The clock is checked even when the music is unknown. After that, only lines whose mode agrees
// with the clock are compared with the music; check_clock() has already reported the others.
inline void Checker::check_music(const MusicLayout& music, const std::string& music_name) {
    check_clock(music, music_name);
    if (!music.known) return;
    const std::string length = time_text(music.length_ms);
    for (const Timed& t : timeline_) {
        const std::string what = t.quit ? std::string("'quit'") : "the line";
        if (t.time_mode && use_patterns_ == 0) {
            // A line exactly at the end of the music passes; only a later one is reported.
            if (t.key() > std::int64_t(music.length_ms))
                add(t.line, t.column, ERROR,
                    what + " at " + time_text(t.key()) + " lies after the end of the music (" + music_name + " lasts " +
                        length + ")" + (t.quit ? ": the show never quits" : ": it never runs"));
        } else if (!t.time_mode && use_patterns_ != 0 && music.module) {
            const int last = music.last_order();
            // Rows count from 0, so in an order of 64 rows the last is 63 and row 64 is reported.
            // An order that is absent from the table is not judged by its rows.
            auto rows = music.rows.find(t.major);
            if (t.major > last) {
                add(t.line, t.column, ERROR,
                    "order " + std::to_string(t.major) + " is past the song's end (" + music_name + " plays orders 0 to " +
                        std::to_string(last) + ")" + (t.quit ? ": the show never quits" : ": the line never runs"));
            } else if (rows != music.rows.end() && t.minor >= rows->second) {
                add(t.line, t.column, ERROR,
                    "row " + std::to_string(t.minor) + " is past the end of order " + std::to_string(t.major) + " (" +
                        std::to_string(rows->second) + " rows): the line runs at the next order instead");
            }
        }
    }
}

inline void Checker::check_activation() {
    for (const Effect& e : effects_)
        if (!e.activated && !e.used)
            add(e.line, e.column, WARNING,
                "effect " + named(e.name) + " is declared but never activated or used by another effect");
}

// Runs at the start of each child, before any load. It reopens the data file or the loose files
// and adds the search folders in script order, then builds the blend and the engine the loaders
// rely on. The raster must be set before the engine, which is constructed with it.
inline void Checker::child_world() const {
    fs_shutdown();
    fs_init(production_.datafile.empty() ? nullptr : production_.datafile.c_str());
    for (const std::string& p : paths_) fs_add_path(p.c_str());
    // The temp area is set up only when there is none, so one that already exists is kept.
    if (!temp_area()) temp_init(g_demo.temp_memory_size);
    random_seed(1);
    // Static because g_raster keeps its address after this function returns, while the effects are
    // still loading.
    static HeadlessRaster raster;
    g_raster = &raster;
    g_blend = blend_create(demo_flags);
    g_engine = new zoENGINE(g_raster);
    zoENGINE::reader = lws_load;
}

// Returns a hint to append to a reader's message, with a leading space, or nothing when no pattern
// fits. The hint is found by the wording of the message, so a reader whose text changes loses its
// hint. The first match wins, which puts the advice on 8-bit grey before the general one for a
// picture format.
inline std::string Checker::advice(const std::string& m, const std::string& file) const {
    auto has = [&](const char* s) { return m.find(s) != std::string::npos; };
    if (has("must be 8 bit"))
        return " (convert it to 8-bit grey: tulvaris-convert " + file + " OUT.png --grey)";
    if (has("PNG") || has("BMP") || has("PCX") || has("JPEG") || has("Unknown image format"))
        return " (the reader does not take this kind of picture: tulvaris-convert " + file +
               " OUT.png --rgb, or --palette or --grey, writes one it takes)";
    if (has("320x200") || has("320 x 200")) return " (the picture must be 320 x 200 pixels)";
    return "";
}

// Gives each envelope, lens material, picture and effect a child of its own. A reader that ends
// its process on a bad file therefore spoils just that one test, and the parent turns the child's
// output into a diagnostic and carries on.
inline void Checker::check_loads() {
    // Envelopes and lens materials first: their readers end the start-up as any other.
    for (const Envelope& e : envelopes_) {
        if (!e.found) continue;
        const ChildResult r = in_child([&] {
            child_world();
            lwen_load(e.file.c_str());
        });
        if (!r.ok) add(e.line, e.column, ERROR, "envelope file " + named(e.file) + " is refused: " + fatal_text(r.output));
    }
    for (std::size_t i = 0; i < lens_materials_.size(); ++i) {
        const ChildResult r = in_child([&] {
            child_world();
            g_textures.request_texture(lens_materials_[i].c_str());
        });
        if (!r.ok)
            add(lens_lines_[i], 1, ERROR,
                "lens material " + named(lens_materials_[i]) + " is refused: " + fatal_text(r.output) + advice(r.output));
    }
    for (const Effect& e : effects_) {
        // Each picture through the readers first, so a refused one is named at its own line.
        bool refused = false;
        for (const Effect::Image& im : e.images) {
            const bool scene = std::strcmp(e.kind->word, "3dplayer") == 0;
            // A missing file was reported when its line was read, and a sprite's source may be an
            // effect's name rather than a file. Videos and the scenes of a '3dplayer' are not
            // pictures, so the effect's own load tests them below.
            if (!file_found(im.file) || is_video_name(im.file.c_str()) || scene) continue;
            const ChildResult pr = in_child([&] {
                child_world();
                zoBITMAP picture(BMP_RGBA8888);
                bitmap_load(&picture, im.file.c_str());
            });
            if (!pr.ok) {
                const std::string m = fatal_text(pr.output);
                add(im.line, im.column, ERROR, "picture " + named(im.file) + " is refused by the reader: " + m + advice(m, im.file));
                refused = true;
            }
        }
        // The effect would meet the same picture again, so its load is skipped and the fault stays
        // reported at the image line alone.
        if (refused) continue;
        const ChildResult r = in_child([&] {
            child_world();
            std::vector<zoEFFECT*> made;
            zoEFFECT* mine = nullptr;
            // All declared effects are created, in script order, since the one under test may name
            // others. Only that one is given its images and commands, so another effect's mistakes
            // are not charged to it.
            for (const Effect& d : effects_) {
                zoEFFECT* x = d.kind->create(d.name.c_str());
                if (&d == &e) mine = x;
            }
            for (const Effect::Image& im : e.images) {
                // Printed before the step it announces: if the step ends the process, this is the
                // last marker in the output and tells the parent which script line was at work.
                std::printf("CHECK %d\n", im.line);
                mine->set_image(im.number, copy_text(im.file.c_str()));
            }
            for (const Effect::Use& u : e.setup) {
                // One word more than the command takes, all zero, so a command without parameters
                // still receives a valid array.
                std::vector<Word> words(std::size_t(u.command->count) + 1, 0);
                bool usable = true;
                for (std::int32_t i = 0; i < u.command->count; ++i) {
                    const std::string& t = u.args[std::size_t(i)].text;
                    std::int32_t iv = 0;
                    float fv = 0;
                    // Turns each token into the word its type calls for: a number is stored by
                    // value, while an envelope or a text is passed as a pointer. An envelope whose
                    // file is missing makes the command unusable.
                    switch (param_type(u.command->types, i)) {
                    case PARAM_INT: usable = usable && parse_int(t, iv), words[std::size_t(i)] = word_from_int(iv); break;
                    case PARAM_FLOAT: usable = usable && parse_float(t, fv), words[std::size_t(i)] = word_from_float(fv); break;
                    case PARAM_ENVELOPE: {
                        const Envelope* env = find_envelope(t);
                        if (!env || !env->found) usable = false;
                        else words[std::size_t(i)] = reinterpret_cast<Word>(lwen_load(env->file.c_str()));
                        break;
                    }
                    default: words[std::size_t(i)] = reinterpret_cast<Word>(copy_text(t.c_str())); break;
                    }
                }
                // Left out without a message, because the cause was already reported when the
                // script was read.
                if (!usable) continue;
                std::printf("CHECK %d\n", u.line);
                mine->execute_command(u.command->code, words.data());
            }
            // Moves the marker back to the declaration, so an error during the final CMD_INIT is
            // placed there and not at the last setup command.
            std::printf("CHECK %d\n", e.line);
            const Word zero[1] = {0};
            mine->execute_command(CMD_INIT, zero);
            if (auto* t = dynamic_cast<efuTEXTWRITER*>(mine); t && t->font) {
                // Counts the marker pixels in the font's first row, then the glyphs that have a
                // width. `empty` keeps the first glyph without one that still starts inside the
                // picture; glyphs that start beyond the right edge only lower the count.
                int markers = 0, glyphs = 0, empty = -1;
                const std::uint32_t* row = t->font->row32(0);
                for (int x = 0; x < t->font->width; ++x) markers += row[x] == FONT_MARKER;
                Font layout;
                font_layout(layout, *t->font);
                for (int k = 0; k < layout.glyph_count; ++k) {
                    if (layout.width[k] > 0)
                        ++glyphs;
                    else if (empty < 0 && layout.start[k] < t->font->width)
                        empty = k;
                }
                std::printf("CHECK font %d %d %d\n", markers, glyphs, empty);
            }
        });
        // The last step the child began is where its error belongs.
        int line = e.line, markers = -1, glyphs = 0, empty = -1;
        for (std::size_t at = r.output.find("CHECK "); at != std::string::npos; at = r.output.find("CHECK ", at + 1)) {
            // The font marker is told apart by its 11 characters and carries three numbers; any
            // other marker holds a script line number after the 6 characters of 'CHECK '. Later
            // markers overwrite earlier ones, so the last line wins.
            if (r.output.compare(at, 11, "CHECK font ") == 0)
                std::sscanf(r.output.c_str() + at + 11, "%d %d %d", &markers, &glyphs, &empty);
            else
                line = std::atoi(r.output.c_str() + at + 6);
        }
        if (!r.ok) {
            const std::string m = fatal_text(r.output);
            // A height map is the effect's image 0.
            const Effect::Image* height = nullptr;
            // The message comes from the effect's load, but the fault lies in a picture, so the
            // diagnostic is moved to the line that names image 0. When that image was given
            // several times, the last one is taken.
            if (m.find("bumpmap must be 8 bit") != std::string::npos)
                for (const Effect::Image& im : e.images)
                    if (im.number == 0) height = &im;
            if (height)
                add(height->line, height->column, ERROR,
                    "height map " + named(height->file) + " of " + named(e.name) + " is refused: " + m +
                        advice(m, height->file));
            else
                add(line, line == e.line ? e.column : 1, ERROR,
                    "effect " + named(e.name) + " (" + e.kind->word + ") is refused when it loads: " + m + advice(m));
        } else if (markers >= 0 && (glyphs < FONT_GLYPHS || empty >= 0)) {
            // The child counts glyphs from 0 and the message from 1: an `empty` of 2 is shown as
            // glyph 3. An index past the character table is left out of the text.
            const std::string gap = empty >= 0 && empty < FONT_GLYPHS
                                        ? std::string(", and glyph ") + std::to_string(empty + 1) + " ('" +
                                              FONT_CHARACTERS[empty] + "') has no width"
                                        : std::string();
            add(line, e.column, ERROR,
                "the font of " + named(e.name) + " has " + std::to_string(glyphs) + " glyphs" + gap + " (" +
                    std::to_string(markers) + " red markers); the layout needs " + std::to_string(FONT_GLYPHS) +
                    ": a-z, 0-9, ':', '.' and space, each followed by a red marker (0xFF0000) in the first row");
        } else if (markers > FONT_GLYPHS) {
            // Only a warning, since the needed glyphs all have a width here and the text can be
            // drawn.
            add(line, e.column, WARNING,
                "the font of " + named(e.name) + " has " + std::to_string(markers) + " red markers; only " +
                    std::to_string(FONT_GLYPHS) + " glyphs are used, so its layout may not be the one meant");
        }
    }
}

// Runs the remaining checks on the tables that read() filled. check_music() accepts an unknown
// layout and then checks no more than the clock. The sort is stable, so diagnostics on the same
// line keep the order in which they were found: mistakes of reading first, refused loads last.
inline void Checker::finish(const MusicLayout& music, const std::string& music_name) {
    check_order();
    check_activation();
    check_music(music, music_name);
    check_loads();
    std::stable_sort(diagnostics_.begin(), diagnostics_.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });
}

}  // namespace check
