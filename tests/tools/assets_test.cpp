// The sample production's generator: its files decode with the player's own readers, the
// module is a well-formed four-channel song of the intended length, and nothing drifts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include <zlib.h>

#include "lightwave/envelope_file.h"
#include "platform/music_decoder.h"
#include "raster/bitmap.h"
#include "raster/image_decode.h"
#include "raster/video_clip.h"
#include "tools/assets/catalogue.h"
#include "tools/assets/tutorial.h"

namespace {

using assets::Bytes;
using assets::Image;

// The one-megabyte work buffer is allocated on the first call and shared by all later ones, so two
// decodes must not run at the same time.
void decode(zoBITMAP* b, const Bytes& bytes) {
    static std::vector<std::uint8_t> work(0x100000);
    image_decode(b, bytes.data(), bytes.size(), BMP_ALLOC_PLAIN, work.data(), work.size());
}

// The list is built on first use and kept, so the pointers and references taken from it stay valid
// for the whole run.
const std::vector<assets::Asset>& catalogue() {
    static const std::vector<assets::Asset> list = assets::production_assets();
    return list;
}

// An unknown name is recorded as a failure but does not stop the test: the caller goes on with
// empty bytes. Code that indexes the result needs its own size check first.
Bytes make(const std::string& name) {
    for (const assets::Asset& a : catalogue())
        if (a.name == name) return a.make();
    ADD_FAILURE() << "no asset " << name;
    return {};
}

// ---- the writers, checked pixel for pixel against the player's readers ----

// Small odd-sized images so row padding and odd PCX lines are exercised; a smooth one for
// the lossy writer.
Image test_image(int channels, bool palette, bool smooth = false) {
    Image img(37, 23, channels);
    // The fixed seed gives the same image on every run. The two random bits per channel break up
    // regular repeats to the right of the flat strip.
    assets::Random r(7);
    // The smooth variant peaks at 36 x 3 + 22 x 2 + 2 x 40 = 232 for three channels. It never
    // wraps past 255, so it has no hard edge for JPEG to smear beyond the tolerance.
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < channels; ++c)
                // runs, repeats and values above 0xC0 (PCX literals) all occur
                img.at(x, y)[c] = smooth ? std::uint8_t(x * 3 + y * 2 + c * 40)
                                         : std::uint8_t(x < 12 ? 200 + c : (x * 7 + y * 13 + c * 50 + (r.next() & 3)) & 0xFF);
    if (palette) {
        img.palette.resize(768);
        // Neighbouring bytes differ, so mixed-up channels show: entry 0 is 11, 48, 85.
        for (int i = 0; i < 768; ++i) img.palette[std::size_t(i)] = std::uint8_t(i * 37 + 11);
    }
    return img;
}

// One encoder with the image to give it and the bitmap type the reader must report. A tolerance
// above zero also selects the smooth test image.
struct WriterCase {
    const char* file;
    int channels;
    bool palette;
    Bytes (*encode)(const Image&);
    int type;
    int tolerance;  // largest channel difference allowed (lossy JPEG)
};

// GoogleTest finds this by argument lookup and names a failing case by its file instead of dumping
// the struct's bytes.
void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.file; }

class Writers : public testing::TestWithParam<WriterCase> {};

TEST_P(Writers, DecodeToTheSamePixels) {
    const WriterCase& c = GetParam();
    Image src = test_image(c.channels, c.palette, c.tolerance > 0);
    zoBITMAP b;
    decode(&b, c.encode(src));
    // These three are ASSERTs because the pixel loop below walks the decoded rows by the source's
    // size and would read outside a smaller bitmap.
    ASSERT_EQ(b.type, c.type);
    ASSERT_EQ(b.width, src.width);
    ASSERT_EQ(b.height, src.height);
    int worst = 0;
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
            const std::uint8_t* s = src.at(x, y);
            const std::uint8_t* d = b.row(y) + x * b.bytes_per_pixel;
            // With one channel the raw byte is compared. For a palette image that is the index;
            // the colours behind the indices are compared further down.
            if (c.channels == 1) {
                worst = std::max(worst, std::abs(int(d[0]) - int(s[0])));
            } else {
                // The decoded bitmap stores blue first and the source image red first, so channel
                // k of the source stands at byte 2 - k.
                for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int(d[2 - k]) - int(s[k])));
            }
        }
    EXPECT_LE(worst, c.tolerance);
    if (c.palette) {
        ASSERT_NE(b.palette, nullptr);
        // The source palette is a flat run of red, green, blue triples, so entry i starts at byte
        // 3 x i. Red and blue of entry 0 are 11 and 85, which tells a swapped order apart.
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(b.palette[i].r, src.palette[std::size_t(i) * 3]) << i;
            EXPECT_EQ(b.palette[i].b, src.palette[std::size_t(i) * 3 + 2]) << i;
        }
    }
}

