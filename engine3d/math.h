// Vectors, rigid matrices and the table inverse square root of the 3D engine.
//
// Axes: x right, y up, z forward (away from the viewer); a visible point in camera space has z > 0.
// A matrix holds a 3x3 rotation R row by row and a translation T: p' = R.p + T.
#pragma once

#include "runtime/bit_cast.h"
#include <cstdint>

struct zoVECTOR2 {
    float x, y;
};

struct zoVECTOR3 {
    float x, y, z;

    zoVECTOR3() = default;  // components left unset, as every owner sets them
    constexpr zoVECTOR3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

    zoVECTOR3 operator+(const zoVECTOR3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    zoVECTOR3 operator-(const zoVECTOR3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    zoVECTOR3 operator*(float s) const { return {x * s, y * s, z * s}; }
    zoVECTOR3& operator+=(const zoVECTOR3& o) {
        x += o.x, y += o.y, z += o.z;
        return *this;
    }
};

inline float dot(const zoVECTOR3& a, const zoVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline zoVECTOR3 cross(const zoVECTOR3& a, const zoVECTOR3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Twelve floats: r00 r01 r02 r10 r11 r12 r20 r21 r22 tx ty tz. A plain array so the inner loops
// read it as consecutive floats.
struct zoMATRIX {
    float m[12];

    float& r(int row, int col) { return m[row * 3 + col]; }
    float r(int row, int col) const { return m[row * 3 + col]; }
    float* t() { return m + 9; }
    const float* t() const { return m + 9; }
    zoVECTOR3 translation() const { return {m[9], m[10], m[11]}; }
    void set_translation(const zoVECTOR3& v) { m[9] = v.x, m[10] = v.y, m[11] = v.z; }
    zoVECTOR3 row(int i) const { return {m[i * 3], m[i * 3 + 1], m[i * 3 + 2]}; }
    zoVECTOR3 column(int j) const { return {m[j], m[3 + j], m[6 + j]}; }

    // R.p + T and R.v.
    zoVECTOR3 transform(const zoVECTOR3& p) const {
        return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[9], m[3] * p.x + m[4] * p.y + m[5] * p.z + m[10],
                m[6] * p.x + m[7] * p.y + m[8] * p.z + m[11]};
    }
    zoVECTOR3 rotate(const zoVECTOR3& v) const {
        return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
                m[6] * v.x + m[7] * v.y + m[8] * v.z};
    }
};

void matrix_identity(zoMATRIX& M);
// out = A after B: out.R = A.R B.R, out.T = A.R B.T + A.T. out must be a third matrix.
void matrix_compose(zoMATRIX& out, const zoMATRIX& A, const zoMATRIX& B);
void matrix_rotate_vector(const zoMATRIX& M, zoVECTOR3& v);
void matrix_inverse_rigid(const zoMATRIX& M, zoMATRIX& out);
// R = Ry(h) Rx(p) Rz(b): bank first, then pitch, then heading. T is left alone.
void matrix_from_hpb(zoMATRIX& M, float h, float p, float b);
// Rows of R := right, up, forward looking from M.T towards the target. T is left alone.
void matrix_look_at(zoMATRIX& M, const zoVECTOR3& target);
void matrix_look_at_roll(zoMATRIX& M, const zoVECTOR3& target, float roll);
// Transposes the 3x3 part in place (look-at rows become local-to-world columns).
void matrix_transpose_rotation(zoMATRIX& M);

// Builds the 4096-entry table; once at start-up, before any scene is loaded.
void fast_math_init();

// The table: index = lowest exponent bit and top eleven mantissa bits of the argument.
extern std::uint32_t g_inv_sqrt_table[4096];

// About twelve bits of 1/sqrt(v) for positive v; branch-free and division-free.
inline float fast_inv_sqrt(float v) {
    const std::uint32_t b = bits_as<std::uint32_t>(v);
    const std::uint32_t e = (2u * b - 0x7F000000u) & 0xFE000000u;
    // Negated as unsigned: e is 0x80000000 for the smallest arguments, whose signed negation overflows.
    const std::uint32_t r =
        std::uint32_t(std::int32_t(0u - e) >> 2) + 0x3F800000u + g_inv_sqrt_table[(b >> 12) & 0xFFF];
    return bits_as<float>(r & 0x7FFFFFFFu);
}

constexpr float ZO_PI = 3.14159265358979323846f;
