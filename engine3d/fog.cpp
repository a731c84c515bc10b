/*
 * Blends a frame toward the fog colour by depth: a pixel's 16-bit depth picks one of 64 levels,
 * and the level sets how much fog is mixed in. fog_build_tables prepares the levels as byte tables
 * and as float factors, and marks in computed_levels those whose float arithmetic reproduces the
 * tables exactly. fog_pass needs those tables built first; it uses arithmetic where the levels
 * allow it and lookups elsewhere, so the pixels match on either route. Separately, fog_step hands
 * the scene's fog to the raster and derives the g_fog values used for line colours.
 */
#include "engine3d/fog.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "engine3d/scene.h"
#include "raster/raster.h"

namespace {

// A level's amount of fog colour, as the tables and the arithmetic both use it.
float fog_amount(const Fog& fog, int level) {
    // Level 0 gives the minimum and level 63 the maximum; with 0.2 and 0.8, level 21 gives 0.2 +
    // 0.6 * 21 / 63 = 0.4.
    return fog.minimum + (fog.maximum - fog.minimum) * float(level) / 63.0f;
}

// Tables 0, 1 and 2 serve red, green and blue, each with 256 entries per level. The top byte of
// the result is zero.
std::uint32_t lookup(const std::uint8_t* const tables[3], int level, std::uint32_t p) {
    const int row = level * 256;
    return std::uint32_t(tables[0][row + (p >> 16 & 0xFF)]) << 16 | std::uint32_t(tables[1][row + (p >> 8 & 0xFF)]) << 8 |
           tables[2][row + (p & 0xFF)];
}

#if defined(__SSE2__)

// The aligned loads require a level's colour and keep arrays to sit on 16-byte boundaries.
inline __m128 mix_lanes(__m128i channels, const FogLevel& level) {
    const __m128 c = _mm_cvtepi32_ps(channels);
    return _mm_add_ps(_mm_load_ps(level.colour), _mm_mul_ps(c, _mm_load_ps(level.keep)));
}

// Four pixels through the levels of their depth entries, alpha cleared. A result beyond 0..255
// would saturate here where the tables wrap; such levels never count as computed.
inline __m128i mix4(__m128i pixels, const FogLevel* levels, const int j[4]) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_unpacklo_epi8(pixels, zero), hi = _mm_unpackhi_epi8(pixels, zero);
    // Each register holds one pixel as four 32-bit lanes. The conversion truncates, as the int
    // cast does when the tables are built; rounding would make the two disagree.
    const __m128i r0 = _mm_cvttps_epi32(mix_lanes(_mm_unpacklo_epi16(lo, zero), levels[j[0]]));
    const __m128i r1 = _mm_cvttps_epi32(mix_lanes(_mm_unpackhi_epi16(lo, zero), levels[j[1]]));
    const __m128i r2 = _mm_cvttps_epi32(mix_lanes(_mm_unpacklo_epi16(hi, zero), levels[j[2]]));
    const __m128i r3 = _mm_cvttps_epi32(mix_lanes(_mm_unpackhi_epi16(hi, zero), levels[j[3]]));
    return _mm_packus_epi16(_mm_packs_epi32(r0, r1), _mm_packs_epi32(r2, r3));
}

// Whether every entry of the level's three rows is what mix4 makes of it.
bool level_is_computed(const Fog& fog, int level) {
    const int j[4] = {level, level, level, level};
    for (int c = 0; c < 256; c += 4) {
        alignas(16) std::uint32_t in[4], out[4];
        // The multiplication copies a value into all three colour channels, 5 becoming 0x050505.
        // Channels do not affect one another, so 256 greys test the level's rows in all three
        // tables.
        for (int k = 0; k < 4; ++k) in[k] = std::uint32_t(c + k) * 0x010101u;
        _mm_store_si128(reinterpret_cast<__m128i*>(out), mix4(_mm_load_si128(reinterpret_cast<const __m128i*>(in)), fog.levels, j));
        for (int k = 0; k < 4; ++k)
            if (out[k] != lookup(fog.tables, level, in[k])) return false;
    }
    return true;
}

#else

// Without SSE2 no level is marked as computed, so the pass uses the tables throughout.
bool level_is_computed(const Fog&, int) { return false; }

