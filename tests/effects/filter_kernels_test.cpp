/*
 * Runs the pixel kernels of filter_kernels on whole W x H frames and compares the result with
 * values worked out here from the formulas. Two styles alternate: tables of hand-traced pixels for
 * edges and special strengths, and loops that recompute full frames. Blends, blurs and mosaics get
 * plain colours or random bytes, while distortions, warps and waves get a frame whose pixels hold
 * their own coordinates, so the output tells which source pixel was read. Kernels that draw random
 * numbers are matched by stepping a ReferenceNoise beside the kernel's own Noise, which needs the
 * same draws in the same order. The lookup tables are filled once for the suite.
 */
#include "effects/filter_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "raster/bitmap_plugins.h"
#include "raster/tables.h"
#include "runtime/memory.h"
#include "tests/effects/filter_reference.h"

namespace fk = filter_kernels;

namespace {

using Frame = std::vector<std::uint32_t>;

using filter_reference::bgr;
using filter_reference::coord;
using filter_reference::grey;
using filter_reference::mul;
using filter_reference::ReferenceNoise;

// Channels count up from the low byte as bgr packs them: 0 is blue, 1 green, 2 red.
int ch(std::uint32_t p, int c) { return int(p >> (8 * c)) & 0xFF; }
// Row-major with no bounds check: x = W would quietly land on the first pixel of the next row, so
// callers keep x and y inside the frame.
std::uint32_t& at(Frame& f, int x, int y) { return f[std::size_t(y * fk::W + x)]; }

// Every pixel names its own position.
Frame coordinates() {
    // Pixel (5, 3) holds 0x00030005. Both coordinates fit in 16 bits, so no two pixels are equal
    // and a wrong read cannot pass unnoticed.
    Frame f(fk::N);
    for (int y = 0; y < fk::H; ++y)
        for (int x = 0; x < fk::W; ++x) at(f, x, y) = coord(x, y);
    return f;
}
// These two undo coord: the low half is the column, the high half the row.
int source_x(std::uint32_t p) { return int(p & 0xFFFF); }
int source_y(std::uint32_t p) { return int(p >> 16); }

class FilterKernels : public ::testing::Test {
protected:
    // GoogleTest calls this once before the suite's first test. WholeFramesMatchTheirFormulas also
    // reads g_tables directly, so the tables must be filled by then.
    static void SetUpTestSuite() { tables_init(); }
};

// Alpha weighs the image and 255 - alpha the colour, each product truncated by mul before the sum.
// With alpha 1, green 20 becomes 20 / 255 + 254 * 255 / 255 = 0 + 254 = 254; with alpha 128, green
// 100 becomes 50 + 127 = 177.
TEST_F(FilterKernels, ColourOverlayWeighsTheImageByAlpha) {
    struct Row {
        int alpha;
        std::uint32_t in;
        std::uint32_t expected;
    } rows[] = {
        {255, bgr(10, 20, 30), bgr(10, 20, 30)},  // full alpha keeps the image
        {1, bgr(10, 20, 30), bgr(mul(1, 10), mul(1, 20) + mul(254, 255), mul(1, 30))},
        {128, bgr(200, 100, 0), bgr(mul(128, 200), mul(128, 100) + mul(127, 255), mul(127, 0))},
        {256, bgr(200, 100, 0), bgr(0, 255, 0)},  // alpha taken mod 256
    };
    // Blue, green, red, in the order of the pixel's bytes.
    const std::uint8_t colour[3] = {0, 255, 0};
    for (const Row& r : rows) {
        // The fourth byte goes in as 0xFF while the expected pixels have 0 there, so the
        // comparison also requires the overlay to clear it.
        Frame f(fk::N, r.in | 0xFF000000u);
        fk::colour_overlay(f.data(), r.alpha, colour);
        EXPECT_EQ(f[1234], r.expected) << "alpha " << r.alpha;
    }
}

// The divisor is the number of window pixels inside the row, not 2 * radius + 1. Radius 1 around
// the bright pixel gives 255 / 3 = 85 and radius 2 gives 255 / 5 = 51; radius 159 at column 0
// covers columns 0..159 and so divides by 160.
TEST_F(FilterKernels, HorizontalBlurIsTheRoundedMeanInsideTheRow) {
    struct Row {
        int radius, x;
        std::uint32_t expected;
    } rows[] = {
        {1, 9, grey(85)},   {1, 10, grey(85)},  {1, 11, grey(85)}, {1, 12, grey(0)},
        {2, 8, grey(51)},   {2, 13, grey(0)},   {159, 0, grey(2)},  // 255 / 160 = 1.59
        {159, 319, grey(0)},                                        // the window ends at column 160
    };
    for (const Row& r : rows) {
        Frame f(fk::N, 0);
        // A single bright pixel makes the window visible: a column is non-zero just where its
        // window reaches column 10 and the mean does not round to 0.
        at(f, 10, 7) = grey(255);
        fk::horizontal_blur(f.data(), r.radius);
        EXPECT_EQ(at(f, r.x, 7), r.expected) << "radius " << r.radius << " x " << r.x;
        EXPECT_EQ(at(f, r.x, 6), 0u) << "rows do not mix";
    }
    // At column 0 the window holds columns 0 and 1, so 90 / 2 = 45; column 1 has its full window
    // of three and gets 90 / 3 = 30.
    Frame edge(fk::N, 0);
    at(edge, 0, 0) = grey(90);
    fk::horizontal_blur(edge.data(), 1);
    EXPECT_EQ(at(edge, 0, 0), grey(45)) << "two pixels inside the row at the edge";
    EXPECT_EQ(at(edge, 1, 0), grey(30));
}

// Alpha weighs the previous frame p, and t is both the current frame and the output. Alpha 128 is
// expected to halve each value and add: green is 50 + 100 = 150, where the mul formula would give
// 50 + 99 = 149. Alpha 64 follows the mul formula, with green 25 + 149 = 174.
TEST_F(FilterKernels, MotionBlurMixesWithThePreviousFrame) {
    Frame p(fk::N, bgr(3, 101, 255)), t(fk::N, bgr(5, 200, 0));
    fk::motion_blur(t.data(), p.data(), 128);
    EXPECT_EQ(t[0], bgr(1 + 2, 50 + 100, 127 + 0));
    // The first call overwrote t, so the second strength needs a fresh frame.
    Frame t2(fk::N, bgr(5, 200, 0));
    fk::motion_blur(t2.data(), p.data(), 64);
    EXPECT_EQ(t2[0], bgr(mul(64, 3) + mul(191, 5), mul(64, 101) + mul(191, 200), mul(64, 255)));
}

// As in the row blur, pixels beyond the border are left out of the count, not taken as black: at
// the corner with radius 1 the window is 2 x 2 and 255 / 4 rounds up to 64.
TEST_F(FilterKernels, BoxBlurDividesByThePixelsInsideTheImage) {
    struct Row {
        int px, py, radius, x, y, expected;
    } rows[] = {
        {100, 100, 1, 100, 100, 28},  // 255 / 9
        {100, 100, 1, 99, 101, 28},   {100, 100, 1, 102, 100, 0},
        {0, 0, 1, 0, 0, 64},          // 255 / 4 = 63.75
        {0, 0, 1, 1, 1, 28},          // 255 / 6 would be wrong: interior 3 x 3 at (1, 1)
        {319, 199, 2, 319, 199, 28},  // 3 x 3 inside at the corner
        {160, 100, 99, 160, 1, 0},    // outside the window
        {160, 100, 99, 160, 2, 0},    // 255 / (199 * 199) rounds to 0
    };
    for (const Row& r : rows) {
        // The output starts with a non-zero pattern, so a pixel the kernel fails to write differs
        // from the expected value even where that is 0.
        Frame src(fk::N, 0), dst(fk::N, 0x12345678);
        at(src, r.px, r.py) = grey(255);
        fk::box_blur(dst.data(), src.data(), r.radius);
        EXPECT_EQ(at(dst, r.x, r.y), grey(r.expected)) << r.px << "," << r.py << " r " << r.radius << " at " << r.x
                                                        << "," << r.y;
    }
    // The mean of equal pixels must give the pixel back whatever the window size. With radius 50 a
    // corner averages 51 x 51 pixels and an interior pixel 101 x 101, so reciprocals of very
    // different size are exercised.
    Frame flat(fk::N, bgr(7, 130, 255)), out(fk::N);
    fk::box_blur(out.data(), flat.data(), 50);
    EXPECT_EQ(out[0], bgr(7, 130, 255));
    EXPECT_EQ(out[fk::N - 1], bgr(7, 130, 255));
}

// Busy frames (every byte random, the fourth too) through the mixing and blurring kernels, pixel
// for pixel against their formulas: MUL sums, and window sums times the reciprocal table's entry
// rounded to nearest with halves to even.
TEST_F(FilterKernels, WholeFramesMatchTheirFormulas) {
    // A fixed seed makes a failure repeatable. The lambda captures it by reference, so each call
    // continues the sequence and the frames differ from one another.
    std::uint32_t seed = 99;
    auto busy = [&] {
        Frame f(fk::N);
        for (std::uint32_t& p : f) p = seed = seed * 1664525u + 1013904223u;
        return f;
    };
    // Adding 0.5 and truncating rounds halves up, and the next step takes an odd result of an
    // exact tie back to the even one: 2.5 becomes 3 and then 2, while 3.5 becomes 4 and stays.
    // Sums are never negative, so truncation is a floor.
    auto rounded = [](std::int32_t sum, float reciprocal) {
        const float v = float(sum) * reciprocal;
        int r = int(v + 0.5f);
        if (float(r) - v == 0.5f && (r & 1)) --r;
        return std::min(255, r);
    };
    const std::uint8_t colour[3] = {17, 200, 90};
    // 0, 1 and 255 are the ends of the range, and 256 + 77 must act like 77. Alpha 128 is left out
    // because the motion blur test expects a plain halving there, which the formula below does not
    // always give.
    for (int alpha : {0, 1, 77, 200, 255, 256 + 77}) {
        const int a = alpha & 0xFF;
        Frame t = busy(), p = busy();
        // Both blending kernels write over their input, so the formulas need this untouched copy.
        // Comparing whole pixels also requires the random fourth byte to come out as 0.
        const Frame before = t;
        fk::colour_overlay(t.data(), alpha, colour);
        for (int k = 0; k < fk::N; ++k)
            ASSERT_EQ(t[std::size_t(k)], bgr(mul(a, ch(before[std::size_t(k)], 0)) + mul(255 - a, colour[0]),
                                             mul(a, ch(before[std::size_t(k)], 1)) + mul(255 - a, colour[1]),
                                             mul(a, ch(before[std::size_t(k)], 2)) + mul(255 - a, colour[2])))
                << "overlay alpha " << alpha << " pixel " << k;
        // Back to the original pixels, since the overlay has just replaced them.
        t = before;
        fk::motion_blur(t.data(), p.data(), alpha);
        for (int k = 0; k < fk::N; ++k) {
            // q is the previous frame's pixel, weighted by a; d is the current one, weighted by
            // 255 - a.
            const std::uint32_t q = p[std::size_t(k)], d = before[std::size_t(k)];
            ASSERT_EQ(t[std::size_t(k)], bgr(mul(a, ch(q, 0)) + mul(255 - a, ch(d, 0)), mul(a, ch(q, 1)) + mul(255 - a, ch(d, 1)),
                                             mul(a, ch(q, 2)) + mul(255 - a, ch(d, 2))))
                << "motion blur alpha " << alpha << " pixel " << k;
        }
    }
    for (int radius : {1, 3}) {
        const Frame src = busy();
        // box_blur writes to a separate frame, while horizontal_blur works in place and is given a
        // copy so that src survives for the sums.
        Frame box(fk::N), row = src;
        fk::box_blur(box.data(), src.data(), radius);
        fk::horizontal_blur(row.data(), radius);
        for (int y = 0; y < fk::H; ++y)
            for (int x = 0; x < fk::W; ++x) {
                // Inclusive window bounds cut to the image. At x = 0 with radius 3 they are 0 and
                // 3, four columns.
                const int x0 = std::max(0, x - radius), x1 = std::min(fk::W - 1, x + radius);
                const int y0 = std::max(0, y - radius), y1 = std::min(fk::H - 1, y + radius);
                int box_sum[3] = {0, 0, 0}, row_sum[3] = {0, 0, 0};
                for (int v = y0; v <= y1; ++v)
                    for (int u = x0; u <= x1; ++u)
                        for (int c = 0; c < 3; ++c) {
                            box_sum[c] += ch(src[std::size_t(v * fk::W + u)], c);
                            // The pixel's own row is part of the box window, so the row sum is
                            // collected in the same pass.
                            if (v == y) row_sum[c] += ch(src[std::size_t(v * fk::W + u)], c);
                        }
                // The tables are indexed differently: recip_pair by width - 1 and height - 1,
                // recip by the pixel count itself. At (0, 0) with radius 1 these are
                // recip_pair[1][1] for four pixels and recip[2] for two.
                const float box_rc = g_tables.recip_pair[x1 - x0][y1 - y0], row_rc = g_tables.recip[x1 - x0 + 1];
                ASSERT_EQ(at(box, x, y), bgr(rounded(box_sum[0], box_rc), rounded(box_sum[1], box_rc), rounded(box_sum[2], box_rc)))
                    << "box radius " << radius << " at " << x << "," << y;
                ASSERT_EQ(at(row, x, y), bgr(rounded(row_sum[0], row_rc), rounded(row_sum[1], row_rc), rounded(row_sum[2], row_rc)))
                    << "row radius " << radius << " at " << x << "," << y;
            }
    }
}

// The cut subtracts the threshold and stops at 0: 100 - 30 = 70, 30 - 30 = 0, and 0 stays 0. The
// frames are uniform, so the blur that follows changes nothing and the first step shows by itself.
// The result ends up in the first frame; work is scratch space.
TEST_F(FilterKernels, ThresholdBlursCutOrRampBeforeBlurring) {
    Frame work(fk::N);
    Frame t(fk::N, bgr(100, 30, 0));
    fk::threshold_cut_blur(t.data(), work.data(), 30, 3);
    EXPECT_EQ(t[5000], bgr(70, 0, 0));

    // A ramp sends a channel one above the threshold straight to 255, while a channel equal to it
    // gives 0, as 100 and 99 show at threshold 99.
    struct Row {
        int threshold;
        std::uint32_t in, expected;
    } ramps[] = {
        {0, bgr(1, 0, 77), bgr(255, 0, 255)},  // every non-zero channel becomes 255
        {99, bgr(100, 99, 0), bgr(255, 0, 0)},
    };
    for (const Row& r : ramps) {
        Frame f(fk::N, r.in);
        fk::threshold_ramp_blur(f.data(), work.data(), r.threshold, 2);
        EXPECT_EQ(f[777], r.expected) << r.threshold;
    }
}

// The filter's distortion maps come from the bitmap plug-in's index map.
TEST_F(FilterKernels, DistortionMapOfAFlatImageIsTheIdentity) {
    auto* map = new zoBITMAP(320, 200, BMP_GREY8);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) map->row(y)[x] = 77;
    // A flat map has no neighbour differences, so the factor 3 has nothing to scale and each entry
    // is the pixel's own index.
    std::int32_t* index = make_index_map(map, 3.0f);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) ASSERT_EQ(index[y * 320 + x], x + 320 * y);

    Frame src = coordinates(), dst(fk::N);
    // The map is signed and distort takes unsigned indices. The cast keeps the values because the
    // loop above has just shown them to lie in 0..63999.
    fk::distort(dst.data(), src.data(), reinterpret_cast<const std::uint32_t*>(index));
    EXPECT_EQ(dst, src);
    mem_free(index, MEM_ARRAY);
}

