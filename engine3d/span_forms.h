// The span forms of engine3d/span_kernels.h, in the namespace SPAN_FORMS names: included once
// there as namespace span, and again by the span tables inside a region compiled for the
// processor's wider lanes. No include guard.
namespace SPAN_FORMS {

inline std::uint32_t channel(std::uint32_t c, int shift) { return (c >> shift) & 0xFF; }
inline std::uint32_t pack(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r << 16 | g << 8 | b; }
inline std::int32_t shade_byte(std::int32_t c) { return std::clamp(c >> 16, 0, 255); }

// ---- texture coordinates

// Coordinates step linearly within runs of `run` pixels; at the end of a run that is not the
// span's last, next_run() takes the exact values and the next run's steps. Affine spans are one
// run.
struct NoCoords {
    NoCoords(const TriangleState&, const double*, int n) : run(n) {}
    int run;
    void step() {}
    void next_run() {}
};

struct Affine {
    std::int32_t u, v, du, dv;
    int run;
    Affine(const TriangleState& t, const double* a, int n)
        : u(std::int32_t(a[A_U])), v(std::int32_t(a[A_V])), du(t.step[A_U]), dv(t.step[A_V]), run(n) {}
    void step() { u += du, v += dv; }
    void next_run() {}
};

// u/z, v/z and 1/z are linear along the span; exact u, v are taken every 16 pixels and stepped
// linearly in between, by a sixteenth of the way to the exact values 16 pixels further (also for
// the last, shorter run). u and v are divided together, and a run's division is made a run
// ahead, so that its result is ready when the run starts.
template <int U, int V>
struct PerspectivePair {
    std::int32_t u, v, du, dv;
    std::int32_t next_u, next_v;  // exact values 16 pixels on
    __m128i ahead = _mm_setzero_si128();  // exact values 32 pixels on, when the span reaches that far
    __m128d uvz, guvz;            // u/z and v/z where the last division was taken, their gradients
    double w, gw;
    int left, run;

    // Beyond the triangle 1/z may reach 0: the quotients are held within the integer range (a
    // NaN passes both bounds and converts as the one-lane conversion does).
    static __m128i divide(__m128d num, double w) {
        const __m128d q = _mm_div_pd(num, _mm_set1_pd(std::max(w, 1e-9)));
        return _mm_cvttpd_epi32(_mm_min_pd(_mm_set1_pd(2147483647.0), _mm_max_pd(_mm_set1_pd(-2147483648.0), q)));
    }
    static std::int32_t sixteenth(std::int32_t to, std::int32_t from) {
        return std::int32_t((std::int64_t(to) - from) >> 4);
    }
    // The coordinates 16 pixels further, divided.
    __m128i divide_next() {
        uvz = _mm_add_pd(uvz, _mm_mul_pd(guvz, _mm_set1_pd(16.0)));
        w += gw * 16;
        return divide(uvz, w);
    }