// The table holds plain function pointers taking only an image, so these wrappers fix the second
// argument of the encoders that need one.
Bytes bmp8_plain(const Image& i) { return assets::encode_bmp8(i, false); }
Bytes bmp8_rle(const Image& i) { return assets::encode_bmp8(i, true); }
Bytes jpeg(const Image& i) { return assets::encode_jpeg(i, 95); }

// encode_png and encode_pcx appear several times because the image's channels and palette decide
// what they write: one channel comes back as BMP_GREY8 without a palette and as BMP_INDEX8 with
// one.
INSTANTIATE_TEST_SUITE_P(
    AssetWriters, Writers,
    testing::Values(WriterCase{"png_grey", 1, false, assets::encode_png, BMP_GREY8, 0},
                    WriterCase{"png_palette", 1, true, assets::encode_png, BMP_INDEX8, 0},
                    WriterCase{"png_rgb", 3, false, assets::encode_png, BMP_RGB888, 0},
                    WriterCase{"bmp_8bit", 1, true, bmp8_plain, BMP_INDEX8, 0},
                    WriterCase{"bmp_rle8", 1, true, bmp8_rle, BMP_INDEX8, 0},
                    WriterCase{"bmp_24bit", 3, false, assets::encode_bmp24, BMP_RGB888, 0},
                    WriterCase{"pcx_palette", 1, true, assets::encode_pcx, BMP_INDEX8, 0},
                    WriterCase{"pcx_grey", 1, false, assets::encode_pcx, BMP_GREY8, 0},
                    WriterCase{"pcx_rgb", 3, false, assets::encode_pcx, BMP_RGB888, 0},
                    WriterCase{"jpeg_grey", 1, false, jpeg, BMP_GREY8, 8},
                    WriterCase{"jpeg_rgb", 3, false, jpeg, BMP_RGB888, 16}),
    [](const testing::TestParamInfo<WriterCase>& info) { return std::string(info.param.file); });

TEST(Writers, PngAlphaIsReadAsFourChannels) {
    // With four channels the same pattern also fills the alpha bytes. This image stays out of the
    // table above, whose colour comparison covers three channels.
    Image src = test_image(4, false);
    zoBITMAP b;
    decode(&b, assets::encode_png(src));
    ASSERT_EQ(b.type, BMP_RGBA8888);
    EXPECT_EQ(b.width, 37);
}

// ---- every picture of the production ----

struct PictureRow {
    const char* name;
    int width, height, type;
};

// Rows are looked up by name, so their order is free. Grey and palette are separate types here: a
// picture that changes from one to the other fails even if it looks the same.
const PictureRow PICTURES[] = {
    {"black.png", 320, 200, BMP_GREY8},
    {"plasma.png", 320, 200, BMP_RGB888},     {"plasma8.bmp", 320, 200, BMP_INDEX8},
    {"sunset.bmp", 320, 200, BMP_RGB888},     {"copper.bmp", 320, 200, BMP_INDEX8},
    {"clouds.pcx", 320, 200, BMP_RGB888},     {"checker.pcx", 320, 200, BMP_INDEX8},
    {"rings.jpg", 320, 200, BMP_RGB888},      {"logo.png", 320, 200, BMP_RGB888},
    {"logo_alpha.png", 320, 200, BMP_GREY8},  {"lava.jpg", 256, 256, BMP_RGB888},
    {"metal.png", 256, 256, BMP_RGB888},      {"metal.mip", 384, 256, BMP_RGB888},
    {"tiles.png", 256, 256, BMP_INDEX8},
    {"blobs.png", 256, 256, BMP_GREY8},       {"bumps.pcx", 256, 256, BMP_GREY8},
    {"cells.png", 256, 256, BMP_GREY8},       {"logo_height.bmp", 256, 256, BMP_INDEX8},
    {"light.png", 256, 256, BMP_RGB888},      {"light_blue.jpg", 256, 256, BMP_RGB888},
    {"lens.png", 320, 200, BMP_GREY8},        {"ripples.bmp", 320, 200, BMP_INDEX8},
    {"wipe.png", 320, 200, BMP_GREY8},        {"iris.pcx", 320, 200, BMP_GREY8},
    {"blinds.png", 320, 200, BMP_GREY8},      {"orb.png", 64, 64, BMP_RGB888},
    {"logo_small.png", 160, 100, BMP_RGB888}, {"particles.png", 160, 100, BMP_GREY8},
    {"shine.png", 32, 32, BMP_GREY8},         {"static1.png", 320, 200, BMP_GREY8},
    {"static2.png", 320, 200, BMP_GREY8},     {"static3.png", 320, 200, BMP_GREY8},
    {"flare_glow.png", 64, 64, BMP_GREY8},    {"flare_ring.png", 64, 64, BMP_GREY8},
    {"spark0.png", 16, 16, BMP_RGB888},       {"spark1.png", 16, 16, BMP_RGB888},
    {"spark2.png", 16, 16, BMP_RGB888},       {"spark3.png", 16, 16, BMP_RGB888},
};