TEST_F(FilterKernels, DistortionMapShiftsByTheNeighbourDifference) {
    // v = 2x across, 3y down: interior differences 4 and 6, half that at the edges.
    auto* map = new zoBITMAP(8, 6, BMP_INDEX8);
    // The largest value is 2 * 7 + 3 * 5 = 29, so nothing wraps in a byte and the differences are
    // the same across the interior.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) map->row(y)[x] = std::uint8_t(2 * x + 3 * y);
    // At (3, 2) the differences are 4 and 6, and factor 0.5 moves the read by +2 and +3 to (5, 5).
    // At (6, 4) the same shift would give (8, 7), which is held at the last column 7 and last row
    // 5.
    std::int32_t* index = make_index_map(map, 0.5f);
    struct Row {
        int x, y, sx, sy;
    } rows[] = {
        {0, 0, 1, 2},  // edge: +round(2 * .5), +round(3 * .5) = 2 (half to even)
        {3, 2, 5, 5},  // +2, +3
        {6, 4, 7, 5},  // clamped to the map
        {7, 5, 7, 5},
    };
    // Entries are linear indices with the map's own width as stride, here 8 and not 320.
    for (const Row& r : rows) EXPECT_EQ(index[r.y * 8 + r.x], r.sx + 8 * r.sy) << r.x << "," << r.y;
    mem_free(index, MEM_ARRAY);
}

