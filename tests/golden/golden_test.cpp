// Golden captures of the sample production: one frame a second of music, hashed and compared
// with tests/golden/production.txt. A changed frame fails with its number and leaves the old
// and new frame side by side in build/golden/changed/; every run leaves the storyboard in
// build/golden/contact_sheet.png. TULVARIS_RECORD_GOLDEN=1 (scripts/record-golden) rewrites
// the golden file instead of comparing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "platform/video_file.h"
#include "raster/bitmap.h"

#include "raster/blend_packed.h"
#include "tests/files.h"
#include "tests/golden/capture.h"
#include "tests/golden/frames.h"
#include "tests/golden/production_classes.h"
#include "tools/assets/catalogue.h"
#include "tools/assets/tutorial.h"

namespace {

using golden::Change;
using golden::GoldenFile;
using golden::Picture;
using golden::Shot;
using golden::Shots;

// TULVARIS_TEST_DATA and TULVARIS_BINARY_DIR must be string literals supplied by the build. The
// golden file lies beside the test data in the source tree, while everything the tests leave
// behind goes below OUT_DIR in the build tree.
const std::string GOLDEN_FILE = std::string(TULVARIS_TEST_DATA) + "/../golden/production.txt";
const std::string OUT_DIR = std::string(TULVARIS_BINARY_DIR) + "/golden";

// Returns the path of a file holding exactly this text. Binary mode keeps each "\n" a single byte,
// and the temporary stream closes at the end of its statement, so the file is complete before a
// caller opens it. A second call with the same name replaces the earlier content.
std::string scratch_file(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(OUT_DIR + "/scratch");
    std::string path = OUT_DIR + "/scratch/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// A small flat picture, 8 by 4, in one colour. The time is taken at 60 frames a second whatever
// the golden file says, so frame 30 is at 0.5 seconds; order and row stay 0 unless a test sets
// them.
Shot shot(std::int32_t frame, std::uint32_t fill) {
    Shot s;
    s.frame = frame;
    s.seconds = frame / 60.0;
    s.picture = Picture(8, 4, fill);
    return s;
}

TEST(GoldenFile, ReadsWhatItWrites) {
    // None of the three settings has its default value (60, 1, false), so a setting lost in
    // writing or reading shows up as a mismatch instead of passing by luck.
    GoldenFile file;
    file.fps = 30;
    file.seed = 7;
    file.plain_blend = true;
    Shots shots = {shot(0, 0x000000), shot(30, 0x123456), shot(60, 0xFFFFFF)};
    // Order 4 and row 9 must come out padded as "04:09". They are checked in the text alone,
    // because an Entry keeps only the frame and its hash.
    shots[1].order = 4;
    shots[1].row = 9;
    const std::string text = golden::format_golden(file, shots);
    EXPECT_NE(text.find("04:09"), std::string::npos) << "the music position is written for the reader";
    GoldenFile back;
    std::string error;
    ASSERT_TRUE(golden::read_golden(scratch_file("roundtrip.txt", text), back, error)) << error;
    EXPECT_EQ(back.fps, 30);
    EXPECT_EQ(back.seed, 7u);
    EXPECT_TRUE(back.plain_blend);
    ASSERT_EQ(back.entries.size(), shots.size());
    for (std::size_t i = 0; i < shots.size(); ++i) {
        EXPECT_EQ(back.entries[i].frame, shots[i].frame);
        EXPECT_EQ(back.entries[i].hash, golden::picture_hash(shots[i].picture));
    }
    EXPECT_TRUE(golden::compare(back, shots).empty());
}

TEST(GoldenFile, RefusesWhatItCannotUse) {
    const struct {
        const char* why;
        const char* text;
        const char* message;  // part of the error, which names the line
    } cases[] = {
        {"short line", "fps 60\n0 0:00 00:00\n", ":2: expected"},
        {"hash too short", "0 0:00 00:00 12345\n", ":1: the hash"},
        {"hash not hexadecimal", "0 0:00 00:00 000000000000000g\n", ":1: the hash"},
        {"negative frame", "-60 0:00 00:00 0000000000000000\n", ":1: expected"},
        {"frame twice", "60 0:01 00:08 0000000000000000\n60 0:01 00:08 0000000000000000\n", ":2: frame 60 twice"},
        {"out of order", "60 0:01 00:08 0000000000000000\n0 0:00 00:00 0000000000000000\n", ":2: frames out of order"},
        {"fps zero", "fps 0\n", ":1: \"fps\""},
        {"unknown blend engine", "blend fast\n", ":1: \"blend\""},
        {"seed without value", "# seed\nseed\n", ":2: \"seed\""},
    };
    for (const auto& c : cases) {
        GoldenFile file;
        std::string error;
        EXPECT_FALSE(golden::read_golden(scratch_file("bad.txt", c.text), file, error)) << c.why;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.why << ": " << error;
    }
    GoldenFile file;
    std::string error;
    // A file that cannot be opened is refused through the same return value as a malformed one,
    // not by an exception or an empty result.
    EXPECT_FALSE(golden::read_golden(OUT_DIR + "/no such file.txt", file, error));
}

TEST(GoldenFile, NamesEveryFrameThatDiffers) {
    GoldenFile file;
    Shots recorded = {shot(0, 1), shot(60, 2), shot(120, 3)};
    for (const Shot& s : recorded) file.entries.push_back({s.frame, golden::picture_hash(s.picture)});

    Shots now = {shot(0, 1), shot(60, 2), shot(120, 3)};
    now[1].picture.at(7, 3) ^= 0x000100;  // one green step in one pixel
    now.push_back(shot(180, 4));          // the production got longer
    file.entries.push_back({240, 99});    // and a recorded frame is gone

    // The golden side has frames 0, 60, 120 and 240, the capture 0, 60, 120 and 180. Frames 0 and
    // 120 match and are left out; the other three come back merged in frame order, although one
    // exists only in the capture and another only in the file.
    const std::vector<Change> changes = golden::compare(file, now);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].frame, 60);
    EXPECT_EQ(changes[0].kind, Change::CHANGED);
    EXPECT_EQ(changes[1].frame, 180);
    EXPECT_EQ(changes[1].kind, Change::NEW);
    EXPECT_EQ(changes[2].frame, 240);
    EXPECT_EQ(changes[2].kind, Change::MISSING);
    // rfind with position 0 can match only at the start, so this checks the beginning of the text
    // and leaves the rest free. Frame 60 at 60 frames a second is 0:01.
    EXPECT_EQ(golden::describe(changes[0], 60).rfind("frame 60 (0:01) changed", 0), 0u) << golden::describe(changes[0], 60);
}