TEST(ProductionPictures, EachDecodesWithItsSizeAndType) {
    std::set<std::string> listed;
    for (const PictureRow& row : PICTURES) {
        listed.insert(row.name);
        zoBITMAP b;
        decode(&b, make(row.name));
        EXPECT_EQ(b.width, row.width) << row.name;
        EXPECT_EQ(b.height, row.height) << row.name;
        EXPECT_EQ(b.type, row.type) << row.name;
    }
    // A picture added to the catalogue needs a row here (the font has its own test).
    for (const assets::Asset& a : catalogue()) {
        // A picture is whatever is not one of these six kinds. A new kind of asset that is not an
        // image has to be added here, or the test will demand a picture row for it.
        bool picture = a.kind != assets::Kind::ENVELOPE && a.kind != assets::Kind::TEXT && a.kind != assets::Kind::MODULE &&
                       a.kind != assets::Kind::VIDEO && a.kind != assets::Kind::OBJECT && a.kind != assets::Kind::SCENE;
        if (picture && a.name != "font.png") {
            EXPECT_TRUE(listed.count(a.name)) << a.name << " has no row";
        }
    }
}

TEST(ProductionPictures, MapsOfTheBumpEffectsAreEightBit) {
    // The bump and distortion readers refuse anything but grey or palette images of 8 bits.
    for (const char* name : {"blobs.png", "bumps.pcx", "cells.png", "logo_height.bmp", "lens.png", "ripples.bmp"}) {
        zoBITMAP b;
        decode(&b, make(name));
        // Both types hold one byte per pixel; they differ in whether that byte is a grey level or
        // a palette index.
        EXPECT_TRUE(b.type == BMP_GREY8 || b.type == BMP_INDEX8) << name;
    }
}

TEST(ProductionPictures, ParticleMapHasPointsAndMasksUseTheRange) {
    zoBITMAP particles;
    decode(&particles, make("particles.png"));
    // The map has 160 x 100 = 16000 pixels, so the upper bound of 2000 keeps the lit ones below
    // one in eight.
    int lit = 0;
    for (int y = 0; y < particles.height; ++y)
        for (int x = 0; x < particles.width; ++x) lit += particles.row(y)[x] != 0;
    EXPECT_GT(lit, 100);
    EXPECT_LT(lit, 2000);
    for (const char* name : {"wipe.png", "iris.pcx", "logo_alpha.png"}) {
        zoBITMAP m;
        decode(&m, make(name));
        // The limits start crossed, so the first pixel sets both. Black and full white must each
        // occur somewhere in the mask.
        int lo = 255, hi = 0;
        for (int y = 0; y < m.height; ++y)
            for (int x = 0; x < m.width; ++x) {
                lo = std::min(lo, int(m.row(y)[x]));
                hi = std::max(hi, int(m.row(y)[x]));
            }
        EXPECT_EQ(lo, 0) << name;
        EXPECT_EQ(hi, 255) << name;
    }
}

// ---- the font band ----

// The clip plays: every frame decodes, the dots move from frame to frame, the edges stay black
// (the sprite adds it to the frame), and the last frame leads back to the first.
TEST(ProductionClip, CirclesOnBlackAndLoops) {
    // Kept in a local that outlives the clip, since the clip is built from a pointer into these
    // bytes.
    const Bytes bytes = make("spinner.bvd");
    ASSERT_FALSE(bytes.empty());
    zoVIDEO clip("spinner.bvd", bytes.data(), bytes.size());
    ASSERT_EQ(clip.frame_count(), assets::CLIP_FRAMES);
    ASSERT_EQ(clip.width(), assets::CLIP_SIZE);
    ASSERT_EQ(clip.height(), assets::CLIP_SIZE);
    auto grab = [&](int n) {
        // The clip's own rate is one frame per 1/frame rate seconds; ask in the middle of frame n.
        clip.frame_rate = 10;
        // At ten frames a second frame 1 covers 0.1 to 0.2 s and is asked for at 0.15 s. On the
        // border itself, rounding could pick the neighbouring frame.
        const zoBITMAP* f = clip.clip_frame((n + 0.5f) / 10, 0);
        // The pixels are copied out, so a frame can still be compared after the clip has been
        // asked for another one. The mask drops the top byte, which holds no colour.
        std::vector<std::uint32_t> px;
        for (int y = 0; y < f->height; ++y)
            for (int x = 0; x < f->width; ++x) px.push_back(f->row32(y)[x] & 0xFFFFFF);
        return px;
    };
    // Sums the absolute differences of the three colour bytes over all pixels; the shifts 0, 8 and
    // 16 pick the bytes.
    auto distance = [](const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
        long d = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            for (int s = 0; s < 24; s += 8) d += std::abs(int((a[i] >> s) & 0xFF) - int((b[i] >> s) & 0xFF));
        return d;
    };
    const auto first = grab(0), second = grab(1), last = grab(assets::CLIP_FRAMES - 1);
    EXPECT_GT(distance(first, second), 1000) << "the dots move";
    // The step from the last frame back to the first may be at most twice as large as an ordinary
    // step, so a visible jump at the loop point fails.
    EXPECT_LT(distance(last, first), 2 * distance(first, second)) << "the loop closes";
    // The indices are the top left, top right and bottom right pixels. The mask removes the low
    // four bits of each channel, so slight noise does not count.
    for (int i : {0, assets::CLIP_SIZE - 1, assets::CLIP_SIZE * assets::CLIP_SIZE - 1}) EXPECT_LT(first[std::size_t(i)] & 0xF0F0F0, 0x101010u) << "corner " << i;
}

