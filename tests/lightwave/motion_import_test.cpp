/*
 * Feeds short pieces of scene text to lws_read_motion and lws_read_envelope and checks the keys,
 * the end behaviour and the point where reading stops. Words keeps the text together with the
 * LwWords reader over it; a test builds one, reads a block, compares the motion and releases it.
 * Broken blocks run in a child process through EXPECT_EXIT, because the readers answer them by
 * ending the program with a message.
 */
#include <gtest/gtest.h>

#include <string>

#include "lightwave/lws_words.h"
#include "lightwave/motion_import.h"

namespace {

// Members are initialised in declaration order, so text has to stay above in: the reader is given
// text.data(), which must already point into the moved-in string.
struct Words {
    explicit Words(std::string t) : text(std::move(t)), in("test.lws", text.data(), text.size()) {}
    std::string text;
    LwWords in;
};

// With scale 2 the nine channels fall into three groups: 0 to 2 are multiplied by the scale (-1
// gives -2), 3 to 5 turn from degrees into radians (-90 gives -1.5707964), and 6 to 8 stay as
// written.
TEST(MotionBlock, ConvertsUnitsPerChannel) {
    Words w("(unnamed) 9 2\n 1 2 3 90 0 180 1 1 1\n 0 0 0 0 0\n -1 0.5 0 -90 45 0 2 3 4\n 12.5 1 0.5 -0.5 0.25\n"
            "EndBehavior 2\nNextKeyword");
    motion m;
    lws_read_motion(w.in, 2.0f, &m);
    ASSERT_EQ(m.key_count, 2);
    const float first[9] = {2, 4, 6, 1.5707964f, 0, 3.1415927f, 1, 1, 1};
    const float second[9] = {-2, 1, 0, -1.5707964f, 0.78539819f, 0, 2, 3, 4};
    for (int c = 0; c < 9; ++c) {
        EXPECT_FLOAT_EQ(m.keys[0].values[c], first[c]) << c;
        EXPECT_FLOAT_EQ(m.keys[1].values[c], second[c]) << c;
    }
    // The text says 12.5; the stored frame is a whole number and the fraction is dropped.
    EXPECT_EQ(m.keys[1].frame, 12);
    EXPECT_EQ(m.keys[1].linear, 1);
    EXPECT_FLOAT_EQ(m.keys[1].tension, 0.5f);
    EXPECT_FLOAT_EQ(m.keys[1].continuity, -0.5f);
    EXPECT_FLOAT_EQ(m.keys[1].bias, 0.25f);
    EXPECT_EQ(m.end_behaviour, MOTION_REPEAT);
    const char* next = nullptr;
    ASSERT_TRUE(w.in.next(next));
    EXPECT_STREQ(next, "NextKeyword");  // the block consumed exactly its words
    motion_free(&m);
}

// Each angle is the float nearest to its radians, not one unit in the last place off.
TEST(MotionBlock, AnglesAreTheNearestFloatRadians) {
    Words w("(unnamed) 6 1 0 0 0 350 -263 90 0 0 0 0 0 EndBehavior 1");
    motion m;
    lws_read_motion(w.in, 1.0f, &m);
    // EXPECT_FLOAT_EQ would accept a neighbour up to four units in the last place away, so these
    // compare with EXPECT_EQ against hexadecimal literals.
    EXPECT_EQ(m.keys[0].values[3], 0x1.86f42ap+2f);   // 6.10865259
    EXPECT_EQ(m.keys[0].values[4], -0x1.25c61ap+2f);  // -4.59021616
    EXPECT_EQ(m.keys[0].values[5], 0x1.921fb6p+0f);   // 1.57079637
    motion_free(&m);
}

// Channel 6 ends at 0 here, not at 1, although a full nine-channel block carries its scale there.
TEST(MotionBlock, FewerChannelsLeaveTheRestZero) {
    Words w("(unnamed) 3 1 4 5 6 0 0 0 0 0 EndBehavior 0");
    motion m;
    lws_read_motion(w.in, 1.0f, &m);
    EXPECT_FLOAT_EQ(m.keys[0].values[2], 6.0f);
    EXPECT_FLOAT_EQ(m.keys[0].values[6], 0.0f);
    EXPECT_EQ(m.end_behaviour, MOTION_RESET);
    motion_free(&m);
}

struct EnvelopeCase {
    const char* what;
    float factor;
    float first, second;
};

class EnvelopeBlock : public testing::TestWithParam<EnvelopeCase> {};

TEST_P(EnvelopeBlock, ValuesTakeTheFactor) {
    const EnvelopeCase& c = GetParam();
    // Unlike a motion, an envelope has no name word in front: the text starts with the channel
    // count 1 and the key count 2.
    Words w("1 2\n 10\n 0 0 0 0 0\n 20\n 30 1 0 0 0\nEndBehavior 1");
    motion* m = lws_read_envelope(w.in, c.factor);
    ASSERT_EQ(m->key_count, 2);
    EXPECT_FLOAT_EQ(m->keys[0].values[0], c.first) << c.what;
    EXPECT_FLOAT_EQ(m->keys[1].values[0], c.second) << c.what;
    EXPECT_EQ(m->keys[1].frame, 30);
    EXPECT_EQ(m->end_behaviour, MOTION_STOP);
    // motion_free releases what the motion holds, as it does for the motions on the stack in other
    // tests; the struct itself came from the heap and needs its own delete.
    motion_free(m);
    delete m;
}

INSTANTIATE_TEST_SUITE_P(Cases, EnvelopeBlock,
                         testing::Values(EnvelopeCase{"range with scale 0.5", 0.5f, 5, 10},
                                         EnvelopeCase{"angle as written", 1.0f, 10, 20}));

struct BrokenBlock {
    const char* what;
    bool envelope;
    const char* text;
    const char* message;
};

class BlockRefusals : public testing::TestWithParam<BrokenBlock> {};

TEST_P(BlockRefusals, EndWithAClearFatalError) {
    const BrokenBlock& c = GetParam();
    // The message is a regular expression searched for in the child's error output, so a part of
    // the full text is enough.
    EXPECT_EXIT(
        {
            Words w(c.text);
            motion m;
            if (c.envelope)
                lws_read_envelope(w.in, 1.0f);
            else
                lws_read_motion(w.in, 2.0f, &m);
        },
        testing::ExitedWithCode(255), c.message)
        << c.what;
}

// Motions are read with scale 2, so 3e38 fits a float as written but 6e38 does not. In "last key
// cut" each key needs six words, one value and five more, and the second key has only three.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlockRefusals,
    testing::Values(
        BrokenBlock{"ten channels", false, "(unnamed) 10 1 1 2 3 4 5 6 7 8 9 10 0 0 0 0 0 EndBehavior 1",
                    "LWS IMPORTED : test.lws\nIllegal channel count"},
        BrokenBlock{"negative channels", true, "-1 1 0 0 0 0 0 EndBehavior 1", "Illegal channel count"},
        BrokenBlock{"negative keys", false, "(unnamed) 9 -2 EndBehavior 1", "Illegal key count"},
        BrokenBlock{"keys beyond the text", true, "1 1000000 1 0 0 0 0 0", "Illegal key count"},
        BrokenBlock{"value beyond float", true, "1 1 1e39 0 0 0 0 0 EndBehavior 1", "Number out of range"},
        BrokenBlock{"position beyond float after scaling", false, "(unnamed) 1 1 3e38 0 0 0 0 0 EndBehavior 1",
                    "Number out of range"},
        BrokenBlock{"counts missing", false, "(unnamed) 9", "Unexpected end of scene text"},
        BrokenBlock{"last key cut", true, "1 2 1.000000 0 0 0 0 0 2.000000 30.00000 0", "Unexpected end of scene text"},
        BrokenBlock{"end behaviour missing", false, "(unnamed) 1 1 5 0 0 0 0 0 EndBehavior",
                    "Unexpected end of scene text"}));

}  // namespace

namespace {

// Frames read from a file may be far apart; their distance must not wrap around in int.
TEST(MotionBlock, FarApartFramesInterpolate) {
    // The frames are 4000000000 apart, more than an int can hold. Frame 1 lies almost exactly half
    // way, so the linear key gives about 2, the middle of 0 and 4.
    Words w("(unnamed) 1 2 0 -2000000000 1 0 0 0 4 2000000000 1 0 0 0 EndBehavior 1");
    motion m;
    lws_read_motion(w.in, 1.0f, &m);
    motion_evaluate(&m, 1.0f, 1);
    EXPECT_NEAR(m.outputs[0], 2.0f, 1e-3f);
    motion_free(&m);
}

}  // namespace
