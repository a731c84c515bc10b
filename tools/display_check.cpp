// Opens the real window on the desktop (an X server, Xvfb in CI), shows a known frame and
// checks what the renderer puts into the window; also drives the setup dialog once.
// With a data file and a music file it then plays that production in a window, with an effect
// "paint" of its own that fills the frame with green, and checks the window shows it.
// Exit 0: all good, 1: a check failed, 77: no display here (skipped).
#include <cstdio>
#include <cstring>
#include <vector>

#include "effects/effect.h"
#include "platform/display.h"
#include "platform/sdl_console.h"
#include "platform/setup_dialog.h"
#include "player/demo.h"
#include "raster/window_raster.h"
#include "tools/common/usage.h"

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++failures;
}

constexpr std::uint32_t GREEN = 0x00C000;

// Fills its view with one colour.
struct Paint : zoEFFECT {
    Paint() : zoEFFECT("paint") {}
    void draw() override {
        zoBITMAP* t = current_target();
        for (int y = g_view_state.y0; y <= g_view_state.y1; ++y)
            for (int x = g_view_state.x0; x <= g_view_state.x1; ++x) t->row32(y)[x] = GREEN;
    }
};

// Blue x, green y, red 0x40: every pixel tells where it came from.
void draw_test_frame(zoBITMAP* frame) {
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            std::uint8_t* p = frame->row(y) + 4 * x;
            p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = 0x40, p[3] = 0;
        }
}

// What the window shows, read back after copying the last presented surface once more.
std::vector<std::uint32_t> shown(zoWINRASTER& raster, int* w, int* h) {
    raster.surface()->copy(raster.console());
    raster.console().device().size(w, h);
    std::vector<std::uint32_t> pixels(std::size_t(*w) * std::size_t(*h));
    if (!raster.console().device().read_back(pixels.data(), *w, *h)) pixels.clear();
    return pixels;
}

// The whole run in a window: start-up, loading picture, timeline, frames, shutdown.
void play(const char* data, const char* music) {
    new Paint;  // the registry owns it; the script refers to it by name
    g_demo.data_file_name = data;
    g_demo.run.music = music;
    g_demo.run.seed_given = true;
    demo_flags = std::uint16_t((demo_flags | DEMO_WINDOWED) & ~DEMO_SOUND);
    demo_main("");
    check(demo_flags & DEMO_QUIT, "the production ran to its quit");
    zoWINRASTER* raster = demo_output();
    check(raster && raster->window_handle() && raster->window_handle() == platform::sdl_console_window(),
          "the production played in a window");
    if (!raster) return;
    int w = 0, h = 0;
    const std::vector<std::uint32_t> pixels = shown(*raster, &w, &h);
    check(!pixels.empty() && w == 640 && h == 480, "its window is 640 x 480 and can be read");
    if (pixels.empty()) return;
    auto at = [&](int x, int y) { return pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)] & 0xFFFFFF; };
    check(at(0, 40) == GREEN && at(639, 439) == GREEN && at(320, 240) == GREEN, "the painted frame fills the image area");
    check(at(0, 39) == 0 && at(639, 440) == 0, "black above and below it");
}

}  // namespace