TEST(ProductionFont, MarkersCloseEachGlyphInTheFirstRow) {
    zoBITMAP b;
    decode(&b, make("font.png"));
    // The column loop below steps three bytes per pixel, which holds only for this type.
    ASSERT_EQ(b.type, BMP_RGB888);
    ASSERT_EQ(b.height, assets::FONT_HEIGHT);
    const auto& glyphs = assets::glyph_table();
    ASSERT_EQ(glyphs.size(), std::strlen(assets::FONT_CHARACTERS));
    std::vector<int> markers;
    for (int x = 0; x < b.width; ++x) {
        const std::uint8_t* p = b.row(0) + x * 3;
        // Blue comes first in memory, so 0, 0, 255 is pure red, the marker colour.
        bool red = p[0] == 0 && p[1] == 0 && p[2] == 255;
        if (red) {
            markers.push_back(x);
        } else {
            EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0) << "first row holds only markers, column " << x;
        }
    }
    // Must stop the test on a mismatch, because the loop below indexes the markers by glyph
    // number.
    ASSERT_EQ(markers.size(), glyphs.size());
    int start = 0;
    for (std::size_t k = 0; k < glyphs.size(); ++k) {
        EXPECT_EQ(glyphs[k].c, assets::FONT_CHARACTERS[k]);
        // A glyph fills the columns from start up to the one before its marker. If it is 5 wide
        // and starts at 0, its marker is at column 5 and the next glyph starts at 6.
        EXPECT_EQ(markers[k] - start, assets::glyph_band_width(glyphs[k])) << "width of glyph " << glyphs[k].c;
        start = markers[k] + 1;
    }
    // The band ends exactly on the last glyph's marker, with no spare columns behind it.
    EXPECT_EQ(markers.back(), b.width - 1);
}

TEST(ProductionFont, EveryGlyphButSpaceHasInk) {
    zoBITMAP b;
    decode(&b, make("font.png"));
    int start = 0;
    for (const assets::Glyph& g : assets::glyph_table()) {
        // Glyphs are found by adding up table widths, not by looking for markers, so this depends
        // on the layout the test above establishes.
        int ink = 0, w = assets::glyph_band_width(g);
        // Row 0 is skipped because it holds the markers, which would count as ink.
        for (int y = 1; y < b.height; ++y)
            for (int x = start; x < start + w; ++x) {
                const std::uint8_t* p = b.row(y) + x * 3;
                ink += (p[0] | p[1] | p[2]) != 0;
            }
        if (g.c == ' ') {
            EXPECT_EQ(ink, 0);
        } else {
            EXPECT_GT(ink, 4) << g.c;
        }
        // The extra 1 steps over the marker column.
        start += w + 1;
    }
}

// ---- texts ----

TEST(ProductionTexts, UseOnlyCharactersTheFontDraws) {
    for (const char* name : {"title.txt", "scroll.txt"}) {
        Bytes t = make(name);
        ASSERT_FALSE(t.empty());
        for (std::uint8_t ch : t) {
            // Text is looked up in lower case, so capitals are allowed. The dollar sign and the
            // newline need no glyph: they separate the lines of the title and the scroller, as
            // LinesFitTheFrame splits them.
            bool ok = std::strchr(assets::FONT_CHARACTERS, std::tolower(ch)) || ch == '$' || ch == '\n';
            EXPECT_TRUE(ok) << name << ": character " << int(ch);
        }
    }
}

// Glyphs are drawn without clipping, so every line must fit the frame: the title centred
// with one pixel of spacing, the scroller's lines and their number in its 280-row strip.
int line_width(const std::string& line, int spacing) {
    // Spacing is added after every glyph, the last one included: widths 8 and 9 with spacing 1
    // give 19. A character that is not in the glyph table adds nothing.
    int w = 0;
    for (char ch : line)
        for (const assets::Glyph& g : assets::glyph_table())
            if (g.c == std::tolower(static_cast<unsigned char>(ch))) w += assets::glyph_band_width(g) + spacing;
    return w;
}

