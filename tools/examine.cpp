// tulvaris-examine: what the player makes of a file.
//
//   tulvaris-examine FILE [--png OUT] [--raw]
//   tulvaris-examine --script DATAFILE
//   tulvaris-examine --render OBJECT.lwo OUT.png
//   tulvaris-examine --render SCENE.lws OUT.png [--frame N]
//
// Every kind of file the player reads is known (the table below; --help lists them). An image (PNG, BMP, PCX, JPEG) gives its format, size, bitmap type and palette; --png writes
// the decoded picture as a PNG, --raw writes its blue, green, red and alpha bytes to standard
// output (the report then goes to standard error). A video clip gives its frame count, size and
// block mode; --png writes a contact sheet of its frames, --raw every frame. A data file lists
// its members. --script compiles the data file's script without playing it and prints the
// timeline. A LightWave object lists its points, polygons and surfaces, a scene its items,
// hierarchy, lights and keys, and the images its surfaces name (found, not found, not readable);
// --render draws an object lit and shaded from the front, the side, above and three-quarters
// above, its back faces darker and a checker for each image it cannot have, or a
// scene's frame N through its camera, with the engine. A file the player's readers refuse ends with the reader's message and exit code 255.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine3d/math.h"
#include "runtime/fatal.h"
#include "runtime/memory.h"
#include "tools/common/usage.h"
#include "tools/examine/clip_kind.h"
#include "tools/examine/datafile_kind.h"
#include "tools/examine/envelope_kind.h"
#include "tools/examine/image_kind.h"
#include "tools/examine/kind.h"
#include "tools/examine/lightwave_kind.h"
#include "tools/examine/music_kind.h"
#include "tools/examine/script_view.h"
#include "tools/writers/bytes.h"

namespace examine {

// Tried in this order; the first that recognises the data reports on it.
const Kind KINDS[] = {
    {"data file", datafile_recognises, datafile_report, datafile_summary, 0},
    {"clip", clip_recognises, clip_report, clip_summary, TAKES_PNG | TAKES_RAW},
    {"image", image_recognises, image_report, image_summary, TAKES_PNG | TAKES_RAW},
    {"LightWave object", lwo_recognises, lwo_report, lwo_summary, TAKES_RENDER},
    {"LightWave scene", lws_recognises, lws_report, lws_summary, TAKES_RENDER | TAKES_FRAME},
    {"envelope", envelope_recognises, envelope_report, envelope_summary, TAKES_PNG},
    {"script", script_recognises, loose_script_report, script_summary, 0},
    {"music", music_recognises, music_report, music_summary, 0},
};

const Kind* find_kind(const Bytes& data) {
    for (const Kind& k : KINDS)
        if (k.recognises(data)) return &k;
    return nullptr;
}

}  // namespace examine