TEST(GoldenFile, HashSeesOnlyTheVisibleBytes) {
    Picture a(4, 4, 0x102030);
    const std::uint64_t h = golden::picture_hash(a);
    Picture moved = a;
    // Red and green trade places, 10 20 30 becoming 20 10 30. A plain sum of the bytes would not
    // notice; the hash has to depend on their order.
    moved.at(0, 0) = 0x201030;  // the same bytes in another order
    EXPECT_NE(golden::picture_hash(moved), h);

    // The fourth byte of a frame pixel is not part of the picture.
    zoBITMAP frame(4, 4, BMP_RGBA8888);
    // With 0xAB dropped from the top, each pixel is 0x102030 again, the colour of picture a, so
    // the two hashes must agree.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) frame.row32(y)[x] = 0xAB102030u;
    EXPECT_EQ(golden::picture_hash(golden::picture_of(frame)), h);
}

TEST(GoldenPictures, SideBySideShowsOldNewAndTheirDifference) {
    Picture old_frame(6, 2, 0x808080), new_frame(6, 2, 0x808080);
    // Against 0x808080 red is equal, green is 0x20 higher and blue 0x10 lower. Four times each
    // distance gives 0x00, 0x80 and 0x40, the 0x008040 expected below; blue shows that the sign is
    // ignored.
    new_frame.at(1, 1) = 0x80A070;
    const Picture out = golden::side_by_side(&old_frame, new_frame);
    // Three panels 6 wide and two gaps of 4 make 26 columns, so the panels start at x = 0, 10 and
    // 20. The offsets in the checks below come from this.
    ASSERT_EQ(out.width, 3 * 6 + 2 * 4);
    ASSERT_EQ(out.height, 2);
    EXPECT_EQ(out.at(1, 1), 0x808080u) << "old";
    EXPECT_EQ(out.at(10 + 1, 1), 0x80A070u) << "new";
    EXPECT_EQ(out.at(20 + 1, 1), 0x008040u) << "difference, brightened";
    EXPECT_EQ(out.at(20 + 0, 0), 0u) << "no difference is black";

    // Without the old frame its panel is plain grey, and the difference is against that grey.
    const Picture alone = golden::side_by_side(nullptr, new_frame);
    EXPECT_EQ(alone.at(1, 1), 0x606060u);
    EXPECT_EQ(alone.at(10 + 1, 1), 0x80A070u);
}

