/*
 * Evaluates small keyed motions at chosen times and compares the output with values worked out by
 * hand. The Motion wrapper owns the keys, and its at() evaluates two channels, the second being -2
 * times the first, so each call also checks that the channels are blended alike. A motion carries
 * state between calls, the segment hint and the running flag, so the table builds a new one per
 * case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine3d/motion.h"

namespace {

struct Key {
    std::int32_t frame;
    float value;
    float tension = 0, continuity = 0, bias = 0;
    std::int32_t linear = 0;
};

struct Motion {
    motion m;
    Motion(std::vector<Key> keys, std::int32_t end = MOTION_STOP) {
        motion_alloc_keys(&m, std::int32_t(keys.size()));
        for (std::size_t i = 0; i < keys.size(); ++i) {
            motion_key& k = m.keys[i];
            k.frame = keys[i].frame;
            k.values[0] = keys[i].value;
            k.values[1] = -2.0f * keys[i].value;  // a second channel that must follow along
            k.tension = keys[i].tension;
            k.continuity = keys[i].continuity;
            k.bias = keys[i].bias;
            k.linear = keys[i].linear;
        }
        m.end_behaviour = end;
    }
    ~Motion() { motion_free(&m); }
    float at(float t) {
        motion_evaluate(&m, t, 2);
        EXPECT_FLOAT_EQ(m.outputs[1], -2.0f * m.outputs[0]) << "channel 1 at " << t;
        return m.outputs[0];
    }
};

struct Case {
    const char* what;
    std::vector<Key> keys;
    std::int32_t end;
    float t;
    float expected;
    std::int32_t running;
};

const std::vector<Key> line2 = {{0, 0}, {10, 10}};
const std::vector<Key> arch3 = {{0, 0}, {10, 10}, {20, 0}};

TEST(MotionEvaluate, HandComputedValues) {
    // With tension 1 the tangents are zero, so a quarter of the way gives 10 * (3/16 - 2/64) =
    // 1.5625. In arch3 the middle tangent is 0 and the first is 10, so half way gives 5 + 10/8 =
    // 6.25. Continuity 0.5 makes the incoming middle tangent -5, and 5 + 15/8 = 6.875. A repeat
    // lasts one frame more than the last key, so 12.5 - 11 = 1.5.
    const Case cases[] = {
        {"one key holds everywhere", {{4, 7}}, MOTION_STOP, 100.0f, 7.0f, 1},
        {"negative time gives key 0", {{5, 3}, {10, 8}}, MOTION_STOP, -1.0f, 3.0f, 1},
        {"time 0 gives key 0 whatever its frame", {{5, 3}, {10, 8}}, MOTION_STOP, 0.0f, 3.0f, 1},
        {"zero TCB on two keys is a straight line", line2, MOTION_STOP, 2.5f, 2.5f, 1},
        {"tension 1 eases in and out", {{0, 0, 1}, {10, 10, 1}}, MOTION_STOP, 2.5f, 1.5625f, 1},
        {"linear flag on the second key wins", {{0, 0, 1}, {10, 10, 1, 0, 0, 1}}, MOTION_STOP, 2.5f, 2.5f, 1},
        {"linear flag on the first key only is ignored", {{0, 0, 1, 0, 0, 1}, {10, 10, 1}}, MOTION_STOP, 2.5f,
         1.5625f, 1},
        {"three keys, first segment", arch3, MOTION_STOP, 5.0f, 6.25f, 1},
        {"three keys, last segment", arch3, MOTION_STOP, 15.0f, 6.25f, 1},
        {"continuity on the middle key", {{0, 0}, {10, 10, 0, 0.5f}, {20, 0}}, MOTION_STOP, 5.0f, 6.875f, 1},
        {"before a late first key extrapolates", {{5, 0}, {15, 10}}, MOTION_STOP, 2.5f, -2.5f, 1},
        {"stop at the last frame", line2, MOTION_STOP, 10.0f, 10.0f, 0},
        {"stop after the last frame", line2, MOTION_STOP, 15.0f, 10.0f, 0},
        {"reset after the last frame", line2, MOTION_RESET, 10.0f, 0.0f, 0},
        {"repeat wraps 12.5 to 1.5", line2, MOTION_REPEAT, 12.5f, 1.5f, 1},
        {"repeat wraps 22 to 0", line2, MOTION_REPEAT, 22.0f, 0.0f, 1},
    };
    for (const Case& c : cases) {
        Motion m(c.keys, c.end);
        EXPECT_NEAR(m.at(c.t), c.expected, 1e-5f) << c.what;
        EXPECT_EQ(m.m.running, c.running) << c.what;
    }
}

TEST(MotionEvaluate, SegmentHintFollowsTimeBothWays) {
    Motion m(arch3);
    EXPECT_NEAR(m.at(15.0f), 6.25f, 1e-5f);
    // The arch is symmetric and both times give 6.25, so only the segment number shows which half
    // was used.
    EXPECT_EQ(m.m.segment, 1);
    EXPECT_NEAR(m.at(5.0f), 6.25f, 1e-5f);
    EXPECT_EQ(m.m.segment, 0);
}

TEST(MotionEvaluate, KeysSharingAFrameGiveTheLaterKey) {
    Motion m({{0, 0}, {5, 5}, {5, 9}, {10, 10}});
    // Starts the hint on the segment from 5 to 5, whose length is zero. Interpolating there would
    // divide zero by zero, so the search has to move on to the segment that begins with 9.
    m.m.segment = 1;
    float v = m.at(5.0f);
    EXPECT_FALSE(std::isnan(v));
    EXPECT_FLOAT_EQ(v, 9.0f);
}

TEST(MotionEvaluate, EmptyMotionAnswersZero) {
    motion m;
    // A leftover value, so the zero must really be written.
    m.outputs[0] = 3.0f;
    motion_evaluate(&m, 1.0f, 1);
    EXPECT_EQ(m.outputs[0], 0.0f);
}

}  // namespace