    PerspectivePair(const TriangleState& t, const double* a, int n)
        : uvz(_mm_setr_pd(a[U], a[V])), guvz(_mm_setr_pd(t.grad_x[U], t.grad_x[V])), w(a[A_W]), gw(t.grad_x[A_W]) {
        const __m128i first = divide(uvz, w);
        const __m128i next = divide_next();
        run = std::min(n, 16);
        left = n - run;
        if (left > 0) ahead = divide_next();
        u = _mm_cvtsi128_si32(first), v = _mm_cvtsi128_si32(_mm_srli_si128(first, 4));
        set_steps(next);
    }
    void set_steps(__m128i next) {
        next_u = _mm_cvtsi128_si32(next), next_v = _mm_cvtsi128_si32(_mm_srli_si128(next, 4));
        du = sixteenth(next_u, u), dv = sixteenth(next_v, v);
    }
    void start_run() {
        run = std::min(left, 16);
        left -= run;
        const __m128i next = ahead;
        if (left > 0) ahead = divide_next();
        set_steps(next);
    }
    void step() {
        // Steps towards a held quotient may run past the integer range: they wrap.
        u = std::int32_t(std::uint32_t(u) + std::uint32_t(du));
        v = std::int32_t(std::uint32_t(v) + std::uint32_t(dv));
    }
    void next_run() {
        u = next_u, v = next_v;
        start_run();
    }
};
using Perspective = PerspectivePair<A_U, A_V>;

// Two coordinate sets: the polygon's (first texture) and the environment's (second).
struct PerspectiveTwo {
    PerspectivePair<A_U, A_V> first;
    PerspectivePair<A_U2, A_V2> second;
    int run;  // both sets run alike
    PerspectiveTwo(const TriangleState& t, const double* a, int n) : first(t, a, n), second(t, a, n), run(first.run) {}
    void step() { first.step(), second.step(); }
    void next_run() { first.next_run(), second.next_run(), run = first.run; }
};

inline std::uint32_t texel_index(const TexSampler& s, std::int32_t u, std::int32_t v) {
    return ((std::uint32_t(v >> 16) & s.v_mask) << 8) + (std::uint32_t(u >> 16) & s.u_mask);
}

// ---- colour sources: false leaves the pixel and its depth entry untouched. Each span takes
// its own copy of what its source reads, so the loop keeps it in registers although it writes
// through pointers.

struct Flat {
    static constexpr bool always = true;  // every pixel has a colour
    std::uint32_t flat;
    explicit Flat(const TriangleState& t) : flat(t.flat) {}
    template <class C>
    bool fetch(const C&, int, int, std::uint32_t& c) const {
        c = flat;
        return true;
    }
};

// The colour comes from the Gouraud shade alone.
struct Blank {
    static constexpr bool always = true;
    explicit Blank(const TriangleState&) {}
    template <class C>
    bool fetch(const C&, int, int, std::uint32_t& c) const {
        c = 0;
        return true;
    }
};

// 8-bit indexed texel; index 0 is transparent.
struct Texel8 {
    TexSampler s;
    explicit Texel8(const TriangleState& t) : s(t.tex[0]) {}
    template <class C>
    bool fetch(const C& k, int, int, std::uint32_t& c) const {
        const std::uint8_t i = s.texels[texel_index(s, k.u, k.v)];
        c = s.palette[i];
        return i != 0;
    }
};

// 32-bit texel, four bytes as they are.
struct Texel32 {
    TexSampler s;
    explicit Texel32(const TriangleState& t) : s(t.tex[0]) {}
    template <class C>
    bool fetch(const C& k, int, int, std::uint32_t& c) const {
        c = reinterpret_cast<const std::uint32_t*>(s.texels)[texel_index(s, k.u, k.v)];
        return true;
    }
};

// Four 8-bit texels weighted by the 4-bit fractions of u and v. The weight table holds
// 16 - w for each corner weight w.
struct Bilinear8 {
    TexSampler s;
    explicit Bilinear8(const TriangleState& t) : s(t.tex[0]) {}
    template <class C>
    bool fetch(const C& k, int, int, std::uint32_t& c) const {
        const std::uint32_t u0 = std::uint32_t(k.u >> 16), v0 = std::uint32_t(k.v >> 16);
        const std::uint32_t u1 = (u0 + 1) & s.u_mask, v1 = (v0 + 1) & s.v_mask;
        const std::uint8_t* row0 = s.texels + ((v0 & s.v_mask) << 8);
        const std::uint8_t* row1 = s.texels + (v1 << 8);
        const std::uint8_t i00 = row0[u0 & s.u_mask];
        if (i00 == 0) return false;
        const std::uint32_t texel[4] = {s.palette[i00], s.palette[row0[u1]], s.palette[row1[u0 & s.u_mask]],
                                        s.palette[row1[u1]]};
        const std::uint8_t* w = g_tables.bilinear[((k.v >> 12) & 15) << 4 | ((k.u >> 12) & 15)];
        std::uint32_t sum[3] = {0, 0, 0};
        for (int q = 0; q < 4; ++q) {
            const std::uint32_t weight = 16u - w[q];
            for (int ch = 0; ch < 3; ++ch) sum[ch] += weight * channel(texel[q], 8 * ch);
        }
        c = pack(sum[2] >> 4, sum[1] >> 4, sum[0] >> 4);
        return true;
    }
};

inline std::uint32_t mix50(std::uint32_t a, std::uint32_t b) {
    return ((a & 0xFEFEFEFEu) >> 1) + ((b & 0xFEFEFEFEu) >> 1);
}

// Colour texel (polygon uv) mixed 50 % with the reflection texel (environment uv).
struct ColourReflection {
    TexSampler s0, s1;
    explicit ColourReflection(const TriangleState& t) : s0(t.tex[0]), s1(t.tex[1]) {}
    bool fetch(const PerspectiveTwo& k, int, int, std::uint32_t& c) const {
        const std::uint8_t i = s0.texels[texel_index(s0, k.first.u, k.first.v)];
        if (i == 0) return false;
        const std::uint8_t j = s1.texels[texel_index(s1, k.second.u, k.second.v)];
        c = mix50(s0.palette[i], s1.palette[j]);
        return true;
    }
};

// Colour texel mixed 50 % with the environment texel displaced by the bump offsets found at
// the colour texel's index. No transparent texel.
struct BumpEnvironment {
    TexSampler s0, s1, b;
    explicit BumpEnvironment(const TriangleState& t) : s0(t.tex[0]), s1(t.tex[1]), b(t.bump) {}
    bool fetch(const PerspectiveTwo& k, int, int, std::uint32_t& c) const {
        const std::uint8_t i = s0.texels[texel_index(s0, k.first.u, k.first.v)];
        // The offsets are read within the bump texture's own block.
        const std::uint32_t bi = texel_index(b, k.first.u, k.first.v);
        const std::int8_t du = std::int8_t(b.texels[2 * bi]), dv = std::int8_t(b.texels[2 * bi + 1]);
        const std::uint32_t eu = (std::uint32_t((k.second.u >> 16) + du) & 0xFF) & s1.u_mask;
        const std::uint32_t ev = (std::uint32_t((k.second.v >> 16) + dv) & 0xFF) & s1.v_mask;
        c = mix50(s0.palette[i], s1.palette[s1.texels[(ev << 8) + eu]]);
        return true;
    }
};

// A pixel of the screen picture; coordinates beyond it are held at its border.
struct ScreenPicture {
    const std::uint32_t* screen;
    std::int32_t w, h;
    explicit ScreenPicture(const TriangleState& t) : screen(t.screen), w(t.screen_w), h(t.screen_h) {}
    std::uint32_t at(std::int32_t u, std::int32_t v) const {
        return screen[std::clamp(v >> 16, 0, h - 1) * w + std::clamp(u >> 16, 0, w - 1)];
    }
};

struct ScreenCopy : ScreenPicture {
    using ScreenPicture::ScreenPicture;
    template <class C>
    bool fetch(const C& k, int, int, std::uint32_t& c) const {
        c = at(k.u, k.v);
        return true;
    }
};

// The picture's pixel mixed 50 % with the second image's pixel at the same screen position.
struct ScreenMix : ScreenPicture {
    const std::uint32_t* second;
    explicit ScreenMix(const TriangleState& t) : ScreenPicture(t), second(t.second_image) {}
    template <class C>
    bool fetch(const C& k, int x, int y, std::uint32_t& c) const {
        c = mix50(at(k.u, k.v), second[y * 320 + x]);
        return true;
    }
};

// ---- shading

struct Unshaded {
    Unshaded(const TriangleState&, const double*) {}
    std::uint32_t apply(std::uint32_t c) const { return c; }
    void step() {}
};

// MUL[flat channel][texel channel].
struct FlatLit {
    std::uint32_t flat;
    FlatLit(const TriangleState& t, const double*) : flat(t.flat) {}
    std::uint32_t apply(std::uint32_t c) const {
        const auto& mul = g_tables.mul;
        return pack(mul[channel(flat, 16)][channel(c, 16)], mul[channel(flat, 8)][channel(c, 8)],
                    mul[channel(flat, 0)][channel(c, 0)]);
    }
    void step() {}
};

// The interpolated 8.16 colour channels.
struct GouraudBase {
    std::int32_t r, g, b, dr, dg, db;
    GouraudBase(const TriangleState& t, const double* a)
        : r(std::int32_t(a[A_R])),
          g(std::int32_t(a[A_G])),
          b(std::int32_t(a[A_B])),
          dr(t.step[A_R]),
          dg(t.step[A_G]),
          db(t.step[A_B]) {}
    void step() { r += dr, g += dg, b += db; }
};

// The same channels in the 32-bit lanes of one register: blue, green, red, 0.
struct GouraudLanes {
    __m128i rgb, drgb;
    // Lanes (B, G, R, 0) from the attribute pairs and the steps (Z, R, G, B).
    GouraudLanes(const TriangleState& t, const double* a)
        : rgb(_mm_or_si128(_mm_shuffle_epi32(_mm_cvttpd_epi32(_mm_loadu_pd(a + A_G)), _MM_SHUFFLE(3, 3, 0, 1)),
                           _mm_slli_si128(_mm_cvtsi32_si128(std::int32_t(a[A_R])), 8))),
          drgb(_mm_and_si128(_mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.step)), _MM_SHUFFLE(0, 1, 2, 3)),
                             _mm_setr_epi32(-1, -1, -1, 0))) {
        static_assert(A_Z == 0 && A_R == 1 && A_G == 2 && A_B == 3);
    }
    void step() { rgb = _mm_add_epi32(rgb, drgb); }
    // shade_byte of every lane, in 16-bit lanes (the integer parts fit 16 bits, so the signed
    // pack keeps them before the clamp).
    static __m128i shade_words(__m128i lanes) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i s = _mm_packs_epi32(_mm_srai_epi32(lanes, 16), zero);
        return _mm_min_epi16(_mm_max_epi16(s, zero), _mm_set1_epi16(255));
    }
};

