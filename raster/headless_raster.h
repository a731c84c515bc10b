// The raster without a display: everything but showing the frame. Used by the tests and by
// the headless and capture runs; a frame sink, when set, sees every presented frame.
#pragma once

#include "raster/raster.h"

class zoHEADLESSRASTER : public zoRASTER {
public:
    using frame_sink_fn = void (*)(const zoBITMAP& frame, std::int32_t frame_number, void* user);

    zoHEADLESSRASTER() = default;

    void open(std::int32_t mode, std::int32_t bits, std::int32_t windowed) override;
    void present() override;
    void show_loading_picture(const char* text, int steps) override;
    bool escape_pressed() override { return false; }

    void set_frame_sink(frame_sink_fn sink, void* user) {
        sink_ = sink;
        sink_user_ = user;
    }
    bool opened() const { return opened_; }

private:
    frame_sink_fn sink_ = nullptr;
    void* sink_user_ = nullptr;
    bool opened_ = false;
};
