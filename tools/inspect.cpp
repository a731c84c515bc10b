// tulvaris-inspect: what the player makes of a file.
//
//   tulvaris-inspect FILE [--png OUT] [--raw]
//   tulvaris-inspect --script DATAFILE
//   tulvaris-inspect --render OBJECT.lwo OUT.png
//   tulvaris-inspect --render SCENE.lws OUT.png [--frame N]
//
// An image (PNG, BMP, PCX, JPEG) gives its format, size, bitmap type and palette; --png writes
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

#include "engine3d/math.h"
#include "runtime/fatal.h"
#include "runtime/memory.h"
#include "tools/inspect/clip_kind.h"
#include "tools/inspect/datafile_kind.h"
#include "tools/inspect/image_kind.h"
#include "tools/inspect/kind.h"
#include "tools/inspect/lightwave_kind.h"
#include "tools/inspect/script_view.h"

namespace inspect {

// Tried in this order; the first that recognises the data reports on it.
const Kind KINDS[] = {
    {"data file", datafile_recognises, datafile_report, datafile_summary},
    {"clip", clip_recognises, clip_report, clip_summary},
    {"image", image_recognises, image_report, image_summary},
    {"LightWave object", lwo_recognises, lwo_report, lwo_summary},
    {"LightWave scene", lws_recognises, lws_report, lws_summary},
};

const Kind* find_kind(const Bytes& data) {
    for (const Kind& k : KINDS)
        if (k.recognises(data)) return &k;
    return nullptr;
}

}  // namespace inspect

namespace {

int usage() {
    std::fputs("usage: tulvaris-inspect FILE [--png OUT] [--raw]\n"
               "       tulvaris-inspect --script DATAFILE\n"
               "       tulvaris-inspect --render OBJECT.lwo|SCENE.lws OUT.png [--frame N]\n",
               stderr);
    return 2;
}

inspect::Bytes read_whole(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) fatal_category(FATAL_FILE, path);
    inspect::Bytes out;
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) fatal_category(FATAL_FILE, path);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    inspect::Options o;
    const char* script = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc)
            o.png = argv[++i];
        else if (std::strcmp(argv[i], "--raw") == 0)
            o.raw = true;
        else if (std::strcmp(argv[i], "--render") == 0 && i + 2 < argc && !o.file)
            o.file = argv[++i], o.render = argv[++i];
        else if (std::strcmp(argv[i], "--frame") == 0 && i + 1 < argc)
            o.frame = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--script") == 0 && i + 1 < argc)
            script = argv[++i];
        else if (argv[i][0] == '-' || o.file)
            return usage();
        else
            o.file = argv[i];
    }
    mem_init(MEM_DEMO_KB);
    // The object reader normalises plane normals with the table root, as the player's start-up builds it.
    fast_math_init();
    if (script) return o.file || o.png || o.raw ? usage() : inspect::script_report(script);
    if (!o.file) return usage();

    const inspect::Bytes data = read_whole(o.file);
    if (const inspect::Kind* k = inspect::find_kind(data)) return k->report(o, data);
    // What the player says of a file none of its readers takes.
    fatal_error("zoBITMAP: ", "Unknown image format!");
}