TEST(ProductionTexts, LinesFitTheFrame) {
    std::string title = assets::TITLE_TEXT;
    // When no separator is left, find returns npos and min turns that into the text's end, so the
    // last line is measured too. For "ab$c" the lines start at 0 and 3; the next start, 5, is past
    // the size of 4 and ends the loop.
    for (std::size_t at = 0, next; at <= title.size(); at = next + 1) {
        next = std::min(title.find('$', at), title.size());
        EXPECT_LE(line_width(title.substr(at, next - at), 1), 300) << title.substr(at, next - at);
    }
    std::string scroll = assets::SCROLL_TEXT;
    int lines = 0;
    // With < instead of <=, a newline at the very end does not count as one more empty line:
    // "a\nb\n" gives 2 lines.
    for (std::size_t at = 0, next; at < scroll.size(); at = next + 1, ++lines) {
        next = std::min(scroll.find('\n', at), scroll.size());
        EXPECT_LE(line_width(scroll.substr(at, next - at), 0), 320) << scroll.substr(at, next - at);
    }
    EXPECT_LE(lines * (assets::FONT_HEIGHT + 2), 280);
}

// ---- envelopes ----

TEST(ProductionEnvelopes, ReadByThePlayersReaderAndHitTheirKeys) {
    for (const assets::Envelope& e : assets::production_envelopes()) {
        Bytes text = make(e.name);
        ASSERT_GE(text.size(), 4u);
        EXPECT_EQ(std::string(text.begin(), text.begin() + 4), "LWEN");
        // The decoder returns a motion that the caller owns. The test releases its contents with
        // motion_free and then deletes the object, in that order.
        motion* m = lwen_decode(e.name.c_str(), text.data(), text.size());
        // Stops on a mismatch, since the loop below reads the decoded keys by the index of the
        // expected ones.
        ASSERT_EQ(m->key_count, int(e.keys.size())) << e.name;
        for (std::size_t k = 0; k < e.keys.size(); ++k) {
            EXPECT_EQ(m->keys[k].frame, e.keys[k].frame) << e.name;
            if (k) {
                // Strictly rising also rules out two keys on one frame.
                EXPECT_GT(m->keys[k].frame, m->keys[k - 1].frame) << e.name << ": frames rise";
            }
            // Evaluated exactly on a key's frame, the curve must pass through that key's value,
            // within the rounding of numbers written as text.
            motion_evaluate(m, float(e.keys[k].frame), 1);
            EXPECT_NEAR(m->outputs[0], e.keys[k].value, 1e-3) << e.name << " key " << k;
        }
        EXPECT_EQ(e.keys.back().frame, 100) << e.name << ": every envelope spans 100 frames";
        motion_free(m);
        delete m;
    }
}

// The title rides on the bounce envelope as its pen row: three lines of text must stay inside
// the frame all the way.
TEST(ProductionEnvelopes, BounceKeepsTheTitleOnScreen) {
    Bytes text = make("bounce.env");
    motion* m = lwen_decode("bounce.env", text.data(), text.size());
    float lowest = 1e9f, highest = -1e9f;
    // Quarter frames are exact in binary, so the steps do not drift. Sampling between keys matters
    // because a curve can overshoot them, and going on to 110 covers what follows the last key at
    // frame 100.
    for (float t = 0; t <= 110; t += 0.25f) {
        motion_evaluate(m, t, 1);
        lowest = std::min(lowest, m->outputs[0]);
        highest = std::max(highest, m->outputs[0]);
    }
    EXPECT_GE(lowest, 0.0f);
    // The value is the row of the first line; three lines of font height plus 2 must still end
    // within the 200 rows.
    EXPECT_LE(highest + 3 * (assets::FONT_HEIGHT + 2), 200.0f);
    motion_free(m);
    delete m;
}

// ---- the module ----

struct ModView {
    // The file counts lengths and loop points in 16-bit words; read_mod doubles them, so these
    // fields are bytes.
    struct Sample {
        std::string name;
        int length, volume, loop_start, loop_length;  // bytes
    };
    std::vector<Sample> samples;
    int song_length = 0;
    std::vector<int> orders;
    int patterns = 0;
    // 1084 is the fixed header: 20 bytes of title, 31 sample entries of 30, song length and one
    // more byte, 128 orders and the 4-byte tag. The sample offset depends on the pattern count and
    // is filled in by read_mod.
    std::size_t pattern_offset = 1084, sample_offset = 0;
};

