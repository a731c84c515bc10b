// The compiled timeline of a production, one line per record: the time, the effect, the
// command and its parameters. The script is compiled by the player's own compiler, which also
// creates the effects and loads the envelopes, but nothing is preloaded or played.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "effects/effect.h"
#include "effects/registry.h"
#include "engine3d/engine.h"
#include "raster/blend.h"
#include "raster/blend_packed.h"
#include "raster/window_raster.h"
#include "runtime/demo.h"
#include "runtime/filesystem.h"
#include "runtime/temp_area.h"
#include "script/compiler.h"

namespace examine {

inline const Command* command_of(zoEFFECT* e, std::int32_t code) {
    for (const Command& c : common_commands)
        if (c.code == code) return &c;
    if (const Command* own = e->own_commands())
        for (; own->name; ++own)
            if (own->code == code) return own;
    return nullptr;
}

inline const char* envelope_name(const motion* m) {
    for (std::int32_t i = 0; i < g_demo.envelope_count; ++i)
        if (g_demo.envelopes[i].envelope == m) return g_demo.envelopes[i].name;
    return "?";
}

inline void print_record(std::FILE* out, const Word* r) {
    std::fprintf(out, "%5d %4d  ", int(r[REC_MAJOR]), int(r[REC_MINOR]));
    zoEFFECT* e = g_registry.effect(std::int32_t(r[REC_EFFECT]));
    if (!e) {
        std::fprintf(out, "%-20s effect %d\n", "?", int(r[REC_EFFECT]));
        return;
    }
    const Command* c = command_of(e, std::int32_t(r[REC_CODE]));
    std::fprintf(out, "%-20s %s", e->name, c ? c->name : "?");
    if (!c) std::fprintf(out, " %d", int(r[REC_CODE]));
    const Word* p = r + REC_PARAMS;
    for (std::int32_t i = 0; i < std::int32_t(r[REC_LENGTH]) - REC_PARAMS; ++i) {
        switch (c ? param_type(c->types, i) : PARAM_INT) {
        case PARAM_FLOAT: std::fprintf(out, " %g", double(param_float(p, i))); break;
        case PARAM_ENVELOPE: std::fprintf(out, " envelope %s", envelope_name(param_envelope(p, i))); break;
        case PARAM_TEXT: std::fprintf(out, " \"%s\"", param_text(p, i)); break;
        default: std::fprintf(out, " %d", int(param_int(p, i))); break;
        }
    }
    std::fputc('\n', out);
}

// Compiles a production's script and prints the timeline; a script error ends the run with the
// compiler's message and its line. The script is the member "script" of a data file (loose files
// beside it are found too), or a loose script file, whose other names are looked up beside it.
inline int timeline_report(const char* datafile, const char* loose_script) {
    temp_init(g_demo.temp_memory_size);
    fs_init(datafile);
    std::string folder;
    if (loose_script) {
        g_demo.script_name = loose_script;
        g_demo.script_compressed = 0;
        folder = loose_script;
        const std::size_t slash = folder.rfind('/');
        folder = slash == std::string::npos ? "." : folder.substr(0, slash);
        fs_add_path(folder.c_str());
    }
    random_seed(1);
    HeadlessRaster raster;
    g_raster = &raster;
    g_blend = blend_create(demo_flags);
    g_engine = new zoENGINE(g_raster);
    compile_script(g_demo);

    if (loose_script)
        std::printf("file: %s\nformat: script (not compressed)\n", loose_script);
    else
        std::printf("data file: %s\n", datafile);
    std::printf("effects: %d\nenvelopes: %d\n", int(g_registry.count - REGISTRY_FIRST_ID), int(g_demo.envelope_count));
    for (std::int32_t id = REGISTRY_FIRST_ID; id < g_registry.count; ++id)
        if (zoEFFECT* e = g_registry.effect(id)) std::printf("  effect %3d  %s\n", int(id), e->name);
    std::printf("timeline (order and row in position mode, seconds and milliseconds in time mode):\n");
    std::printf("%5s %4s  %-20s %s\n", "major", "minor", "effect", "command and parameters");
    std::int32_t records = 0;
    for (const Word* r = g_demo.script_start; r; ++records) {
        if (r[REC_LENGTH] == 0) {
            if (r[REC_MAJOR] == 0 && r[REC_MINOR] == 0 && r[REC_EFFECT] == 0 && r[REC_CODE] == 0) break;
            std::printf("%5d %4d  %-20s quit\n", int(r[REC_MAJOR]), int(r[REC_MINOR]), "-");
            r += REC_PARAMS;
            continue;
        }
        print_record(stdout, r);
        r += r[REC_LENGTH];
    }
    std::printf("records: %d\n", int(records));

    g_registry.destroy_all(false);
    g_demo.active_list = nullptr;
    delete g_engine;
    g_engine = nullptr;
    g_raster = nullptr;
    fs_shutdown();
    return 0;
}

inline int script_report(const char* datafile) { return timeline_report(datafile, nullptr); }

// A loose script: text whose first section is one the script language has.
inline bool script_recognises(const Bytes& d) {
    static const char* const SECTIONS[] = {"demo", "system", "audio", "script", "envelopes", "macros"};
    std::size_t i = 0;
    for (;;) {
        while (i < d.size() && (d[i] == ' ' || d[i] == '\t' || d[i] == '\r' || d[i] == '\n')) ++i;
        if (i < d.size() && (d[i] == '#' || d[i] == ';')) {
            while (i < d.size() && d[i] != '\n') ++i;
            continue;
        }
        break;
    }
    if (i >= d.size() || d[i] != '[') return false;
    std::string word;
    for (++i; i < d.size() && d[i] != ']' && word.size() < 16; ++i) word += char(d[i] >= 'A' && d[i] <= 'Z' ? d[i] + 32 : d[i]);
    for (const char* s : SECTIONS)
        if (word == s) return std::memchr(d.data(), 0, d.size()) == nullptr;
    return false;
}

inline int loose_script_report(const Options& o, const Bytes&) { return timeline_report(nullptr, o.file); }

inline std::string script_summary(const Bytes&) { return "script (not compressed)"; }

}  // namespace examine
