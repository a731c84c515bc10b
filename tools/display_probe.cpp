// Tells scripts whether a screen is there: exit 0 when SDL opens video on a real display,
// 1 when it does not (no driver, or only a driver nobody sees such as offscreen or dummy).
#include <cstdio>

#include "platform/display.h"
#include "tools/common/usage.h"

int main(int argc, char** argv) {
    tool::help_if_asked(argc, argv,
                        "usage: tulvaris-display_probe\n"
                        "Exit 0 and the video driver's name when a screen someone looks at is there; exit 1\n"
                        "and why not otherwise (no driver, or only one nobody sees, such as dummy or\n"
                        "offscreen). No options besides -h, --help (this text).\n");
    if (argc > 1) tool::refuse("tulvaris-display_probe", "takes no arguments; this is one:", argv[1]);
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
