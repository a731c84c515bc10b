// The full-frame image operations of the filter effect, over 320 x 200 frame images whose
// 64,000 pixels lie contiguously (1,280 bytes per row). Each is one pass; the effect picks the
// operation and the layers, these only compute pixels.
#pragma once

#include <cstdint>

#include "raster/bitmap.h"
#include "raster/noise.h"

namespace filter_kernels {

constexpr int W = 320;
constexpr int H = 200;
constexpr int N = W * H;

using pixel = std::uint32_t;

// c := MUL[a][c] + MUL[255 - a][colour c] per channel, a = alpha mod 256; colour is blue, green, red.
void colour_overlay(pixel* t, int alpha, const std::uint8_t colour[3]);
// Horizontal box blur in place: each pixel the rounded mean of its row's pixels x - r .. x + r.
void horizontal_blur(pixel* t, int radius);
// T := MUL[a][P] + MUL[255 - a][T], a = alpha mod 256; alpha 128 is the exact halving average.
void motion_blur(pixel* t, const pixel* previous, int alpha);
// dst := (2r + 1) x (2r + 1) box mean of src, the window cut to the image; dst and src differ.
void box_blur(pixel* dst, const pixel* src, int radius);
// work := max(0, c - threshold) per channel, then t := box blur of work.
void threshold_cut_blur(pixel* t, pixel* work, int threshold, int radius);
// work := 255 where c > threshold else 0 per channel, then t := box blur of work.
void threshold_ramp_blur(pixel* t, pixel* work, int threshold, int radius);
// dst[k] := src[map[k]]; every map entry is below N.
void distort(pixel* dst, const pixel* src, const std::uint32_t* map);
// Sparkles where a channel reaches alpha mod 256, drawn in place from the noise generator.
void particle_cut(pixel* t, int alpha, const std::uint8_t colour[3], Noise& noise);
// Grey noise (one value for all channels) or independent noise per channel of strength alpha / 256.
void add_noise(pixel* t, int alpha, bool per_channel, Noise& noise);
void clear(pixel* t);
// Block means in place; block size s >= 2, partial blocks centred at both edges.
void mosaic(pixel* t, int size);

// The source positions (16.16 pixels) at the 41 x 26 points of a warp grid.
struct WarpGrid {
    static constexpr int COLUMNS = 41;
    static constexpr int ROWS = 26;
    std::int32_t u[ROWS][COLUMNS];
    std::int32_t v[ROWS][COLUMNS];
};
void spherize_grid(WarpGrid& grid, int alpha);
void twirl_grid(WarpGrid& grid, int alpha);
// dst in 8 x 8 blocks, u and v interpolated from the block corners; dst and src differ.
void warp(pixel* dst, const pixel* src, const WarpGrid& grid);

enum WaveKind : int { WAVE_SINE = 0, WAVE_TRIANGLE = 1, WAVE_SQUARE = 2 };
struct Wave {
    std::int32_t x[256];  // column offsets, indexed by the row's phase
    std::int32_t y[256];  // row offsets, indexed by the column's phase
    std::uint32_t step;   // 16.16 phase step per pixel
};
// Amplitudes alpha * gamma / 255 across and alpha * delta / 255 down, wave length beta pixels.
// A wave length of 0 or less has no step: false, and the caller copies the image unchanged.
bool wave_setup(Wave& wave, WaveKind kind, int alpha, int beta, int gamma, int delta);
void wave(pixel* dst, const pixel* src, const Wave& wave);

}  // namespace filter_kernels
