/*
 * Builds, combines and inverts matrices whose m[0..8] hold the rotation and m[9..11] the
 * translation, and fills the table for fast inverse square roots. The table is all zeros until
 * fast_math_init runs, so that must come before any use of it.
 */
#include "engine3d/math.h"

#include <cmath>

std::uint32_t g_inv_sqrt_table[4096];

void matrix_identity(zoMATRIX& M) {
    for (float& f : M.m) f = 0.0f;
    M.m[0] = M.m[4] = M.m[8] = 1.0f;
}

// The result applies B first, then A. out must be neither A nor B, since its entries are written
// while theirs are still being read.
void matrix_compose(zoMATRIX& out, const zoMATRIX& A, const zoMATRIX& B) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            out.r(i, j) = A.r(i, 0) * B.r(0, j) + A.r(i, 1) * B.r(1, j) + A.r(i, 2) * B.r(2, j);
        out.m[9 + i] = A.r(i, 0) * B.m[9] + A.r(i, 1) * B.m[10] + A.r(i, 2) * B.m[11] + A.m[9 + i];
    }
}

void matrix_rotate_vector(const zoMATRIX& M, zoVECTOR3& v) { v = M.rotate(v); }

// Valid only for rotation plus translation: the transpose undoes a rotation but not a scale. out
// must not be M.
void matrix_inverse_rigid(const zoMATRIX& M, zoMATRIX& out) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out.r(i, j) = M.r(j, i);
    for (int i = 0; i < 3; ++i)
        out.m[9 + i] = -(out.r(i, 0) * M.m[9] + out.r(i, 1) * M.m[10] + out.r(i, 2) * M.m[11]);
}

// Bank is applied first, then pitch, then heading; the translation is left alone.
void matrix_from_hpb(zoMATRIX& M, float h, float p, float b) {
    const float cH = std::cos(h), sH = std::sin(h);
    const float cP = std::cos(p), sP = std::sin(p);
    const float cB = std::cos(b), sB = std::sin(b);
    M.m[0] = cH * cB + sH * sP * sB;
    M.m[1] = -cH * sB + sH * sP * cB;
    M.m[2] = sH * cP;
    M.m[3] = cP * sB;
    M.m[4] = cP * cB;
    M.m[5] = -sP;
    M.m[6] = -sH * cB + cH * sP * sB;
    M.m[7] = sH * sB + cH * sP * cB;
    M.m[8] = cH * cP;
}

void matrix_look_at(zoMATRIX& M, const zoVECTOR3& target) {
    zoVECTOR3 d = target - M.translation();
    const float len2 = dot(d, d);
    if (!(len2 > 0.0f)) {
        // Target on the eye: no direction to look along, keep the forward view.
        d = {0.0f, 0.0f, 1.0f};
    } else {
        d = d * (1.0f / std::sqrt(len2));
    }
    float hx = d.x, hz = d.z;
    const float h2 = hx * hx + hz * hz;
    if (!(h2 > 1e-20f)) {
        // Straight up or down: take heading 0, the limit of the rows as the pitch approaches 90 degrees.
        hx = 0.0f, hz = 1.0f;
    } else {
        const float inv = 1.0f / std::sqrt(h2);
        hx *= inv, hz *= inv;
    }
    const zoVECTOR3 right{hz, 0.0f, -hx};
    // The cross product of d and right, already of unit length. Looking straight down, d (0, -1,
    // 0) gives right (1, 0, 0) and up (0, 0, 1).
    const zoVECTOR3 up{-hx * d.y, hx * d.x + hz * d.z, -hz * d.y};
    M.m[0] = right.x, M.m[1] = right.y, M.m[2] = right.z;
    M.m[3] = up.x, M.m[4] = up.y, M.m[5] = up.z;
    M.m[6] = d.x, M.m[7] = d.y, M.m[8] = d.z;
}

void matrix_look_at_roll(zoMATRIX& M, const zoVECTOR3& target, float roll) {
    zoMATRIX L;
    L.set_translation(M.translation());
    matrix_look_at(L, target);
    const float c = std::cos(roll), s = std::sin(roll);
    const zoVECTOR3 right = L.row(0), up = L.row(1);
    // A roll of 90 degrees turns right into up and up into the negative of right.
    const zoVECTOR3 r0 = right * c + up * s;
    const zoVECTOR3 r1 = up * c - right * s;
    M.m[0] = r0.x, M.m[1] = r0.y, M.m[2] = r0.z;
    M.m[3] = r1.x, M.m[4] = r1.y, M.m[5] = r1.z;
    M.m[6] = L.m[6], M.m[7] = L.m[7], M.m[8] = L.m[8];
}

void matrix_transpose_rotation(zoMATRIX& M) {
    auto swap = [&](int a, int b) {
        const float t = M.m[a];
        M.m[a] = M.m[b];
        M.m[b] = t;
    };
    swap(1, 3);
    swap(2, 6);
    swap(5, 7);
}

void fast_math_init() {
    for (std::uint32_t i = 0; i < 4096; ++i) {
        float m = 1.0f + float(i & 0x7FF) / 2048.0f;
        // Entries with bit 0x800 cover 1 up to 2, the others 2 up to 4.
        if (!(i & 0x800)) m *= 2.0f;
        const float y = float(1.0 / std::sqrt(double(m)));
        const std::uint32_t by = bits_as<std::uint32_t>(y);
        // Stores the exponent relative to that of 1.0, modulo 256, beside the unchanged mantissa.
        // Entry 0x800 has y = 1 and becomes 0; entry 0 has y of about 0.7071 and gets exponent
        // field 255, meaning -1.
        g_inv_sqrt_table[i] = ((by - 0x3F800000u) & 0x7F800000u) | (by & 0x007FFFFFu);
    }
}
