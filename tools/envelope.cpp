// tulvaris-envelope: an envelope file from a plain list of keys.
//
//   tulvaris-envelope KEYS.txt OUT.env [--png PLOT.png]
//
// KEYS.txt holds one key a line: FRAME VALUE [TENSION CONTINUITY BIAS] [linear] ('#' starts a
// comment). The envelope is read back through the player's envelope reader before the tool
// reports success; --png draws the curve as the player evaluates it for fades.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine3d/motion.h"
#include "lightwave/envelope_file.h"
#include "tools/common/usage.h"
#include "tools/envelope/keys.h"
#include "tools/envelope/plot.h"
#include "tools/writers/bytes.h"
#include "tools/writers/lwen.h"
#include "tools/writers/pictures.h"

namespace {

const char* const TOOL = "tulvaris-envelope";
const char* const USAGE =
    "usage: tulvaris-envelope KEYS.txt OUT.env [--png PLOT.png]\n"
    "Writes an envelope file (fades, motions) from a plain list of keys and reads it back through\n"
    "the player's reader.\n"
    "  KEYS.txt        one key a line: FRAME VALUE [TENSION CONTINUITY BIAS] [linear]; FRAME a\n"
    "                  whole number, the others decimals (tension, continuity and bias -1 to 1,\n"
    "                  default 0); \"linear\" makes the segment before the key straight; '#'\n"
    "                  starts a comment\n"
    "  OUT.env         the envelope file to write\n"
    "  --png PLOT.png  also draw the curve as the player evaluates it\n"
    "  -h, --help      this text\n";

int usage(const char* what, const char* value = nullptr) { tool::refuse(TOOL, what, value); }

// The keys as the player reads them back, compared with what was asked for.
bool reads_back(const std::string& name, const writers::Bytes& file, const std::vector<writers::EnvelopeKey>& keys) {
    motion* m = lwen_decode(name.c_str(), file.data(), file.size());
    bool same = m->key_count == std::int32_t(keys.size());
    for (std::int32_t i = 0; same && i < m->key_count; ++i) {
        const motion_key& k = m->keys[i];
        const writers::EnvelopeKey& w = keys[std::size_t(i)];
        same = k.values[0] == float(w.value) && k.frame == w.frame && k.linear == w.linear &&
               k.tension == float(w.tension) && k.continuity == float(w.continuity) && k.bias == float(w.bias);
    }
    motion_free(m);
    delete m;
    return same;
}

}  // namespace

int main(int argc, char** argv) {
    tool::help_if_asked(argc, argv, USAGE);
    const char* keys_path = nullptr;
    const char* out_path = nullptr;
    const char* png_path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc)
            png_path = argv[++i];
        else if (argv[i][0] == '-')
            return usage(std::strcmp(argv[i], "--png") == 0 ? "--png needs the picture to write" : "unknown option", argv[i]);
        else if (!keys_path)
            keys_path = argv[i];
        else if (!out_path)
            out_path = argv[i];
        else
            return usage("one KEYS.txt and one OUT.env only; this is one more:", argv[i]);
    }
    if (!keys_path || !out_path) return usage("give the KEYS.txt to read and the OUT.env to write");

    writers::Bytes keys;
    if (!writers::read_file(keys_path, keys)) {
        std::fprintf(stderr, "tulvaris-envelope: cannot read %s: %s\n", keys_path, std::strerror(errno));
        return 1;
    }
    const std::string text(keys.begin(), keys.end());
    const envelope::ParseResult parsed = envelope::parse_keys(text);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "tulvaris-envelope: %s: %s\n", keys_path, parsed.error.c_str());
        return 1;
    }

    const writers::Bytes file = writers::text_bytes(writers::lwen_text(parsed.keys));
    if (!reads_back(out_path, file, parsed.keys)) {
        std::fprintf(stderr, "tulvaris-envelope: %s does not read back as written\n", out_path);
        return 1;
    }
    if (!writers::write_file(out_path, file)) {
        std::fprintf(stderr, "tulvaris-envelope: cannot write %s\n", out_path);
        return 1;
    }
    if (png_path && !writers::write_file(png_path, writers::encode_png(envelope::plot(parsed.keys)))) {
        std::fprintf(stderr, "tulvaris-envelope: cannot write %s\n", png_path);
        return 1;
    }
    const envelope::Curve c = envelope::evaluate(parsed.keys);
    std::printf("%s: %zu keys, frames 0 to %d, values %g to %g\n", out_path, parsed.keys.size(),
                parsed.keys.back().frame, c.low, c.high);
    return 0;
}