ModView read_mod(const Bytes& b) {
    // Numbers in a module are big-endian, high byte first.
    auto u16 = [&](std::size_t at) { return int(b[at]) << 8 | b[at + 1]; };
    ModView v;
    for (int i = 0; i < 31; ++i) {
        std::size_t at = 20 + std::size_t(i) * 30;
        // A name that uses all 22 bytes has no terminating zero, so its length is bounded by
        // strnlen. Within the entry, the length is at byte 22, the volume at 25, the loop start at
        // 26 and the loop length at 28.
        v.samples.push_back({std::string(reinterpret_cast<const char*>(&b[at]), strnlen(reinterpret_cast<const char*>(&b[at]), 22)),
                             u16(at + 22) * 2, b[at + 25], u16(at + 26) * 2, u16(at + 28) * 2});
    }
    v.song_length = b[950];
    for (int i = 0; i < 128; ++i) {
        if (i < v.song_length) v.orders.push_back(b[952 + std::size_t(i)]);
        // The file stores no pattern count. It is the highest number in the order table plus one,
        // taken over all 128 entries and not just those that are played.
        v.patterns = std::max(v.patterns, b[952 + std::size_t(i)] + 1);
    }
    // A pattern takes 64 rows x 4 channels x 4 bytes = 1024 bytes, and the sample data follows the
    // last one.
    v.sample_offset = v.pattern_offset + std::size_t(v.patterns) * 1024;
    return v;
}

struct Note {
    int period, sample, effect, param;
};

// The sample number is split over two bytes: its high half is in the top of byte 0 and its low
// half in the top of byte 2. The bytes 01 AC 1C 40 give period 0x1AC = 428, sample 1, effect 0xC
// and parameter 64.
Note cell(const Bytes& b, const ModView& v, int pattern, int row, int channel) {
    const std::uint8_t* p = &b[v.pattern_offset + std::size_t(pattern) * 1024 + std::size_t(row) * 16 + std::size_t(channel) * 4];
    return {(p[0] & 0x0F) << 8 | p[1], (p[0] & 0xF0) | p[2] >> 4, p[2] & 0x0F, p[3]};
}

class ProductionModule : public testing::Test {
protected:
    void SetUp() override {
        bytes = make(assets::MUSIC_NAME);
        // read_mod indexes the header without checks, so this has to come first. A fatal failure
        // in SetUp also keeps the test body from running.
        ASSERT_GT(bytes.size(), 1084u);
        view = read_mod(bytes);
    }
    Bytes bytes;
    ModView view;
};

TEST_F(ProductionModule, HeaderSampleTableAndSizeAgree) {
    EXPECT_EQ(std::string(bytes.begin() + 1080, bytes.begin() + 1084), "M.K.");
    std::size_t sample_bytes = 0;
    int used = 0;
    for (const ModView::Sample& s : view.samples) {
        sample_bytes += std::size_t(s.length);
        // An entry of length 0 is an unused slot; the table always has 31.
        if (!s.length) continue;
        ++used;
        EXPECT_LE(s.volume, 64) << s.name;
        if (s.loop_length > 2) {
            EXPECT_LE(s.loop_start + s.loop_length, s.length) << s.name << ": loop inside sample";
        } else {
            EXPECT_EQ(s.loop_length, 2) << s.name << ": one-shot samples have the one-word loop";
        }
    }
    EXPECT_EQ(used, 8);
    // Nothing may follow the last sample: 1084 + 10 x 1024 = 11324 bytes of header and patterns,
    // plus the sample lengths, must be the whole file.
    EXPECT_EQ(bytes.size(), view.sample_offset + sample_bytes);
    EXPECT_EQ(view.song_length, 13);
    EXPECT_EQ(view.patterns, 10);
    std::set<int> distinct(view.orders.begin(), view.orders.end());
    // The pattern count is the highest number plus one, so an equal number of distinct orders
    // means that none between is left out.
    EXPECT_EQ(int(distinct.size()), view.patterns) << "every pattern is played";
}

TEST_F(ProductionModule, EveryNoteIsInTheAmigaRangeAndNamesAnInstrument) {
    std::set<int> periods(assets::PERIODS.begin(), assets::PERIODS.end());
    for (int p = 0; p < view.patterns; ++p)
        for (int r = 0; r < 64; ++r)
            for (int c = 0; c < 4; ++c) {
                Note n = cell(bytes, view, p, r, c);
                // Period 0 means that no note starts in this cell. It can still carry an effect,
                // which is why the checks below apply to every cell.
                if (n.period) {
                    EXPECT_TRUE(periods.count(n.period)) << "pattern " << p << " row " << r << " period " << n.period;
                    EXPECT_GE(n.sample, 1);
                }
                EXPECT_LE(n.sample, 8);
                EXPECT_NE(n.effect, 0xB) << "no position jumps: orders play in sequence";
                EXPECT_NE(n.effect, 0xD) << "no pattern breaks: every order has 64 rows";
                // Effect 0xC sets the volume, whose top value is 64.
                if (n.effect == 0xC) {
                    EXPECT_LE(n.param, 64);
                }
            }
}