#endif

}  // namespace

void fog_build_tables(Fog& fog) {
    // Later changes to the mode, colour or range have no effect until fog_release_tables clears
    // this flag. It is set even for a mode without coloured fog, which leaves the tables null and
    // makes fog_pass return at once.
    if (fog.built) return;
    fog.built = 1;
    if (!(fog.mode & FOG_COLOURED)) return;
    const std::uint8_t colour[3] = {fog.colour.r, fog.colour.g, fog.colour.b};
    for (int t = 0; t < 3; ++t) {
        std::uint8_t* table = new std::uint8_t[64 * 256];
        for (int j = 0; j < 64; ++j) {
            const float a = fog_amount(fog, j);
            // With fog colour 200, amount 0.25 and channel value 100, the entry is 50 + 75 = 125.
            for (int c = 0; c < 256; ++c) table[j * 256 + c] = std::uint8_t(int(float(colour[t]) * a + float(c) * (1.0f - a)));
        }
        fog.tables[t] = table;
    }
    fog.levels = new FogLevel[64];
    fog.computed_levels = 0;
    for (int j = 0; j < 64; ++j) {
        const float a = fog_amount(fog, j);
        // Lanes run blue, green, red, alpha, the byte order of a pixel in little-endian memory.
        // The zeros in the fourth lane clear alpha, matching what lookup returns.
        fog.levels[j] = {{1.0f - a, 1.0f - a, 1.0f - a, 0.0f},
                         {float(colour[2]) * a, float(colour[1]) * a, float(colour[0]) * a, 0.0f}};
        // The check reads both the tables and levels[j], so it has to follow their filling.
        if (level_is_computed(fog, j)) fog.computed_levels |= std::uint64_t(1) << j;
    }
}

void fog_release_tables(Fog& fog) {
    for (std::uint8_t*& t : fog.tables) {
        delete[] t;
        t = nullptr;
    }
    delete[] fog.levels;
    fog.levels = nullptr;
    fog.computed_levels = 0;
    fog.built = 0;
}

void fog_step(zoSCENE* scene) {
    Fog& fog = scene->fog;
    if (g_raster) g_raster->set_fog(&fog);
    const float far_z = scene->camera ? scene->camera->far_z : 5000.0f;
    g_fog.mode = fog.mode;
    g_fog.darkening = (fog.mode & FOG_BLACK) ? 1 : 0;
    // With minimum 0.25, maximum 0.75 and a far plane at 5000, start is 0.75 and slope is 0.0001
    // per unit of z.
    g_fog.start = 1.0f - fog.minimum;
    g_fog.slope = (fog.maximum - fog.minimum) / far_z;
}

