// tulvaris-font: the text writer's font picture from a TrueType or OpenType font.
//
//   tulvaris-font FONT.ttf|.otf OUT.png [--size PX] [--colour RRGGBB | --gradient TOP,BOTTOM]
//                 [--outline W[,RRGGBB]]
//   tulvaris-font --check FONT.png
//
// The glyphs the text writer knows (a to z, 0 to 9, ':', '.', space) are rendered in its order
// into one band, each closed by a red marker pixel in the first row; the picture is read back
// as the text writer reads it before the tool reports success. --check reports the glyph count
// and the marker faults of any font picture; it exits with 1 when the text writer would not
// draw every glyph.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/common/usage.h"
#include "tools/font/check.h"
#include "tools/font/render.h"
#include "tools/writers/bytes.h"
#include "tools/writers/font_band.h"
#include "tools/writers/pictures.h"

namespace {

const char* const TOOL = "tulvaris-font";
const char* const USAGE =
    "usage: tulvaris-font FONT.ttf|.otf OUT.png [--size PX] [--colour RRGGBB | --gradient TOP,BOTTOM]\n"
    "                    [--outline W[,RRGGBB]]\n"
    "       tulvaris-font --check FONT.png\n"
    "Draws the text effect's font picture from a TrueType or OpenType font and reads it back as\n"
    "the player does; --check reports the glyph count and marker faults of a font picture.\n"
    "  --size PX              glyph height, 4 to 256 pixels\n"
    "  --colour RRGGBB        one colour for the glyphs (hexadecimal)\n"
    "  --gradient TOP,BOTTOM  a vertical gradient, both RRGGBB (not with --colour)\n"
    "  --outline W[,RRGGBB]   an outline of 0 to 16 pixels, in the colour given\n"
    "  --check FONT.png       check a font picture instead of drawing one\n"
    "  -h, --help             this text\n";

// Has no return statement, so it relies on tool::refuse not coming back; the int type only lets
// main write return usage(...).
int usage(const char* what = "give FONT.ttf and OUT.png", const char* value = nullptr) {
    tool::refuse(TOOL, what, value);
}

// Returns the exit status 1, so a caller can report and leave in one statement.
int fail(const std::string& what) {
    std::fprintf(stderr, "tulvaris-font: %s\n", what.c_str());
    return 1;
}

// Accepts s only when the whole of it is a decimal number from lo to hi; out is left as it was
// otherwise. "12px" stops at the p and is refused, and a number too large for long is clamped by
// strtol and then fails the range test.
bool parse_int(const char* s, int lo, int hi, int& out) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    // The empty string needs its own test: strtol gives 0 for it with end at the terminator, which
    // would pass as an outline of 0.
    if (*s == 0 || *end != 0 || v < lo || v > hi) return false;
    out = int(v);
    return true;
}

// Status 1 stands for an unreadable file as well as for a picture with faults; only the second
// prints a report.
int check(const char* path) {
    writers::Bytes data;
    if (!writers::read_file(path, data)) return fail(std::string("cannot read ") + path);
    const font::CheckReport r = font::check_font(data.data(), data.size());
    font::print_report(stdout, path, r);
    return r.faults.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    tool::help_if_asked(argc, argv, USAGE);
    // Taken only as the first of exactly two arguments. In any other place --check reaches the
    // loop below and is refused there.
    if (argc == 3 && std::strcmp(argv[1], "--check") == 0) return check(argv[2]);

    const char* font_path = nullptr;
    const char* out_path = nullptr;
    font::Style style;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that is last on the line has no value, so it matches none of the value
        // branches and ends in the '-' branch.
        const bool has_value = i + 1 < argc;
        if (a == "--size" && has_value) {
            if (!parse_int(argv[++i], 4, 256, style.size)) return fail("--size takes 4 to 256 pixels");
        } else if (a == "--colour" && has_value) {
            if (!font::parse_colour(argv[++i], style.top)) return fail("--colour takes RRGGBB");
            // One colour is a gradient with equal ends, so both are set.
            style.bottom = style.top;
        } else if (a == "--gradient" && has_value) {
            const std::string v = argv[++i];
            const std::size_t comma = v.find(',');
            // The missing comma must be tested first: npos + 1 wraps to 0, and the second half
            // would then be the whole text.
            if (comma == std::string::npos || !font::parse_colour(v.substr(0, comma), style.top) ||
                !font::parse_colour(v.substr(comma + 1), style.bottom))
                return fail("--gradient takes TOP,BOTTOM as RRGGBB,RRGGBB");
        } else if (a == "--outline" && has_value) {
            const std::string v = argv[++i];
            const std::size_t comma = v.find(',');
            // Without a comma, substr(0, npos) is the whole value, so "2" sets the width and keeps
            // the colour already in style; "2,FF0000" sets both.
            if (!parse_int(v.substr(0, comma).c_str(), 0, 16, style.outline) ||
                (comma != std::string::npos && !font::parse_colour(v.substr(comma + 1), style.outline_colour)))
                return fail("--outline takes W[,RRGGBB], W from 0 to 16 pixels");
        } else if (a[0] == '-') {
            return usage(has_value || a == "--check" ? "unknown option, or one in the wrong place:" : "unknown option or missing value:",
                         argv[i]);
        } else if (!font_path) {
            font_path = argv[i];
        } else if (!out_path) {
            out_path = argv[i];
        } else {
            return usage("one FONT and one OUT.png only; this is one more:", argv[i]);
        }
    }
    if (!font_path || !out_path) return usage();

    const font::Rendered glyphs = font::render_glyphs(font_path, style);
    if (!glyphs.error.empty()) return fail(std::string(font_path) + ": " + glyphs.error);
    // The picture stays in memory until it has been read back, so a failed comparison leaves any
    // existing file at out_path untouched.
    const writers::Bytes png = writers::encode_png(writers::band_from_glyphs(glyphs.cells));

    const font::CheckReport r = font::check_font(png.data(), png.size());
    // The glyph count is compared before the widths, as the loop indexes r.widths up to
    // FONT_GLYPHS; it ends at the first width that differs.
    bool same = r.glyphs == FONT_GLYPHS && r.faults.empty();
    for (int k = 0; same && k < FONT_GLYPHS; ++k) same = r.widths[std::size_t(k)] == glyphs.cells[std::size_t(k)].width;
    if (!same) {
        font::print_report(stderr, out_path, r);
        return fail(std::string(out_path) + " does not read back glyph for glyph");
    }
    if (!writers::write_file(out_path, png)) return fail(std::string("cannot write ") + out_path);
    std::printf("%s: %d x %d, %d glyphs\n", out_path, r.width, r.height, r.glyphs);
    // Missing glyphs are only reported; the picture is already written and the status stays 0.
    if (!glyphs.missing.empty()) {
        std::printf("  the font has no glyph for:");
        for (char c : glyphs.missing) std::printf(" '%c'", c);
        std::printf(" (drawn as its missing-glyph box)\n");
    }
    return 0;
}
