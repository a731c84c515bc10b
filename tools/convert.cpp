// tulvaris-convert: models and pictures from today's programs in the forms the player reads.
//
//   tulvaris-convert MODEL OUT.lwo [--scale S] [--texture-dir DIR]
//   tulvaris-convert PICTURE OUT.png|.bmp|.pcx|.jpg [--palette|--grey|--rgb] [--quality Q]
//
// A model in any format assimp reads becomes a LightWave object (LWOB) with its surfaces, its
// textures as pictures the player reads and, where no image map projection fits, a uv file.
// A picture in any format SDL2_image reads is written in the variant of the output format that
// the player's readers take; it is read back through them before the tool reports success.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "runtime/names.h"
#include "tools/common/usage.h"
#include "tools/convert/model.h"
#include "tools/convert/picture.h"
#include "tools/convert/picture_check.h"

namespace {

const char* const TOOL = "tulvaris-convert";
const char* const USAGE =
    "usage: tulvaris-convert MODEL OUT.lwo [--scale S] [--texture-dir DIR]\n"
    "       tulvaris-convert PICTURE OUT.png|.bmp|.pcx|.jpg [--palette|--grey|--rgb] [--quality Q]\n"
    "Converts a model in any format assimp reads (OBJ, glTF 2, 3DS, PLY, FBX, LWO2, ...) into a\n"
    "LightWave object the player reads, with its textures; or a picture in any format SDL2_image\n"
    "reads into the variant the player's readers take, and reads the result back.\n"
    "  --scale S          a model: multiply its coordinates by S (a number above 0)\n"
    "  --texture-dir DIR  a model: where its textures are written\n"
    "  --palette, --grey, --rgb   a picture: the variant to write (one of them)\n"
    "  --quality Q        a JPEG: quality 1 to 100 (default 90)\n"
    "  -h, --help         this text\n";

int usage(const char* what, const char* value = nullptr) { tool::refuse(TOOL, what, value); }

int fail(const std::string& what) {
    std::fprintf(stderr, "tulvaris-convert: %s\n", what.c_str());
    return 1;
}

int convert_picture(const std::string& in, const std::string& out, convert::Variant variant, int quality) {
    const convert::Format f = convert::format_of(out);
    if (f == convert::Format::NONE) return fail(out + ": the output is named .png, .bmp, .pcx, .jpg or .lwo");
    // Decoded and encoded on a thread of its own, whose allocations the memory pool leaves to the
    // system allocator: a large picture's copies outgrow the player's pool.
    std::string error;
    convert::Converted c;
    writers::Bytes file;
    std::thread worker([&] {
        const convert::Decoded d = convert::decode_picture(in);
        if (!d.error.empty()) {
            error = d.error;
            return;
        }
        c = convert::choose_variant(d, variant, f);
        file = convert::encode(c.image, f, quality);
    });
    worker.join();
    if (!error.empty()) return fail(in + ": " + error);
    const convert::ReadBack r = convert::read_back(file, c.image, f == convert::Format::JPEG);
    if (r.differing) return fail(out + ": " + std::to_string(r.differing) + " pixels do not read back as written");
    if (!writers::write_file(out, file)) return fail("cannot write " + out);
    std::printf("%s: %d x %d, %s, read by the player as %s\n", out.c_str(), c.image.width, c.image.height,
                c.variant.c_str(), r.type.c_str());
    for (const std::string& n : c.notes) std::printf("  note: %s\n", n.c_str());
    if (r.needed > r.available)
        std::printf("  note: loading it takes %zu bytes of temporary area, more than the player's %zu\n", r.needed,
                    r.available);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    tool::help_if_asked(argc, argv, USAGE);
    const char* in = nullptr;
    const char* out = nullptr;
    convert::Variant variant = convert::Variant::KEEP;
    convert::ModelOptions model;
    int quality = 90;
    bool picture_options = false, model_options = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--palette" || a == "--grey" || a == "--rgb") {
            if (variant != convert::Variant::KEEP) return usage("one of --palette, --grey and --rgb only");
            variant = a == "--palette" ? convert::Variant::PALETTE : a == "--grey" ? convert::Variant::GREY : convert::Variant::RGB;
            picture_options = true;
        } else if (a == "--quality" && has_value) {
            char* end = nullptr;
            quality = int(std::strtol(argv[++i], &end, 10));
            if (*end || quality < 1 || quality > 100) return fail("--quality takes 1 to 100");
            picture_options = true;
        } else if (a == "--scale" && has_value) {
            char* end = nullptr;
            model.scale = std::strtod(argv[++i], &end);
            if (*end || !(model.scale > 0) || !std::isfinite(model.scale)) return fail("--scale takes a number above 0");
            model_options = true;
        } else if (a == "--texture-dir" && has_value) {
            model.texture_dir = argv[++i];
            model_options = true;
        } else if (a[0] == '-') {
            return usage("unknown option or missing value:", argv[i]);
        } else if (!in) {
            in = argv[i];
        } else if (!out) {
            out = argv[i];
        } else {
            return usage("one input and one output only; this is one more:", argv[i]);
        }
    }
    if (!in || !out) return usage("give the input and the output file");
    if (name_ends_with(out, ".lwo")) {
        if (picture_options) return usage("--palette, --grey, --rgb and --quality are for pictures, not OUT.lwo");
        return convert::convert_model(in, out, model);
    }
    if (model_options) return usage("--scale and --texture-dir are for models written as OUT.lwo");
    return convert_picture(in, out, variant, quality);
}