TEST_F(FilterKernels, DistortionMapMustBeEightBit) {
    // The statement runs in a child process, so its exit leaves the test program running; the text
    // is matched against what the child wrote to stderr.
    EXPECT_EXIT(
        {
            make_index_map(new zoBITMAP(4, 4, BMP_RGBA8888), 1.0f);
        },
        ::testing::ExitedWithCode(255), "distortionmap must be 8 bit");
}

// One lit pixel gives two sparkles. Each is a plus sign with the full colour in the centre and
// half of it on four arms, added to the image. The centre is (99 + b2, 49 + b1), so it falls on
// the lit pixel or up to one step left of and above it.
TEST_F(FilterKernels, ParticleCutSparklesAroundLitPixels) {
    const std::uint8_t colour[3] = {40, 80, 120};
    const int full[3] = {40, 80, 120}, half[3] = {20, 40, 60};
    Frame t(fk::N, 0);
    // Exactly the threshold: 200 sparkles here and 199 does not below, so the comparison includes
    // equality.
    at(t, 100, 50) = grey(200);
    at(t, 100, 4) = grey(255);  // row 4 is outside the scanned band
    at(t, 315, 60) = grey(255);  // so is column 315
    // Copied after the three pixels are set, so the two outside the band are expected to stay as
    // they are.
    Frame expected = t;
    ReferenceNoise ref;
    for (int n = 0; n < 2; ++n) {
        // Separate initialisers fix the order of the draws: the first bit moves the row, the
        // second the column. Swapping them would mirror the sparkle.
        const int b1 = int(ref.next() & 1), b2 = int(ref.next() & 1);
        const int cx = 99 + b2, cy = 49 + b1;
        // Each channel stops at 255. The two sparkles may overlap, and since nothing is ever
        // subtracted, the order of the additions does not matter.
        auto add = [&](int x, int y, const int* c) {
            std::uint32_t& p = at(expected, x, y);
            p = bgr(std::min(255, ch(p, 0) + c[0]), std::min(255, ch(p, 1) + c[1]), std::min(255, ch(p, 2) + c[2]));
        };
        add(cx, cy, full);
        add(cx - 1, cy, half);
        add(cx + 1, cy, half);
        add(cx, cy - 1, half);
        add(cx, cy + 1, half);
    }
    Noise noise;
    fk::particle_cut(t.data(), 200, colour, noise);
    EXPECT_EQ(t, expected);
    EXPECT_EQ(noise.state, ref.s) << "two draws per sparkle";

    Frame dark(fk::N, grey(199));
    Noise unused;
    fk::particle_cut(dark.data(), 200, colour, unused);
    EXPECT_EQ(dark, Frame(fk::N, grey(199))) << "below the threshold nothing sparkles";
    // A threshold of 0 would otherwise light the whole frame. The same Noise served the call
    // before, so its unchanged state shows that neither call drew a number.
    fk::particle_cut(dark.data(), 256, colour, unused);
    EXPECT_EQ(unused.state, Noise::KEY) << "alpha 256 is 0 mod 256: nothing happens";
}

