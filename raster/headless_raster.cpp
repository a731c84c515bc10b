#include "raster/headless_raster.h"

void zoHEADLESSRASTER::open(std::int32_t mode, std::int32_t bits, std::int32_t) {
    open_view(mode, bits, "zoHEADLESSRASTER : ");
    opened_ = true;
    apply_target();
}

void zoHEADLESSRASTER::present() {
    // The frame shown is the current target at the moment of the call.
    if (sink_) sink_(*current_target(), frame_count(), sink_user_);
    flip_pages();
}

void zoHEADLESSRASTER::show_loading_picture(const char*, int) {}
