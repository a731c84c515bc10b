// tulvaris-envelope as an author runs it: the keys come back through the player's envelope
// reader as written, the plot shows the curve the fades follow, and a bad key list is refused
// with the line that is wrong.
#include <gtest/gtest.h>

#include <cmath>

#include "engine3d/motion.h"
#include "lightwave/envelope_file.h"
#include "tests/tools/tool_run.h"

namespace {

using tool_test::run_tool;
using tool_test::Scratch;

// Runs the envelope tool on key lists written into a scratch directory and judges it by its exit
// code, its error text and the files it leaves. The first test decodes the written envelope with
// lwen_decode, compares every key, then samples that same decoded motion to predict where the
// plot's curve must lie. The second feeds lists that must be refused and expects no envelope to be
// left behind.
TEST(EnvelopeTool, KeysReadBackAndThePlotFollowsThePlayersCurve) {
    Scratch dir("envelope-tool");
    // Values that six digits do not carry, every spline parameter, a linear segment, an overshoot.
    tool_test::write_text(dir / "keys.txt",
                          "# fade in, hold, swing out\n"
                          "0 0 1 0 0\n"
                          "\n"
                          "40 255   # full\n"
                          "55 180.123456\n"
                          "100 -12.5 -0.5 0.25 0.75 linear\n");
    const tool_test::Run r = run_tool("envelope", dir / "keys.txt " + dir / "out.env --png " + dir / "plot.png", dir.path);
    ASSERT_EQ(r.code, 0) << r.err;

    const std::vector<std::uint8_t> file = tool_test::read_bytes(dir / "out.env");
    motion* m = lwen_decode("out.env", file.data(), file.size());
    struct Want {
        float value;
        int frame, linear;
        float t, c, b;
    };
    const Want want[] = {{0, 0, 0, 1, 0, 0}, {255, 40, 0, 0, 0, 0}, {180.123456f, 55, 0, 0, 0, 0}, {-12.5f, 100, 1, -0.5f, 0.25f, 0.75f}};
    ASSERT_EQ(m->key_count, 4);
    for (int i = 0; i < 4; ++i) {
        const motion_key& k = m->keys[i];
        EXPECT_EQ(k.values[0], want[i].value) << "key " << i;
        EXPECT_EQ(k.frame, want[i].frame) << "key " << i;
        EXPECT_EQ(k.linear, want[i].linear) << "key " << i;
        EXPECT_EQ(k.tension, want[i].t) << "key " << i;
        EXPECT_EQ(k.continuity, want[i].c) << "key " << i;
        EXPECT_EQ(k.bias, want[i].b) << "key " << i;
    }

    // The plot: 512 columns from frame 0 to 100, the curve's own range over 256 rows, white.
    std::vector<float> curve;
    // Column 0 is frame 0 and column 511 is frame 100, so neighbouring columns lie 100/511 of a
    // frame apart. The value is copied out at once because the next evaluation reuses the output.
    for (int x = 0; x < 512; ++x) {
        motion_evaluate(m, float(x * 100.0 / 511), 1);
        curve.push_back(m->outputs[0]);
    }
    motion_free(m);
    delete m;
    // The range starts from the extreme key values because no column need land on a key: frame 40
    // falls at column 204.4, so the samples alone could miss 255.
    double low = -12.5, high = 255;
    for (float v : curve) low = std::fmin(low, v), high = std::fmax(high, v);
    EXPECT_GT(high, 255.0) << "the spline overshoots its keys";
    const auto plot = tool_test::decode_picture(dir / "plot.png");
    ASSERT_EQ(plot->width, 512);
    ASSERT_EQ(plot->height, 256);
    int off = 0;
    for (int x = 0; x < 512; ++x) {
        // Rows count downwards: a value equal to high gives row 0 and one equal to low gives row
        // 255.
        const int y = int(std::lround((high - curve[std::size_t(x)]) * 255 / (high - low)));
        if ((plot->row32(y)[x] & 0xFFFFFF) != 0xFFFFFF) ++off;
    }
    EXPECT_EQ(off, 0) << "columns whose curve pixel is not where the player's curve is";
}

TEST(EnvelopeTool, RefusesBadKeyListsWithTheLine) {
    Scratch dir("envelope-tool-bad");
    struct Case {
        const char* what;
        const char* keys;
        const char* message;
    } cases[] = {
        {"frames going back", "0 0\n20 1\n10 2\n", "line 3: frame 10 does not follow frame 20"},
        {"a fractional frame", "0 0\n12.5 1\n", "line 2: the frame must be a whole number"},
        {"a negative frame", "-1 0\n", "line 1: the frame must be 0 or more"},
        {"a word for a value", "0 zero\n", "line 1: the value is not a number"},
        {"three numbers", "0 1 2\n", "line 1: expected FRAME VALUE [TENSION CONTINUITY BIAS] [linear]"},
        {"only comments", "# nothing\n", "no keys"},
    };
    // The cases share one keys.txt and one out.env name, so an envelope left by one case would
    // fail the later ones too.
    for (const Case& c : cases) {
        tool_test::write_text(dir / "keys.txt", c.keys);
        const tool_test::Run r = run_tool("envelope", dir / "keys.txt " + dir / "out.env", dir.path);
        EXPECT_EQ(r.code, 1) << c.what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.env")) << c.what;
    }
    // keys.txt still holds the last case's comment-only list, which gave code 1 in the loop. Code
    // 2 here shows that the missing output name is reported ahead of anything in the list.
    EXPECT_EQ(run_tool("envelope", dir / "keys.txt", dir.path).code, 2) << "no output named";
}

}  // namespace
