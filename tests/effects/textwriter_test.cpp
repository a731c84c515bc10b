// The text writer on a headless raster, with a font file and text members written by the test:
// static text and its alignment, the scroller strip, the position display and the failures.
#include "effects/textwriter.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "effects/registry.h"
#include "platform/audio.h"
#include "raster/tables.h"
#include "raster/window_raster.h"
#include "runtime/demo.h"
#include "runtime/filesystem.h"
#include "runtime/temp_area.h"
#include "tools/assets/image_files.h"

namespace {

constexpr int GLYPH_HEIGHT = 5;

// Glyph k is 1 + k % 4 columns wide; rows 1.. hold a checkerboard whose colours name the glyph,
// column and row. Row 0 holds the markers only.
int glyph_width(int k) { return 1 + k % 4; }
std::uint32_t glyph_pixel(int k, int i, int r) {
    if (r == 0 || (i + r) % 2 == 0) return 0;
    return std::uint32_t(r) | std::uint32_t(i + 1) << 8 | std::uint32_t(k + 10) << 16;
}
int glyph_of(char c) { return int(std::string("abcdefghijklmnopqrstuvwxyz0123456789:. ").find(c)); }

assets::Image font_image() {
    int total = 0;
    for (int k = 0; k < FONT_GLYPHS; ++k) total += glyph_width(k) + 1;
    assets::Image img(total, GLYPH_HEIGHT, 3);
    int x = 0;
    for (int k = 0; k < FONT_GLYPHS; ++k) {
        for (int i = 0; i < glyph_width(k); ++i)
            for (int r = 0; r < GLYPH_HEIGHT; ++r) {
                const std::uint32_t p = glyph_pixel(k, i, r);
                std::uint8_t* rgb = img.at(x + i, r);
                rgb[0] = std::uint8_t(p >> 16);
                rgb[1] = std::uint8_t(p >> 8);
                rgb[2] = std::uint8_t(p);
            }
        x += glyph_width(k);
        img.at(x++, 0)[0] = 255;  // the marker: red 255
    }
    return img;
}

class TextWriter : public testing::Test {
protected:
    HeadlessRaster raster;
    std::filesystem::path dir;