// Rows times ticks per row at the tempo: 2.5 / tempo seconds a tick.
TEST_F(ProductionModule, LastsAMinuteAndForty) {
    // A module starts with 6 ticks per row at tempo 125 until it says otherwise. Both values carry
    // over from row to row and from order to order.
    int speed = 6, tempo = 125;
    double seconds = 0;
    for (int order : view.orders)
        for (int r = 0; r < 64; ++r) {
            for (int c = 0; c < 4; ++c) {
                Note n = cell(bytes, view, order, r, c);
                // Effect 0xF serves both settings: a parameter below 32 sets the ticks per row, a
                // larger one the tempo. The choice yields the variable itself, so the assignment
                // goes to the one chosen.
                if (n.effect == 0xF && n.param) (n.param < 32 ? speed : tempo) = n.param;
            }
            // Added after all four channels are read, so a change counts for its own row. At the
            // starting values a row lasts 6 x 2.5 / 125 = 0.12 s, an order 7.68 s and the 13
            // orders 99.84 s.
            seconds += speed * 2.5 / tempo;
        }
    EXPECT_NEAR(seconds, 99.84, 1e-6);
}

TEST_F(ProductionModule, SectionsBuildUpAndEveryPartPlays) {
    // Counts the cells that start a note in one channel of the pattern played at this order.
    auto notes = [&](int order, int channel) {
        int n = 0;
        for (int r = 0; r < 64; ++r) n += cell(bytes, view, view.orders[std::size_t(order)], r, channel).period != 0;
        return n;
    };
    EXPECT_EQ(notes(0, assets::DRUMS), 0) << "the intro starts without drums";
    EXPECT_GT(notes(0, assets::CHORDS), 16);
    for (int order : {4, 5, 8, 9, 10})
        for (int c = 0; c < 4; ++c) EXPECT_GE(notes(order, c), 4) << "order " << order << " channel " << c;
    std::set<int> lead_periods, drum_samples;
    for (int p = 0; p < view.patterns; ++p)
        for (int r = 0; r < 64; ++r) {
            Note lead = cell(bytes, view, p, r, assets::MELODY);
            if (lead.period) lead_periods.insert(lead.period);
            Note drum = cell(bytes, view, p, r, assets::DRUMS);
            if (drum.period) drum_samples.insert(drum.sample);
        }
    EXPECT_GE(lead_periods.size(), 8u) << "a melody, not a tone";
    // Equality works both ways: each of the four drum samples must occur, and no other sample may
    // play in the drum channel.
    EXPECT_EQ(drum_samples, (std::set<int>{assets::KICK, assets::SNARE, assets::HAT, assets::OPEN_HAT}));
}

// Played by the module library the player uses: the whole song, louder in the main part than
// in the intro, silent nowhere, and without clipping.
TEST_F(ProductionModule, PlaysThroughTheModuleLibraryForItsWholeLength) {
    auto decoder = platform::open_module(bytes.data(), bytes.size());
    ASSERT_TRUE(decoder);
    std::vector<double> energy(view.orders.size(), 0.0);
    std::vector<double> count(view.orders.size(), 0.0);
    std::uint64_t frames = 0, clipped = 0;
    std::int16_t buffer[2 * 1024];
    // render returns the number of stereo frames it wrote, and 0 at the end of the song. Each
    // frame is two samples, hence the 2 * n below.
    while (unsigned n = decoder->render(buffer, 1024)) {
        // The low 16 bits of the position are the order. It is read after rendering, so a block of
        // 1024 frames that crosses into a new order counts there as a whole, about 23 ms. The min
        // keeps the index inside the array.
        std::size_t order = std::min<std::size_t>(decoder->position() & 0xFFFF, energy.size() - 1);
        for (unsigned i = 0; i < 2 * n; ++i) {
            double v = buffer[i] / 32768.0;
            energy[order] += v * v;
            // A sample at either end of the 16-bit range counts as clipped.
            clipped += buffer[i] == 32767 || buffer[i] == -32768;
        }
        count[order] += 2 * n;
        frames += n;
    }
    EXPECT_NEAR(double(frames) / 44100, 99.84, 0.05);
    // With about 4.4 million frames this allows some 44 samples at full scale.
    EXPECT_LT(double(clipped), 1e-5 * double(frames));
    std::vector<double> rms;
    for (std::size_t o = 0; o < energy.size(); ++o) {
        // An order that received no samples gets 0 instead of a division by zero, and then fails
        // the silence check.
        rms.push_back(count[o] > 0 ? std::sqrt(energy[o] / count[o]) : 0.0);
        EXPECT_GT(rms.back(), 0.03) << "order " << o << " is (nearly) silent";
    }
    EXPECT_LT(rms[0] * 2, rms[4]) << "the intro is quieter than the main part";
    EXPECT_LT(rms[12], rms[10]) << "the end fades";
}

