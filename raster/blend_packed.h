// The packed blend engine (SSE2) and the choice of engine at start-up.
#pragma once

#include <cstdint>

#include "raster/blend.h"

// The same operations on several pixels at once, with these differences in the results:
// - partial factors and per-pixel weights use (x * w) >> 8 per term instead of MUL (add,
//   subtract, mask, alpha: d := ((s * w) >> 8) + ((d * (255 - w)) >> 8));
// - multiply is (s * d) >> 8 and acts at every non-zero factor;
// - rows go in groups of 4 pixels (2 for the mask operations); the 0..3 pixels at the end of a row
//   that do not fill a group are left unchanged;
// - source pixels of value 0 are not skipped (pixels of mask or alpha weight 0 still are).
// The other results (luminance, dissolve, noise, exclusion, cross-fade, ...) equal the table
// engine's on the pixels that are processed.
class zoBLENDMMX : public zoBLEND {
public:
    // wide: the 256-bit forms where the processor has them; false keeps every operation on the
    // 128-bit forms (same results).
    explicit zoBLENDMMX(bool wide = wide_supported()) : wide_(wide) {}
    const char* name() const override { return "zoBLENDMMX"; }

    void blend_add(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width, int height, int f) override;
    void blend_mask(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width, int height,
                    const zoBITMAP& mask, int f) override;
    void blend_mask_scaled(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width, int height,
                           const zoBITMAP& mask, int f, float z) override;
    void blend_noise(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width, int height, int a,
                     int b) override;
    void blend_alpha(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width, int height,
                     int f) override;
    void blend_colour_to_luma(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width,
                              int height) override;
    void blend_min(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width, int height, int f) override;
    void blend_difference(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width, int height,
                          int f) override;
    void blend_dissolve(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width, int height,
                        int f) override;
    void blend_exclusion(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width, int height,
                         int f) override;
    void blend_max(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width, int height, int f) override;
    void blend_luma_to_colour(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width,
                              int height) override;
    void blend_multiply(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width, int height,
                        int f) override;
    void blend_or(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width, int height, int f) override;
    void blend_offset_add(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width, int height,
                          int f) override;
    void blend_subtract(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width, int height,
                        int f) override;
    void blend_xor(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width, int height, int f) override;
    void blend_crossfade(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width, int height,
                         int alpha) override;

private:
    // The processor has the 256-bit instructions: the busiest operations go 8 pixels at a time.
    bool wide_;
    static bool wide_supported();
};

// Option-word bit that allows the packed engine.
inline constexpr std::uint32_t DEMO_FLAG_PACKED_BLEND = 0x0800;

// Whether this processor runs the packed engine.
bool blend_packed_supported();

// The packed engine when the option word allows it and the processor has the instructions, else
// the table engine; force_plain always gives the table engine.
zoBLEND* blend_create(std::uint32_t option_word, bool force_plain = false);