// Grey 128 plus an offset of -128..127 stays within 0..255, so this part sees no clipping, and the
// 0xAB in the fourth byte must survive.
TEST_F(FilterKernels, NoiseAddsTheTableValueOfEachGeneratorStep) {
    struct Row {
        bool per_channel;
        int alpha;
    } rows[] = {{false, 256}, {true, 256}, {false, 100}, {true, 0}};
    for (const Row& r : rows) {
        Frame t(fk::N, 0xAB000000u | grey(128));
        Noise noise;
        ReferenceNoise ref;
        fk::add_noise(t.data(), r.alpha, r.per_channel, noise);
        // Offset for a random byte, scaled by alpha / 256 and rounded to nearest: byte 255 at
        // alpha 100 gives 127 * 100 / 256 = 49.6, so 50; at alpha 256 it is the plain 127.
        auto n = [&](std::uint32_t i) { return int(std::lrint((int(i) - 128) * r.alpha / 256.0)); };
        for (int k = 0; k < 50; ++k) {
            // One draw per pixel in both modes. Grey noise uses its low byte for all three
            // channels; per-channel noise uses the low byte for blue, the second for green and the
            // top one for red.
            const std::uint32_t v = ref.next();
            const int nb = n(v & 0xFF);
            const int ng = r.per_channel ? n((v >> 8) & 0xFF) : nb;
            const int nr = r.per_channel ? n(v >> 24) : nb;
            ASSERT_EQ(t[std::size_t(k)], 0xAB000000u | bgr(128 + nb, 128 + ng, 128 + nr))
                << "pixel " << k << " alpha " << r.alpha << " per channel " << r.per_channel;
        }
    }
    // Sums saturate at both ends.
    Frame white(fk::N, grey(255)), black(fk::N, 0);
    // Two generators start from the same state, so a single reference can follow both frames. A
    // draw of -28 turns white into 227 and leaves black at 0; +28 does the reverse.
    Noise noise_w, noise_b;
    fk::add_noise(white.data(), 256, false, noise_w);
    fk::add_noise(black.data(), 256, false, noise_b);
    ReferenceNoise ref;
    for (int k = 0; k < 1000; ++k) {
        const int n = int(ref.next() & 0xFF) - 128;
        ASSERT_EQ(white[std::size_t(k)], grey(255 + std::min(0, n)));
        ASSERT_EQ(black[std::size_t(k)], grey(std::max(0, n)));
    }
}

