/*
 * Checks how 320 x 200 frames reach the screen: the conversion of rows to five depths, their place
 * on the 240-row surface, the loading picture, keys, fatal errors and frame pacing. The
 * zoWINRASTER tests use a headless device with its screen in memory, except one that goes through
 * SDL's dummy driver. They open the raster first, draw into current_target(), call present() and
 * then read the surface or the doubled 640 x 480 output. FramePacer is tested apart from the
 * raster on a simulated clock, so its results do not depend on the machine's speed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/headless_console.h"
#include "platform/sdl_console.h"
#include "raster/window_raster.h"

namespace {

// The global object sets the variable before main, ahead of SDL choosing a video driver. The last
// argument 0 keeps a value that the environment already has.
struct DummyVideo {
    DummyVideo() { setenv("SDL_VIDEODRIVER", "dummy", 0); }
} dummy_video;

// Frame pixels as blue, green, red, fourth byte.
struct Px {
    std::uint8_t b, g, r, a;
};

TEST(RowConverters, EveryDepthClassOnKnownPixels) {
    // Grey 7 tells two formats apart: in 15 bits 7 >> 3 is 0, while the sixth green bit of 16 bits
    // keeps 7 >> 2 = 1 and gives 0x0020. The fourth bytes differ to show that only the 32-bit
    // format carries them over.
    const Px src[4] = {{0x00, 0x00, 0xFF, 0x11}, {0xFF, 0x80, 0x00, 0x22}, {0x07, 0x07, 0x07, 0x33}, {0xFF, 0xFF, 0xFF, 0x44}};
    struct Row {
        const char* name;
        int depth_class;
        std::vector<std::uint8_t> expected;
    } rows[] = {
        // (green >> 1) + (blue >> 2) + (red >> 2)
        {"8 bits", DEPTH_CLASS_8, {0x3F, 0x40 + 0x3F, 0x03 + 0x01 + 0x01, 0x7F + 0x3F + 0x3F}},
        // (red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3), little-endian words
        {"15 bits", DEPTH_CLASS_15, {0x00, 0x7C, 0x1F, 0x02, 0x00, 0x00, 0xFF, 0x7F}},
        // (red >> 3) << 11 | (green >> 2) << 5 | (blue >> 3)
        {"16 bits", DEPTH_CLASS_16, {0x00, 0xF8, 0x1F, 0x04, 0x20, 0x00, 0xFF, 0xFF}},
        {"24 bits", DEPTH_CLASS_24, {0x00, 0x00, 0xFF, 0xFF, 0x80, 0x00, 0x07, 0x07, 0x07, 0xFF, 0xFF, 0xFF}},
        {"32 bits", DEPTH_CLASS_32,
         {0x00, 0x00, 0xFF, 0x11, 0xFF, 0x80, 0x00, 0x22, 0x07, 0x07, 0x07, 0x33, 0xFF, 0xFF, 0xFF, 0x44}},
    };
    for (const Row& r : rows) {
        std::vector<std::uint8_t> out(r.expected.size() + 4, 0xEE);
        convert_row(r.depth_class, reinterpret_cast<const std::uint8_t*>(src), out.data(), 4);
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + long(r.expected.size())), r.expected) << r.name;
        EXPECT_EQ(out[r.expected.size()], 0xEE) << r.name << ": nothing written past the row";
        EXPECT_EQ(int(r.expected.size()), 4 * depth_class_bytes(r.depth_class)) << r.name;
    }
}

// A window raster on a memory screen.
struct WindowRaster : testing::Test {
    // The raster owns the device through the unique_ptr; this plain pointer only observes it. It
    // must be declared first, because members are built in order and the raster's constructor
    // takes it.
    platform::HeadlessConsoleDevice* device = new platform::HeadlessConsoleDevice();
    zoWINRASTER raster{std::unique_ptr<platform::ConsoleDevice>(device)};

    // The surface is locked only to learn its address and unlocked at once, since present() on a
    // locked surface is fatal.
    std::uint8_t* surface_row(int y) {
        auto* base = static_cast<std::uint8_t*>(raster.surface()->lock());
        raster.surface()->unlock();
        return base + std::ptrdiff_t(y) * raster.surface()->pitch();
    }
    bool row_is_black(int y) {
        const std::uint8_t* p = surface_row(y);
        const int n = raster.surface()->pitch();
        for (int i = 0; i < n; ++i)
            if (p[i]) return false;
        return true;
    }
    // Fills the current target with a pattern that differs per pixel, top-left pixel red.
    void draw_pattern() {
        zoBITMAP* t = raster.current_target();
        for (int y = 0; y < t->height; ++y)
            for (int x = 0; x < t->width; ++x) {
                std::uint8_t* p = t->row(y) + 4 * x;
                p[0] = std::uint8_t(x);
                p[1] = std::uint8_t(y);
                p[2] = std::uint8_t(x + y);
                p[3] = 0x5A;
            }
        // The pattern gives pixel (0, 0) zero in all three colours, which could not be told from
        // the black border, so it is painted red.
        std::uint8_t* p = t->row(0);
        p[0] = 0, p[1] = 0, p[2] = 0xFF, p[3] = 0;
    }
};

TEST_F(WindowRaster, EveryDepthPlacesTheFrameAtRowTwenty) {
    for (int bits : {8, 15, 16, 24, 32}) {
        platform::HeadlessConsoleDevice* d = new platform::HeadlessConsoleDevice();
        zoWINRASTER r{std::unique_ptr<platform::ConsoleDevice>(d)};
        r.open(1, bits, 1);
        zoBITMAP* t = r.current_target();
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) std::memset(t->row(y) + 4 * x, (x * 7 + y * 3) & 0xFF, 4);
        std::vector<std::uint8_t> expected(320 * 4);
        r.present();
        auto* base = static_cast<std::uint8_t*>(r.surface()->lock());
        const int pitch = r.surface()->pitch();
        const int row_bytes = 320 * r.surface()->format().bytes();
        for (int y = 0; y < 240; ++y) {
            const std::uint8_t* row = base + std::ptrdiff_t(y) * pitch;
            if (y < 20 || y >= 220) {
                for (int i = 0; i < row_bytes; ++i) ASSERT_EQ(row[i], 0) << bits << " bits, border row " << y;
                continue;
            }
            // present() switches pages, so the picture just drawn is now the previous frame.
            // Surface row 20 holds its row 0 and surface row 219 its row 199.
            convert_row(bits == 8 ? 0 : bits == 15 ? 1 : bits == 16 ? 2 : bits == 24 ? 3 : 4,
                        r.previous_frame()->row(y - 20), expected.data(), 320);
            ASSERT_EQ(std::memcmp(row, expected.data(), std::size_t(row_bytes)), 0) << bits << " bits, row " << y;
        }
        r.surface()->unlock();
    }
}

TEST(WindowRasterModes, OpenPublishesThePixelAspectOfTheMode) {
    const struct {
        int mode;
        float aspect;
    } rows[] = {{0, 0.8333333f}, {1, 1.0f}, {2, 1.0f}, {3, 0.8333333f}};
    for (const auto& r : rows) {
        zoWINRASTER raster{std::make_unique<platform::HeadlessConsoleDevice>()};
        // The variable is global, so it is spoiled before each open; otherwise mode 2 would pass
        // on the 1.0 left behind by mode 1.
        g_pixel_aspect = -1.0f;
        raster.open(r.mode, 32, 1);
        EXPECT_FLOAT_EQ(g_pixel_aspect, r.aspect) << "mode " << r.mode;
    }
}

TEST_F(WindowRaster, RedTopLeftShowsFortyConsoleRowsDown) {
    raster.open(1, 32, 1);
    EXPECT_TRUE(device->windowed());
    draw_pattern();
    raster.present();
    // The 320 x 240 surface is shown at twice its size, so frame pixel (0, 0), on surface row 20,
    // covers console pixels (0, 40) to (1, 41). At the far end, console pixel (639, 439) is
    // surface row 219, frame row 199 and x = 319, whose blue is 319 - 256 = 63.
    EXPECT_EQ(device->shown_pixel(0, 40), 0xFF0000u);
    EXPECT_EQ(device->shown_pixel(1, 41), 0xFF0000u);
    EXPECT_EQ(device->shown_pixel(0, 39), 0u);
    EXPECT_EQ(device->shown_pixel(639, 440), 0u);
    EXPECT_EQ(device->shown_pixel(639, 439) & 0xFF, 319u & 0xFF) << "last frame pixel, blue = x";
    for (int y : {0, 19, 220, 239}) EXPECT_TRUE(row_is_black(y)) << y;
    // Pages switch and the layer goes back to 0.
    EXPECT_EQ(raster.get_layer(), 0);
    EXPECT_EQ(raster.frame_count(), 1);
    EXPECT_EQ(device->updates(), 1);
}

TEST_F(WindowRaster, FullScreenAndVsyncAreAskedForWhenOpening) {
    // This has to come before open(), which hands the choice to the device.
    raster.set_vsync(false);
    raster.open(1, 32, 0);
    EXPECT_FALSE(device->windowed());
    EXPECT_FALSE(device->vsync());
    EXPECT_EQ(raster.window_handle(), device);
}

TEST_F(WindowRaster, LoadingPictureSitsAtRow98Column31) {
    raster.open(1, 32, 1);
    // Fourth bytes marked, to see they stay.
    auto* base = static_cast<std::uint8_t*>(raster.surface()->lock());
    // The surface is 240 rows of 320 x 4 = 1280 bytes. Starting at 3 marks just the fourth byte of
    // each pixel.
    for (int i = 3; i < 240 * 1280; i += 4) base[i] = 0xAB;
    raster.surface()->unlock();
    raster.show_loading_picture("counting corpses", 10);
    EXPECT_STREQ(raster.loading_text(), "counting corpses");
    EXPECT_EQ(raster.loading_steps(), 10);
    const std::uint8_t* pic = loading_picture_block() + LOADING_ROW_BYTES;
    for (int r = 0; r < LOADING_H; ++r)
        for (int x = 0; x < LOADING_W; ++x) {
            const std::uint8_t* s = surface_row(98 + r) + 4 * (31 + x);
            const std::uint8_t* p = pic + r * LOADING_ROW_BYTES + 3 * x;
            ASSERT_TRUE(s[0] == p[0] && s[1] == p[1] && s[2] == p[2] && s[3] == 0xAB) << r << "," << x;
        }
    // One pixel beyond each edge of the picture must still be black: above, left, below and right.
    EXPECT_EQ(surface_row(97)[4 * 31], 0);
    EXPECT_EQ(surface_row(98)[4 * 30], 0);
    EXPECT_EQ(surface_row(98 + LOADING_H)[4 * 31], 0);
    EXPECT_EQ(surface_row(98)[4 * (31 + LOADING_W)], 0);
    EXPECT_EQ(device->updates(), 1) << "shown at once";
    // The banner is not blank: the word is drawn in a colour of its own.
    int lit = 0;
    for (int i = 0; i < LOADING_H * LOADING_ROW_BYTES; i += 3) lit += pic[i + 2] == 0xFF;
    EXPECT_GT(lit, 300);
}

TEST_F(WindowRaster, EscapeAndOtherKeys) {
    raster.open(1, 32, 1);
    using platform::DynamicKey;
    struct Row {
        DynamicKey key;
        bool escape, screenshot;
    } rows[] = {
        {DynamicKey('A'), false, false},
        {DynamicKey(platform::KEY_F12), false, true},
        {DynamicKey(platform::KEY_ESCAPE, false, true, false), false, false},  // with shift: another key
        {DynamicKey(platform::KEY_ESCAPE), true, false},
    };
    EXPECT_FALSE(raster.escape_pressed()) << "no key waiting";
    for (const Row& r : rows) {
        device->push_key(r.key);
        // escape_pressed() takes the waiting key off the queue and screenshot_requested() then
        // answers for that same key, so the order of these calls matters.
        EXPECT_EQ(raster.escape_pressed(), r.escape) << r.key.code();
        EXPECT_EQ(raster.screenshot_requested(), r.screenshot) << r.key.code();
        EXPECT_FALSE(raster.escape_pressed()) << "the key was consumed";
    }
    device->close_window();
    EXPECT_TRUE(raster.escape_pressed()) << "closing the window";
}

TEST_F(WindowRaster, FatalErrorsOfTheOutput) {
    // Each EXPECT_EXIT runs its statement in a child process, so the fixture's raster is still
    // unopened for the next one. The $ ties the match to the end of the error output, so nothing
    // may follow the message.
    EXPECT_EXIT(raster.open(1, 12, 1), testing::ExitedWithCode(255),
                "zoWINRASTER : Screen depth is not supported.\n\n$");
    EXPECT_EXIT(
        {
            device->fail_next_open("no such mode");
            raster.open(1, 32, 1);
        },
        testing::ExitedWithCode(255), "zoWINRASTER : could not open videomode!\n$");
    EXPECT_EXIT(
        {
            raster.open(1, 32, 1);
            raster.surface()->lock();
            raster.present();
        },
        testing::ExitedWithCode(255), "zoWINRASTER : surface is already locked\n$");
}

TEST(WindowRasterSdl, OpensPresentsAndReadsEscapeOnTheDummyDriver) {
    zoWINRASTER raster;
    raster.open(1, 32, 1);
    ASSERT_NE(raster.window_handle(), nullptr);
    raster.show_loading_picture("counting corpses", 2);
    std::uint8_t* p = raster.current_target()->row(0);
    p[0] = 0, p[1] = 0, p[2] = 0xFF;
    raster.present();
    // What SDL's renderer puts in the window: the surface copied again, read before the update.
    raster.surface()->copy(raster.console());
    int w = 0, h = 0;
    raster.console().device().size(&w, &h);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    std::vector<std::uint32_t> shown(640 * 480);
    ASSERT_TRUE(raster.console().device().read_back(shown.data(), w, h));
    EXPECT_EQ(shown[40 * 640] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(shown[41 * 640 + 1] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(shown[39 * 640] & 0xFFFFFF, 0u);
    // Column 2 belongs to frame pixel (1, 0), which was not painted; red here would mean that the
    // first pixel is stretched too far.
    EXPECT_EQ(shown[40 * 640 + 2] & 0xFFFFFF, 0u);
    EXPECT_FALSE(raster.escape_pressed());
    platform::sdl_inject_key(platform::sdl_keysym('f'));
    EXPECT_FALSE(raster.escape_pressed());
    platform::sdl_inject_close();
    EXPECT_TRUE(raster.escape_pressed());
    platform::sdl_inject_key(platform::sdl_keysym('e'));
    EXPECT_TRUE(raster.escape_pressed());
}

}  // namespace

namespace {

// Presents on a simulated clock: each frame takes `frame` seconds to render and show, then waits
// as long as the pacer says. Returns how many presents happen in the first `seconds`.
int presents_in(int cap, double frame, double seconds, double jitter = 0) {
    FramePacer pacer(cap);
    int count = 0;
    double t = 0;
    for (int k = 0; t < seconds; ++k) {
        // Jitter is subtracted on even frames and added on odd ones, so the mean frame time stays
        // the same.
        t += frame + ((k & 1) ? jitter : -jitter);
        if (t >= seconds) break;
        ++count;
        // The wait moves the clock instead of sleeping. At cap 60 with 1/144 s per frame it comes
        // to about 0.0167 - 0.0069 = 0.0097 s, which makes 600 presents in ten seconds.
        t += pacer.wait_after(t);
    }
    return count;
}

TEST(FramePacer, CapsFastDisplaysAndLeavesTheRestAlone) {
    const struct {
        const char* what;
        int cap;
        double frame, jitter;
        // The ranges leave room for the present that falls right at the ten-second mark, where
        // rounding in the summed times decides whether it counts.
        int low, high;  // presents in ten seconds
    } rows[] = {
        {"144 Hz display, cap 60", 60, 1 / 144.0, 0, 599, 601},
        {"unlimited machine, cap 60", 60, 0.0005, 0, 599, 601},
        {"60 Hz display with jitter: as before", 60, 1 / 60.0, 0.0005, 599, 600},
        {"30 frames a second: as before", 60, 1 / 30.0, 0, 299, 300},
        {"no cap", 0, 1 / 144.0, 0, 1439, 1440},
        {"cap 120 on 144 Hz", 120, 1 / 144.0, 0, 1199, 1201},
    };
    for (const auto& r : rows) {
        const int n = presents_in(r.cap, r.frame, 10.0, r.jitter);
        EXPECT_GE(n, r.low) << r.what;
        EXPECT_LE(n, r.high) << r.what;
    }
    // A display as fast as the cap never waits at all.
    FramePacer pacer(60);
    double t = 0, waited = 0;
    // Frames alternate between about 16.2 and 17.2 ms, so half of them come sooner than the cap's
    // 16.7 ms after the one before. The pacer must let these pass, and since the sum is compared
    // with exactly 0, even a tiny wait fails.
    for (int k = 0; k < 600; ++k) waited += pacer.wait_after(t += 1 / 60.0 + ((k & 1) ? 0.0005 : -0.0005));
    EXPECT_EQ(waited, 0.0);
}

}  // namespace
