/*
 * Checks the decoders below the sound library directly, without a device or a clock: the test asks
 * for frames and then looks at the position. Modules and MP3 streams share one MusicDecoder
 * interface, but a module's position packs order and row while a stream's counts bytes of its own
 * format. The remaining tests cover the probe that tells file contents apart and the PositionLog,
 * which maps a frame number back to the position noted for its block.
 */
#include <fcntl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/music_decoder.h"
#include "tests/platform/music_fixtures.h"

namespace {

using platform::MusicDecoder;

// Renders until the decoder returns 0, so it ends only if the music does. The buffer holds 1024
// frames of two samples each.
std::uint64_t render_all(MusicDecoder& d) {
    std::int16_t buf[2048];
    std::uint64_t total = 0;
    while (unsigned n = d.render(buf, 1024)) total += n;
    return total;
}

TEST(ModuleDecoder, RecognisesTheModuleByContent) {
    const auto mod = fixtures::tiny_mod();
    auto d = platform::open_module(mod.data(), mod.size());
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->is_module());
    EXPECT_EQ(d->position(), 0u);
    // Whole song: 64 rows at speed 6, then two patterns at speed 3.
    EXPECT_EQ(render_all(*d), fixtures::tiny_mod_row_start(3, 0));
}

TEST(ModuleDecoder, RefusesWhatIsNotAModule) {
    std::vector<unsigned char> junk(4000, 0x55);
    EXPECT_FALSE(platform::open_module(junk.data(), junk.size()));
    EXPECT_FALSE(platform::open_module(nullptr, 0));
}

TEST(ModuleDecoder, PositionChangesAtTheRowBoundaries) {
    const auto mod = fixtures::tiny_mod();
    struct Row {
        int order, row;
    } rows[] = {{0, 1}, {0, 2}, {0, 63}, {1, 0}, {1, 1}, {1, 63}, {2, 0}, {2, 5}};
    for (const Row& r : rows) {
        // Each row gets a fresh decoder, because the frames are counted from the start of the
        // song.
        auto d = platform::open_module(mod.data(), mod.size());
        const std::uint64_t boundary = fixtures::tiny_mod_row_start(r.order, r.row);
        std::vector<std::int16_t> buf(2 * 4096);
        std::uint64_t done = 0;
        // Up to the last frame of the previous row: still the previous row.
        while (done < boundary) {
            // The last piece is cut so that rendering stops exactly at the boundary: for {0, 1}
            // the 5292 frames come as 4096 and 1196.
            const unsigned n = unsigned(std::min<std::uint64_t>(4096, boundary - done));
            ASSERT_EQ(d->render(buf.data(), n), n);
            done += n;
        }
        const std::uint32_t before = d->position();
        EXPECT_NE(before, std::uint32_t(r.order) | std::uint32_t(r.row) << 16) << r.order << ":" << r.row;
        ASSERT_EQ(d->render(buf.data(), 1), 1u);
        EXPECT_EQ(d->position(), std::uint32_t(r.order) | std::uint32_t(r.row) << 16) << r.order << ":" << r.row;
        // Rows last a whole 120 or 60 ms, so the one frame rendered past the boundary is lost in
        // the rounding down: {0, 1} gives 120.
        EXPECT_EQ(d->time_ms(), std::uint32_t(boundary * 1000 / 44100)) << r.order << ":" << r.row;
    }
}

TEST(ModuleDecoder, SeeksToAnOrderAndRow) {
    const auto mod = fixtures::tiny_mod();
    auto d = platform::open_module(mod.data(), mod.size());
    d->seek_order_row(1, 10);
    std::int16_t buf[2];
    // The position is read after one rendered frame, which must already belong to the row sought.
    d->render(buf, 1);
    EXPECT_EQ(d->position(), 1u | 10u << 16);
}

TEST(Mp3Decoder, AttributesAndLengthOfSilentStreams) {
    for (const fixtures::Mp3Case& r : fixtures::MP3_CASES) {
        const auto mp3 = fixtures::silent_mp3(40, r.mono, r.rate_index);
        auto d = platform::open_mp3(mp3.data(), mp3.size());
        ASSERT_TRUE(d) << r.name;
        EXPECT_FALSE(d->is_module());
        EXPECT_EQ(d->frequency(), r.frequency) << r.name;
        EXPECT_EQ(d->flags(), r.flags) << r.name;
        const std::uint64_t out = render_all(*d);
        // 46080 frames. The 32 kHz case therefore renders 46080 * 44100 / 32000 = 63504 frames,
        // while its position ends near 46080 * 2 = 92160 bytes.
        const std::uint64_t native = 40 * 1152;
        // Rendered at 44.1 kHz: the native length scaled, within one frame.
        EXPECT_NEAR(double(out), double(native) * 44100 / r.frequency, 2.0) << r.name;
        EXPECT_NEAR(double(d->position()), double(native * r.bytes_per_frame), 8.0) << r.name;
    }
}

