/*
 * Compares entries of the global lookup tables with values worked out from their formulas, mostly
 * at the ends, at clamps and where rounding decides. The fixture calls tables_init before each
 * test and reads g_tables through a const reference. The tables are built once and shared, so a
 * test that writes to them must put the old value back.
 */
#include <gtest/gtest.h>

#include "raster/tables.h"

namespace {

class Tables : public ::testing::Test {
protected:
    void SetUp() override { tables_init(); }
    const LookupTables& t = g_tables;
};

// row is the first index and column the second; the squares use row alone.
struct Entry {
    const char* name;
    int row, column, expected;
};

TEST_F(Tables, Mul) {
    const Entry rows[] = {
        {"full by full", 255, 255, 255}, {"half of full", 128, 255, 128}, {"zero row", 0, 200, 0},
        {"truncates", 254, 1, 0},        {"mid", 200, 100, 78},          {"symmetric", 100, 200, 78},
    };
    // Entries are row * column / 255, truncated: 200 * 100 / 255 = 78.4 gives 78.
    for (const auto& r : rows) EXPECT_EQ(t.mul[r.row][r.column], r.expected) << r.name;
}

TEST_F(Tables, SquareAtEdgesAndMiddle) {
    const Entry rows[] = {
        {"lowest index", -255, 0, 63}, {"highest index clamps", 511, 0, 255}, {"510", 510, 0, 255},
        {"zero", 0, 0, 0},             {"31 below 1", 31, 0, 0},             {"32", 32, 0, 1},
        {"383", 383, 0, 143},          {"-127", -127, 0, 15},
    };
    // The values follow index * index / 1020, truncated: 383 gives 143.8 and so 143. 510 gives
    // exactly 255, while 511 would give 256 and is clamped.
    for (const auto& r : rows) EXPECT_EQ(t.sq(r.row), r.expected) << r.name;
    // sq_zero() points at the entry for index 0, so negative offsets are valid.
    EXPECT_EQ(t.sq_zero()[-255], 63);
}

TEST_F(Tables, DarkRounding) {
    // Entries are [j][i]: the darkened value of i at strength j.
    const Entry rows[] = {
        {"black stays", 0, 0, 0},
        {"full strength keeps i", 255, 200, 200},
        {"base clamps to 0 below i 43", 0, 42, 0},
        {"base 1 at i 44", 0, 44, 1},
        {"base 2.5 rounds up", 0, 46, 3},
        {"base 43 at i 100", 0, 100, 43},
        {"43 + 128 * 57 / 255 = 71.6", 128, 100, 72},
        {"base 159.25 at white", 0, 255, 159},
        {"159.25 + 48.06", 128, 255, 207},
        {"full white", 255, 255, 255},
    };
    // The base is 0.75 * i - 32, held at 0 or above.
    for (const auto& r : rows) EXPECT_EQ(t.dark[r.row][r.column], r.expected) << r.name;
}

TEST_F(Tables, Inv) {
    const Entry rows[] = {
        {"d 0 keeps m", 0, 77, 77},       {"d 255 inverts", 255, 77, 178},
        {"-0.502 rounds to -1", 128, 128, 127}, {"60.78 rounds up", 100, 50, 111},
        {"1 over 0", 1, 0, 1},            {"1 over 255", 1, 255, 254},
    };
    // Entries are m + d * (255 - 2m) / 255, with the added part rounded: d = 100, m = 50 gives 50
    // + 61.
    for (const auto& r : rows) EXPECT_EQ(t.inv[r.row][r.column], r.expected) << r.name;
}

TEST_F(Tables, Div) {
    // A divisor of 0 has no quotient, so its whole row is 0.
    for (int m = 0; m < 256; ++m) ASSERT_EQ(t.div[0][m], 0) << "row 0 column " << m;
    const Entry rows[] = {
        {"255 / 1", 1, 1, 255},   {"510 keeps low byte", 1, 2, 254}, {"127.5 truncates", 128, 64, 127},
        {"1 / 2", 2, 1, 127},     {"255 / 255", 255, 255, 255},     {"21675 low byte", 3, 255, 171},
    };
    // Entries are the low byte of column * 255 / row: 21675 is 0x54AB, leaving 0xAB = 171.
    for (const auto& r : rows) EXPECT_EQ(t.div[r.row][r.column], r.expected) << r.name;
}

TEST_F(Tables, Luma) {
    struct Row {
        int i, r, g, b;
    } rows[] = {
        {0, 0, 0, 0},
        {1, 19595, 38469, 7471},
        {125, 2449408, 4808704, 933888},  // exact products, no rounding below the integer
        {255, 4996792, 9809756, 1905131},
    };
    // Truncation comes after the product: 19595.264 * 255 gives 4996792, where a weight cut to
    // 19595 would give 4996725.
    for (const auto& r : rows) {
        EXPECT_EQ(t.luma_r[r.i], r.r) << r.i;
        EXPECT_EQ(t.luma_g[r.i], r.g) << r.i;
        EXPECT_EQ(t.luma_b[r.i], r.b) << r.i;
    }
    // The parts sum to 16711679, one short of 255 * 65536, so white yields 254.
    EXPECT_EQ((t.luma_r[255] + t.luma_g[255] + t.luma_b[255]) >> 16, 254);
}

TEST_F(Tables, BilinearWeights) {
    struct Row {
        int index;
        int w[4];
    } rows[] = {
        {0x00, {0, 16, 16, 16}},
        {0x08, {8, 8, 16, 16}},
        {0x80, {8, 16, 8, 16}},
        {0x88, {12, 12, 12, 12}},
        {0xFF, {16, 16, 16, 2}},
    };
    // Each weight is 16 minus the corner's truncated share. For 0xFF the last corner has 15 * 15 /
    // 16 = 14, leaving 2.
    for (const auto& r : rows)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(t.bilinear[r.index][c], r.w[c]) << r.index << " corner " << c;
}

TEST_F(Tables, Reciprocals) {
    EXPECT_EQ(t.recip[0], 0.0f);
    EXPECT_FLOAT_EQ(t.recip[4], 0.25f);
    EXPECT_FLOAT_EQ(t.recip[319], 1.0f / 319.0f);
    EXPECT_EQ(t.recip_ki[0][5], 0.0f);
    EXPECT_FLOAT_EQ(t.recip_ki[2][3], 1.0f / 6.0f);
    // Both indices count from one: [3][1] is 1 / (4 * 2).
    EXPECT_FLOAT_EQ(t.recip_pair[0][0], 1.0f);
    EXPECT_FLOAT_EQ(t.recip_pair[3][1], 0.125f);
    EXPECT_FLOAT_EQ(t.recip_pair[255][255], 1.0f / 65536.0f);
}

TEST_F(Tables, FillerRamps) {
    EXPECT_EQ(t.ramp4[63][255], 252);
    EXPECT_EQ(t.ramp4[0][255], 0);
    EXPECT_EQ(t.ramp8[63][255], 255);  // 504 clamps
    EXPECT_EQ(t.ramp8[32][128], 128);
    EXPECT_EQ(t.ramp32[7][255], 223);
    EXPECT_EQ(t.ramp32[1][8], 1);
    EXPECT_EQ(t.mix8[0][10][63], 252);
    // The first index weighs in eighths: 252 * 7 / 8 = 220.5, cut to 220.
    EXPECT_EQ(t.mix8[7][63][0], 220);
    EXPECT_EQ(t.mix8[4][3][5], 16);
}

TEST_F(Tables, BuiltOnlyOnce) {
    const std::uint8_t saved = g_tables.mul[0][0];
    g_tables.mul[0][0] = 7;
    tables_init();
    // A rebuild would have put 0 back. EXPECT lets the restore below run even on failure.
    EXPECT_EQ(g_tables.mul[0][0], 7);
    g_tables.mul[0][0] = saved;
}

}  // namespace
