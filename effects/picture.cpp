/*
 * Shows full-screen pictures by choosing one bitmap per frame and copying or blending it into the
 * current target. own_load settles the kind of source from the names collected by set_image: a
 * video clip, private pictures merged with an opacity map, or pictures shared through the texture
 * manager. choose_picture then sets current, which draw and image_output use and advance merely
 * keeps up to date. has_opacity decides both how a picture is drawn and who frees it, so it must
 * change together with the pictures.
 */
#include "effects/picture.h"

#include <algorithm>
#include <cstring>

#include "raster/bitmap.h"
#include "raster/blend.h"
#include "raster/image_load.h"
#include "raster/image_resample.h"
#include "raster/texture_manager.h"
#include "raster/video_clip.h"
#include "runtime/clock.h"
#include "runtime/fatal.h"
#include "runtime/memory.h"
#include "runtime/names.h"

namespace {

constexpr const char* PREFIX = "efuPICTURE : ";

constexpr Param k_fps[] = {float_param("fps", "frames per second", "playback rate of a video clip; 0 or less keeps the clip's own", "0")};
constexpr Param k_bilinear[] = {int_param("mode", "filter mode", "how a video clip's frames are scaled: 0, 1 or 2 (other values are refused)", 0, 2, "0")};

const Command picture_commands[] = {
    command("set_fps", CMD_PICTURE_SET_FPS, k_fps, "Sets the playback rate of a video clip."),
    command("set_bilinear", CMD_PICTURE_SET_BILINEAR, k_bilinear, "Chooses how a video clip's frames are decoded."),
    end_of_commands(),
};

// Slot 0 may be given repeatedly and appends to the list; slot 1 replaces the map named before.
constexpr ImageSlot k_images[] = {
    {0, NAMES_FILE, true, "a 320 x 200 picture (one line per picture, up to 64; one is shown at random each frame), or a .bvd video clip"},
    {1, NAMES_FILE, false, "an 8-bit opacity map, 320 x 200, merged into the pictures"},
};

zoEFFECT* create_picture(const char* name) { return new efuPICTURE(name); }

bool frame_sized(const zoBITMAP* b) { return b->width == FRAME_WIDTH && b->height == FRAME_HEIGHT; }

// Copies the part both frame-format images cover: a target or a clip frame of another size
// must not be read or written past its end.
void copy_over(zoBITMAP& dst, const zoBITMAP& src) {
    const std::int32_t w = std::min(dst.width, src.width), h = std::min(dst.height, src.height);
    // Copied row by row, since the two images may have different pitches. Only w pixels of 4 bytes
    // are taken from a row, never its padding.
    for (std::int32_t y = 0; y < h; ++y) std::memcpy(dst.row(y), src.row(y), std::size_t(w) * 4);
}

}  // namespace

constinit const EffectClass picture_class = {"picture", "efuPICTURE", PREFIX, EFFECT_PREFIX, ALL_COMMON,
                               picture_commands, k_images, 2,
                               "Full-screen pictures: one still, a random choice among several, a still with an "
                               "opacity map, or a video clip.", create_picture};

bool is_video_name(const char* name) { return name_ends_with(name, "BVD"); }

efuPICTURE::efuPICTURE(const char* effect_name) : zoEFFECT(effect_name, &picture_class) {}

// Does not go through own_deinit, but frees the same things: pictures by their kind, the clip, and
// the copied names.
efuPICTURE::~efuPICTURE() {
    release_pictures();
    delete video;
    for (char*& n : picture_names) {
        delete[] n;
        n = nullptr;
    }
    delete[] map_name;
}

const Command* efuPICTURE::own_commands() { return picture_commands; }

std::int32_t efuPICTURE::own_command(std::int32_t code, const CommandArgs& a) {
    switch (code) {
    case CMD_PICTURE_SET_FPS:
        // The rate is kept even when no clip exists yet; own_load and choose_picture hand it on
        // later.
        frame_rate = a.f("fps");
        // Only a rate above 0 reaches the clip: 0 or less leaves it at the rate it has.
        if (video && frame_rate > 0) video->frame_rate = frame_rate;
        return 0;
    case CMD_PICTURE_SET_BILINEAR: {
        const std::int32_t m = a.i("mode");
        // A refused mode leaves the former one in force, and the return value 0 tells it apart
        // from an accepted one.
        if (m < 0 || m > 2) return 0;
        filter_mode = m;
        return 1;
    }
    default:
        return 0;
    }
}

bool efuPICTURE::set_image(std::int32_t number, const char* file) {
    switch (number) {
    case 0:
        // The list has room for PICTURE_MAX names; a longer list is refused, not overrun.
        if (picture_count >= PICTURE_MAX) return false;
        picture_names[picture_count++] = copy_text(file);
        return true;
    case 1:
        delete[] map_name;
        map_name = copy_text(file);
        return true;
    default:
        return false;
    }
}

