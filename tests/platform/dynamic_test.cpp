/*
 * Checks the path of a picture from a surface in memory to the screen, and the keys coming back. A
 * surface is locked, filled, unlocked and copied to an open console, and update() then shows it.
 * The headless device makes the shown pixels readable, so scaling and black bars can be tested by
 * coordinates. The pure helpers for the picture rectangle and the pixel conversion are tested
 * separately with tables. A final test runs the same calls through SDL and feeds it injected key
 * events.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/dynamic.h"
#include "platform/headless_console.h"
#include "platform/sdl_console.h"
#include "tests/platform/headless_env.h"

namespace {

using namespace platform;

// 32 bits with red, green and blue in the low three bytes, so pixels can be written below as
// 0xRRGGBB.
const DynamicFormat FRAME_FORMAT(32, 0xFF0000, 0xFF00, 0xFF, 0);

TEST(Letterbox, FitsTheLargestFourByThreeRectangle) {
    struct Row {
        int w, h;
        Rect expected;
    } rows[] = {
        {640, 480, {0, 0, 640, 480}},     // exact
        {1920, 1080, {240, 0, 1440, 1080}},  // wide desktop: bars left and right
        {640, 600, {0, 60, 640, 480}},    // tall window: bars top and bottom
        {801, 480, {80, 0, 640, 480}},    // odd margin rounds down on the left
        {1, 1, {0, 0, 1, 0}},
        {0, 0, {0, 0, 0, 0}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(letterbox(r.w, r.h), r.expected) << r.w << "x" << r.h;
    }
}

TEST(ExpandRow, EveryFormatToFramePixels) {
    struct Row {
        const char* name;
        DynamicFormat format;
        std::vector<unsigned char> bytes;
        std::uint32_t expected;
    } rows[] = {
        {"8 bit grey", DynamicFormat(8, 0, 0, 0, 0), {0x80}, 0x808080},
        {"15 bit white", DynamicFormat(15, 0x7C00, 0x3E0, 0x1F, 0), {0xFF, 0x7F}, 0xFFFFFF},
        {"15 bit red", DynamicFormat(15, 0x7C00, 0x3E0, 0x1F, 0), {0x00, 0x7C}, 0xFF0000},
        {"16 bit green", DynamicFormat(16, 0xF800, 0x7E0, 0x1F, 0), {0xE0, 0x07}, 0x00FF00},
        {"16 bit half blue", DynamicFormat(16, 0xF800, 0x7E0, 0x1F, 0), {0x10, 0x00}, 0x000084},
        {"24 bit bytes b g r", DynamicFormat(24, 0xFF0000, 0xFF00, 0xFF, 0), {0x01, 0x02, 0x03}, 0x030201},
        {"32 bit", FRAME_FORMAT, {0x01, 0x02, 0x03, 0x04}, 0x030201},
    };
    for (const Row& r : rows) {
        // Filled with a pattern so that a pixel left unwritten, or a top byte left uncleared,
        // cannot pass for a result.
        std::uint32_t out = 0xDEADBEEF;
        expand_row(r.format, r.bytes.data(), &out, 1);
        EXPECT_EQ(out, r.expected) << r.name;
    }
}

TEST(DynamicColor, PacksIntoTheFormat) {
    EXPECT_EQ(DynamicColor(0, 0, 0, 1).pack(FRAME_FORMAT), 0u);
    // 0.5 x 255 = 127.5 is rounded down to 0x7F.
    EXPECT_EQ(DynamicColor(1, 0.5f, 0, 1).pack(FRAME_FORMAT), 0xFF7F00u);
    EXPECT_EQ(DynamicColor(1, 1, 1, 1).pack(DynamicFormat(16, 0xF800, 0x7E0, 0x1F, 0)), 0xFFFFu);
}

TEST(DynamicSurface, LockingRulesRaiseLibraryErrors) {
    DynamicSurface s(320, 240, FRAME_FORMAT);
    // 320 pixels of 4 bytes, with no padding at the end of a row.
    EXPECT_EQ(s.pitch(), 1280);
    // Lock and unlock have to come in pairs. While the surface is locked, neither a second lock
    // nor clear() is allowed, and unlocking an unlocked surface raises an error too.
    s.lock();
    EXPECT_THROW(s.lock(), DynamicError);
    EXPECT_THROW(s.clear(DynamicColor(0, 0, 0, 1)), DynamicError);
    s.unlock();
    EXPECT_THROW(s.unlock(), DynamicError);
    // This console has a device but was never opened, which is enough to refuse the copy with a
    // message of its own.
    DynamicConsole closed(std::make_unique<HeadlessConsoleDevice>());
    try {
        s.copy(closed);
        FAIL() << "copy onto a closed console";
    } catch (const DynamicError& e) {
        EXPECT_STREQ(e.message(), "console is not open");
    }
    EXPECT_THROW(DynamicSurface(320, 240, DynamicFormat(12, 0, 0, 0, 0)), DynamicError);
}

// A surface with one coloured pixel per corner, shown on a headless console.
struct ShownFrame {
    // Not owned: the console holds the device through its unique_ptr, and this pointer only lets
    // the tests look at it. It has to be declared before the console, because members are
    // initialised in that order and the console is built from it.
    HeadlessConsoleDevice* device;
    DynamicConsole console;
    DynamicSurface surface{320, 240, FRAME_FORMAT};

    // Options are given before open(), and the surface is unlocked before it is copied. Without
    // the option the console opens in full screen.
    explicit ShownFrame(bool windowed, int screen_w = 640, int screen_h = 480)
        : device(new HeadlessConsoleDevice(screen_w, screen_h)),
          console(std::unique_ptr<ConsoleDevice>(device)) {
        if (windowed) console.option("windowed output");
        console.open("Tulvaris", 640, 480, FRAME_FORMAT);
        surface.clear(DynamicColor(0, 0, 0, 1));
        // The surface is addressed as one array, which works because the pitch is exactly 320
        // pixels. Index 239 * 320 is the lower left corner, and 319 more is the lower right one.
        auto* p = static_cast<std::uint32_t*>(surface.lock());
        p[0] = 0xFF0000;
        p[319] = 0x00FF00;
        p[239 * 320] = 0x0000FF;
        p[239 * 320 + 319] = 0xFFFFFF;
        surface.unlock();
        surface.copy(console);
        console.update();
    }
};

TEST(HeadlessConsole, WindowShowsTheSurfaceDoubled) {
    ShownFrame f(true);
    const auto& d = *f.device;
    EXPECT_TRUE(d.windowed());
    EXPECT_EQ(d.screen_w(), 640);
    struct Row {
        int x, y;
        std::uint32_t pixel;
    } rows[] = {{0, 0, 0xFF0000},   {1, 1, 0xFF0000},   {2, 0, 0},          {639, 0, 0x00FF00},
                {638, 1, 0x00FF00}, {0, 479, 0x0000FF}, {0, 477, 0},        {639, 479, 0xFFFFFF},
                {320, 240, 0}};
    for (const Row& r : rows) EXPECT_EQ(d.shown_pixel(r.x, r.y), r.pixel) << r.x << "," << r.y;
}

TEST(HeadlessConsole, FullScreenIsLetterboxedWithBlackBars) {
    ShownFrame f(false, 1000, 600);  // a 5:3 desktop: 800 x 600 picture from x = 100
    const auto& d = *f.device;
    // The columns on both sides of each picture edge are tested, so a shift by one pixel would
    // show: the picture covers 100 to 899.
    EXPECT_FALSE(d.windowed());
    EXPECT_EQ(d.shown_pixel(99, 0), 0u);
    EXPECT_EQ(d.shown_pixel(100, 0), 0xFF0000u);
    EXPECT_EQ(d.shown_pixel(899, 0), 0x00FF00u);
    EXPECT_EQ(d.shown_pixel(900, 0), 0u);
    EXPECT_EQ(d.shown_pixel(899, 599), 0xFFFFFFu);
}

TEST(DynamicConsole, KeysWaitUntilRead) {
    // The console owns the device; the plain pointer is kept only to push events and stays valid
    // as long as the console lives.
    auto* device = new HeadlessConsoleDevice();
    DynamicConsole console{std::unique_ptr<ConsoleDevice>(device)};
    EXPECT_FALSE(console.key());
    EXPECT_EQ(console.read(), DynamicKey()) << "no key: a null key, no wait";
    // Both events are queued before the first read and must come out in the same order.
    device->push_key(DynamicKey('A'));
    device->close_window();
    EXPECT_TRUE(console.key());
    EXPECT_TRUE(console.key()) << "asking again does not consume";
    EXPECT_EQ(console.read(), DynamicKey('A'));
    EXPECT_EQ(console.read(), DynamicKey(KEY_ESCAPE)) << "closing the window reads as Escape";
    EXPECT_FALSE(console.key());
    // Equality includes the modifier flags, so Escape with a modifier is not the same key as
    // Escape alone.
    EXPECT_FALSE(DynamicKey(KEY_ESCAPE) == DynamicKey(KEY_ESCAPE, false, true, false));
}

TEST(DynamicConsole, OpenFailureRaisesTheLibraryMessage) {
    auto* device = new HeadlessConsoleDevice();
    // The device's reason must arrive unchanged in the exception, and the console must count as
    // closed afterwards.
    device->fail_next_open("no such mode");
    DynamicConsole console{std::unique_ptr<ConsoleDevice>(device)};
    try {
        console.open("Tulvaris", 640, 480, FRAME_FORMAT);
        FAIL();
    } catch (const DynamicError& e) {
        EXPECT_STREQ(e.message(), "no such mode");
    }
    EXPECT_FALSE(console.is_open());
}

TEST(SdlConsole, OpensCopiesAndReadsKeysOnTheDummyDriver) {
    DynamicConsole console;
    console.option("windowed output");
    console.option("no vsync");
    console.open("Tulvaris", 640, 480, FRAME_FORMAT);
    EXPECT_NE(console.window(), nullptr);
    // The free function must give the same window as the console that is open at the moment.
    EXPECT_EQ(sdl_console_window(), console.window());
    DynamicSurface surface(320, 240, FRAME_FORMAT);
    surface.clear(DynamicColor(0, 0, 0, 1));
    surface.copy(console);
    console.update();
    // A second format on the same open console: the copy converts from 16 bits, so the surface
    // does not have to match the format given to open().
    DynamicSurface wide(320, 240, DynamicFormat(16, 0xF800, 0x7E0, 0x1F, 0));
    wide.copy(console);
    console.update();

    struct Row {
        char sym;
        int code;
    } rows[] = {{'f', 'F'}, {'x', KEY_F12}, {'r', KEY_ENTER}, {'e', KEY_ESCAPE}};
    // All events go in before the first one is read, with the closing of the window last, so the
    // loop below tests the order as well as the codes.
    for (const Row& r : rows) sdl_inject_key(sdl_keysym(r.sym));
    sdl_inject_close();
    for (const Row& r : rows) {
        // Fatal if the queue is empty, since read() would then return a null key instead of
        // waiting.
        ASSERT_TRUE(console.key());
        EXPECT_EQ(console.read().code(), r.code);
    }
    ASSERT_TRUE(console.key());
    EXPECT_EQ(console.read(), DynamicKey(KEY_ESCAPE)) << "window closed";
    EXPECT_FALSE(console.key());
}

}  // namespace