// Untextured: the integer parts of the colour.
struct GouraudColour : GouraudLanes {
    using GouraudLanes::GouraudLanes;
    std::uint32_t apply(std::uint32_t) const {
        return std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(shade_words(rgb), _mm_setzero_si128())));
    }
};

// 8-bit texels: SQ[t + s] - SQ[s - t] = t x s / 255, with SQ[k] = k * k / 1020 (never above
// 255 for these k). The three channels are done at once: k * k / 1020 is (k * k / 4) / 255.
struct GouraudTexel : GouraudLanes {
    using GouraudLanes::GouraudLanes;
    // The modulated texel of c (0x00RRGGBB or with any top byte) by the shade lanes' integer parts.
    static std::uint32_t modulate(std::uint32_t c, __m128i shade) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i s = shade_words(shade);
        const __m128i t = _mm_unpacklo_epi8(_mm_cvtsi32_si128(std::int32_t(c)), zero);
        // Lanes 0..3: t + s; lanes 4..7: |s - t|. The top lane has s = 0 and so gives 0.
        const __m128i k = _mm_unpacklo_epi64(_mm_add_epi16(t, s), _mm_sub_epi16(_mm_max_epi16(t, s), _mm_min_epi16(t, s)));
        // k < 512, so k x 128 fits 16 bits and its square's high half is k x k / 4.
        const __m128i k128 = _mm_slli_epi16(k, 7);
        const __m128i quarter = _mm_mulhi_epu16(k128, k128);
        // x / 255 for every 16-bit x.
        const __m128i sq = _mm_srli_epi16(_mm_mulhi_epu16(quarter, _mm_set1_epi16(std::int16_t(0x8081))), 7);
        const __m128i d = _mm_sub_epi16(sq, _mm_srli_si128(sq, 8));
        return std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(d, zero)));
    }
    std::uint32_t apply(std::uint32_t c) const { return modulate(c, rgb); }

    // Two pixels at once, this one's texel c0 and the next one's c1: the modulate above in both
    // halves of the registers, the two results in the low 64 bits.
    static constexpr bool pairs = true;
    __m128i apply_pair(std::uint32_t c0, std::uint32_t c1) const {
        const __m128i zero = _mm_setzero_si128();
        const __m128i lanes = _mm_packs_epi32(_mm_srai_epi32(rgb, 16), _mm_srai_epi32(_mm_add_epi32(rgb, drgb), 16));
        const __m128i s = _mm_min_epi16(_mm_max_epi16(lanes, zero), _mm_set1_epi16(255));
        const __m128i t = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(std::int32_t(c0)), _mm_cvtsi32_si128(std::int32_t(c1))), zero);
        const __m128i sum = _mm_slli_epi16(_mm_add_epi16(t, s), 7);
        const __m128i diff = _mm_slli_epi16(_mm_sub_epi16(_mm_max_epi16(t, s), _mm_min_epi16(t, s)), 7);
        const __m128i by255 = _mm_set1_epi16(std::int16_t(0x8081));
        const __m128i sq_sum = _mm_srli_epi16(_mm_mulhi_epu16(_mm_mulhi_epu16(sum, sum), by255), 7);
        const __m128i sq_diff = _mm_srli_epi16(_mm_mulhi_epu16(_mm_mulhi_epu16(diff, diff), by255), 7);
        return _mm_packus_epi16(_mm_sub_epi16(sq_sum, sq_diff), zero);
    }
    void step_pair() { rgb = _mm_add_epi32(rgb, _mm_add_epi32(drgb, drgb)); }
};