// An octave up halves the period: C-1 is 856 and C-2 is 428. A note above the table, C-4, and an
// unknown letter, H, both give 0.
TEST(ProductionModuleNotes, NamesGiveTheProTrackerPeriods) {
    const struct {
        const char* name;
        int period;
    } rows[] = {{"C-1", 856}, {"A-1", 508}, {"C-2", 428}, {"C#2", 404}, {"A-2", 254}, {"B-3", 113}, {"C-4", 0}, {"H-2", 0}};
    for (const auto& r : rows) EXPECT_EQ(assets::period_of(r.name), r.period) << r.name;
}

// ---- determinism ----

// Sizes and CRC-32s of every file; a deliberate change re-records them with
// `build/tulvaris-assets --checksums`.
struct Checksum {
    const char* name;
    std::size_t size;
    std::uint32_t crc;
};
const Checksum CHECKSUMS[] = {
#include "assets_checksums.inc"
};

TEST(ProductionAssets, SameBytesEveryRunAndAsRecorded) {
    std::map<std::string, const Checksum*> recorded;
    // The map points into the constant table, which lives for the whole run.
    for (const Checksum& c : CHECKSUMS) recorded[c.name] = &c;
    // Together with the lookup of each asset below, equal counts also expose a row left behind by
    // an asset that no longer exists.
    EXPECT_EQ(recorded.size(), catalogue().size());
    for (const assets::Asset& a : catalogue()) {
        // Making the asset twice in one run shows state carried over from one call to the next,
        // which the recorded checksum alone could miss.
        Bytes first = a.make(), second = a.make();
        EXPECT_EQ(first, second) << a.name << " differs between two runs";
        auto it = recorded.find(a.name);
        if (it == recorded.end()) {
            ADD_FAILURE() << a.name << " has no recorded checksum";
            // There is no row to compare with, so the iterator must not be used below.
            continue;
        }
        EXPECT_EQ(first.size(), it->second->size) << a.name;
        EXPECT_EQ(std::uint32_t(crc32(0, first.data(), uInt(first.size()))), it->second->crc) << a.name;
    }
}

}  // namespace

namespace {

// The tutorial's files: the same bytes every run, and its MP3 played by the stream decoder the
// player uses: single-channel 48 kHz (the rate the stream clock counts exactly), the whole 32
// seconds and its tail, the beat louder than the opening pad, silent nowhere before the end.
TEST(TutorialAssets, SameBytesEveryRunAndTheMusicPlaysItsLength) {
    Bytes mp3;
    for (const assets::Asset& a : assets::tutorial_assets()) {
        Bytes first = a.make();
        EXPECT_FALSE(first.empty()) << a.name;
        EXPECT_EQ(first, a.make()) << a.name << " differs between two runs";
        if (a.name == assets::TUTORIAL_MUSIC) mp3 = first;
    }
    // Guards against a renamed music file: without a match in the list the bytes stay empty.
    ASSERT_FALSE(mp3.empty());
    auto decoder = platform::open_mp3(mp3.data(), mp3.size());
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->frequency(), 48000u);
    EXPECT_TRUE(decoder->flags() & 0x2) << "single channel";
    // One slot more than there are bars; it takes the sound after the last bar.
    std::vector<double> energy(assets::TUNE_BARS + 1, 0.0), count(assets::TUNE_BARS + 1, 0.0);
    std::uint64_t frames = 0;
    std::int16_t buffer[2 * 1024];
    while (unsigned n = decoder->render(buffer, 1024)) {
        // The bar follows from the frames rendered before this block, so a block belongs to the
        // bar it starts in. The min sends everything after the last bar to the extra slot.
        const std::size_t bar = std::min<std::size_t>(std::size_t(double(frames) / 44100 / assets::TUNE_BAR_SECONDS), assets::TUNE_BARS);
        for (unsigned i = 0; i < 2 * n; ++i) energy[bar] += double(buffer[i]) * buffer[i] / (32768.0 * 32768.0);
        count[bar] += 2 * n;
        frames += n;
    }
    // Rendered at the mixer's 44.1 kHz.
    EXPECT_NEAR(double(frames) / 44100, assets::TUNE_SECONDS + 0.5, 0.1);
    std::vector<double> rms;
    // The extra slot is left out, because the tail may fade to silence.
    for (int bar = 0; bar < assets::TUNE_BARS; ++bar) {
        rms.push_back(std::sqrt(energy[std::size_t(bar)] / count[std::size_t(bar)]));
        EXPECT_GT(rms.back(), 0.01) << "bar " << bar << " is (nearly) silent";
    }
    // Squared samples were summed, so the root gives an amplitude: bar 6 must be more than twice
    // as loud as bar 1.
    EXPECT_LT(rms[1] * 2, rms[6]) << "the beat is louder than the pad alone";
}

}  // namespace