    void SetUp() override {
        g_registry.destroy_all(false);
        g_demo.active_list = nullptr;
        tables_init();
        temp_init(0);
        raster.open(1, 32, 1);
        g_raster = &raster;
        frame_count = 0;
        char tmpl[] = "/tmp/tulvaris-text-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        fs_init(nullptr);
        fs_add_path(dir.c_str());
        const assets::Bytes font = assets::encode_png(font_image());
        write("font.png", std::string(font.begin(), font.end()));
    }
    void TearDown() override {
        g_registry.destroy_all(false);
        g_demo.active_list = nullptr;
        fs_shutdown();
        std::filesystem::remove_all(dir);
        g_raster = nullptr;
    }
    void write(const char* name, const std::string& bytes) {
        std::ofstream((dir / name).string(), std::ios::binary) << bytes;
    }
    static void command(zoEFFECT* e, std::int32_t code, const std::vector<Word>& params = {}) {
        Word words[8] = {};
        for (std::size_t i = 0; i < params.size(); ++i) words[i] = params[i];
        e->execute_command(code, words);
    }
    // A writer of the test font with the given mode and text member.
    efuTEXTWRITER* writer(const char* name, int mode, const char* text_member) {
        auto* w = new efuTEXTWRITER(name);
        command(w, CMD_SET_FONT, {Word("font.png")});
        command(w, CMD_SET_MODE, {mode});
        if (text_member) command(w, CMD_SET_TEXT, {Word(text_member)});
        return w;
    }
    void frame(zoEFFECT* e) {
        effect_reset_frame_counters();
        e->execute_command(CMD_FRAME, nullptr);
        ++frame_count;
    }
    std::uint32_t at(int x, int y) { return raster.current_target()->row32(y)[x] & 0xFFFFFF; }
    void clear() { raster.clear_target(); }
    // Whether glyph c is drawn with its top left corner at (x, y), every column of it.
    // With alone, the four columns after it must be empty too.
    ::testing::AssertionResult glyph_at(char c, int x, int y, bool alone = false) {
        const int k = glyph_of(c);
        for (int i = 0; i < glyph_width(k) + (alone ? 4 : 0); ++i)
            for (int r = 0; r < GLYPH_HEIGHT; ++r)
                if (at(x + i, y + r) != (i < glyph_width(k) ? glyph_pixel(k, i, r) : 0u))
                    return ::testing::AssertionFailure()
                           << "glyph " << c << " column " << i << " row " << r << " at " << x << ", " << y;
        return ::testing::AssertionSuccess();
    }
};

TEST_F(TextWriter, StaticTextPlacedByAlphaAndBetaWithAlignment) {
    // The member is stored without a terminating zero.
    write("plain.txt", "Ab$c");
    write("mixed.txt", "hello world");  // h4 e1 l4 l4 o3 space3 w3 o3 r2 l4 d4: 35
    write("odd.txt", "b?c");
    struct Case {
        const char* member;
        int align, spacing_x, alpha, beta;
        std::vector<std::pair<char, std::pair<int, int>>> glyphs;
    } cases[] = {
        {"plain.txt", ALIGN_LEFT, 0, 10, 20, {{'a', {10, 20}}, {'b', {11, 20}}, {'c', {10, 27}}}},
        {"plain.txt", ALIGN_LEFT, 3, 10, 20, {{'a', {10, 20}}, {'b', {14, 20}}, {'c', {10, 27}}}},
        // Line widths 1 + 2 = 3 and 3: centred start x - 1.
        {"plain.txt", ALIGN_CENTRE, 0, 100, 50, {{'a', {99, 50}}, {'b', {100, 50}}, {'c', {99, 57}}}},
        {"plain.txt", ALIGN_RIGHT, 5, 100, 50, {{'a', {97, 50}}, {'b', {103, 50}}, {'c', {97, 57}}}},
        // 35 wide: 17 left of x; spacing not counted.
        {"mixed.txt", ALIGN_CENTRE, 1, 100, 0, {{'h', {83, 0}}, {'e', {88, 0}}, {'w', {108, 0}}}},
        // An unknown character advances by spacing x only.
        {"odd.txt", ALIGN_LEFT, 2, 30, 30, {{'b', {30, 30}}, {'c', {36, 30}}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.member) + " align " + std::to_string(c.align));
        efuTEXTWRITER* w = writer(("text" + std::to_string(n++)).c_str(), TEXT_STATIC, c.member);
        command(w, CMD_SET_ALIGN, {c.align});
        command(w, CMD_SET_SPACING, {c.spacing_x, 2});
        command(w, CMD_SET_ALPHA, {c.alpha});
        command(w, CMD_SET_BETA, {c.beta});
        clear();
        frame(w);
        for (const auto& g : c.glyphs) EXPECT_TRUE(glyph_at(g.first, g.second.first, g.second.second));
    }
}

TEST_F(TextWriter, GlyphsAreClippedAtTheFrameEdges) {
    write("edge.txt", "dd$dd");  // d is 4 wide, lines 7 rows apart
    const int d = glyph_of('d');
    struct Case {
        int x, y;
        int probe_x, probe_y;
        std::uint32_t expected;
    } cases[] = {
        {317, 10, 319, 11, glyph_pixel(d, 2, 1)},  // the first glyph's last column is cut
        {-2, 10, 1, 12, glyph_pixel(d, 3, 2)},
        {100, 196, 100, 199, glyph_pixel(d, 0, 3)},  // the second line lies wholly below
        {100, -3, 101, 1, glyph_pixel(d, 1, 4)},
        {100, -3, 100, 5, glyph_pixel(d, 0, 1)},  // the second line starts at row 4
        {-1000, 5000, 0, 0, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        efuTEXTWRITER* w = writer(("edge" + std::to_string(n++)).c_str(), TEXT_STATIC, "edge.txt");
        command(w, CMD_SET_ALPHA, {c.x});
        command(w, CMD_SET_BETA, {c.y});
        clear();
        frame(w);
        EXPECT_EQ(at(c.probe_x, c.probe_y), c.expected);
    }
}

TEST_F(TextWriter, ScrollerLinesEnterAtTheBottomAndRise) {
    write("lines.txt", "a\r\nb\n");
    efuTEXTWRITER* w = writer("scroll", TEXT_SCROLLER, "lines.txt");
    command(w, CMD_SET_SCROLLSPEED, {word_from_float(1.0f)});
    command(w, CMD_SET_POSITION, {40, 0});
    // Line height 5 + 2: the first line is written at once, then rises one row per frame.
    struct Step {
        int frame;
        int a_row;  // target row of glyph a's top, or -1 while nothing is shown
    } steps[] = {{1, -1}, {2, 199}, {5, 196}, {8, 193}, {9, 193}, {12, 190}};
    int done = 0;
    for (const Step& s : steps) {
        for (; done < s.frame; ++done) {
            clear();
            frame(w);
        }
        SCOPED_TRACE(s.frame);
        if (s.a_row < 0) {
            for (int y = 190; y < 200; ++y) EXPECT_EQ(at(41, y), 0u);
            continue;
        }
        // The visible rows of glyph a (1 wide): its row r at target row a_row + r.
        for (int r = 0; r < GLYPH_HEIGHT && s.a_row + r < 200; ++r)
            EXPECT_EQ(at(40, s.a_row + r), glyph_pixel(0, 0, r)) << "row " << r;
    }
    // Frame 9 wrote b seven rows below a: after frame 12 its top is at row 197.
    const int b = glyph_of('b');
    EXPECT_EQ(at(40, 198), glyph_pixel(b, 0, 1));
}

TEST_F(TextWriter, ScrollerLongerThanItsStripWrapsAround) {
    std::string text;
    for (int k = 0; k < 100; ++k) text += std::string(1, char('a' + k % 26)) + "\n";
    write("long.txt", text);
    efuTEXTWRITER* w = writer("long", TEXT_SCROLLER, "long.txt");
    command(w, CMD_SET_SCROLLSPEED, {word_from_float(8.0f)});
    command(w, CMD_SET_POSITION, {0, 0});
    // Speed above the line height: one line a frame; after frame n the bottom line is n - 2.
    for (int n = 0; n < 100; ++n) {
        clear();
        frame(w);
    }
    // Every strip row has held an older line before: nothing of those may show.
    EXPECT_TRUE(glyph_at(char('a' + 98 % 26), 0, 193, true));
    EXPECT_TRUE(glyph_at(char('a' + 97 % 26), 0, 186, true));
    EXPECT_TRUE(glyph_at(char('a' + 72 % 26), 0, 11, true)) << "still in the strip, written 27 lines ago";
}

// A line's part after "$" goes into the next line's slot and stays there, and an empty line
// leaves its slot as it is: on the strip's first round and after the ring has wrapped.
TEST_F(TextWriter, ScrollerKeepsALinesContinuationAndWhatAnEmptyLineLeaves) {
    for (int before : {0, 39, 40, 41, 75}) {
        SCOPED_TRACE(testing::Message() << before << " lines before");
        g_registry.destroy_all(false);
        g_demo.active_list = nullptr;
        std::string text;
        for (int k = 0; k < before; ++k) text += std::string(1, char('d' + k % 20)) + "\n";
        text += "a$b\n\nc\n";
        write("dollar.txt", text);
        efuTEXTWRITER* w = writer("dollar", TEXT_SCROLLER, "dollar.txt");
        command(w, CMD_SET_SCROLLSPEED, {word_from_float(8.0f)});
        command(w, CMD_SET_POSITION, {0, 0});
        for (int n = 0; n < before + 4; ++n) {
            clear();
            frame(w);
        }
        EXPECT_TRUE(glyph_at('a', 0, 179, true));
        EXPECT_TRUE(glyph_at('b', 0, 186, true)) << "the part after the $";
        EXPECT_TRUE(glyph_at('c', 0, 193, true));
    }
}

TEST_F(TextWriter, PositionTextsOfBothAddressings) {
    struct Case {
        bool patterns;
        std::int32_t major, minor;
        const char* shown;
    } cases[] = {
        {true, 4, 9, "04:09"},
        {true, 11, 63, "11:63"},
        {false, 75, 250, "01:15.250"},
        {false, 59, 999, "00:59.999"},
        {false, 300 * 60 + 7, 5, "44:07.005"},  // minutes wrap at 256
    };
    for (const Case& c : cases) {
        char out[64];
        efuTEXTWRITER::format_position(out, sizeof out, c.patterns, c.major, c.minor);
        EXPECT_STREQ(out, c.shown);
    }
}

TEST_F(TextWriter, PositionDisplayDrawsLastAtItsPosition) {
    efuTEXTWRITER* clock = writer("clock", TEXT_POSITION, nullptr);
    command(clock, CMD_SET_POSITION, {200, 100});
    struct Other : zoEFFECT {
        using zoEFFECT::zoEFFECT;
        int draws = 0;
        void draw() override { ++draws; }
    };
    auto* other = new Other("other");
    command(clock, CMD_ACTIVATE);
    command(other, CMD_ACTIVATE);
    ASSERT_EQ(g_demo.active_list, clock);
    clear();
    frame(g_demo.active_list);
    EXPECT_EQ(g_demo.active_list, other) << "the display moved itself to the end";
    EXPECT_EQ(other->next, clock);
    EXPECT_EQ(other->draws, 1) << "the effect that followed the display still has its frame";
    // No music plays: position 0, shown as 00:00 with pattern addressing.
    const int zero = glyph_of('0'), colon = glyph_of(':');
    EXPECT_TRUE(glyph_at('0', 200, 100));
    EXPECT_TRUE(glyph_at(':', 200 + 2 * glyph_width(zero), 100));
    EXPECT_TRUE(glyph_at('0', 200 + 2 * glyph_width(zero) + glyph_width(colon), 100));
}

TEST_F(TextWriter, OwnCommands) {
    efuTEXTWRITER* w = writer("cmds", TEXT_STATIC, nullptr);
    struct Row {
        const char* name;
        std::int32_t code, count, types;
    } rows[] = {
        {"set_font", 36, 1, 3},  {"set_align", 37, 1, 0},    {"set_mode", 38, 1, 0},    {"set_scrollspeed", 39, 1, 1},
        {"set_text", 40, 1, 3},  {"set_position", 41, 2, 0}, {"set_spacing", 42, 2, 0}, {"activate", 1, 0, 0},
    };
    for (const Row& r : rows) {
        const Command* c = w->find_command(r.name);
        ASSERT_NE(c, nullptr) << r.name;
        EXPECT_EQ(c->code, r.code) << r.name;
        EXPECT_EQ(c->count, r.count) << r.name;
        EXPECT_EQ(c->types, r.types) << r.name;
    }
}

TEST_F(TextWriter, FailuresEndTheRun) {
    write("t.txt", "a");
    auto* no_font = new efuTEXTWRITER("nofont");
    EXPECT_EXIT(frame(no_font), testing::ExitedWithCode(255), "efuTEXTWRITER : nofont\nMissing fontfile\\.");
    efuTEXTWRITER* no_text = writer("notext", TEXT_STATIC, nullptr);
    EXPECT_EXIT(frame(no_text), testing::ExitedWithCode(255), "efuTEXTWRITER : notext\nMissing text\\.");
    for (int align : {-1, 3})
        EXPECT_EXIT(command(no_text, CMD_SET_ALIGN, {align}), testing::ExitedWithCode(255),
                    "efuTEXTWRITER : notext\nInvalid align");
    // Other modes draw nothing, without a text.
    efuTEXTWRITER* idle = writer("idle", 7, nullptr);
    clear();
    frame(idle);
    EXPECT_EQ(at(1, 1), 0u);
}

}  // namespace