int main(int argc, char** argv) {
    tool::help_if_asked(argc, argv,
                        "usage: tulvaris-display_check [DATA MUSIC]\n"
                        "On a screen (Xvfb in the tests): opens the window, shows a known frame and checks\n"
                        "what reaches the window, full screen too, and drives the setup dialog. With DATA and\n"
                        "MUSIC it then plays that production in a window; its script must show the tool's own\n"
                        "effect \"paint\", which fills the frame with green. Exit 0 all good, 1 a check\n"
                        "failed, 77 no screen here (skipped).\n"
                        "  -h, --help    this text\n");
    if (argc != 1 && argc != 3) tool::refuse("tulvaris-display_check", "give both DATA and MUSIC, or neither");
    if (!platform::display_available()) {
        std::printf("display_check: no display (video driver \"%s\"); skipped\n", platform::video_driver_name());
        return 77;
    }
    std::printf("display_check: video driver %s\n", platform::video_driver_name());

    {
        platform::SetupDialog dialog(true);
        check(dialog.open(), "setup dialog opens");
        platform::sdl_inject_key(platform::sdl_keysym('f'));
        platform::sdl_inject_key(platform::sdl_keysym('r'));
        int result = platform::SetupDialog::RUNNING;
        for (int i = 0; i < 50 && result == platform::SetupDialog::RUNNING; ++i) result = dialog.step(20);
        check(result == platform::SetupDialog::START && !dialog.checked(), "F then Enter: Start, windowed");
    }
    {
        platform::SetupDialog dialog(true);
        check(dialog.open(), "setup dialog opens again");
        for (char k : {'t', 't', ' ', 't', 't', ' '}) platform::sdl_inject_key(platform::sdl_keysym(k));
        int result = platform::SetupDialog::RUNNING;
        for (int i = 0; i < 50 && result == platform::SetupDialog::RUNNING; ++i) result = dialog.step(20);
        check(result == platform::SetupDialog::EXIT && !dialog.checked(),
              "Tab to the box, Space clears it, Tab to Exit, Space presses it");
    }

    {
        zoWINRASTER raster;
        raster.open(1, 32, 1);
        check(raster.window_handle() != nullptr, "window opened");
        // Both pages get the frame, so whichever is shown last carries it.
        for (int i = 0; i < 30; ++i) {
            zoBITMAP* frame = raster.current_target();
            draw_test_frame(frame);
            std::memcpy(frame->row(0), "\x00\x00\xFF\x00", 4);
            raster.present();
            if (raster.escape_pressed()) break;
        }
        int w = 0, h = 0;
        const std::vector<std::uint32_t> pixels = shown(raster, &w, &h);
        check(w == 640 && h == 480, "window is 640 x 480");
        check(!pixels.empty(), "window contents read back");
        if (failures) return 1;
        auto at = [&](int x, int y) { return pixels[std::size_t(y) * w + x] & 0xFFFFFF; };
        check(at(0, 40) == 0xFF0000 && at(1, 41) == 0xFF0000, "red first pixel 40 rows down, doubled");
        check(at(0, 39) == 0 && at(639, 479) == 0, "black borders above and below");
        check(at(2 * 100, 40 + 2 * 50) == (0x400000u | 50u << 8 | 100u), "pixel (100, 50) of the frame");
    }
    {
        // Full screen, also on an X server without a window manager (Xvfb here): the picture is
        // sized for the window that is really there, and that window covers the screen.
        zoWINRASTER raster;
        raster.open(1, 32, 0);
        for (int i = 0; i < 30; ++i) {
            draw_test_frame(raster.current_target());
            raster.present();
            raster.escape_pressed();
        }
        int real_w = 0, real_h = 0, w = 0, h = 0;
        const bool asked = raster.console().device().real_size(&real_w, &real_h);
        const std::vector<std::uint32_t> pixels = shown(raster, &w, &h);
        std::printf("display_check: full screen: window %d x %d, picture sized for %d x %d\n", real_w, real_h, w, h);
        check(!asked || (real_w == w && real_h == h), "full screen: the picture is sized for the real window");
        check(!asked || real_w * real_h > 640 * 480, "full screen: the window covers more than 640 x 480");
        if (!pixels.empty() && w > 0 && h > 0) {
            const platform::Rect r = platform::letterbox(w, h);
            const int cx = r.x + r.w / 2, cy = r.y + r.h / 2;
            const int fx = (cx - r.x) * 320 / r.w, fy = (cy - r.y) * 240 / r.h - 20;
            const std::uint32_t want = 0x400000u | std::uint32_t(fy) << 8 | std::uint32_t(fx);
            check((pixels[std::size_t(cy) * std::size_t(w) + std::size_t(cx)] & 0xFFFFFF) == want,
                  "full screen: the frame's centre in the middle of the screen");
        }
    }
    if (argc == 3) play(argv[1], argv[2]);
    return failures ? 1 : 0;
}