TEST_F(FilterKernels, MosaicBlocksAreCentredPartialsAndFullBlocks) {
    Frame t(fk::N);
    // Blue counts columns and green counts rows, so the mean of a block is the position of its
    // centre. Blue wraps at column 256, which would spoil that for the block of columns 254..260,
    // and the probes keep clear of it.
    for (int y = 0; y < fk::H; ++y)
        for (int x = 0; x < fk::W; ++x) at(t, x, y) = bgr(x & 0xFF, y, 9);
    Frame one = t;
    fk::mosaic(one.data(), 1);
    EXPECT_EQ(one, t);

    fk::mosaic(t.data(), 7);
    // Left block 2 wide (156 mod 7), top block 5 high (96 mod 7).
    EXPECT_EQ(at(t, 0, 0), at(t, 1, 4));
    // The unequal neighbours pin the borders of the partial blocks between columns 1 and 2 and
    // between rows 4 and 5.
    EXPECT_NE(at(t, 1, 0), at(t, 2, 0));
    EXPECT_NE(at(t, 0, 4), at(t, 0, 5));
    EXPECT_EQ(at(t, 2, 5), bgr(5, 8, 9));  // the block of columns 2..8 and rows 5..11
    EXPECT_EQ(at(t, 8, 11), bgr(5, 8, 9));
    EXPECT_EQ(at(t, 9, 12), bgr(12, 15, 9));
    EXPECT_EQ(at(t, 317, 12), bgr(62, 15, 9));  // right partial: columns 317..319
    EXPECT_NE(at(t, 316, 12), at(t, 317, 12));
}

