/*
 * Trades arithmetic per pixel for array reads by filling g_tables once. tables_init runs two
 * builders in turn, one for the 8-bit blending tables and one for reciprocals, ramps and bilinear
 * weights. Neither reads what the other wrote. Until it has run, the zero-initialised global
 * returns 0 for every lookup.
 */
#include "raster/tables.h"

#include <algorithm>
#include <cmath>

LookupTables g_tables;

namespace {

bool g_tables_built = false;

// Nearest integer of a non-negative value, halves upward.
int round_half_up(float v) { return int(std::floor(v + 0.5f)); }

void build_blend_tables(LookupTables& t) {
    for (int k = 0; k < 256; ++k)
        for (int l = 0; l < 256; ++l) t.mul[k][l] = std::uint8_t(k * l / 255);

    // 1020 is 4 * 255, so k = 510 gives exactly 255; only k = 511 reaches 256 and needs the clamp.
    for (int k = -255; k <= 511; ++k) t.sq_store[k + 255] = std::uint8_t(std::min(255, k * k / 1020));

    for (int i = 0; i < 256; ++i) {
        // The line is below zero up to i = 42, hence the floor. For i = 200 the base is 118: row 0
        // gives 118, row 255 gives 200 back.
        const float base = std::max(0.0f, DARK_SLOPE * float(i) + DARK_OFFSET);
        for (int j = 0; j < 256; ++j)
            t.dark[j][i] = std::uint8_t(round_half_up(base + float(j) * (float(i) - base) / 255.0f));
    }

    // d * (255 - 2m) / 255 never lands on a half, so floor((2n + 255) / 510) is the nearest integer.
    for (int d = 0; d < 256; ++d)
        for (int m = 0; m < 256; ++m) {
            const int n = d * (255 - 2 * m);
            // Integer division truncates towards zero, so negative values are negated, rounded and
            // negated back. For d = 200, m = 255 the result is -200, which leaves 55.
            const int rounded = n >= 0 ? (2 * n + 255) / 510 : -((-2 * n + 255) / 510);
            t.inv[d][m] = std::uint8_t(m + rounded);
        }

    for (int m = 0; m < 256; ++m) t.div[0][m] = 0;
    for (int k = 1; k < 256; ++k)
        for (int m = 0; m < 256; ++m) t.div[k][m] = std::uint8_t(m * 255 / k);

    // Exact products of the decimal weights (0.299, 0.587, 0.114 times 65536), truncated.
    for (int i = 0; i < 256; ++i) {
        // The product needs 64 bits: 255 * 19595264 is beyond the 32-bit range.
        t.luma_r[i] = std::int32_t(std::int64_t(i) * 19595264 / 1000);
        t.luma_g[i] = std::int32_t(std::int64_t(i) * 38469632 / 1000);
        t.luma_b[i] = std::int32_t(std::int64_t(i) * 7471104 / 1000);
    }
}

void build_filler_tables(LookupTables& t) {
    t.recip[0] = 0.0f;
    for (int i = 1; i < 320; ++i) t.recip[i] = 1.0f / float(i);
    for (int k = 0; k < 64; ++k)
        for (int i = 0; i < 64; ++i) t.recip_ki[k][i] = (k == 0 || i == 0) ? 0.0f : 1.0f / float(k * i);
    for (int k = 0; k < 256; ++k)
        for (int j = 0; j < 256; ++j) t.recip_pair[k][j] = 1.0f / float((k + 1) * (j + 1));

    for (int k = 0; k < 64; ++k)
        for (int l = 0; l < 256; ++l) {
            t.ramp4[k][l] = std::uint8_t(std::min(255, l * k * 4 / 255));
            t.ramp8[k][l] = std::uint8_t(std::min(255, l * k * 8 / 255));
        }
    for (int k = 0; k < 8; ++k)
        for (int l = 0; l < 256; ++l) t.ramp32[k][l] = std::uint8_t(std::uint16_t(l * k * 32) >> 8);
    for (int k = 0; k < 8; ++k)
        for (int l = 0; l < 64; ++l)
            for (int m = 0; m < 64; ++m) t.mix8[k][l][m] = std::uint8_t((l * k + m * (8 - k)) / 2);

    for (int index = 0; index < 256; ++index) {
        const int e = index & 15, f = index >> 4;
        // Each entry is 16 minus the corner's share, so 0 means full weight: e = 8, f = 4 gives
        // 10, 10, 14, 14.
        t.bilinear[index][0] = std::uint8_t(16 - (16 - e) * (16 - f) / 16);
        t.bilinear[index][1] = std::uint8_t(16 - e * (16 - f) / 16);
        t.bilinear[index][2] = std::uint8_t(16 - (16 - e) * f / 16);
        t.bilinear[index][3] = std::uint8_t(16 - e * f / 16);
    }
}

}  // namespace

void tables_init() {
    if (g_tables_built) return;
    build_blend_tables(g_tables);
    build_filler_tables(g_tables);
    g_tables_built = true;
}