// 32-bit texels: the 64-row light table, indexed by the shade brought into 0 .. 63.
struct GouraudLight : GouraudBase {
    using GouraudBase::GouraudBase;
    std::uint32_t apply(std::uint32_t c) const {
        const auto& lt = g_tables.ramp4;
        return pack(lt[shade_byte(r) >> 2][channel(c, 16)], lt[shade_byte(g) >> 2][channel(c, 8)],
                    lt[shade_byte(b) >> 2][channel(c, 0)]);
    }
};

// ---- meeting the frame

struct Opaque {
    static constexpr bool writes_depth = true;
    static std::uint32_t apply(std::uint32_t, std::uint32_t c) { return c; }
};

struct Additive {
    static constexpr bool writes_depth = false;
    static std::uint32_t apply(std::uint32_t p, std::uint32_t c) {
        std::uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8)
            out |= std::min<std::uint32_t>(255, channel(p, shift) + channel(c, shift)) << shift;
        return out;
    }
};

struct Transparent {
    static constexpr bool writes_depth = false;
    static std::uint32_t apply(std::uint32_t p, std::uint32_t c) { return mix50(p, c); }
};

// ---- the span skeleton

template <class Source>
constexpr bool always_shown() {
    if constexpr (requires { Source::always; })
        return Source::always;
    else
        return false;
}