TEST_F(FilterKernels, WarpWithStrengthZeroIsTheIdentityForSpherize) {
    fk::WarpGrid grid;
    // Strength 0 makes the scale factor 1, so each grid point lands on its own pixel. Twirl has no
    // such test: its formula scales by 65535 instead of 65536, which pulls far coordinates
    // slightly below their pixel.
    fk::spherize_grid(grid, 0);
    Frame src = coordinates(), dst(fk::N);
    fk::warp(dst.data(), src.data(), grid);
    EXPECT_EQ(dst, src);
}

TEST_F(FilterKernels, WarpGridPointsFollowTheFormulas) {
    const double pi = 3.14159265358979323846;
    // At a block's top left corner the interpolation weights are 0, so the pixel shows the grid
    // value itself.
    Frame src = coordinates(), dst(fk::N);
    // Grid point (20, 12) is the top left corner of the block at pixel (160, 96).
    {
        fk::WarpGrid grid;
        fk::spherize_grid(grid, 128);
        fk::warp(dst.data(), src.data(), grid);
        // The factor f comes to about 0.82 here, so the row is 100 - 3.5 * 0.82 = 97.1 and pixel
        // (160, 96) reads (160, 97).
        const double x = 0.3125, y = -3.5, d = std::sqrt(x * x + y * y), t = d * 0.010090817356205851;
        const double f = 1 + 0.5 * ((1 - (2 / pi) * std::atan(std::cos(t * pi / 2) / t)) / t - 1);
        EXPECT_EQ(source_x(at(dst, 160, 96)), int((160 + 1.6 * x * f) * 65536) >> 16);
        EXPECT_EQ(source_y(at(dst, 160, 96)), int((100 + y * f) * 65536) >> 16);
        EXPECT_EQ(at(dst, 0, 0), at(src, 0, 0)) << "the corners are outside the sphere";
    }
    {
        fk::WarpGrid grid;
        fk::twirl_grid(grid, 128);
        fk::warp(dst.data(), src.data(), grid);
        // The pixel lies about 4 units above the centre and theta is about 1.51 radians, nearly a
        // quarter turn, so it reads (166, 99), to the right of the centre.
        const double x = -99.99937438964844 + 100, y = -99.9990005493164 + 96;
        const double theta = (1 - std::sqrt(x * x + y * y) / 99.5) * pi / 2;
        EXPECT_EQ(source_x(at(dst, 160, 96)),
                  int(((x * std::cos(theta) - y * std::sin(theta)) * 1.6 + 160) * 65535) >> 16);
        EXPECT_EQ(source_y(at(dst, 160, 96)), int((x * std::sin(theta) + y * std::cos(theta) + 100) * 65535) >> 16);
    }
    for (std::uint32_t p : dst) {
        ASSERT_LT(source_x(p), fk::W);
        ASSERT_LT(source_y(p), fk::H);
    }
}

