// LightWave objects ("LWOB") and scenes ("LWSC", also "lwsc"): listings, and with --render a picture made by
// the engine. Files they name are looked up beside them.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "tools/examine/lw_examine.h"
#include "runtime/filesystem.h"
#include "tools/examine/kind.h"

namespace examine {

// Any IFF object of the LWO family, so that the object reader itself refuses the other flavours.
inline bool lwo_recognises(const Bytes& d) {
    return d.size() >= 12 && std::memcmp(d.data(), "FORM", 4) == 0 && std::memcmp(d.data() + 8, "LWO", 3) == 0;
}

// Where the scene's first word begins.
inline std::size_t lws_start(const Bytes& d) {
    std::size_t at = 0;
    while (at < d.size() && (d[at] == ' ' || d[at] == '\t' || d[at] == '\r' || d[at] == '\n')) ++at;
    return at;
}

// "LWSC" in either case: a scene whose word is written in lower case is still reported as a
// scene, with the player's refusal.
inline bool lws_recognises(const Bytes& d) {
    const std::size_t at = lws_start(d);
    if (d.size() < at + 4) return false;
    for (int i = 0; i < 4; ++i)
        if ((d[at + std::size_t(i)] | 0x20) != "lwsc"[i]) return false;
    return true;
}

inline int lwo_report(const Options& o, const Bytes&) {
    fs_init(nullptr);
    if (o.render) {
        if (!lw_render_object(o.file, o.render)) {
            std::fprintf(stderr, "cannot write %s\n", o.render);
            return 1;
        }
        std::fprintf(report_stream(o), "%s: four views written to %s\n", o.file, o.render);
        return 0;
    }
    lw_print_object(report_stream(o), o.file);
    return 0;
}

inline int lws_report(const Options& o, const Bytes& d) {
    if (std::memcmp(d.data() + lws_start(d), "LWSC", 4) != 0)
        std::fprintf(stderr, "%s: a LightWave scene whose first word is not \"LWSC\" in capitals; the player does not "
                             "take it:\n", o.file);
    fs_init(nullptr);
    if (o.render) {
        if (!lw_render_scene(o.file, o.render, o.frame)) {
            std::fprintf(stderr, "cannot write %s\n", o.render);
            return 1;
        }
        std::fprintf(report_stream(o), "%s: frame %d written to %s\n", o.file, int(o.frame), o.render);
        return 0;
    }
    lw_print_scene(report_stream(o), o.file);
    return 0;
}

inline std::string lwo_summary(const Bytes& d) {
    return std::string("LightWave object (") + std::string(reinterpret_cast<const char*>(d.data()) + 8, 4) + "), " +
           std::to_string(d.size()) + " bytes";
}

inline std::string lws_summary(const Bytes& d) {
    const bool capitals = std::memcmp(d.data() + lws_start(d), "LWSC", 4) == 0;
    return std::string("LightWave scene") + (capitals ? "" : " (\"lwsc\" in lower case: the player refuses it)") + ", " +
           std::to_string(d.size()) + " bytes";
}

}  // namespace examine
