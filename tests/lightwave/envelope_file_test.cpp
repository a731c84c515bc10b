/*
 * Tests the decoder that turns LWEN envelope text into a motion. Good texts are decoded, compared
 * key by key and released by the test. Bad ones must end the process with code 255 and a given
 * message, so they run as death tests, where only the child process exits.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "lightwave/envelope_file.h"
#include "tests/corpus.h"
#include "tests/files.h"

namespace {

// Passes the byte count along, so a NUL inside the text does not shorten it here. The name given
// is the one that error messages repeat.
motion* decode(const std::string& text) {
    return lwen_decode("test.env", reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The caller owns the decoded motion; motion_free needs it still alive, so the delete comes last.
void release(motion* m) {
    motion_free(m);
    delete m;
}

TEST(EnvelopeFile, ReadsKeysAsWritten) {
    // After the magic come the envelope, channel and key counts. Each key is its channel values,
    // then frame, linear flag, tension, continuity and bias.
    const std::string text =
        "LWEN\n1\n  1\n  3\n  0.5\n  0 0 1 0 0\n  255 30.7 1 -0.5 0.25 0.75\n  100\n  12.5 0 0 0 0\n  2\n";
    motion* m = decode(text);
    ASSERT_EQ(m->key_count, 3);
    EXPECT_FLOAT_EQ(m->keys[0].values[0], 0.5f);
    EXPECT_EQ(m->keys[0].frame, 0);
    EXPECT_FLOAT_EQ(m->keys[0].tension, 1.0f);
    EXPECT_FLOAT_EQ(m->keys[1].values[0], 255.0f);
    EXPECT_EQ(m->keys[1].frame, 30);  // digits after the point are ignored
    EXPECT_EQ(m->keys[1].linear, 1);
    EXPECT_FLOAT_EQ(m->keys[1].tension, -0.5f);
    EXPECT_FLOAT_EQ(m->keys[1].continuity, 0.25f);
    EXPECT_FLOAT_EQ(m->keys[1].bias, 0.75f);
    EXPECT_FLOAT_EQ(m->keys[2].values[0], 100.0f);
    EXPECT_EQ(m->keys[2].frame, 12);
    EXPECT_EQ(m->end_behaviour, MOTION_STOP);  // the trailing end-behaviour line is not read
    release(m);
}

TEST(EnvelopeFile, SeveralChannelsAndNoKeys) {
    // Three channels, one key: values 1 2 3, then frame 7.
    motion* m = decode("LWEN 1 3 1 1 2 3 7 0 0 0 0");
    ASSERT_EQ(m->key_count, 1);
    EXPECT_FLOAT_EQ(m->keys[0].values[2], 3.0f);
    EXPECT_EQ(m->keys[0].frame, 7);
    release(m);
    m = decode("LWEN 1 1 0");
    EXPECT_EQ(m->key_count, 0);
    release(m);
}

struct Broken {
    const char* what;
    std::string text;
    const char* message;
};

class EnvelopeFileDeath : public testing::TestWithParam<Broken> {};

TEST_P(EnvelopeFileDeath, RefusedWithAClearMessage) {
    // The message is matched as a regular expression, hence the escaped dots in one case.
    const Broken& c = GetParam();
    EXPECT_EXIT(decode(c.text), testing::ExitedWithCode(255), c.message) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnvelopeFileDeath,
    testing::Values(Broken{"lower-case magic", "lwen 1 1 0", "LWS IMPORTED : test.env\nNot an lw-envelope."},
                    Broken{"empty file", "", "unexpected end of envelope"},
                    Broken{"two envelopes", "LWEN 2 1 0", "LWS IMPORTED : only one envelope allowed per file\\.\\.\\. maybe\\."},
                    Broken{"too many channels", "LWEN 1 10 1", "illegal channel count"},
                    Broken{"no channels", "LWEN 1 0 1", "illegal channel count"},
                    Broken{"negative key count", "LWEN 1 1 -1", "illegal key count"},
                    Broken{"key count beyond the file", "LWEN 1 1 2000000000 1 2 3", "illegal key count"},
                    Broken{"truncated last key", "LWEN 1 1 2 1.000 0 0.0 0.0 0.0 255.0 20 0.0 0.0", "unexpected end of envelope"},
                    Broken{"endless word", "LWEN 1 1 1 " + std::string(500, '9'), "word too long"},
                    Broken{"text ends at a NUL", std::string("LWEN 1 1 1 5 0\0 0 0 0 0", 23), "unexpected end of envelope"}));

TEST(EnvelopeFileDeathCorpus, SceneFileIsNotAnEnvelope) {
    const std::string text = test_files::read_text(corpus("wrong/lws-v5-move_xz_bezier.lws"));
    // An empty text would also exit with 255, but with another message.
    ASSERT_FALSE(text.empty());
    EXPECT_EXIT(decode(text), testing::ExitedWithCode(255), "Not an lw-envelope");
}

}  // namespace