template <class Coords, class Source, class Shade, class Blend, bool Depth>
void run(const TriangleState& t, int y, int x, int n, const double* a) {
    std::uint32_t* dst = reinterpret_cast<std::uint32_t*>(t.pixels + std::intptr_t(y) * t.pitch) + x;
    std::uint16_t* zb = Depth ? t.depth + y * 320 + x : nullptr;
    Coords k(t, a, n);
    Shade shade(t, a);
    const Source source(t);
    std::int32_t z = Depth ? std::int32_t(a[A_Z]) : 0;
    const std::int32_t dz = Depth ? t.step[A_Z] : 0;
    if constexpr (Depth && Blend::writes_depth && always_shown<Source>()) {
        // Untextured opaque spans select by the depth test instead of branching on it, since
        // overlapping surfaces make its outcome unpredictable.
        for (int i = 0; i < n; ++i, z += dz) {
            std::uint32_t c;
            source.fetch(k, x + i, y, c);
            const std::uint32_t z16 = std::uint32_t(z) >> 6;
            const std::uint32_t old_z = zb[i], old_c = dst[i];
            const std::uint32_t shaded = Blend::apply(old_c, shade.apply(c));
            const bool nearer = z16 < old_z;
            dst[i] = nearer ? shaded : old_c;
            zb[i] = std::uint16_t(nearer ? z16 : old_z);
            shade.step();
        }
        return;
    }
    // Opaque Gouraud-textured spans take two pixels a step, shaded together. With depth the
    // extra branches of a pair cost more than the shared shading saves.
    constexpr bool by_pairs = requires { Shade::pairs; } && std::is_same_v<Blend, Opaque> && !Depth;
    int i = 0;
    for (;;) {
        const int end = i + k.run;
        if constexpr (by_pairs) {
            for (; i + 2 <= end; i += 2) {
                std::uint32_t c0 = 0, c1 = 0;
                const bool show0 = source.fetch(k, x + i, y, c0);
                k.step();
                const bool show1 = source.fetch(k, x + i + 1, y, c1);
                k.step();
                if (show0 | show1) {
                    const __m128i two = shade.apply_pair(c0, c1);
                    if (show0 & show1)
                        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), two);
                    else if (show0)
                        dst[i] = std::uint32_t(_mm_cvtsi128_si32(two));
                    else
                        dst[i + 1] = std::uint32_t(_mm_cvtsi128_si32(_mm_srli_epi64(two, 32)));
                }
                shade.step_pair();
            }
        }
        // Four pixels a round of the loop: the steps of one are scheduled with the next one's.
#pragma GCC unroll 4
        for (; i < end; ++i) {
            // Depth entries are 16 bits: the 16.16 depth shifted right by 6, compared unsigned.
            const std::uint32_t z16 = std::uint32_t(z) >> 6;
            std::uint32_t c;
            if ((!Depth || z16 < zb[i]) && source.fetch(k, x + i, y, c)) {
                dst[i] = Blend::apply(dst[i], shade.apply(c));
                if constexpr (Depth && Blend::writes_depth) zb[i] = std::uint16_t(z16);
            }
            if constexpr (Depth) z += dz;
            shade.step();
            k.step();
        }
        if (i >= n) return;
        k.next_run();
    }
}

// The depth-only filler: the smaller of the stored and the new depth, in a 32-bit map.
inline void depth_only(const TriangleState& t, int y, int x, int n, const double* a) {
    std::uint32_t* row = t.depth_map + std::intptr_t(y) * t.depth_map_pitch + x;
    std::int32_t z = std::int32_t(a[A_Z]);
    for (int i = 0; i < n; ++i, z += t.step[A_Z]) row[i] = std::min(row[i], std::uint32_t(z));
}

}  // namespace SPAN_FORMS