// Every pixel of a warp reads the source at its block's corners interpolated in eighths, first
// down the block's sides and then across, in 16.16, clamped to the image: for the spherize and
// twirl grids, a grid reaching far outside the image and one whose coordinates need 64 bits.
TEST_F(FilterKernels, WarpReadsEveryPixelFromItsBlocksCorners) {
    const Frame src = coordinates();
    std::vector<fk::WarpGrid> grids(5);
    fk::spherize_grid(grids[0], 200);
    fk::twirl_grid(grids[1], -300);
    std::uint32_t seed = 7;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int j = 0; j < fk::WarpGrid::ROWS; ++j)
        for (int i = 0; i < fk::WarpGrid::COLUMNS; ++i) {
            // Values are 16.16. The remainder is taken while unsigned and the offset subtracted
            // afterwards, so the range reaches below 0 as well as past the image's far edges.
            grids[2].u[j][i] = std::int32_t(next() % (900u << 16)) - (300 << 16);  // -300 .. 600 pixels
            grids[2].v[j][i] = std::int32_t(next() % (700u << 16)) - (250 << 16);
            grids[3].u[j][i] = std::int32_t(next());  // anywhere in 32 bits
            grids[3].v[j][i] = std::int32_t(next());
            grids[4].u[j][i] = (i * 8) << 16;  // two grid points 2^30 apart: 7 times that needs 64 bits
            grids[4].v[j][i] = i == 7 && j == 5 ? 1 << 29 : i == 7 && j == 6 ? -(1 << 29) : (j * 8) << 16;
        }
    // The shift floors, also for negative differences: a = 0, b = -1, k = 1 gives -1, where a
    // division by 8 would give 0.
    auto lerp8 = [](std::int64_t a, std::int64_t b, int k) { return a + ((b - a) * k >> 3); };
    for (std::size_t n = 0; n < grids.size(); ++n) {
        const fk::WarpGrid& g = grids[n];
        Frame dst(fk::N);
        fk::warp(dst.data(), src.data(), g);
        for (int y = 0; y < fk::H; ++y)
            for (int x = 0; x < fk::W; ++x) {
                // The last column 319 is in block 39 and the last row 199 in block 24, so the grid
                // is read up to column 40 and row 25.
                const int bx = x / 8, by = y / 8, px = x % 8, py = y % 8;
                // Each step floors, so interpolating across first and then down could differ in
                // the last bit; the order belongs to the expected result.
                const std::int64_t ul = lerp8(g.u[by][bx], g.u[by + 1][bx], py), ur = lerp8(g.u[by][bx + 1], g.u[by + 1][bx + 1], py);
                const std::int64_t vl = lerp8(g.v[by][bx], g.v[by + 1][bx], py), vr = lerp8(g.v[by][bx + 1], g.v[by + 1][bx + 1], py);
                // Clamping comes before the narrowing to int, because these coordinates may not
                // fit in 32 bits.
                const int sx = int(std::clamp<std::int64_t>(lerp8(ul, ur, px) >> 16, 0, fk::W - 1));
                const int sy = int(std::clamp<std::int64_t>(lerp8(vl, vr, px) >> 16, 0, fk::H - 1));
                ASSERT_EQ(at(dst, x, y), coord(sx, sy)) << "grid " << n << " at " << x << "," << y;
            }
    }
}