int efuPICTURE::own_load() {
    if (picture_count == 0) fatal_error_ex(PREFIX, name, "\nMissing mapfile.");
    // Only the first name is tested. When it is a clip, the other names and the opacity map are
    // not used.
    if (is_video_name(picture_names[0])) {
        video = new zoVIDEO(picture_names[0]);
        if (frame_rate > 0) video->frame_rate = frame_rate;
        return 0;
    }
    if (map_name) {
        zoBITMAP map(BMP_GREY8);
        bitmap_load(&map, map_name, BMP_ALLOC_PLAIN);
        // The map is stretched to the frame size, so that the merge below can read one map byte
        // per picture pixel. It is a local, gone once its bytes are in the pictures.
        resample(&map, FRAME_WIDTH, FRAME_HEIGHT, BMP_GREY8);
        for (std::int32_t i = 0; i < picture_count; ++i) {
            auto* b = new zoBITMAP(BMP_RGBA8888);
            pictures[i] = b;
            bitmap_load(b, picture_names[i], BMP_ALLOC_PLAIN);
            // Only the format is converted here. A picture is not stretched to fit as the map is;
            // a wrong size ends the run in the next line.
            resample(b, 0, 0, BMP_RGBA8888);
            if (!frame_sized(b)) fatal_error_ex(PREFIX, name, "\nPicture must be 320x200.");
            for (std::int32_t y = 0; y < FRAME_HEIGHT; ++y) {
                std::uint8_t* px = b->row(y);
                const std::uint8_t* m = map.row(y);
                // Byte 3 of a pixel is its opacity, so the pixel at x = 10 gets m[10] in byte 43
                // of the row. The colour bytes stay as loaded.
                for (std::int32_t x = 0; x < FRAME_WIDTH; ++x) px[4 * x + 3] = m[x];
            }
        }
        has_opacity = 1;
        return 0;
    }
    for (std::int32_t i = 0; i < picture_count; ++i) {
        // These bitmaps belong to the texture manager and may serve others, so nothing may be
        // written into them. That is why the merge above loads private copies.
        pictures[i] = g_textures.request_bitmap(picture_names[i], BMP_RGBA8888);
        if (!frame_sized(pictures[i])) fatal_error_ex(PREFIX, name, "\nPicture must be 320x200.");
    }
    has_opacity = 0;
    return 0;
}

// Pictures merged with a map are the effect's own; the others are shared.
void efuPICTURE::release_pictures() {
    for (zoBITMAP*& b : pictures) {
        if (!b) continue;
        if (has_opacity)
            delete b;
        else
            g_textures.release_bitmap(b);
        b = nullptr;
    }
    // current may point at a bitmap just released.
    current = nullptr;
}

void efuPICTURE::own_deinit() {
    // Must run before has_opacity is cleared below, since that flag tells deleting from giving
    // back to the texture manager.
    release_pictures();
    for (char*& n : picture_names) {
        delete[] n;
        n = nullptr;
    }
    picture_count = 0;
    delete[] map_name;
    map_name = nullptr;
    has_opacity = 0;
    delete video;
    video = nullptr;
}

void efuPICTURE::choose_picture() {
    if (video) {
        if (frame_rate > 0) video->frame_rate = frame_rate;
        // The modes 0, 1 and 2 reach the clip as 1, 2 and 3.
        current = video->clip_frame(effect_time, filter_mode + 1);
    } else if (picture_count == 1) {
        // A single still draws no random number, so it leaves the random sequence untouched.
        current = pictures[0];
    } else if (picture_count > 1) {
        current = pictures[std::int32_t(random_next()) % picture_count];
    }
}

void efuPICTURE::draw() {
    choose_picture();
    zoBITMAP* target = current_target();
    // A missing picture or a target of another format skips the frame without an error.
    if (!current || !target || target->type != BMP_RGBA8888) return;
    if (has_opacity) {
        if (!g_blend) return;
        const std::int32_t w = std::min(target->width, current->width), h = std::min(target->height, current->height);
        g_blend->blend_alpha(reinterpret_cast<zoBLEND::pixel*>(target->pixels),
                             reinterpret_cast<const zoBLEND::pixel*>(current->pixels), target->pitch, current->pitch,
                             w, h, alpha);
    } else {
        copy_over(*target, *current);
    }
}

// The choice of picture (a random one, a clip's frame) is state; the copy is pixels.
void efuPICTURE::advance() { choose_picture(); }

// True only when draw is sure to replace every target pixel. Any picture may be picked, so all
// must be loaded, and a target of 640 x 480 fails because a 320 x 200 copy leaves part of it as it
// was.
bool efuPICTURE::covers_target() {
    if (video || has_opacity || picture_count == 0) return false;
    for (std::int32_t i = 0; i < picture_count; ++i)
        if (!pictures[i]) return false;
    const zoBITMAP* target = current_target();
    return target && target->type == BMP_RGBA8888 && target->width <= FRAME_WIDTH && target->height <= FRAME_HEIGHT;
}

zoBITMAP* efuPICTURE::image_output() {
    if (output_mode != OUTPUT_IMAGE) return zoEFFECT::image_output();  // ends the run
    // Several consumers may ask in one frame. Only the first request prepares the chain and
    // chooses, so all of them get the same picture even when it is picked at random.
    if (last_supplied_frame != frame_count) {
        last_supplied_frame = frame_count;
        // The chain after the picture may announce layers (a filter there does): the consumer's
        // layer is set back, as for any other image output.
        const int saved = g_raster ? g_raster->get_layer() : 0;
        prepare_chain();
        if (g_raster) g_raster->set_layer(saved);
        choose_picture();
    }
    return current;
}