TEST(GoldenPictures, ContactSheetPlacesEachShotWithItsTime) {
    Shots shots;
    for (int i = 0; i < 5; ++i) {
        Shot s = shot(i * 60, 0x000010u * std::uint32_t(i + 1));
        // The 8 by 4 picture is replaced by a larger one in the same colour, because a thumbnail
        // only 4 pixels wide would leave no room for a readable label.
        s.picture = Picture(80, 40, s.picture.pixels[0]);
        shots.push_back(s);
    }
    const Picture sheet = golden::contact_sheet(shots, 2);
    // Two columns of 40 x 20 thumbnails, three rows, each with a label strip of 14 rows.
    ASSERT_EQ(sheet.width, 2 * (40 + 4) + 4);
    ASSERT_EQ(sheet.height, 3 * (20 + 14 + 4) + 4);
    for (int i = 0; i < 5; ++i) {
        // The top left corner of a shot's cell: cells repeat every 44 columns and 38 rows after a
        // margin of 4. Shot 3 is in column 1, row 1, so it starts at x = 48, y = 42.
        const int x = 4 + (i % 2) * 44, y = 4 + (i / 2) * 38;
        EXPECT_EQ(sheet.at(x + 20, y + 10), shots[std::size_t(i)].picture.pixels[0]) << "shot " << i;
        int lit = 0;
        // The label strip is the 14 rows right under the 20 of the thumbnail. Only pure white
        // counts as lettering, and the shots are dark blue, so a thumbnail reaching into the strip
        // could not pass for a label.
        for (int ly = y + 20; ly < y + 34; ++ly)
            for (int lx = x; lx < x + 40; ++lx) lit += sheet.at(lx, ly) == 0xFFFFFFu;
        EXPECT_GT(lit, 0) << "shot " << i << " has a label";
    }
}