namespace {

// The rows of the pass; with Every, every level is computed and no group needs the check.
template <bool Every>
void fog_rows(const Fog& fog, zoBITMAP& target, const std::uint16_t* depth, int width, int height) {
    const std::uint64_t computed = fog.levels ? fog.computed_levels : 0;
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = target.row32(y);
        // Depth rows are FRAME_WIDTH entries apart even when the target is narrower.
        const std::uint16_t* z = depth + y * FRAME_WIDTH;
        int x = 0;
#if defined(__SSE2__)
        for (; x + 4 <= width; x += 4) {
            const int j[4] = {z[x] >> 10, z[x + 1] >> 10, z[x + 2] >> 10, z[x + 3] >> 10};
            // One bit per level in use: levels 3, 3, 4 and 5 give 0x38. If one of those bits is
            // missing from computed, the whole group goes through the tables.
            const std::uint64_t used = std::uint64_t(1) << j[0] | std::uint64_t(1) << j[1] | std::uint64_t(1) << j[2] |
                                       std::uint64_t(1) << j[3];
            if (Every || (used & computed) == used) {
                auto* group = reinterpret_cast<__m128i*>(row + x);
                _mm_storeu_si128(group, mix4(_mm_loadu_si128(group), fog.levels, j));
            } else {
                for (int k = 0; k < 4; ++k) row[x + k] = lookup(fog.tables, j[k], row[x + k]);
            }
        }
#endif
        for (; x < width; ++x) row[x] = lookup(fog.tables, z[x] >> 10, row[x]);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The processor's 256-bit form, chosen at run time for records whose levels are all computed:
// the lane arithmetic of mix4 on 8 pixels at a time, so the pixels are the same.
#define TULVARIS_FOG_WIDE 1
#include "raster/wide_begin.h"

inline __m256 both(const float* low, const float* high) { return _mm256_set_m128(_mm_load_ps(high), _mm_load_ps(low)); }

// Lanes of pixels k and k + 4 (the halves of a 256-bit register) through their levels.
inline __m256i mix_halves(__m256i channels, const FogLevel& low, const FogLevel& high) {
    const __m256 c = _mm256_cvtepi32_ps(channels);
    return _mm256_cvttps_epi32(_mm256_add_ps(both(low.colour, high.colour), _mm256_mul_ps(c, both(low.keep, high.keep))));
}

// There is no per-group check here, so the caller must make sure that all 64 levels are computed.
void fog_rows_wide(const Fog& fog, zoBITMAP& target, const std::uint16_t* depth, int width, int height) {
    const FogLevel* levels = fog.levels;
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = target.row32(y);
        const std::uint16_t* z = depth + y * FRAME_WIDTH;
        int x = 0;
        for (; x + 8 <= width; x += 8) {
            int j[8];
            for (int k = 0; k < 8; ++k) j[k] = z[x + k] >> 10;
            auto* group = reinterpret_cast<__m256i*>(row + x);
            const __m256i zero = _mm256_setzero_si256(), pixels = _mm256_loadu_si256(group);
            // Per half: pixels 0-1 and 4-5 in lo, 2-3 and 6-7 in hi.
            const __m256i lo = _mm256_unpacklo_epi8(pixels, zero), hi = _mm256_unpackhi_epi8(pixels, zero);
            // The unpack instructions work within each 128-bit half, so this register holds pixels
            // 0 and 4 and takes their two levels.
            const __m256i r0 = mix_halves(_mm256_unpacklo_epi16(lo, zero), levels[j[0]], levels[j[4]]);
            const __m256i r1 = mix_halves(_mm256_unpackhi_epi16(lo, zero), levels[j[1]], levels[j[5]]);
            const __m256i r2 = mix_halves(_mm256_unpacklo_epi16(hi, zero), levels[j[2]], levels[j[6]]);
            const __m256i r3 = mix_halves(_mm256_unpackhi_epi16(hi, zero), levels[j[3]], levels[j[7]]);
            // Packing also works per half, which puts the pixels back in order without a permute.
            _mm256_storeu_si256(group, _mm256_packus_epi16(_mm256_packs_epi32(r0, r1), _mm256_packs_epi32(r2, r3)));
        }
        // A width of 15 is done as one group of eight, one of four and three lookups.
        for (; x + 4 <= width; x += 4) {
            const int j[4] = {z[x] >> 10, z[x + 1] >> 10, z[x + 2] >> 10, z[x + 3] >> 10};
            auto* group = reinterpret_cast<__m128i*>(row + x);
            _mm_storeu_si128(group, mix4(_mm_loadu_si128(group), levels, j));
        }
        for (; x < width; ++x) row[x] = lookup(fog.tables, z[x] >> 10, row[x]);
    }
}

#include "raster/wide_end.h"
#endif

}  // namespace

void fog_pass(const Fog& fog, zoBITMAP& target, std::uint16_t* depth) {
    // All three tables are required even when every level is computed, because the last pixels of
    // a row still use lookup.
    if (!fog.tables[0] || !fog.tables[1] || !fog.tables[2] || !depth || target.type != BMP_RGBA8888) return;
    // The clamp keeps the pass within FRAME_WIDTH by FRAME_HEIGHT depth entries when the target is
    // larger.
    const int height = target.height < FRAME_HEIGHT ? target.height : FRAME_HEIGHT;
    const int width = target.width < FRAME_WIDTH ? target.width : FRAME_WIDTH;
    // Levels without arithmetic that gives their rows exactly are looked up.
    if (fog.levels && fog.computed_levels == ~std::uint64_t(0)) {
#if defined(TULVARIS_FOG_WIDE)
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2")) return fog_rows_wide(fog, target, depth, width, height);
#endif
        fog_rows<true>(fog, target, depth, width, height);
    } else
        fog_rows<false>(fog, target, depth, width, height);
}