namespace {

const char* const TOOL = "tulvaris-examine";
const char* const USAGE =
    "usage: tulvaris-examine FILE [--png OUT.png] [--raw]\n"
    "       tulvaris-examine --script DATAFILE\n"
    "       tulvaris-examine --render OBJECT.lwo|SCENE.lws OUT.png [--frame N]\n"
    "Says what the player makes of a file, of every kind it reads:\n"
    "  data file       its members, each with what it is\n"
    "  image           (PNG, BMP, PCX, JPEG) format, size, bitmap type, palette\n"
    "  clip            (BVIDEO) frames, size, blocks, the frame rate it was made for\n"
    "  envelope        (LWEN) its keys, values and length in frames\n"
    "  script          a loose script file: the compiled timeline (names in it are found beside it)\n"
    "  music           a tracker module: format, orders, rows per order, length in seconds and the\n"
    "                  seconds at which rows 0, 16, 32 and 48 of every order are heard; an MP3: its\n"
    "                  length\n"
    "  LightWave       an object's points, polygons and surfaces; a scene's items, hierarchy,\n"
    "                  lights and keys\n"
    "Anything else is \"not a file the player reads\" (exit 1); a file the player's readers refuse\n"
    "ends with the reader's own message (exit 255).\n"
    "  --png OUT.png   an image: the decoded picture; a clip: a contact sheet of its frames (smaller\n"
    "                  for long clips); an envelope: a plot of its curve\n"
    "  --raw           an image or clip: its pixels (blue, green, red, fourth byte; a clip frame after\n"
    "                  frame) to standard output, the report to standard error\n"
    "  --script DATAFILE   the compiled timeline of a data file's script\n"
    "  --render FILE OUT.png   an object lit and shaded from four angles, or a scene through its camera\n"
    "  --frame N       with --render of a scene: the frame, 0 to 1000000 (default 0)\n"
    "  -h, --help      this text\n"
    "An option that does not apply to the file's kind is refused (exit 2).\n";

[[noreturn]] void refuse(const char* what, const char* value = nullptr) { tool::refuse(TOOL, what, value); }

// The kinds that take an option, for the message that refuses it.
std::string takers(unsigned option) {
    std::string names;
    for (const examine::Kind& k : examine::KINDS)
        if (k.options & option) names += (names.empty() ? "" : ", ") + std::string(k.name) + "s";
    return names;
}

examine::Bytes read_whole(const char* path) {
    examine::Bytes out;
    if (!writers::read_file(path, out)) fatal_category(FATAL_FILE, path);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    tool::help_if_asked(argc, argv, USAGE);
    examine::Options o;
    const char* script = nullptr;
    bool frame_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--png") {
            if (!has_value) refuse("--png needs the picture to write");
            o.png = argv[++i];
        } else if (a == "--raw") {
            o.raw = true;
        } else if (a == "--render") {
            if (i + 2 >= argc) refuse("--render needs the object or scene and the picture to write");
            if (o.file) refuse("one FILE only; --render names it");
            o.file = argv[++i], o.render = argv[++i];
        } else if (a == "--frame") {
            if (!has_value) refuse("--frame needs a frame number");
            o.frame = std::int32_t(tool::whole_number(TOOL, "--frame", argv[++i], 0, 1000000, "(0 to 1000000)"));
            frame_given = true;
        } else if (a == "--script") {
            if (!has_value) refuse("--script needs the data file");
            script = argv[++i];
        } else if (argv[i][0] == '-') {
            refuse("unknown option", argv[i]);
        } else if (o.file) {
            refuse("one FILE only; this is one more:", argv[i]);
        } else {
            o.file = argv[i];
        }
    }
    mem_init(MEM_DEMO_KB);
    // The object reader normalises plane normals with the table root, as the player's start-up builds it.
    fast_math_init();
    if (script) {
        if (o.file || o.png || o.raw || frame_given) refuse("--script takes the data file and no other file or option");
        return examine::script_report(script);
    }
    if (!o.file) refuse("give the FILE to examine");
    if (o.png && o.raw) refuse("--png and --raw exclude each other");

    const examine::Bytes data = read_whole(o.file);
    const examine::Kind* k = examine::find_kind(data);
    if (!k) {
        std::fprintf(stderr, "%s: %s: not a file the player reads (none of: %s)\n", TOOL, o.file,
                     "data file, image, clip, envelope, script, music, LightWave object or scene");
        return 1;
    }
    // An option the kind has no use for is a mistake, not something to pass over.
    const struct {
        bool given;
        unsigned option;
        const char* name;
    } given[] = {{o.png != nullptr, examine::TAKES_PNG, "--png"},
                 {o.raw, examine::TAKES_RAW, "--raw"},
                 {o.render != nullptr, examine::TAKES_RENDER, "--render"},
                 {frame_given, examine::TAKES_FRAME, "--frame"}};
    for (const auto& g : given)
        if (g.given && !(k->options & g.option)) {
            const std::string what = std::string(g.name) + " does not apply to " + o.file + " (kind: " + k->name +
                                     "; it applies to " + takers(g.option) + ")";
            refuse(what.c_str());
        }
    if (frame_given && !o.render) refuse("--frame goes with --render SCENE.lws OUT.png");
    return k->report(o, data);
}