// Gamma is the reach across and delta the reach down. With beta 256 the phase advances by one per
// pixel, and rows start at phase 1: row 63 has phase 64, a quarter wave, so the sine gives +255.
// Beta 128 doubles the step and reaches that point at row 31.
TEST_F(FilterKernels, WavesDisplaceRowsAndColumns) {
    struct Row {
        fk::WaveKind kind;
        int alpha, beta, gamma, delta;
        int x, y, sx, sy;
    } rows[] = {
        {fk::WAVE_SQUARE, 255, 256, 255, 0, 10, 0, 265, 0},  // row phase 1: +255
        {fk::WAVE_SQUARE, 255, 256, 255, 0, 100, 0, 319, 0},  // clamped
        {fk::WAVE_SQUARE, 255, 256, 255, 0, 300, 127, 45, 127},  // phase 128: -255
        {fk::WAVE_SQUARE, 255, 256, 0, 51, 0, 10, 0, 61},  // column phase 0: +51 rows
        {fk::WAVE_TRIANGLE, 255, 256, 100, 0, 50, 31, 150, 31},  // phase 32
        {fk::WAVE_TRIANGLE, 255, 256, 100, 0, 50, 30, 50, 30},  // phase 31
        {fk::WAVE_TRIANGLE, 255, 256, 100, 0, 150, 159, 50, 159},  // phase 160
        {fk::WAVE_SINE, 255, 256, 255, 0, 0, 63, 255, 63},  // sin(pi / 2)
        {fk::WAVE_SINE, 255, 256, 255, 0, 0, 31, 180, 31},  // 255 sin(pi / 4) = 180.3
        {fk::WAVE_SINE, 255, 128, 255, 0, 0, 31, 255, 31},  // half the wave length: phase 64
        {fk::WAVE_SINE, 200, 40, 0, 0, 123, 45, 123, 45},  // no amplitude: a copy
    };
    const Frame src = coordinates();
    for (const Row& r : rows) {
        fk::Wave w;
        // Stops the test on failure, since wave must not run on a Wave that was never set up.
        ASSERT_TRUE(fk::wave_setup(w, r.kind, r.alpha, r.beta, r.gamma, r.delta));
        Frame dst(fk::N);
        fk::wave(dst.data(), src.data(), w);
        EXPECT_EQ(source_x(at(dst, r.x, r.y)), r.sx) << "kind " << r.kind << " at " << r.x << "," << r.y;
        EXPECT_EQ(source_y(at(dst, r.x, r.y)), r.sy) << "kind " << r.kind << " at " << r.x << "," << r.y;
    }
    // Whole frames: pixel (x, y) reads (x + x offset of row phase (y + 1) step, y + y offset of
    // column phase x step), each clamped to the image; small waves leave most rows unclamped.
    const struct {
        fk::WaveKind kind;
        int alpha, beta, gamma, delta;
    } frames[] = {{fk::WAVE_SINE, 255, 40, 12, 9}, {fk::WAVE_SINE, 255, 300, 255, 255}, {fk::WAVE_TRIANGLE, 128, 64, 30, 2},
                  {fk::WAVE_SQUARE, 255, 17, 3, 120}, {fk::WAVE_SINE, 200, 40, 0, 0}};
    for (const auto& f : frames) {
        fk::Wave w;
        ASSERT_TRUE(fk::wave_setup(w, f.kind, f.alpha, f.beta, f.gamma, f.delta));
        Frame dst(fk::N);
        fk::wave(dst.data(), src.data(), w);
        for (int y = 0; y < fk::H; ++y)
            for (int x = 0; x < fk::W; ++x) {
                // The step is 16.16, so the shift leaves whole phases and the mask wraps them to
                // the 256 entries. If the unsigned product overflows, it loses multiples of 65536
                // phases, which the mask would drop anyway.
                const int sx = std::clamp(x + w.x[(std::uint32_t(y + 1) * w.step >> 16) & 255], 0, fk::W - 1);
                // Columns start at phase 0, without the + 1 that rows have.
                const int sy = std::clamp(y + w.y[(std::uint32_t(x) * w.step >> 16) & 255], 0, fk::H - 1);
                ASSERT_EQ(at(dst, x, y), coord(sx, sy)) << "kind " << f.kind << " beta " << f.beta << " at " << x << "," << y;
            }
    }
    fk::Wave w;
    EXPECT_FALSE(fk::wave_setup(w, fk::WAVE_SINE, 255, 0, 255, 255)) << "a wave length of 0 has no step";
    EXPECT_FALSE(fk::wave_setup(w, fk::WAVE_SQUARE, 255, -3, 255, 255));
}

}  // namespace
