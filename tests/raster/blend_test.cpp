/*
 * Runs the plain and the packed blend engine on generated images and compares them with a
 * reference that computes one pixel at a time. For a table case, Images supplies the inputs, run()
 * calls the operation and Reference predicts the pixels, stepping its own copy of the noise state.
 * The shared generators therefore have to be seeded before the reference is built, and the
 * reference built before the engine runs. Further tests sweep grey pairs, record which operation
 * blend_layer picks, and check engine selection and the noise sequence.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "raster/blend.h"
#include "raster/blend_packed.h"
#include "raster/noise.h"
#include "runtime/demo.h"

namespace {

// Reference arithmetic, written from the definitions rather than read from the tables.
int mul(int k, int l) { return k * l / 255; }
// A quarter square over 255, as 1020 = 4 x 255, so sq(s + d) - sq(d - s) approximates s * d / 255.
// For 255 and 128 it is 143 - 15 = 128. The largest sum, 510, gives exactly 255.
int sq(int k) { return std::min(255, k * k / 1020); }
// A zero divisor yields 0, and a quotient above 255 keeps only its low byte. luma_transfer calls
// it with m no greater than k, so the quotient stays within 255 there.
int divt(int k, int m) { return k == 0 ? 0 : (m * 255 / k) & 0xFF; }
int luma16(std::uint32_t p) {
    // 64 bits are needed: 255 x 38469632 is about 9.8 billion. The weights add up to 65536000, so
    // the result is luminance with 16 fraction bits. The terms truncate separately, which makes
    // white 16711679, whose whole part is 254.
    const std::int64_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return int(r * 19595264 / 1000 + g * 38469632 / 1000 + b * 7471104 / 1000);
}
int ch(std::uint32_t p, int c) { return int(p >> (8 * c)) & 0xFF; }

// The function receives the destination channel first and the source channel second. Results are
// clamped to a byte and the fourth byte is left 0, so callers may compare only the low 24 bits.
template <class F>
std::uint32_t channels(std::uint32_t d, std::uint32_t s, F f) {
    std::uint32_t out = 0;
    for (int c = 0; c < 3; ++c) out |= std::uint32_t(std::clamp(f(ch(d, c), ch(s, c)), 0, 255)) << (8 * c);
    return out;
}

std::uint32_t rotr1(std::uint32_t v) { return (v >> 1) | (v << 31); }

// The shared generator's formula, for the reference and the test images.
struct Lcg {
    // The sequence has to equal the one random_seed starts, because Reference rebuilds the noise
    // weights from the same seed. Values run from 0 to 32767.
    std::uint32_t seed;
    int next() {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) & 0x7FFF);
    }
};

enum Op {
    ADD, MASK, MASK_SCALED, NOISE, ALPHA, C2L, MIN, DIFF, DISSOLVE, EXCL, MAX, L2C, MULT, OR, OFFSET, SUB, XOR, XFADE
};
enum Kind { PLAIN, PACKED };

struct Case {
    const char* name;
    Op op;
    int f;
    int g = 0;       // second factor (noise b)
    float z = 1.0f;  // mask zoom
};

// Which pixels of a row an engine processes.
int processed_width(Kind kind, Op op, int width) {
    // The packed engine works on whole groups, two pixels for the mask operations and four for the
    // others except the cross-fade. Of 7 pixels it handles 6 or 4, and the rest must stay
    // unchanged.
    if (kind == PLAIN || op == XFADE) return width;
    return (op == MASK || op == MASK_SCALED) ? width & ~1 : width & ~3;
}

// These operations define the fourth byte of the result as well, so it is compared only for them.
bool whole_pixel(Op op) { return op == OR || op == XOR || op == DISSOLVE; }

// The test images: source and destination with pitches wider than the rows, and a mask.
struct Images {
    // Strides count pixels here; run() multiplies them by 4 because the engines take byte pitches.
    int width, height, dst_stride, src_stride;
    std::vector<std::uint32_t> dst, src;
    std::unique_ptr<zoBITMAP> mask;

    // Rows wider than the image unless contiguous (as frames are: one row right after the other).
    Images(int w, int h, std::uint32_t seed, bool contiguous = false)
        : width(w), height(h), dst_stride(contiguous ? w : w + 3), src_stride(contiguous ? w : w + 2) {
        Lcg r{seed};
        // One draw has 15 bits, so three are overlapped at shifts 17, 2 and 0 to reach all 32
        // bits.
        auto word = [&r] { return std::uint32_t(r.next()) << 17 ^ std::uint32_t(r.next()) << 2 ^ std::uint32_t(r.next()); };
        dst.resize(std::size_t(dst_stride) * h);
        src.resize(std::size_t(src_stride) * h);
        for (auto& p : dst) p = word();
        for (std::size_t i = 0; i < src.size(); ++i) {
            src[i] = word();
            // The special values are applied in order and later ones win: pixel 6 is first set to
            // 0 and then to white.
            if (i % 5 == 1) src[i] = 0;                        // skipped by the table engine
            if (i % 7 == 3) src[i] &= 0x00FFFFFF;              // alpha 0
            if (i % 11 == 4) src[i] |= 0xFF000000;             // alpha 255
            if (i % 13 == 6) src[i] = 0xFFFFFFFF;              // white
        }
        // Black has zero luminance, which reaches the branch of luma_transfer that must not
        // divide.
        dst[1] = 0;  // a black destination pixel
        mask = std::make_unique<zoBITMAP>(w, h, BMP_GREY8);
        // Every third diagonal of the mask is 0 to reach the path that keeps the pixel. That
        // includes (0, 0), which is then set to 255 so that a full weight occurs as well.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) mask->row(y)[x] = std::uint8_t((x + y) % 3 == 0 ? 0 : r.next() & 0xFF);
        mask->row(0)[0] = 255;
    }
    std::uint32_t& d(int x, int y) { return dst[std::size_t(y) * dst_stride + x]; }
    std::uint32_t s(int x, int y) const { return src[std::size_t(y) * src_stride + x]; }
};

void run(zoBLEND& e, const Case& c, Images& im) {
    std::uint32_t* d = im.dst.data();
    const std::uint32_t* s = im.src.data();
    // The case's factor is passed on unmasked, so how an engine treats values above 255 is part of
    // the test. The two luminance transfers take no factor.
    const int dp = im.dst_stride * 4, sp = im.src_stride * 4, w = im.width, h = im.height;
    switch (c.op) {
        case ADD: e.blend_add(d, s, dp, sp, w, h, c.f); break;
        case MASK: e.blend_mask(d, s, dp, sp, w, h, *im.mask, c.f); break;
        case MASK_SCALED: e.blend_mask_scaled(d, s, dp, sp, w, h, *im.mask, c.f, c.z); break;
        case NOISE: e.blend_noise(d, s, dp, sp, w, h, c.f, c.g); break;
        case ALPHA: e.blend_alpha(d, s, dp, sp, w, h, c.f); break;
        case C2L: e.blend_colour_to_luma(d, s, dp, sp, w, h); break;
        case MIN: e.blend_min(d, s, dp, sp, w, h, c.f); break;
        case DIFF: e.blend_difference(d, s, dp, sp, w, h, c.f); break;
        case DISSOLVE: e.blend_dissolve(d, s, dp, sp, w, h, c.f); break;
        case EXCL: e.blend_exclusion(d, s, dp, sp, w, h, c.f); break;
        case MAX: e.blend_max(d, s, dp, sp, w, h, c.f); break;
        case L2C: e.blend_luma_to_colour(d, s, dp, sp, w, h); break;
        case MULT: e.blend_multiply(d, s, dp, sp, w, h, c.f); break;
        case OR: e.blend_or(d, s, dp, sp, w, h, c.f); break;
        case OFFSET: e.blend_offset_add(d, s, dp, sp, w, h, c.f); break;
        case SUB: e.blend_subtract(d, s, dp, sp, w, h, c.f); break;
        case XOR: e.blend_xor(d, s, dp, sp, w, h, c.f); break;
        case XFADE: e.blend_crossfade(d, s, dp, sp, w, h, c.f); break;
    }
}

// (x * w) >> 8 weights of the packed engine, or the MUL table's of the plain one.
int weigh(Kind k, int x, int w) { return k == PLAIN ? mul(x, w) : (x * w) >> 8; }

std::uint32_t mix(Kind k, std::uint32_t d, std::uint32_t s, int w) {
    // The weights add up to 255, not 256, so the packed form loses a little even between equal
    // colours: 64 with weight 255 becomes (64 x 255) >> 8 = 63.
    return channels(d, s, [k, w](int dc, int sc) { return weigh(k, sc, w) + weigh(k, dc, 255 - w); });
}

std::uint32_t luma_transfer(std::uint32_t l, std::uint32_t c) {
    // The result has the colour of c at the luminance of l. A brighter l adds the whole-level
    // difference to the channels of c; a darker one scales them by the ratio of the two
    // luminances.
    const int yl = luma16(l), yc = luma16(c);
    if (yl == 0) return 0;
    if (yl >= yc) return channels(l, c, [&](int, int cc) { return std::min(255, cc + ((yl - yc) >> 16)); });
    // The ratio is in 255ths. If the whole part of yc is 0, divt returns 0 and the result is
    // black.
    const int k = divt(yc >> 16, yl >> 16);
    return channels(l, c, [k](int, int cc) { return mul(k, cc); });
}

// The expected pixel; called in row order for the processed pixels only, so generators follow.
struct Reference {
    Kind kind;
    Case c;
    const Images& im;
    std::uint32_t noise;
    // Filled only for a noise case with a nonzero factor; the other operations do not read it.
    int weights[256];

    Reference(Kind k, const Case& cs, const Images& images, std::uint32_t noise_state, std::uint32_t seed)
        : kind(k), c(cs), im(images), noise(noise_state) {
        Lcg r{seed};
        if (c.op == NOISE && (c.f != 0 || c.g != 0))
            for (int& w : weights)
                w = int(std::clamp(std::floor(r.next() * double(c.g) / 16384.0 + (c.f - c.g) + 0.5), 0.0, 255.0));
    }

    std::uint32_t operator()(std::uint32_t d, std::uint32_t s, int x, int y) {
        const int f = c.f, f8 = c.f & 0xFF;
        const bool plain = kind == PLAIN;
        switch (c.op) {
            case ADD:
            case SUB: {
                if (f == 0 || (plain && s == 0)) return d;
                const int sign = c.op == ADD ? 1 : -1;
                // A factor of exactly 255 uses the source unscaled, avoiding the loss of the
                // packed shift. Other factors count by their low byte, so 300 weighs as 44.
                return channels(d, s, [&](int dc, int sc) { return dc + sign * (f == 255 ? sc : weigh(kind, sc, f8)); });
            }
            case MASK: {
                if (f == 0) return d;
                int m = im.mask->row(y)[x];
                if (f != 255) m = weigh(kind, m, f8);
                // This test matters for the packed engine: mixing with weight 0 would still
                // compute (d * 255) >> 8 and turn 128 into 127.
                if (m == 0) return d;  // both engines keep pixels of weight 0
                return mix(kind, d, s, m);
            }
            case MASK_SCALED: {
                if (c.z < 1.0f) return d;
                const double W = im.width, H = im.height;
                // The window read from the mask is centred and 1/z of its size, in 16.16 steps.
                // For width 8 and zoom 2.5 it starts at 2.4 and steps 0.4, so x = 0 reads column 2
                // and x = 7 column 5.
                const long u0 = std::lround(65536.0 * (W / 2 - W / (2 * c.z)));
                const long v0 = std::lround(65536.0 * (H / 2 - H / (2 * c.z)));
                const long step = std::lround(65536.0 / c.z);
                const int m = im.mask->row(int((v0 + y * step) >> 16))[(u0 + x * step) >> 16];
                // Mask values 0 and 255 map to weights 0 and 255. The factor f plays no part in
                // this operation, and both engines share the formula. The two products are added
                // before the shift, so the result is truncated once.
                const int w = ((m + 1) * 255) >> 8;
                return channels(d, s, [w](int dc, int sc) { return (sc * w + dc * (255 - w)) >> 8; });
            }
            case NOISE: {
                if (f == 0 && c.g == 0) return d;
                // The weight is chosen by the low byte of the state before it steps. Dissolve
                // differs: it compares the mixed word before its rotation.
                const int w = weights[noise & 0xFF];
                noise = rotr1((noise + Noise::KEY) ^ Noise::KEY);
                return channels(d, s, [w](int dc, int sc) { return mul(w, sc) + mul(255 - w, dc); });
            }
            case ALPHA: {
                if (f == 0) return d;
                int a = int(s >> 24);
                // The factor scales the pixel's own alpha. In the packed engine alpha 0x80 with
                // factor 1 gives 128 >> 8 = 0, so the pixel is kept.
                if (f != 255) a = weigh(kind, a, f8);
                if (a == 0) return d;
                return mix(kind, d, s, a);
            }
            case DISSOLVE: {
                if (f == 0) return d;
                const std::uint32_t t = (noise + Noise::KEY) ^ Noise::KEY;
                noise = rotr1(t);
                // At f = 255 the comparison holds for any byte, so the source is copied, yet the
                // generator still steps. At f = 0 the return above leaves the state alone.
                return f >= int(t & 0xFF) ? s : d;
            }
            case C2L: return luma_transfer(d, s);
            case L2C: return luma_transfer(s, d);
            case MULT:
                if (plain)
                    return f != 255 ? d : channels(d, s, [](int dc, int sc) { return sq(sc + dc) - sq(dc - sc); });
                // The packed engine multiplies at full strength for any nonzero factor, while the
                // plain one acts at 255 only. The shift makes white times white 254.
                return f == 0 ? d : channels(d, s, [](int dc, int sc) { return (sc * dc) >> 8; });
            case XFADE: return channels(d, s, [f8](int dc, int sc) { return mul(f8, sc) + mul(255 - f8, dc); });
            default: break;
        }
        // The operations left are switches: with a factor other than 255 they keep the
        // destination.
        if (f != 255) return d;
        switch (c.op) {
            case MIN: return channels(d, s, [](int dc, int sc) { return std::min(dc, sc); });
            case MAX: return channels(d, s, [](int dc, int sc) { return std::max(dc, sc); });
            case DIFF: return channels(d, s, [](int dc, int sc) { return std::abs(dc - sc); });
            case EXCL:
                // This is d + s - 2sd / 255, rounded to nearest; a white source gives 255 - d.
                // Exact halves cannot occur because 255 is odd.
                return channels(d, s, [](int dc, int sc) { return dc + int(std::lround(sc * (255.0 - 2 * dc) / 255.0)); });
            // A source channel of 128 is neutral; lower values darken and higher ones brighten.
            case OFFSET: return channels(d, s, [](int dc, int sc) { return dc + sc - 128; });
            case OR: return d | s;
            case XOR: return d ^ s;
            default: return d;
        }
    }
};

// The factors are picked to reach the branches of Reference: 0, 255, something between, and above
// 255, where only the low byte counts. The two optional fields are the second noise factor and the
// mask zoom.
const Case kCases[] = {
    {"add off", ADD, 0},           {"add full", ADD, 255},          {"add half", ADD, 128},
    {"add low byte", ADD, 300},    {"sub off", SUB, 0},             {"sub full", SUB, 255},
    {"sub partial", SUB, 77},      {"mask off", MASK, 0},           {"mask full", MASK, 255},
    {"mask partial", MASK, 140},   {"zoom below 1", MASK_SCALED, 255, 0, 0.5f},
    {"zoom 1", MASK_SCALED, 9, 0, 1.0f}, {"zoom 2.5", MASK_SCALED, 255, 0, 2.5f},
    {"noise off", NOISE, 0, 0},    {"noise a", NOISE, 200, 0},      {"noise a b", NOISE, 60, 180},
    {"noise b", NOISE, 0, 255},    {"alpha off", ALPHA, 0},         {"alpha full", ALPHA, 255},
    {"alpha partial", ALPHA, 99},  {"colour to luma", C2L, 0},      {"luma to colour", L2C, 0},
    {"min partial", MIN, 200},     {"min full", MIN, 255},          {"max partial", MAX, 254},
    {"max full", MAX, 255},        {"difference partial", DIFF, 1}, {"difference full", DIFF, 255},
    {"dissolve off", DISSOLVE, 0}, {"dissolve some", DISSOLVE, 100}, {"dissolve full", DISSOLVE, 255},
    {"exclusion partial", EXCL, 128}, {"exclusion full", EXCL, 255}, {"multiply off", MULT, 0},
    {"multiply partial", MULT, 100}, {"multiply full", MULT, 255},   {"or partial", OR, 3},
    {"or full", OR, 255},          {"offset partial", OFFSET, 254}, {"offset full", OFFSET, 255},
    {"xor partial", XOR, 0},       {"xor full", XOR, 255},          {"crossfade 0", XFADE, 0},
    {"crossfade 255", XFADE, 255}, {"crossfade mod 256", XFADE, 256 + 90},
};

// wide: the packed engine's 256-bit forms where the processor has them (else its 128-bit ones).
std::unique_ptr<zoBLEND> make(Kind k, bool wide = true) {
    return k == PLAIN ? std::make_unique<zoBLEND>() : std::unique_ptr<zoBLEND>(std::make_unique<zoBLENDMMX>(wide));
}

std::string where(Kind kind, const Case& c, int width, bool wide = true) {
    return std::string(kind == PLAIN ? "zoBLEND " : wide ? "zoBLENDMMX " : "zoBLENDMMX (128-bit) ") + c.name +
           ", width " + std::to_string(width);
}

TEST(BlendOperations, EachEngineMatchesItsFormula) {
    struct Engine {
        Kind kind;
        bool wide;
    };
    for (const Engine e : {Engine{PLAIN, true}, Engine{PACKED, true}, Engine{PACKED, false}}) {
        const Kind kind = e.kind;
        auto engine = make(kind, e.wide);
        for (const Case& c : kCases)
            for (int shape : {8, 7, 6, 5, 3, -8}) {
                // A negative shape means rows without padding. Widths that are not multiples of 4
                // leave tails in the packed engine; at width 3 its four-pixel operations must
                // change nothing at all.
                const int width = std::abs(shape);
                const bool contiguous = shape < 0;
                SCOPED_TRACE(where(kind, c, width, e.wide) + (contiguous ? ", contiguous rows" : ""));
                Images im(width, 3, 17u + unsigned(width) + unsigned(c.op) * 31u, contiguous);
                const std::vector<std::uint32_t> before = im.dst;
                // Both generators are reset for each combination, so a failure does not depend on
                // which cases ran earlier.
                g_noise.state = 0x12345678u + unsigned(width);
                random_seed(99u + unsigned(width));
                // The state is copied here, before run() advances the shared one. Built any later,
                // the reference would start from the wrong place in the sequence.
                Reference expect(kind, c, im, g_noise.state, 99u + unsigned(width));

                run(*engine, c, im);

                const std::uint32_t compare = whole_pixel(c.op) ? 0xFFFFFFFFu : 0x00FFFFFFu;
                const int done = processed_width(kind, c.op, width);
                // At most four mismatches are reported per combination; the counter goes on, so
                // the check after the loops still fails with the full number.
                int wrong = 0;
                for (int y = 0; y < im.height; ++y)
                    for (int x = 0; x < im.dst_stride; ++x) {
                        const std::uint32_t old = before[std::size_t(y) * im.dst_stride + x];
                        const std::uint32_t got = im.d(x, y);
                        if (x >= done) {
                            // Row tails and the pitch padding keep every byte.
                            if (got != old && wrong++ < 4) ADD_FAILURE() << "touched (" << x << "," << y << ")";
                            continue;
                        }
                        // This call has to stay after the skip of tails and padding. For noise and
                        // dissolve it steps the reference's generator, which must advance only for
                        // pixels the engine processed.
                        const std::uint32_t want = expect(old, im.s(x, y), x, y);
                        if ((got & compare) != (want & compare) && wrong++ < 4)
                            ADD_FAILURE() << "(" << x << "," << y << ") d " << std::hex << old << " s " << im.s(x, y)
                                          << " got " << got << " want " << want;
                    }
                EXPECT_EQ(wrong, 0);
                // Catches an engine that produces the right pixels but draws too many or too few
                // numbers, which would shift whatever uses the generator next.
                EXPECT_EQ(g_noise.state, expect.noise) << "shared generator state afterwards";
            }
    }
}

// The edge cases on a row of four equal pixels: {engine, case, d, s, expected colour}.
TEST(BlendOperations, EdgeValues) {
    // Paired rows show where the engines differ. Adding white at factor 128 gives 255 x 128 / 255
    // = 128 in the plain engine and (255 x 128) >> 8 = 127 in the packed one.
    struct Row {
        Kind kind;
        Case c;
        std::uint32_t d, s, expected;
    } rows[] = {
        {PLAIN, {"add off", ADD, 0}, 0x101010, 0xFFFFFF, 0x101010},
        {PLAIN, {"add 128 of 255", ADD, 128}, 0x000000, 0xFFFFFF, 0x808080},
        {PACKED, {"add 128 of 255", ADD, 128}, 0x000000, 0xFFFFFF, 0x7F7F7F},
        {PLAIN, {"min at 200", MIN, 200}, 0x808080, 0x102030, 0x808080},
        {PACKED, {"min at 200", MIN, 200}, 0x808080, 0x102030, 0x808080},
        {PLAIN, {"min at 255", MIN, 255}, 0x808080, 0x1020F0, 0x102080},
        {PLAIN, {"alpha 0 keeps", ALPHA, 255}, 0x406080, 0x00FFFFFF, 0x406080},
        {PACKED, {"alpha 0 keeps", ALPHA, 255}, 0x406080, 0x00FFFFFF, 0x406080},
        {PACKED, {"alpha scaled to 0 keeps", ALPHA, 1}, 0x406080, 0x80FFFFFF, 0x406080},
        {PACKED, {"alpha 1 of 255 by >> 8", ALPHA, 255}, 0x406080, 0x01FFFFFF, 0x3F5F7F},
        {PLAIN, {"alpha 255 copies", ALPHA, 255}, 0x406080, 0xFF123456, 0x123456},
        {PACKED, {"alpha 255 by >> 8", ALPHA, 255}, 0x406080, 0xFF123456, 0x113355},
        {PLAIN, {"dissolve 255 copies", DISSOLVE, 255}, 0x406080, 0xAB123456, 0xAB123456},
        {PACKED, {"dissolve 255 copies", DISSOLVE, 255}, 0x406080, 0xAB123456, 0xAB123456},
        {PLAIN, {"luma onto black", C2L, 0}, 0x000000, 0xFFFFFF, 0x000000},
        {PLAIN, {"black luma source", L2C, 0}, 0x808080, 0x000000, 0x000000},
        {PLAIN, {"multiply 255 255", MULT, 255}, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
        {PLAIN, {"multiply 255 128", MULT, 255}, 0xFFFFFF, 0x808080, 0x808080},
        {PLAIN, {"multiply partial does nothing", MULT, 128}, 0xFFFFFF, 0x808080, 0xFFFFFF},
        {PACKED, {"multiply 255 255", MULT, 255}, 0xFFFFFF, 0xFFFFFF, 0xFEFEFE},
        {PACKED, {"multiply 255 128", MULT, 1}, 0xFFFFFF, 0x808080, 0x7F7F7F},
        {PLAIN, {"offset clamps", OFFSET, 255}, 0xFF0010, 0xFF0010, 0xFF0000},
        {PLAIN, {"exclusion of white inverts", EXCL, 255}, 0x20A0FF, 0xFFFFFF, 0xDF5F00},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(where(r.kind, r.c, 4));
        auto engine = make(r.kind);
        // Four pixels make one full packed group, so both engines process the whole row. The
        // generated contents are overwritten just below.
        Images im(4, 1, 1);
        for (int x = 0; x < 4; ++x) {
            im.d(x, 0) = r.d;
            im.src[std::size_t(x)] = r.s;
        }
        run(*engine, r.c, im);
        for (int x = 0; x < 4; ++x) EXPECT_EQ(im.d(x, 0) & 0xFFFFFF, r.expected & 0xFFFFFF) << "pixel " << x;
    }
}

// The luminance transfers of the packed engine against the plain one's, pixel for pixel, over
// every pair of greys (so every pair of luminance bytes, the DIV cases among them) and over
// colours whose fourth bytes differ.
TEST(BlendOperations, PackedLuminanceTransfersMatchThePlainOnesForEveryGreyPair) {
    std::vector<std::uint32_t> d(256 * 256), s(256 * 256);
    std::uint32_t seed = 11;
    for (int i = 0; i < 256 * 256; ++i) {
        // The low byte of the index is the destination grey and the high byte the source grey.
        // Bits 0 and 1 vary the fourth bytes independently of each other.
        d[std::size_t(i)] = std::uint32_t(i & 0xFF) * 0x010101u | (i & 1 ? 0x80000000u : 0);
        s[std::size_t(i)] = std::uint32_t(i >> 8) * 0x010101u | (i & 2 ? 0x40000000u : 0);
        // The chained assignment advances the seed and stores it as the pixel, which mixes in
        // colours with unequal channels.
        if (i % 7 == 0) d[std::size_t(i)] = seed = seed * 1664525u + 1013904223u;
        if (i % 5 == 0) s[std::size_t(i)] = seed = seed * 1664525u + 1013904223u;
    }
    zoBLEND plain;
    zoBLENDMMX packed;
    for (int to_luma : {0, 1}) {
        // The engines blend in place, so each one gets its own copy of the destination.
        std::vector<std::uint32_t> want = d, got = d;
        if (to_luma) {
            plain.blend_colour_to_luma(want.data(), s.data(), 1024, 1024, 256, 256);
            packed.blend_colour_to_luma(got.data(), s.data(), 1024, 1024, 256, 256);
        } else {
            plain.blend_luma_to_colour(want.data(), s.data(), 1024, 1024, 256, 256);
            packed.blend_luma_to_colour(got.data(), s.data(), 1024, 1024, 256, 256);
        }
        // Whole words are compared, so the packed engine must also leave the same fourth byte as
        // the plain one.
        for (int i = 0; i < 256 * 256; ++i)
            ASSERT_EQ(got[std::size_t(i)], want[std::size_t(i)]) << (to_luma ? "colour to luma" : "luma to colour") << " at " << i;
    }
}

// The packed engine's exact division by 255 behind the cross-fade and exclusion, over every pair.
TEST(BlendOperations, PackedCrossfadeAndExclusionExactForAllPairs) {
    std::vector<std::uint32_t> d(256 * 256), s(256 * 256), start(256 * 256);
    for (int i = 0; i < 256 * 256; ++i) {
        start[std::size_t(i)] = std::uint32_t(i & 0xFF) * 0x010101u;
        s[std::size_t(i)] = std::uint32_t(i >> 8) * 0x010101u;
    }
    zoBLENDMMX packed;
    for (int a : {1, 77, 128, 254}) {
        // The previous blend overwrote d, so the greys are restored before the next factor.
        d = start;
        packed.blend_crossfade(d.data(), s.data(), 1024, 1024, 256, 256, a);
        for (int i = 0; i < 256 * 256; ++i) {
            const int dc = i & 0xFF, sc = i >> 8;
            // The pixels are grey, so the low channel is enough. Factor 77 with source 255 over 0
            // must give 77; a shift by 8 in place of the division would give 76.
            ASSERT_EQ(int(d[std::size_t(i)] & 0xFF), mul(a, sc) + mul(255 - a, dc)) << a << " " << sc << " " << dc;
        }
    }
    d = start;
    packed.blend_exclusion(d.data(), s.data(), 1024, 1024, 256, 256, 255);
    for (int i = 0; i < 256 * 256; ++i) {
        const int dc = i & 0xFF, sc = i >> 8;
        ASSERT_EQ(int(d[std::size_t(i)] & 0xFF), dc + int(std::lround(sc * (255.0 - 2 * dc) / 255.0))) << sc << " " << dc;
    }
}

// Records which operation the layer composition calls, with its size and factors.
class RecordingBlend : public zoBLEND {
public:
    // Stays empty until an operation is called, which is how a layer type that does nothing is
    // recognised. A second call would replace the first.
    std::string call;

// Covers the operations that share the signature with a single factor; those with other parameters
// are written out below. Because of override, a changed signature in the base class stops the
// build rather than slipping past the recorder.
#define RECORD(op)                                                                                    \
    void op(pixel*, const pixel*, int dp, int sp, int w, int h, int f) override {                     \
        call = std::string(#op) + " " + size(dp, sp, w, h) + " " + std::to_string(f);                 \
    }
    RECORD(blend_add)
    RECORD(blend_alpha)
    RECORD(blend_min)
    RECORD(blend_difference)
    RECORD(blend_dissolve)
    RECORD(blend_exclusion)
    RECORD(blend_max)
    RECORD(blend_multiply)
    RECORD(blend_or)
    RECORD(blend_offset_add)
    RECORD(blend_subtract)
    RECORD(blend_xor)
    RECORD(blend_crossfade)
#undef RECORD
    void blend_mask(pixel*, const pixel*, int dp, int sp, int w, int h, const zoBITMAP&, int f) override {
        call = "blend_mask " + size(dp, sp, w, h) + " " + std::to_string(f);
    }
    void blend_mask_scaled(pixel*, const pixel*, int dp, int sp, int w, int h, const zoBITMAP&, int f,
                           float z) override {
        // std::to_string prints a float with six decimals, hence 1.500000 and 0.999000 in the
        // expected strings.
        call = "blend_mask_scaled " + size(dp, sp, w, h) + " " + std::to_string(f) + " " + std::to_string(z);
    }
    void blend_noise(pixel*, const pixel*, int dp, int sp, int w, int h, int a, int b) override {
        call = "blend_noise " + size(dp, sp, w, h) + " " + std::to_string(a) + " " + std::to_string(b);
    }
    void blend_colour_to_luma(pixel*, const pixel*, int dp, int sp, int w, int h) override {
        call = "blend_colour_to_luma " + size(dp, sp, w, h);
    }
    void blend_luma_to_colour(pixel*, const pixel*, int dp, int sp, int w, int h) override {
        call = "blend_luma_to_colour " + size(dp, sp, w, h);
    }

private:
    static std::string size(int dp, int sp, int w, int h) {
        // The format is destination pitch / source pitch in bytes, then width x height. Eight
        // 32-bit pixels in two rows give 32/32 8x2.
        return std::to_string(dp) + "/" + std::to_string(sp) + " " + std::to_string(w) + "x" + std::to_string(h);
    }
};

TEST(BlendLayer, EachLayerTypeCallsItsOperation) {
    struct Row {
        // Types 6 and 13 are expected to pass 255 in place of the layer's 40, since their
        // operations act only at full factor. Type 4 takes the scaled form as soon as the scale is
        // not 1, and types 0 and 17 call nothing.
        int type;
        float scale;
        const char* expected;
    } rows[] = {
        {1, 1.0f, "blend_crossfade 32/32 8x2 40"},
        {2, 1.0f, "blend_add 32/32 8x2 40"},
        {3, 1.0f, "blend_subtract 32/32 8x2 40"},
        {4, 1.0f, "blend_mask 32/32 8x2 40"},
        {4, 1.5f, "blend_mask_scaled 32/32 8x2 40 1.500000"},
        {4, 0.999f, "blend_mask_scaled 32/32 8x2 40 0.999000"},
        {5, 1.0f, "blend_offset_add 32/32 8x2 40"},
        {6, 1.0f, "blend_xor 32/32 8x2 255"},
        {7, 1.0f, "blend_min 32/32 8x2 40"},
        {8, 1.0f, "blend_max 32/32 8x2 40"},
        {9, 1.0f, "blend_difference 32/32 8x2 40"},
        {10, 1.0f, "blend_multiply 32/32 8x2 40"},
        {11, 1.0f, "blend_colour_to_luma 32/32 8x2"},
        {12, 1.0f, "blend_luma_to_colour 32/32 8x2"},
        {13, 1.0f, "blend_or 32/32 8x2 255"},
        {14, 1.0f, "blend_exclusion 32/32 8x2 40"},
        {15, 1.0f, "blend_dissolve 32/32 8x2 40"},
        {16, 1.0f, "blend_noise 32/32 8x2 40 7"},
        {0, 1.0f, ""},
        {17, 1.0f, ""},
    };
    zoBITMAP dst(8, 2, BMP_RGBA8888), src(8, 2, BMP_RGBA8888), mask(8, 2, BMP_GREY8);
    for (const auto& r : rows) {
        // A fresh recorder per row keeps a type that calls nothing from showing the previous row's
        // call.
        RecordingBlend engine;
        blend_layer(engine, r.type, dst, src, 40, 7, &mask, r.scale, "fx");
        EXPECT_EQ(engine.call, r.expected) << "layer type " << r.type;
    }
}

TEST(BlendLayer, SmallerTargetLimitsTheArea) {
    zoBITMAP dst(6, 1, BMP_RGBA8888), src(8, 2, BMP_RGBA8888);
    RecordingBlend engine;
    // The area is the smaller of the two sizes, while the pitches remain those of the separate
    // images. An add layer needs no mask, so the null pointer is accepted.
    blend_layer(engine, 2, dst, src, 255, 0, nullptr, 1.0f, "fx");
    EXPECT_EQ(engine.call, "blend_add 24/32 6x1 255");
}

TEST(BlendLayer, MaskReadOnlyWithinItsSize) {
    // A mask smaller than the source: rows and columns beyond it are not blended.
    Images im(8, 3, 5);
    zoBITMAP small(4, 2, BMP_GREY8);
    std::memset(small.pixels, 255, std::size_t(small.byte_size));
    const std::vector<std::uint32_t> before = im.dst;
    zoBLEND plain;
    // Factor and mask are both 255, so the plain engine's weights are exactly 255 and 0, and
    // inside the mask the source colour arrives unchanged.
    plain.blend_mask(im.dst.data(), im.src.data(), im.dst_stride * 4, im.src_stride * 4, 8, 3, small, 255);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x) {
            const std::uint32_t old = before[std::size_t(y) * im.dst_stride + x];
            if (x < 4 && y < 2)
                EXPECT_EQ(im.d(x, y) & 0xFFFFFF, im.s(x, y) & 0xFFFFFF) << x << "," << y;
            else
                EXPECT_EQ(im.d(x, y), old) << x << "," << y;
        }
}

TEST(BlendLayerDeath, MissingMaskIsFatal) {
    zoBITMAP dst(8, 2, BMP_RGBA8888), src(8, 2, BMP_RGBA8888);
    zoBLEND plain;
    // Layer type 4 blends through a mask, so a null one ends the process. The effect's name
    // follows the message directly, without a space.
    EXPECT_EXIT(blend_layer(plain, 4, dst, src, 255, 0, nullptr, 1.0f, "flash"), ::testing::ExitedWithCode(255),
                "zoEFFECT : missing maskflash");
}

TEST(BlendEngine, ChoiceFollowsOptionBitAndForce) {
    ASSERT_TRUE(blend_packed_supported());  // every x86-64 processor
    struct Row {
        // Bit 0x0800 selects the packed engine: 0x2883 contains it and 0x2083 does not. The force
        // flag wins over the bit.
        std::uint32_t option_word;
        bool force_plain;
        const char* expected;
    } rows[] = {
        {0x2883, false, "zoBLENDMMX"},
        {0x0800, false, "zoBLENDMMX"},
        {0x2083, false, "zoBLEND"},
        {0x2883, true, "zoBLEND"},
    };
    for (const auto& r : rows) {
        // blend_create returns a raw pointer that the test takes over, so the engine is deleted at
        // the end of the iteration.
        std::unique_ptr<zoBLEND> e(blend_create(r.option_word, r.force_plain));
        EXPECT_STREQ(e->name(), r.expected) << std::hex << r.option_word << " force " << r.force_plain;
    }
}

TEST(Generators, NoiseSequenceFromItsStart) {
    Noise n;
    EXPECT_EQ(n.step(), 0x15388752u);
    // step() returns the word before the rotation and stores it rotated right by one bit. The low
    // bit of 0x15388752 is 0, so the stored state is simply half of it.
    EXPECT_EQ(n.state, 0x0A9C43A9u);
    EXPECT_EQ(n.next(), 0x8752225Cu);
    EXPECT_EQ(n.next(), 0x44BF13F2u);
    n.reset();
    EXPECT_EQ(n.state, Noise::KEY);
}


}  // namespace