TEST(GoldenPictures, RawFramesRoundTrip) {
    Picture p(3, 2);
    // The three channels of a pixel differ and so do all six pixels, which makes swapped channels
    // or a wrong pixel order visible. The largest factor, 6, gives 0x060C12, so no channel carries
    // into the next.
    for (std::size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = 0x010203u * std::uint32_t(i + 1);
    const std::string path = scratch_file("frame.rgb", "");
    ASSERT_TRUE(golden::write_raw(path, p));
    Picture back;
    ASSERT_TRUE(golden::read_raw(path, 3, 2, back));
    EXPECT_EQ(back.pixels, p.pixels);
    EXPECT_FALSE(golden::read_raw(path, 2, 2, back)) << "a file of another size is not that frame";
}

// One production's capture at its golden file's settings, from its files laid out loose.
// A capture at the golden file's settings.
golden::CaptureSettings settings_of(const GoldenFile& file, const std::string& dir) {
    golden::CaptureSettings settings;
    settings.dir = dir;
    settings.fps = file.fps;
    settings.seed = file.seed;
    settings.plain_blend = file.plain_blend;
    return settings;
}

struct Captured {
    std::string golden_file, out_dir, data, what;
    std::string skip, setup_error, file_error;
    bool have_file = false;
    GoldenFile file;
    Shots shots;

    void capture(const std::vector<assets::Asset>& files, const std::string& script) {
        std::string missing;
        if (!production_classes_ready(&missing)) {
            setup_error = "effect classes without their commands: " + missing;
            return;
        }
        have_file = golden::read_golden(golden_file, file, file_error);
        if (!have_file) file.plain_blend = !blend_packed_supported();
        // The engines round differently; frames of the packed one need a processor that has it.
        if (!file.plain_blend && !blend_packed_supported()) {
            skip = "the golden frames are of the packed blend engine, which this processor lacks";
            return;
        }
        std::filesystem::create_directories(data);
        for (const assets::Asset& a : files) {
            assets::Bytes b = a.make();
            std::ofstream(data + "/" + a.name, std::ios::binary)
                .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        }
        std::filesystem::copy_file(script, data + "/script", std::filesystem::copy_options::overwrite_existing);
        golden::CaptureSettings settings = settings_of(file, data);
        settings.every = file.fps;
        shots = golden::capture_production(settings);
    }

    void release() {
        shots.clear();
        std::error_code ignored;
        std::filesystem::remove_all(data, ignored);
    }

    // Compares every kept frame with the golden file, or rewrites it under TULVARIS_RECORD_GOLDEN;
    // a changed frame leaves old, new and their difference in out_dir/changed/.
    void compare_or_record(const char* record_with) const {
        const bool record = std::getenv("TULVARIS_RECORD_GOLDEN") != nullptr;
        if (!have_file && !record) FAIL() << file_error << "\nrecord the golden frames with " << record_with;
        EXPECT_TRUE(golden::write_png(out_dir + "/contact_sheet.png", golden::contact_sheet(shots, 8)));

        // The last good picture of every golden frame, for the side-by-side view of a later change.
        const std::string reference = out_dir + "/reference";
        std::filesystem::create_directories(reference);
        auto reference_path = [&](std::int32_t frame) { return reference + "/frame_" + std::to_string(frame) + ".rgb"; };

        if (record) {
            ASSERT_TRUE(golden::write_text(golden_file, golden::format_golden(file, shots, what)));
            for (const Shot& s : shots) golden::write_raw(reference_path(s.frame), s.picture);
            std::printf("recorded %zu frames into %s\n", shots.size(), golden_file.c_str());
            return;
        }

        const std::vector<Change> changes = golden::compare(file, shots);
        std::map<std::int32_t, const Change*> changed;
        for (const Change& c : changes) changed[c.frame] = &c;
        const std::string changed_dir = out_dir + "/changed";
        std::filesystem::remove_all(changed_dir);
        for (const Shot& s : shots) {
            auto c = changed.find(s.frame);
            if (c == changed.end()) {
                golden::write_raw(reference_path(s.frame), s.picture);
                continue;
            }
            std::filesystem::create_directories(changed_dir);
            Picture old_frame;
            const bool have_old = c->second->kind == Change::CHANGED &&
                                  golden::read_raw(reference_path(s.frame), s.picture.width, s.picture.height, old_frame) &&
                                  golden::picture_hash(old_frame) == c->second->golden_hash;
            const std::string png = changed_dir + "/frame_" + std::to_string(s.frame) + ".png";
            golden::write_png(png, golden::side_by_side(have_old ? &old_frame : nullptr, s.picture));
            ADD_FAILURE() << golden::describe(*c->second, file.fps) << "\n  old | new | difference: " << png
                          << (have_old ? "" : "\n  (the old frame was not kept in this build: its panel is grey)");
        }
        for (const Change& c : changes)
            if (c.kind == Change::MISSING) ADD_FAILURE() << golden::describe(c, file.fps);
        if (!changes.empty()) ADD_FAILURE() << "after a deliberate change, re-record with " << record_with;
    }
};

// A seek's place, what happens there, and how many frames before it the replay draws at last
// (-1: all).
struct SeekRow {
    const char* start;
    const char* where;
    int drawn;
    int replays = 0;  // how many tries it takes; 0: not looked at
};

// Seeks to each place in the production in dir land on the frame a full run from the start has
// there.
void expect_seeks_land_exactly(const GoldenFile& file, const std::string& dir, const std::vector<SeekRow>& rows) {
    struct Landed {
        const char* start;
        std::int32_t frame;
        Picture picture;
    };
    std::vector<Landed> landed;
    for (const SeekRow& r : rows) {
        SCOPED_TRACE(std::string(r.start) + ": " + r.where);
        golden::CaptureSettings settings = settings_of(file, dir);
        settings.start = r.start;
        int drawn = -2, replays = 0;
        settings.drawn_at_last = &drawn;
        settings.replays = &replays;
        const Shots at = golden::capture_production(settings);
        ASSERT_EQ(at.size(), 1u);
        EXPECT_EQ(drawn, r.drawn);
        if (r.replays) {
            EXPECT_EQ(replays, r.replays);
        }
        landed.push_back({r.start, at[0].frame, at[0].picture});
    }
    // The full run, every frame drawn, with the frames the seeks landed on.
    std::map<std::int32_t, Picture> full;
    golden::CaptureSettings settings = settings_of(file, dir);
    settings.every = 1 << 30;
    settings.on_picture = [&](const zoBITMAP& frame, std::int32_t number) {
        for (const Landed& l : landed)
            if (l.frame == number) full[number] = golden::picture_of(frame);
    };
    golden::capture_production(settings);
    for (const Landed& l : landed) {
        SCOPED_TRACE(l.start);
        ASSERT_TRUE(full.count(l.frame)) << "frame " << l.frame;
        EXPECT_EQ(golden::picture_hash(l.picture), golden::picture_hash(full[l.frame])) << "frame " << l.frame << " differs";
    }
}

// The production itself: captured once for the tests below, at the golden file's settings.
class GoldenProduction : public testing::Test {
protected:
    static void SetUpTestSuite() {
        run.golden_file = GOLDEN_FILE;
        run.what = "the sample production";
        run.out_dir = OUT_DIR;
        // One directory a process: the test runner may run these tests side by side.
        run.data = OUT_DIR + "/data-" + std::to_string(getpid());
        run.capture(assets::production_assets(), std::string(TULVARIS_TEST_DATA) + "/../../demo/script");
    }
    static void TearDownTestSuite() { run.release(); }
    void SetUp() override {
        if (!run.setup_error.empty()) FAIL() << run.setup_error;
        if (!run.skip.empty()) GTEST_SKIP() << run.skip;
        ASSERT_FALSE(run.shots.empty());
    }

    static inline Captured run;
    static inline const std::string& DATA = run.data;
    static inline GoldenFile& file = run.file;
    static inline Shots& shots = run.shots;
};

TEST_F(GoldenProduction, EveryCapturedSecondMatchesItsGoldenFrame) { run.compare_or_record("scripts/record-golden"); }

// The tutorial (demo/tutorial/): time mode over an MP3, one frame a second of it.
class GoldenTutorial : public testing::Test {
protected:
    static void SetUpTestSuite() {
        run.golden_file = std::string(TULVARIS_TEST_DATA) + "/../golden/tutorial.txt";
        run.out_dir = OUT_DIR + "/tutorial";
        run.what = "the tutorial";
        run.data = run.out_dir + "/data-" + std::to_string(getpid());
        run.capture(assets::tutorial_assets(), std::string(TULVARIS_TEST_DATA) + "/../../demo/tutorial/script");
    }
    static void TearDownTestSuite() { run.release(); }
    static inline Captured run;
};

TEST_F(GoldenTutorial, EveryCapturedSecondMatchesItsGoldenFrame) {
    if (!run.setup_error.empty()) FAIL() << run.setup_error;
    if (!run.skip.empty()) GTEST_SKIP() << run.skip;
    // The MP3 sets the clock: the show runs to its quit at 0:31.5, one frame a second of it.
    ASSERT_EQ(run.shots.size(), 32u);
    run.compare_or_record("scripts/record-golden");
}

// The tutorial's clock is its MP3's: a seek there replays on the stream's time and lands on the
// full run's frame too.
TEST_F(GoldenTutorial, ASeekOnTheStreamsClockLandsOnTheFullRunsFrame) {
    if (!run.setup_error.empty()) FAIL() << run.setup_error;
    if (!run.skip.empty()) GTEST_SKIP() << run.skip;
    expect_seeks_land_exactly(run.file, run.data, {
        {"0:06", "the logo fading in over the sky", 60},
        {"0:13", "the orb over the tiles and the pulsing plasma", 60},
        {"0:21.5", "the metal under waves and copper flashes", 60},
        {"0:30.5", "the blackout fading in", 60},
    });
}

// The pictures of the layer types in docs/images/: rings drawn over a sunset sky, one second
// each with layer types 0 to 16, halved. The guide shows them, so they are kept what the
// player draws; scripts/record-golden redraws them.
const char* LAYER_SCRIPT = R"(
[demo]
sky = picture
rings = picture
[system]
set_scriptmode time
setmodule tune.mp3
[audio]
use_patterns 0
[sky]
image0 = sunset.bmp
[rings]
image0 = rings.jpg
set_layermask wipe.png
set_beta 80
[script]
0:00 sky activate
0:00 rings activate
)";

