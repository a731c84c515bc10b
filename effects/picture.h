// The picture effect: a still, a random choice among stills every frame, a still with a
// per-pixel opacity map, or a video clip.
#pragma once

#include <cstdint>

#include "effects/effect.h"

class zoVIDEO;

constexpr int PICTURE_MAX = 64;
enum : std::int32_t { CMD_PICTURE_SET_FPS = 35, CMD_PICTURE_SET_BILINEAR = 36 };

// Whether a file name names a video clip: it ends in "BVD", any case.
bool is_video_name(const char* name);

class efuPICTURE : public zoEFFECT {
public:
    explicit efuPICTURE(const char* name);
    ~efuPICTURE() override;

    std::int32_t own_command(std::int32_t code, const CommandArgs& args) override;
    bool set_image(std::int32_t number, const char* file) override;
    const Command* own_commands() override;
    int own_load() override;
    void own_deinit() override;
    void draw() override;
    void advance() override;
    bool covers_target() override;
    // The output image is the picture chosen for the frame itself, not a copy of it.
    zoBITMAP* image_output() override;

    zoVIDEO* video = nullptr;
    zoBITMAP* pictures[PICTURE_MAX] = {};
    std::int32_t picture_count = 0;
    zoBITMAP* current = nullptr;
    char* picture_names[PICTURE_MAX] = {};
    char* map_name = nullptr;
    std::uint8_t has_opacity = 0;
    float frame_rate = 0;
    std::int32_t filter_mode = 0;

private:
    void choose_picture();
    void release_pictures();
};

// The class as the script knows it: its word, commands and image lines.
extern const EffectClass picture_class;
