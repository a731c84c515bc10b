// The shared lookup tables of blending, sprites and the span fillers, built once.
#pragma once

#include <cstdint>

struct LookupTables {
    // mul[k][l] = k * l / 255.
    std::uint8_t mul[256][256];
    // sq(k) = min(255, k * k / 1020) for k = -255..511; read through sq().
    std::uint8_t sq_store[767];
    // dark[j][i]: i darkened towards max(0, slope * i + offset) by 255 - j.
    std::uint8_t dark[256][256];
    // inv[d][m] = m + round(d * (255 - 2m) / 255): the exclusion of d over m.
    std::uint8_t inv[256][256];
    // div[k][m] = low byte of m * 255 / k; row 0 is all 0.
    std::uint8_t div[256][256];
    // Luminance weights in 16.16: red 0.299, green 0.587, blue 0.114.
    std::int32_t luma_r[256], luma_g[256], luma_b[256];

    // recip[i] = 1 / i; entry 0 is 0 rather than infinity.
    float recip[320];
    // recip_ki[k][i] = 1 / (k * i); entries with k or i 0 are 0.
    float recip_ki[64][64];
    // recip_pair[k][j] = 1 / ((k + 1) * (j + 1)), the box-blur normalisation.
    float recip_pair[256][256];

    // ramp4[k][l] = min(255, l * k * 4 / 255), ramp8 likewise with 8.
    std::uint8_t ramp4[64][256];
    std::uint8_t ramp8[64][256];
    // ramp32[k][l] = (l * k * 32, as 16 bits) >> 8.
    std::uint8_t ramp32[8][256];
    // mix8[k][l][m] = (l * k + m * (8 - k)) / 2.
    std::uint8_t mix8[8][64][64];

    // bilinear[f << 4 | e]: the four corner weights of a 16 x 16 sub-pixel position.
    std::uint8_t bilinear[256][4];

    std::uint8_t sq(int k) const { return sq_store[k + 255]; }
    const std::uint8_t* sq_zero() const { return sq_store + 255; }
};

// The darkening line the DARK table is built from.
inline constexpr float DARK_SLOPE = 0.75f;
inline constexpr float DARK_OFFSET = -32.0f;

extern LookupTables g_tables;

// Builds every table; later calls do nothing.
void tables_init();