Picture halved(const Picture& p) {
    Picture out(p.width / 2, p.height / 2, 0);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            std::uint32_t sum[3] = {0, 0, 0};
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    for (int c = 0; c < 3; ++c) sum[c] += p.at(2 * x + dx, 2 * y + dy) >> (8 * c) & 0xFF;
            out.at(x, y) = (sum[0] + 2) / 4 | ((sum[1] + 2) / 4) << 8 | ((sum[2] + 2) / 4) << 16;
        }
    return out;
}

using test_files::read_text;

TEST(LayerPictures, EachLayerTypeAsTheGuideShowsIt) {
    std::string script = LAYER_SCRIPT;
    // Each type half a second before the frame that shows it. Most types act only at full
    // alpha; at 255 the cross-fade would draw directly, and half of it shows the mixing.
    for (int type = 1; type <= 16; ++type) {
        const int alpha = type == 1 || type == 15 ? 128 : type == 16 ? 160 : 255;
        char line[96];
        std::snprintf(line, sizeof line, "0:%02d.5 rings set_layertype %d\n0:%02d.5 rings set_alpha %d\n", type - 1, type,
                      type - 1, alpha);
        script += line;
    }
    script += "0:16.5 quit\n";
    Captured run;
    run.golden_file = GOLDEN_FILE;  // for its settings: the same engine, seed and rate
    run.out_dir = OUT_DIR + "/layers";
    run.data = run.out_dir + "/data-" + std::to_string(getpid());
    std::vector<assets::Asset> files;
    for (const assets::Asset& a : assets::tutorial_assets())
        if (a.name == "sunset.bmp" || a.name == "tune.mp3") files.push_back(a);
    for (const assets::Asset& a : assets::production_assets())
        if (a.name == "rings.jpg" || a.name == "wipe.png") files.push_back(a);
    run.capture(files, scratch_file("layers.script", script));
    if (!run.setup_error.empty()) FAIL() << run.setup_error;
    if (!run.skip.empty()) GTEST_SKIP() << run.skip;
    ASSERT_EQ(run.shots.size(), 17u);

    const bool record = std::getenv("TULVARIS_RECORD_GOLDEN") != nullptr;
    const std::string docs = std::string(TULVARIS_SOURCE_DIR) + "/docs/images";
    if (record) std::filesystem::create_directories(docs);
    std::set<std::uint64_t> seen;
    for (int type = 0; type <= 16; ++type) {
        const Picture& frame = run.shots[std::size_t(type)].picture;
        EXPECT_TRUE(seen.insert(golden::picture_hash(frame)).second) << "layer type " << type << " draws what another type draws";
        char name[32];
        std::snprintf(name, sizeof name, "/layer_%02d.png", type);
        const std::string now = run.out_dir + name;
        ASSERT_TRUE(golden::write_png(record ? docs + name : now, halved(frame)));
        if (!record) {
            EXPECT_TRUE(read_text(now) == read_text(docs + name))
                << "docs/images" << name << " is not what layer type " << type << " draws now (" << now
                << "); redraw with scripts/record-golden";
        }
    }
    run.release();
}