TEST(Mp3Decoder, RefusesDataWithoutFrames) {
    std::vector<unsigned char> junk(4000, 0x11);
    EXPECT_FALSE(platform::open_mp3(junk.data(), junk.size()));
}

// From one extreme to the other the step overflows 32-bit arithmetic.
TEST(Mp3Decoder, ResamplingBetweenAnySamples) {
    // phase is a 16-bit fraction of the way from a to b: 0x4000 is a quarter, so 100 to 200 gives
    // 125. Results round down, not towards zero: 32767 to -32768 at 0xFFFF moves by slightly more
    // than -65534, which becomes -65535 and gives -32768.
    struct Row {
        std::int16_t a, b;
        std::uint32_t phase;
        std::int16_t out;
    } rows[] = {
        {-32768, 32767, 0xFFFF, 32766}, {32767, -32768, 0xFFFF, -32768}, {-32768, 32767, 0x8000, -1},
        {100, 200, 0, 100},             {100, 200, 0x4000, 125},         {200, 100, 0x4000, 175},
    };
    for (const Row& r : rows) EXPECT_EQ(platform::between_samples(r.a, r.b, r.phase), r.out) << r.a << " " << r.b;
}

TEST(Mp3Decoder, ReadsAFileAsItPlays) {
    const auto mp3 = fixtures::silent_mp3(40, false);
    const std::string path = fixtures::write_temp("file.mp3", mp3);
    auto d = platform::open_mp3_file(::open(path.c_str(), O_RDONLY));
    ASSERT_TRUE(d);
    EXPECT_NEAR(double(render_all(*d)), 40.0 * 1152, 2.0);
    const std::string junk = fixtures::write_temp("junk.mp3", std::vector<unsigned char>(4000, 0x11));
    EXPECT_FALSE(platform::open_mp3_file(::open(junk.c_str(), O_RDONLY)));
    EXPECT_FALSE(platform::open_mp3_file(-1));
}

TEST(MusicProbe, TheContentSaysWhatAFileIs) {
    const auto mp3 = fixtures::silent_mp3(2, false);
    std::vector<unsigned char> reserved_rate = mp3;
    // Sets both sample rate bits, turning 0x90 into 0x9C. The sync bits stay intact, so the probe
    // has to look past them to refuse the data.
    reserved_rate[2] |= 0x0C;
    std::vector<unsigned char> free_layer = mp3;
    free_layer[1] = 0xF9;  // layer bits 00: reserved
    const std::vector<unsigned char> tag = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0, 0, 0};
    struct Row {
        const char* what;
        std::vector<unsigned char> bytes;
        platform::MusicContent content;
    } rows[] = {
        {"module", fixtures::tiny_mod(), platform::MusicContent::module},
        {"MPEG frames", mp3, platform::MusicContent::mp3},
        {"ID3 tag", tag, platform::MusicContent::mp3},
        {"reserved sample rate", reserved_rate, platform::MusicContent::unknown},
        {"reserved layer", free_layer, platform::MusicContent::unknown},
        {"text", std::vector<unsigned char>(100, 'a'), platform::MusicContent::unknown},
        {"nothing", {}, platform::MusicContent::unknown},
    };
    for (const Row& r : rows)
        EXPECT_EQ(platform::probe_music(r.bytes.data(), r.bytes.size(), r.bytes.size()), r.content) << r.what;
}

TEST(PositionLog, LooksUpTheBlockHoldingAFrame) {
    platform::PositionLog log;
    // The values given to reset() answer only while the log is empty; after the first add() even
    // frame 0 gets that block's position.
    log.reset(7, 70);
    EXPECT_EQ(log.at(0).position, 7u) << "nothing rendered";
    log.add(128, 1, 10);
    log.add(256, 2, 20);
    log.add(384, 3, 30);
    struct Row {
        // The first argument of add() is the end of a block and not part of it: frame 127 is in
        // the first block, 128 in the second. Frames past the last end get the last block.
        std::uint64_t frame;
        std::uint32_t position;
    } rows[] = {{0, 1}, {127, 1}, {128, 2}, {255, 2}, {256, 3}, {383, 3}, {384, 3}, {100000, 3}};
    for (const Row& r : rows) EXPECT_EQ(log.at(r.frame).position, r.position) << r.frame;
}

TEST(PositionLog, KeepsTheNewestMarksWhenFull) {
    platform::PositionLog log;
    log.reset(0, 0);
    const unsigned n = platform::PositionLog::CAPACITY + 100;
    // Mark i covers the ten frames before i * 10, so i * 10 - 5 falls inside it. With 100 marks
    // more than fit, 1 to 100 are dropped and 101 is the oldest left.
    for (unsigned i = 1; i <= n; ++i) log.add(std::uint64_t(i) * 10, i, i);
    EXPECT_EQ(log.at(std::uint64_t(n) * 10 - 5).position, n);
    EXPECT_EQ(log.at(std::uint64_t(n - 50) * 10 - 5).position, n - 50);
    // Older than the log reaches: the oldest kept mark.
    EXPECT_EQ(log.at(0).position, 101u);
}

}  // namespace
