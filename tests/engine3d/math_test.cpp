/*
 * Checks the matrix and fast square root routines against values worked out by hand. Matrices hold
 * a 3 by 3 rotation in elements 0 to 8 and a translation in the last three. Rotations built from
 * heading, pitch and bank turn local axes into world ones, with forward in column 2, while the
 * look-at routines put right, up and forward in the rows and so turn world directions into local
 * ones. The square root table must be filled by fast_math_init before use.
 */
#include "engine3d/math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

void expect_vec(const zoVECTOR3& v, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

zoMATRIX identity() {
    zoMATRIX m;
    matrix_identity(m);
    return m;
}

struct HpbCase {
    const char* what;
    float h, p, b;
    zoVECTOR3 in, out;
};

class HpbTest : public ::testing::TestWithParam<HpbCase> {};

TEST_P(HpbTest, RotatesAsHeadingPitchBank) {
    const HpbCase& c = GetParam();
    zoMATRIX m = identity();
    matrix_from_hpb(m, c.h, c.p, c.b);
    expect_vec(m.rotate(c.in), c.out.x, c.out.y, c.out.z);
}

const float H = ZO_PI / 2;
// In "all three" the x axis goes to y by the bank, to z by the pitch and back to x by the heading,
// so another order of turns would show up.
INSTANTIATE_TEST_SUITE_P(
    Cases, HpbTest,
    ::testing::Values(HpbCase{"heading turns forward to +x", H, 0, 0, {0, 0, 1}, {1, 0, 0}},
                      HpbCase{"pitch turns forward down", 0, H, 0, {0, 0, 1}, {0, -1, 0}},
                      HpbCase{"bank turns right to up", 0, 0, H, {1, 0, 0}, {0, 1, 0}},
                      // Bank first, then pitch, then heading: x goes to y by the bank, to z by the pitch.
                      HpbCase{"bank then pitch", 0, H, H, {1, 0, 0}, {0, 0, 1}},
                      HpbCase{"pitch then heading", H, H, 0, {0, 1, 0}, {1, 0, 0}},
                      HpbCase{"all three", H, H, H, {1, 0, 0}, {1, 0, 0}}));

TEST(MatrixTest, ComposeAppliesBFirstThenA) {
    zoMATRIX a = identity(), b = identity(), out;
    matrix_from_hpb(a, H, 0, 0);
    a.set_translation({10, 0, 0});
    b.set_translation({0, 0, 1});
    // An identity on the left must return b bit for bit, hence the exact comparison.
    matrix_compose(out, identity(), b);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(out.m[i], b.m[i]);
    // In the other order the origin would first move to (10, 0, 0) and then end at (10, 0, 1).
    matrix_compose(out, a, b);
    // b moves (0,0,0) to (0,0,1); a turns that to (1,0,0) and moves it by 10.
    expect_vec(out.transform({0, 0, 0}), 11, 0, 0);
}

TEST(MatrixTest, RigidInverseUndoes) {
    zoMATRIX m = identity(), inv, both;
    matrix_from_hpb(m, 0.3f, -0.7f, 1.1f);
    m.set_translation({1, 2, 3});
    matrix_inverse_rigid(m, inv);
    // The product applies m first and the inverse second, so both the rotation and the moved
    // origin must cancel. The matrix has no scale, as a rigid inverse requires.
    matrix_compose(both, inv, m);
    const zoMATRIX id = identity();
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(both.m[i], id.m[i], 1e-5f) << i;
}

TEST(MatrixTest, LookAtStraightAheadIsIdentity) {
    zoMATRIX m = identity();
    m.set_translation({1, 2, 3});
    matrix_look_at(m, {1, 2, 10});
    const zoMATRIX id = identity();
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m.m[i], id.m[i], 1e-6f) << i;
    // A tolerance of zero: the eye position is read from the translation and must not be changed.
    expect_vec(m.translation(), 1, 2, 3, 0);
}

TEST(MatrixTest, LookAtPlusXRows) {
    zoMATRIX m = identity();
    matrix_look_at(m, {5, 0, 0});
    expect_vec(m.row(0), 0, 0, -1);
    expect_vec(m.row(1), 0, 1, 0);
    expect_vec(m.row(2), 1, 0, 0);
}

TEST(MatrixTest, LookAtHandValues) {
    // d = (1, 1, 1)/sqrt3, horizontal (1, 0, 1)/sqrt2.
    zoMATRIX m = identity();
    matrix_look_at(m, {1, 1, 1});
    const float s3 = 1 / std::sqrt(3.0f), s2 = 1 / std::sqrt(2.0f);
    expect_vec(m.row(0), s2, 0, -s2);
    expect_vec(m.row(1), -s2 * s3, 2 * s2 * s3, -s2 * s3);
    expect_vec(m.row(2), s3, s3, s3);
}

TEST(MatrixTest, LookAtStraightUpOrOnTheEyeStaysOrthonormal) {
    // Straight up and down leave no horizontal part to build the right axis from, and a target on
    // the eye leaves no direction at all. Normalising such a zero vector would give NaN.
    const zoVECTOR3 targets[] = {{0, 5, 0}, {0, -5, 0}, {0, 0, 0}};
    for (const zoVECTOR3& t : targets) {
        zoMATRIX m = identity();
        matrix_look_at(m, t);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(std::isnan(m.m[i * 3]));
            EXPECT_NEAR(dot(m.row(i), m.row(i)), 1.0f, 1e-6f);
            // Each row is tested against the next, wrapping round, which covers the three pairs.
            EXPECT_NEAR(dot(m.row(i), m.row((i + 1) % 3)), 0.0f, 1e-6f);
        }
        // Rows keep the handedness of the identity: right x up = forward.
        const zoVECTOR3 f = cross(m.row(0), m.row(1));
        expect_vec(f, m.m[6], m.m[7], m.m[8]);
    }
    zoMATRIX up = identity();
    matrix_look_at(up, {0, 5, 0});
    expect_vec(up.row(2), 0, 1, 0);
}

TEST(MatrixTest, LookAtRollTurnsAboutForward) {
    zoMATRIX m = identity();
    matrix_look_at_roll(m, {0, 0, 5}, H);
    // A quarter turn takes right to up and up to left, and forward stays.
    expect_vec(m.row(0), 0, 1, 0);
    expect_vec(m.row(1), -1, 0, 0);
    expect_vec(m.row(2), 0, 0, 1);
}

TEST(FastMathTest, TableInverseSquareRoot) {
    fast_math_init();
    EXPECT_EQ(fast_inv_sqrt(4.0f), 0.5f);
    EXPECT_EQ(fast_inv_sqrt(1.0f), 1.0f);
    EXPECT_NEAR(fast_inv_sqrt(2.0f), 0.70710678f, 1e-6f);
    // The smallest arguments make the exponent term 0x80000000; its negation must stay defined
    // (the undefined-behaviour sanitizer of the fuzz build stops here otherwise).
    EXPECT_FALSE(std::signbit(fast_inv_sqrt(std::numeric_limits<float>::denorm_min())));
    float worst = 0;
    // Steps by a constant factor, so some 2200 samples spread evenly over thirteen decades and
    // fall at many places between table entries. The error is relative, since the result times the
    // true root should be 1.
    for (float v = 1e-6f; v < 1e7f; v *= 1.0137f) {
        const float got = fast_inv_sqrt(v);
        ASSERT_FALSE(std::signbit(got)) << v;
        const float err = std::fabs(got * std::sqrt(v) - 1.0f);
        worst = std::max(worst, err);
    }
    EXPECT_LT(worst, 1.0f / 4096);
}

}  // namespace