// The capture here stands for the player's own: its first seconds, packed and played by
// tulvaris --capture, give the same PNG files byte for byte.
TEST_F(GoldenProduction, MatchesThePlayersOwnCapture) {
    const std::string bin = TULVARIS_BINARY_DIR, work = OUT_DIR + "/player-" + std::to_string(getpid());
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    const int frames = 2 * file.fps + 1;
    const std::string pack = bin + "/tulvaris-pack -o " + work + "/tulvaris.dat " + DATA + " > /dev/null";
    ASSERT_EQ(std::system(pack.c_str()), 0) << pack;
    // The script names its music relative to the working directory.
    const std::string play = "cd " + DATA + " && " + bin + "/tulvaris --data " + work + "/tulvaris.dat --seed " +
                             std::to_string(file.seed) + (file.plain_blend ? " --plain-blend" : "") + " --fps " + std::to_string(file.fps) + " --capture " + work +
                             "/frames " + std::to_string(frames) + " > " + work + "/stdout.txt 2> " + work + "/stderr.txt";
    ASSERT_EQ(std::system(play.c_str()), 0) << play;
    int compared = 0;
    for (const Shot& s : shots) {
        if (s.frame >= frames) break;
        char name[64];
        std::snprintf(name, sizeof name, "/frames/frame_%05d.png", int(s.frame));
        const std::string ours = work + "/ours.png";
        ASSERT_TRUE(golden::write_png(ours, s.picture));
        const std::string player_png = read_text(work + name), our_png = read_text(ours);
        ASSERT_FALSE(player_png.empty()) << work + name;
        EXPECT_TRUE(player_png == our_png) << "frame " << s.frame << " differs from the player's " << work + name;
        ++compared;
    }
    EXPECT_GT(compared, 1);
    if (!HasFailure()) std::filesystem::remove_all(work);
}

