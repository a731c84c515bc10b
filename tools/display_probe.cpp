// Tells scripts whether a screen is there: exit 0 when SDL opens video on a real display,
// 1 when it does not (no driver, or only a driver nobody sees such as offscreen or dummy).
#include <cstdio>

#include "platform/display.h"

int main() {
    if (platform::display_available()) {
        std::printf("display: %s\n", platform::video_driver_name());
        return 0;
    }
    if (platform::video_driver_available())
        std::printf("no display: only the %s video driver works\n", platform::video_driver_name());
    else
        std::printf("no display: %s\n", platform::video_error());
    return 1;
}
