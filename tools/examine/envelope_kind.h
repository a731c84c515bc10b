// Envelope files ("LWEN"): the keys as the player reads them, the length, and a plot of the curve
// as the fades evaluate it.
#pragma once

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine3d/motion.h"
#include "lightwave/envelope_file.h"
#include "tools/envelope/plot.h"
#include "tools/examine/kind.h"
#include "tools/writers/bytes.h"
#include "tools/writers/pictures.h"

namespace examine {

// The size test comes first, so the fifth byte can be read. That byte must be white space:
// "LWEN\n" passes, "LWENX" does not.
inline bool envelope_recognises(const Bytes& d) {
    return d.size() >= 5 && std::memcmp(d.data(), "LWEN", 4) == 0 && (d[4] == '\n' || d[4] == '\r' || d[4] == ' ' || d[4] == '\t');
}

// The keys are copied out of the decoded motion into the writers' key type, so the table, the
// value range and the plot all work from that one copy.
inline int envelope_report(const Options& o, const Bytes& d) {
    motion* m = lwen_decode(o.file, d.data(), d.size());
    std::vector<writers::EnvelopeKey> keys;
    for (std::int32_t i = 0; i < m->key_count; ++i) {
        const motion_key& k = m->keys[i];
        keys.push_back({double(k.values[0]), int(k.frame), int(k.linear), double(k.tension), double(k.continuity),
                        double(k.bias)});
    }
    // motion_free releases what the motion holds but not the struct itself, which came from
    // lwen_decode as a pointer; hence the delete, and in this order.
    motion_free(m);
    delete m;
    std::FILE* out = report_stream(o);
    const int last = keys.empty() ? 0 : keys.back().frame;
    std::fprintf(out, "file: %s\nformat: envelope, %zu keys\n", o.file, keys.size());
    std::fprintf(out, "length: %d frames (a fade runs them at its speed: frames per second of the effect's time)\n", last);
    if (!keys.empty()) {
        // The range is taken from the evaluated curve as well as from the keys, because a spline
        // can swing beyond the key values.
        const envelope::Curve c = envelope::evaluate(keys);
        std::fprintf(out, "values: %g to %g\n", c.low, c.high);
    }
    std::fprintf(out, "%6s %12s %8s %11s %8s  %s\n", "frame", "value", "tension", "continuity", "bias", "segment");
    for (const writers::EnvelopeKey& k : keys)
        std::fprintf(out, "%6d %12g %8g %11g %8g  %s\n", k.frame, k.value, k.tension, k.continuity, k.bias,
                     k.linear ? "linear" : "spline");
    if (o.png) {
        // The report is already out by now; only the picture is given up, with exit code 1.
        if (keys.empty()) {
            std::fprintf(stderr, "tulvaris-examine: %s has no keys to plot\n", o.file);
            return 1;
        }
        if (!writers::write_file(o.png, writers::encode_png(envelope::plot(keys)))) {
            std::fprintf(stderr, "tulvaris-examine: cannot write %s\n", o.png);
            return 1;
        }
    }
    return 0;
}

inline std::string envelope_summary(const Bytes&) { return "envelope"; }

}  // namespace examine