// A seek replays the frames long before its place without their pixels and draws the rest: the
// frame it lands on is the full run's, whether the drawn frames were enough or the replay had to
// draw more (feedback filters read the frames before them, back to where they began).
TEST_F(GoldenProduction, ASeekLandsOnTheFullRunsFrame) {
    expect_seeks_land_exactly(file, DATA, {
        {"0:16", "the sky cross-fading in", 60},
        {"1:0", "the logo at the end of its fade", 60},
        {"20", "seconds: the plasma's clock", 60},
        {"1:40", "the noise layer: the noise generator and random weights", 60},
        {"1:56", "the dissolve layer", 60},
        {"3:50", "flash fades of clouds and glitch", 60},
        {"4:2", "right after the drop's activations, the mosaic", 60},
        {"5:40", "the window sprite showing the tile zoomer's image, wandering at random", 60},
        {"6:52", "the bulge and the orbs", 60},
        {"7:30", "the lava grid through the plasma's iris mask, the twirl", 60},
        {"8:4", "the blur fading", 60},
        {"8:20", "the trails: each frame mixed with the one before", 600},
        {"8:50", "after the trails, the sparkle's random particles", 60},
        {"9:30", "the bloom building up since 9:0", 600},
        {"10:0", "the 3D stage's first frame, the bloom of the frame before gone", 60},
        {"10:20", "the 3D stage: morph, iso surface, sparks, the tile zoomer's texture", 60},
        {"11:40", "the outro: waves, tint, rings to luma", 60},
        {"12:44", "the blackout fading in", 60},
    });
}

// A layer drawn over without being cleared keeps what every frame before left in it: a seek
// far in draws every frame, one nearer the start the frames since then. Where the first try
// shows that history going back further than the next try would draw, the replay draws every
// frame at once.
TEST_F(GoldenProduction, ASeekIntoALayerNeverClearedDrawsItsWholeHistory) {
    const std::string dir = OUT_DIR + "/uncleared-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    for (const char* name : {"rapo.bin", "sunset.bmp", "font.png", "scroll.txt"})
        std::filesystem::copy_file(DATA + "/" + name, dir + "/" + name, std::filesystem::copy_options::overwrite_existing);
    std::ofstream(dir + "/script") << "[demo]\nbase = picture\nscroller = text\n"
                                      "[system]\nset_scriptmode position\nsetmodule rapo.bin\n"
                                      "[audio]\nuse_patterns 1\npatterns 13\n"
                                      "[base]\nimage0 = sunset.bmp\n"
                                      "[scroller]\nset_font font.png\nset_text scroll.txt\nset_mode 1\nset_align 1\n"
                                      "set_position 160 0\nset_scrollspeed 0.4\nset_layertype 2\n"
                                      "[script]\n0 0 base activate\n0 0 scroller activate\n3 0 quit\n";
    expect_seeks_land_exactly(file, dir, {
        {"0:40", "300 frames in", 600, 2},
        {"2:20", "1200 frames in", -1, 2},
    });
    if (!HasFailure()) std::filesystem::remove_all(dir);
}

