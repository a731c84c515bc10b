// Opens the real window on the desktop (an X server, Xvfb in CI), shows a known frame and
// checks what the renderer puts into the window; also drives the setup dialog once.
// Exit 0: all good, 1: a check failed, 77: no display here (skipped).
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/display.h"
#include "platform/sdl_console.h"
#include "platform/setup_dialog.h"
#include "raster/window_raster.h"

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++failures;
}

}  // namespace

int main() {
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

    zoWINRASTER raster;
    raster.open(1, 32, 1);
    check(raster.window_handle() != nullptr, "window opened");
    // Both pages get the frame, so whichever is shown last carries it.
    for (int i = 0; i < 30; ++i) {
        zoBITMAP* frame = raster.current_target();
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) {
                std::uint8_t* p = frame->row(y) + 4 * x;
                p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = 0x40, p[3] = 0;
            }
        std::memcpy(frame->row(0), "\x00\x00\xFF\x00", 4);
        raster.present();
        if (raster.escape_pressed()) break;
    }
    raster.surface()->copy(raster.console());
    int w = 0, h = 0;
    raster.console().device().size(&w, &h);
    std::vector<std::uint32_t> shown(std::size_t(w) * h);
    check(w == 640 && h == 480, "window is 640 x 480");
    check(raster.console().device().read_back(shown.data(), w, h), "window contents read back");
    if (failures) return 1;
    auto at = [&](int x, int y) { return shown[std::size_t(y) * w + x] & 0xFFFFFF; };
    check(at(0, 40) == 0xFF0000 && at(1, 41) == 0xFF0000, "red first pixel 40 rows down, doubled");
    check(at(0, 39) == 0 && at(639, 479) == 0, "black borders above and below");
    check(at(2 * 100, 40 + 2 * 50) == (0x400000u | 50u << 8 | 100u), "pixel (100, 50) of the frame");
    return failures ? 1 : 0;
}
