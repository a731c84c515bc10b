#include "engine3d/fillers.h"

#include <algorithm>
#include <array>

// ---- the filler tables

namespace {

using namespace span;

// Blend modes 0, 1, 2 and 3 of a blend index; 3 behaves as `Three`.
template <class Coords, class Source, class Shade, bool D, class Three = Transparent>
constexpr span_fn by_mode(int index) {
    switch (index & 3) {
    case 0: return &run<Coords, Source, Shade, Opaque, D>;
    case 1: return &run<Coords, Source, Shade, Additive, D>;
    case 2: return &run<Coords, Source, Shade, Transparent, D>;
    default: return &run<Coords, Source, Shade, Three, D>;
    }
}

template <class F>
constexpr std::array<span_fn, 16> table(F pick) {
    std::array<span_fn, 16> out{};
    for (int i = 0; i < 16; ++i) out[i] = pick(i);
    return out;
}

// Untextured: flat colour (unlit and flat-lit) or Gouraud; 3 is transparent for flat fills and
// opaque for Gouraud.
template <bool D>
constexpr std::array<span_fn, 16> flat_fill = table([](int i) { return by_mode<NoCoords, Flat, Unshaded, D>(i); });
template <bool D>
constexpr std::array<span_fn, 16> gouraud_fill =
    table([](int i) { return by_mode<NoCoords, Blank, GouraudColour, D, Opaque>(i); });

// Textured. Bit 2 is a 32-bit texture, drawn by the shading's own 32-bit span; bit 3 bilinear.
// Without depth every blend mode is drawn opaque.
template <class C, bool D>
constexpr std::array<span_fn, 16> unlit = table([](int i) -> span_fn {
    if (i & 4) return &run<C, Texel32, Unshaded, Opaque, D>;
    if (!D) return (i & 8) ? &run<C, Bilinear8, Unshaded, Opaque, D> : &run<C, Texel8, Unshaded, Opaque, D>;
    return (i & 8) ? by_mode<C, Bilinear8, Unshaded, D>(i) : by_mode<C, Texel8, Unshaded, D>(i);
});

// Flat-lit textured spans are opaque whatever the blend mode.
template <class C, bool D>
constexpr std::array<span_fn, 16> flat_lit = table([](int i) -> span_fn {
    if (i & 4) return &run<C, Texel32, FlatLit, Opaque, D>;
    return (i & 8) ? &run<C, Bilinear8, FlatLit, Opaque, D> : &run<C, Texel8, FlatLit, Opaque, D>;
});

// Gouraud textured: with depth, only the opaque mode has a bilinear span.
template <class C, bool D>
constexpr std::array<span_fn, 16> gouraud = table([](int i) -> span_fn {
    if (i & 4) return &run<C, Texel32, GouraudLight, Opaque, D>;
    if (!D) return (i & 8) ? &run<C, Bilinear8, GouraudTexel, Opaque, D> : &run<C, Texel8, GouraudTexel, Opaque, D>;
    if ((i & 8) && (i & 3) == 0) return &run<C, Bilinear8, GouraudTexel, Opaque, D>;
    return by_mode<C, Texel8, GouraudTexel, D>(i);
});

template <class C, bool D>
span_fn textured_of(int kind, int index) {
    switch (kind) {
    case FILL_GOURAUD: return gouraud<C, D>[index];
    case FILL_FLAT_LIT: return flat_lit<C, D>[index];
    default: return unlit<C, D>[index];
    }
}

}  // namespace

#if defined(__x86_64__) || defined(__i386__)
// The Gouraud-textured 8-bit spans again, compiled for the processor's 256-bit lanes (their
// three-operand forms save the copies of the two-operand ones), chosen at run time.
#include "raster/wide_begin.h"
#define SPAN_FORMS span_wide
#include "engine3d/span_forms.h"
#undef SPAN_FORMS

namespace {

template <class Coords, bool D>
constexpr span_fn wide_gouraud = &span_wide::run<Coords, span_wide::Texel8, span_wide::GouraudTexel, span_wide::Opaque, D>;

span_fn wide_gouraud_texel8(bool depth, bool perspective) {
    if (perspective) return depth ? wide_gouraud<span_wide::Perspective, true> : wide_gouraud<span_wide::Perspective, false>;
    return depth ? wide_gouraud<span_wide::Affine, true> : wide_gouraud<span_wide::Affine, false>;
}

}  // namespace
#include "raster/wide_end.h"

namespace {

bool wide_supported() {
    static const bool wide = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
    }();
    return wide;
}

}  // namespace
#endif

span_fn untextured_span(int kind, bool depth, int index) {
    index &= 15;
    if (kind == FILL_GOURAUD) return depth ? gouraud_fill<true>[index] : gouraud_fill<false>[index];
    return depth ? flat_fill<true>[index] : flat_fill<false>[index];
}

span_fn textured_span(int kind, bool depth, bool perspective, int index, bool wide) {
    index &= 15;
#if defined(__x86_64__) || defined(__i386__)
    // The opaque 8-bit Gouraud-textured spans of the table below, in their wide form.
    if (wide && kind == FILL_GOURAUD && !(index & 12) && (!depth || !(index & 3)) && wide_supported())
        return wide_gouraud_texel8(depth, perspective);
#else
    (void)wide;
#endif
    if (perspective) return depth ? textured_of<Perspective, true>(kind, index) : textured_of<Perspective, false>(kind, index);
    return depth ? textured_of<Affine, true>(kind, index) : textured_of<Affine, false>(kind, index);
}

span_fn screen_texture_span(bool depth, int index) {
    if (index & 4) return depth ? &run<Perspective, ScreenMix, Unshaded, Opaque, true> : &run<Perspective, ScreenMix, Unshaded, Opaque, false>;
    return depth ? &run<Perspective, ScreenCopy, Unshaded, Opaque, true> : &run<Perspective, ScreenCopy, Unshaded, Opaque, false>;
}

span_fn colour_reflection_span(bool depth) {
    return depth ? &run<PerspectiveTwo, ColourReflection, Unshaded, Opaque, true>
                 : &run<PerspectiveTwo, ColourReflection, Unshaded, Opaque, false>;
}

span_fn bump_environment_span(bool depth) {
    return depth ? &run<PerspectiveTwo, BumpEnvironment, Unshaded, Opaque, true>
                 : &run<PerspectiveTwo, BumpEnvironment, Unshaded, Opaque, false>;
}

span_fn depth_only_span() { return &span::depth_only; }