// Peak signal-to-noise ratio of a decoded picture against a frame placed by the layout, over
// the frame's area, in dB.
double psnr(const std::vector<std::uint32_t>& decoded, const Picture& frame, const platform::FrameLayout& l) {
    double squares = 0;
    long count = 0;
    for (int y = 0; y < frame.height * l.scale_y; ++y)
        for (int x = 0; x < frame.width * l.scale_x; ++x) {
            const std::uint32_t a = decoded[std::size_t(y + l.y) * std::size_t(l.width) + std::size_t(x + l.x)];
            const std::uint32_t b = frame.at(x / l.scale_x, y / l.scale_y);
            for (int shift : {0, 8, 16}) {
                const double d = double(int(a >> shift & 0xFF) - int(b >> shift & 0xFF));
                squares += d * d;
                ++count;
            }
        }
    const double mse = squares / double(count);
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

// The player's video capture of the first seconds: every frame there, as long as they last, with
// sound, and each decoded frame close to the captured frame scaled up; a rerun decodes the same.
TEST_F(GoldenProduction, VideoCaptureHoldsTheFramesScaledWithTheirSound) {
    const std::string bin = TULVARIS_BINARY_DIR, work = OUT_DIR + "/video-" + std::to_string(getpid());
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    const int frames = 2 * file.fps + 1;
    const std::string pack = bin + "/tulvaris-pack -o " + work + "/tulvaris.dat " + DATA + " > /dev/null";
    ASSERT_EQ(std::system(pack.c_str()), 0) << pack;
    // 640 x 400 of picture on black borders: 80 pixels left and right, 40 above and below.
    platform::FrameLayout layout;
    ASSERT_TRUE(platform::frame_layout(320, 200, 800, 480, &layout));
    ASSERT_EQ(layout.scale_x, 2);
    ASSERT_EQ(layout.x, 80);
    std::vector<std::int64_t> keep;
    for (const Shot& s : shots)
        if (s.frame < frames) keep.push_back(s.frame);
    ASSERT_GE(keep.size(), 2u);
    const struct {
        const char* name;
        double min_psnr;
    } rows[] = {{"video.mp4", 35}, {"video.webm", 35}};
    for (const auto& r : rows) {
        platform::VideoContents runs[2];
        for (int run = 0; run < 2; ++run) {
            const std::string out = work + "/" + std::to_string(run) + r.name;
            const std::string play = "cd " + DATA + " && " + bin + "/tulvaris --data " + work + "/tulvaris.dat --seed " +
                                     std::to_string(file.seed) + (file.plain_blend ? " --plain-blend" : "") +
                                     " --fps " + std::to_string(file.fps) + " --size 800x480 --capture " + out + " " +
                                     std::to_string(frames) + " > " + work + "/stdout.txt 2> " + work + "/stderr.txt";
            ASSERT_EQ(std::system(play.c_str()), 0) << play;
            char error[256] = "";
            ASSERT_TRUE(platform::read_video_file(out.c_str(), keep, &runs[run], error, sizeof error)) << error;
        }
        const platform::VideoContents& v = runs[0];
        EXPECT_EQ(v.width, 800) << r.name;
        EXPECT_EQ(v.height, 480) << r.name;
        EXPECT_EQ(v.frames, frames) << r.name;
        const double seconds = double(frames) / file.fps;
        // WebM counts time in milliseconds.
        EXPECT_NEAR(v.video_seconds, seconds, 1e-3) << r.name;
        EXPECT_GE(v.audio_seconds, seconds - 1e-6) << r.name;
        EXPECT_LE(v.audio_seconds, seconds + 0.024) << r.name << ": more than one sound frame of padding";
        EXPECT_GT(v.audio_rms, 0.01) << r.name << ": the sound track is silent";
        ASSERT_EQ(v.pictures.size(), keep.size()) << r.name;
        for (std::size_t i = 0; i < keep.size(); ++i) {
            const double db = psnr(v.pictures[i], shots[i].picture, layout);
            EXPECT_GT(db, r.min_psnr) << r.name << " frame " << keep[i];
            EXPECT_TRUE(v.pictures[i] == runs[1].pictures[i]) << r.name << " frame " << keep[i] << " differs on a rerun";
            // The borders stay black.
            EXPECT_LT(v.pictures[i][0] & 0xFF, 8u) << r.name;
        }
    }
    if (!HasFailure()) std::filesystem::remove_all(work);
}

}  // namespace
