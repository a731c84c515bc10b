/*
 * Draws a picture each frame at a position and scale worked out from fixed offsets, envelopes and
 * an optional random wander, then adds particles on top. Commands only store settings. own_preload
 * decides whether image 0 names a clip or another effect, and own_load reads it as a still only if
 * neither was found, so the preload has to come first. draw moves the wander on, evaluates the
 * motions into X, Y and Z, fills record and hands it to the raster. draw_particles comes last,
 * because it reads X, Y and Z and refills the same record.
 */
#include "effects/sprite.h"

#include <algorithm>
#include <cstring>

#include "effects/picture.h"
#include "effects/registry.h"
#include "engine3d/material.h"
#include "engine3d/motion.h"
#include "engine3d/triangle_setup.h"
#include "raster/bitmap.h"
#include "raster/image_load.h"
#include "raster/image_resample.h"
#include "raster/texture_manager.h"
#include "raster/video_clip.h"
#include "runtime/clock.h"
#include "runtime/fatal.h"
#include "runtime/memory.h"

namespace {

constexpr const char* PREFIX = "efuSPRITE : ";

// own_command asks for arguments by the names in these tables, so a name changed here has to
// change there too; set_offset alone reads by place.
constexpr Param k_fps[] = {float_param("fps", "frames per second", "playback rate of a video clip", "0")};
constexpr Param k_bilinear[] = {int_param("mode", "filter mode", "how a video clip's frames are scaled: 0, 1 or 2 (other values are refused)", 0, 2, "0")};
constexpr Param k_offset[] = {float_param("x", "pixels", "added to the x position", "0"),
                                float_param("y", "pixels", "added to the y position", "0"),
                                float_param("z", "scale", "added to the scale", "0")};
constexpr Param k_motion[] = {envelope_param("envelope", "the path, in pixels (x, y) or as a scale (z)"),
                                END_PARAM,
                                float_param("rate", "envelope frames per second", "how fast the path is run through")};
constexpr Param k_particles[] = {{"count", PARAM_INT, "particles", "the most particles alive at once (allocated at load)", true, 0, 1000000, "0"}};
constexpr Param k_rnd_offset[] = {
    float_param("duration", "seconds", "how long the sprite keeps wandering"),
    float_param("x_min", "pixels", "least x offset"), float_param("y_min", "pixels", "least y offset"),
    float_param("x_max", "pixels", "greatest x offset"), float_param("y_max", "pixels", "greatest y offset"),
    float_param("hold_min", "seconds", "least time at one place"), float_param("hold_max", "seconds", "greatest time at one place"),
    float_param("fade_min", "seconds", "least fade-out time"), float_param("fade_max", "seconds", "greatest fade-out time")};

constexpr ImageSlot k_images[] = {
    {0, NAMES_FILE, false, "the picture, a .bvd video clip, or the name of an effect whose image output is drawn"},
    {1, NAMES_FILE, false, "the particle map: particles start from its lit pixels"},
    {2, NAMES_FILE, false, "the shine picture of the particles"},
};

zoEFFECT* create_sprite(const char* name) { return new efuSPRITE(name); }

}  // namespace

constinit const Command sprite_commands[] = {
    command("set_fps", CMD_SPRITE_SET_FPS, k_fps, "Sets the playback rate of a video clip."),
    command("set_bilinear", CMD_SPRITE_SET_BILINEAR, k_bilinear, "Chooses how a video clip's frames are decoded."),
    command("type_add", CMD_SPRITE_TYPE_ADD, "Adds the picture to the frame (the default)."),
    command("type_sub", CMD_SPRITE_TYPE_SUB, "Subtracts the picture from the frame."),
    command("type_opa", CMD_SPRITE_TYPE_OPA, "Draws the picture over the frame."),
    command("type_mask", CMD_SPRITE_TYPE_MASK, "Draws the effect's colour (set_color) where the picture is set."),
    command("set_offset", CMD_SPRITE_SET_OFFSET, k_offset, "Sets the fixed position and scale offsets."),
    command("set_xmotion", CMD_SPRITE_SET_XMOTION, k_motion, "The x position follows an envelope."),
    command("set_ymotion", CMD_SPRITE_SET_YMOTION, k_motion, "The y position follows an envelope."),
    // Shadowed by the common command of the same name, which is searched first: a script
    // reaches it only by its code, and sets a fixed scale with set_offset.
    command("set_zmotion", CMD_SPRITE_SET_ZMOTION, k_motion, "Not reachable by name: the common set_zmotion is found first; set a scale with set_offset."),
    command("set_particles", CMD_SPRITE_SET_PARTICLES, k_particles, "Sets the number of particles from the particle map."),
    command("set_rnd_offset", CMD_SPRITE_SET_RND_OFFSET, k_rnd_offset, "The sprite wanders between random places, holding and fading out at each."),
    end_of_commands(),
};

constinit const EffectClass sprite_class = {"sprite", "efuSPRITE", PREFIX, EFFECT_PREFIX, ALL_COMMON, sprite_commands,
                                        k_images, 3,
                                        "One picture as a sprite at an animated position and scale, added, "
                                        "subtracted, drawn over or masked, with optional particles.",
                                        create_sprite};

namespace {

bool drawable_type(int type) { return type == BMP_GREY8 || type == BMP_INDEX8 || type == BMP_RGBA8888; }

void raster_sprite(const zoSPRITE& s) {
    if (g_raster) g_raster->draw_sprite(&s);
}

// The particles name their texture themselves rather than through the raster's material
// resolver, so they draw on any raster.
void raster_sprite(const zoSPRITE& s, const SpriteTexture& texture) {
    if (!g_raster) return;
    // This path goes round the raster's own draw_sprite, so it has to honour skipping itself and
    // report the target.
    if (g_raster->skipping()) {
        g_raster->skipped_drawing(g_raster->current_target());
        return;
    }
    if (s.flags & SPRITE_DEPTH_TEST) g_raster->read_pixels(g_raster->depth_memory());
    draw_sprite(s, draw_target_published(g_raster->depth_scale()), &texture);
}

}  // namespace

float sprite_random() { return float(random_next() & 0x7FFF) / 32768.0f; }

efuSPRITE::efuSPRITE(const char* effect_name) : zoEFFECT(effect_name, &sprite_class) {}

efuSPRITE::~efuSPRITE() { release_all(); }

const Command* efuSPRITE::own_commands() { return sprite_commands; }

std::int32_t efuSPRITE::own_command(std::int32_t code, const CommandArgs& a) {
    switch (code) {
    case CMD_SPRITE_SET_FPS:
        frame_rate = a.f("fps");
        return 0;
    case CMD_SPRITE_SET_BILINEAR: {
        const std::int32_t m = a.i("mode");
        // A refused mode leaves the former filter in place.
        if (m < 0 || m > 2) return 0;
        filter_mode = m;
        return 1;
    }
    case CMD_SPRITE_TYPE_SUB:
    case CMD_SPRITE_TYPE_ADD:
    case CMD_SPRITE_TYPE_OPA:
    case CMD_SPRITE_TYPE_MASK:
        // The command code itself is kept as the type; draw maps it to a blend and takes anything
        // but SUB, OPA and MASK as adding.
        blend_type = code;
        return 0;
    case CMD_SPRITE_SET_OFFSET:
        // Wandering later overwrites offset[0] and offset[1]; the scale in offset[2] stays as set
        // here.
        for (int i = 0; i < 3; ++i) offset[i] = a.f_at(i);
        return 0;
    case CMD_SPRITE_SET_XMOTION:
    case CMD_SPRITE_SET_YMOTION:
    case CMD_SPRITE_SET_ZMOTION: {
        // The three codes must stay consecutive in x, y, z order: CMD_SPRITE_SET_YMOTION gives 43
        // - 42 = 1, the y channel.
        SpriteMotion& m = motions[code - CMD_SPRITE_SET_XMOTION];
        m.envelope = a.envelope("envelope");
        m.end_behaviour = a.i("end");
        m.rate = a.f("rate");
        // The path counts from the moment of the command, so repeating the command starts it again
        // from frame 0.
        m.start = effect_time;
        return 0;
    }
    case CMD_SPRITE_SET_PARTICLES:
        // After the load this changes only the starting quota in draw_particles; the number of
        // records stays at particle_slots until the next load.
        max_particles = a.i("count");
        return 0;
    case CMD_SPRITE_SET_RND_OFFSET:
        wander_on = 1;
        wander_command_time = effect_time;
        // Both times are absolute effect times: a command at 10 with a duration of 5 ends at 15,
        // though a cycle under way then still plays out.
        wander_end_time = wander_command_time + a.f("duration");
        x_min = a.f("x_min");
        y_min = a.f("y_min");
        x_max = a.f("x_max");
        y_max = a.f("y_max");
        hold_min = a.f("hold_min");
        hold_max = a.f("hold_max");
        fade_min = a.f("fade_min");
        fade_max = a.f("fade_max");
        wander_phase = WANDER_START;
        return 0;
    default:
        return 0;
    }
}

bool efuSPRITE::set_image(std::int32_t number, const char* file) {
    if (number < 0 || number > 2) return false;
    delete[] image_names[number];
    image_names[number] = copy_text(file);
    return true;
}

int efuSPRITE::own_preload() {
    const char* picture_name = image_names[0];
    if (!picture_name) fatal_error_ex(PREFIX, name, "\nMissing mapfile.");
    if (is_video_name(picture_name)) {
        video = new zoVIDEO(picture_name);
        if (frame_rate > 0) video->frame_rate = frame_rate;
    } else {
        // When no effect has this name, source stays null and own_load takes the name as a picture
        // file.
        source = g_registry.find_effect(picture_name);
    }
    return 0;
}

int efuSPRITE::own_load() {
    if (!video && !source) {
        if (!image_names[0]) fatal_error_ex(PREFIX, name, "\nMissing mapfile");
        sprite_bitmap = new zoBITMAP(BMP_RGBA8888);
        bitmap_load(sprite_bitmap, image_names[0], BMP_ALLOC_PLAIN);
        if (!drawable_type(sprite_bitmap->type)) resample(sprite_bitmap, 0, 0, BMP_RGBA8888);
    }
    if (image_names[1]) {
        particle_map = new zoBITMAP(BMP_GREY8);
        bitmap_load(particle_map, image_names[1], BMP_ALLOC_PLAIN);
        resample(particle_map, 0, 0, BMP_GREY8);
        const zoBITMAP& m = *particle_map;
        // The first pass counts the lit pixels and the second stores them by the same test, so
        // points holds exactly point_count pairs.
        point_count = 0;
        for (std::int32_t y = 0; y < m.height; ++y)
            for (std::int32_t x = 0; x < m.width; ++x) point_count += m.row(y)[x] != 0;
        // A negative count from the script allocates no records instead of a negative array.
        particle_slots = std::max(0, max_particles);
        particles = new SpriteParticle[std::size_t(particle_slots)];
        points = new float[2 * std::size_t(point_count)];
        // Points are kept relative to the map's middle, so the scale spreads them about the sprite
        // position: in a map 64 wide, column 0 becomes -32 and column 63 becomes 31.
        float* p = points;
        for (std::int32_t y = 0; y < m.height; ++y)
            for (std::int32_t x = 0; x < m.width; ++x)
                if (m.row(y)[x]) {
                    *p++ = float(x) - float(m.width) * 0.5f;
                    *p++ = float(y) - float(m.height) * 0.5f;
                }
        if (!image_names[2]) fatal_error_ex(PREFIX, name, "\nMissing shinefile.");
        shine = new zoMATERIAL;
        shine->colour_texture = g_textures.request_texture(image_names[2]);
        delete particle_map;
        particle_map = nullptr;
    }
    return 0;
}

int efuSPRITE::own_init() { return 0; }

// Both own_deinit and the destructor come here, so pointers are nulled and counts reset for a
// second call to find nothing left.
void efuSPRITE::release_all() {
    for (char*& n : image_names) {
        delete[] n;
        n = nullptr;
    }
    if (shine) {
        if (shine->colour_texture) g_textures.release_texture(shine->colour_texture);
        delete shine;
        shine = nullptr;
    }
    delete particle_map;
    particle_map = nullptr;
    delete sprite_bitmap;
    sprite_bitmap = nullptr;
    delete video;
    video = nullptr;
    // The other effect was looked up, not created, by this one, so it is only forgotten and not
    // deleted.
    source = nullptr;
    delete[] points;
    points = nullptr;
    point_count = 0;
    delete[] particles;
    particles = nullptr;
    particle_slots = 0;
}

void efuSPRITE::own_deinit() { release_all(); }

// The results go straight into offset, replacing the x and y of set_offset; with x_min 10, x_max
// 50 and a random 0.5, x becomes 30.
void efuSPRITE::new_position() {
    offset[0] = x_min + (x_max - x_min) * sprite_random();
    offset[1] = y_min + (y_max - y_min) * sprite_random();
}

// The wandering cycle: a random position held, then faded out, until the duration is over.
void efuSPRITE::wander(float t) {
    // At most one phase change is made per call, and a phase starts at the planned end of the last
    // one, not at t. Late frames therefore do not stretch the cycle, and after a long gap it
    // catches up one change per frame.
    switch (wander_phase) {
    case WANDER_START:
        new_position();
        phase_start = wander_command_time;
        phase_end = phase_start + hold_min + (hold_max - hold_min) * sprite_random();
        wander_phase = WANDER_HOLD;
        alpha = 255;
        break;
    case WANDER_HOLD:
        if (t > phase_end) {
            phase_start = phase_end;
            phase_end = phase_start + fade_min + (fade_max - fade_min) * sprite_random();
            wander_phase = WANDER_FADE;
        }
        break;
    default:
        if (t < phase_end) {
            // In a fade from 4 to 6, t = 5 gives 1 * 255.5 / 2 = 127.75, so alpha is 128. Just
            // after 4 the value can round to 256, which the clamp brings to 255.
            alpha = std::clamp(round_even((phase_end - t) * 255.5f / (phase_end - phase_start)), 0, 255);
        } else if (t >= wander_end_time) {
            wander_on = 0;
            alpha = 0;
        } else {
            new_position();
            phase_start = phase_end;
            phase_end = phase_start + hold_min + (hold_max - hold_min) * sprite_random();
            wander_phase = WANDER_HOLD;
            alpha = 255;
        }
        break;
    }
}

zoBITMAP* efuSPRITE::picture(float t) {
    if (video) {
        // Applied again on each frame so that set_fps works after the load; a rate of 0 or less
        // leaves the clip's present rate alone.
        if (frame_rate > 0) video->frame_rate = frame_rate;
        // Modes 0, 1 and 2 reach the clip as 0, 2 and 3.
        return video->clip_frame(t, filter_mode == 0 ? 0 : filter_mode + 1);
    }
    if (source) return source->image_output();
    return sprite_bitmap;
}

void efuSPRITE::draw() {
    const float t = effect_time;
    if (wander_on) wander(t);
    float position[3];
    for (int i = 0; i < 3; ++i) {
        position[i] = offset[i];
        SpriteMotion& m = motions[i];
        if (!m.envelope) continue;
        // The ending is written into the envelope just before it is read, so channels that share
        // an envelope can each keep their own.
        m.envelope->end_behaviour = m.end_behaviour;
        // Seconds become whole envelope frames: start 2, t 3.5 and rate 25 give 37.5, which rounds
        // to the even 38.
        motion_evaluate(m.envelope, float(round_even((t - m.start) * m.rate)), 1);
        position[i] += m.envelope->outputs[0];
    }
    X = position[0];
    Y = position[1];
    Z = position[2];

    if (zoBITMAP* pic = picture(t)) {
        record.bitmap = pic;
        record.width = float(pic->width);
        record.height = float(pic->height);
        record.x = X;
        record.y = Y;
        record.scale = Z;
        // draw_particles may have left its own flags in this shared record on the last frame, so
        // they are reset before the blend is chosen.
        record.flags = 0;
        switch (blend_type) {
        case CMD_SPRITE_TYPE_SUB: record.blend = SPRITE_SUBTRACT; break;
        case CMD_SPRITE_TYPE_OPA: record.blend = SPRITE_OPAQUE; break;
        case CMD_SPRITE_TYPE_MASK:
            record.blend = SPRITE_MASK;
            record.colour = zoCOLOR{colour[0], colour[1], colour[2], 0};
            record.flags = SPRITE_SOLID;
            break;
        default: record.blend = SPRITE_ADD; break;
        }
        record.intensity = std::clamp(float(alpha) / 255.0f, 0.0f, 1.0f);
        raster_sprite(record);
    }
    draw_particles(t);
}

void efuSPRITE::draw_particles(float t) {
    // The zero test also guards the remainder by point_count below: an all-dark map has no points
    // to start from.
    if (!shine || point_count == 0) return;
    record.blend = SPRITE_ADD;
    record.flags = SPRITE_SOLID | SPRITE_KEEP_MUL;
    record.intensity = 1.0f;
    record.bitmap = nullptr;
    record.material = shine;
    SpriteTexture texture;
    if (!material_sprite_texture(shine, texture)) return;
    // With the default 256 the quota is 64 starts per frame, so the cloud builds up over several
    // frames.
    const std::int32_t quota = max_particles / 4;
    std::int32_t started = 0;
    for (std::int32_t i = 0; i < particle_slots; ++i) {
        SpriteParticle& p = particles[i];
        if (!p.alive) {
            p.alive = 1;
            const std::int32_t k = std::int32_t(random_next()) % point_count;
            p.x = points[2 * k];
            p.y = points[2 * k + 1];
            p.energy = 1.0f;
            // j lies between 0 and just under 0.1, so a channel of 200 becomes at most 219.
            const float j = float(random_next() & 255) * 0.1f / 256.0f;
            // A bright channel times 1 + j can pass 255; the byte holds it clamped.
            const std::uint8_t rgb[3] = {colour[2], colour[1], colour[0]};
            for (int c = 0; c < 3; ++c) p.colour[c] = std::uint8_t(std::min(255, std::int32_t(float(rgb[c]) * (1.0f + j))));
            p.birth = t;
            p.decay = 1.0f + float(random_next() & 255) / 128.0f;
            ++started;
        }
        if (p.energy >= 0.05f) {
            record.x = p.x * Z + X;
            record.y = p.y * Z + Y;
            record.width = float(8 + (random_next() & 3));
            record.height = float(8 + (random_next() & 3));
            // p.colour is red first, so the order is turned back to the one the mask case passes,
            // and the energy, 1 at most, dims each channel.
            record.colour = zoCOLOR{std::uint8_t(float(p.colour[2]) * p.energy), std::uint8_t(float(p.colour[1]) * p.energy),
                                    std::uint8_t(float(p.colour[0]) * p.energy), 0};
            raster_sprite(record, texture);
        } else {
            // A spent particle frees its slot here and is started afresh when the loop next
            // reaches it.
            p.alive = 0;
        }
        // The whole age is subtracted on each frame, so the fading speeds up. With decay 2 and
        // frames 0.1 apart, the particle is drawn at 1, 1, 0.8 and 0.4, then falls to -0.2 and is
        // let go.
        p.energy -= (t - p.birth) * p.decay;
        // Slots after the one that fills the quota are neither drawn nor aged on this frame.
        if (started >= quota) break;
    }
}

void efuSPRITE::render() {
    draw_step();
    // The child runs before next, so the frame passes through what hangs under the sprite before
    // it reaches the neighbour.
    if (child) child->execute_command(CMD_FRAME, nullptr);
    if (next) next->execute_command(CMD_FRAME, nullptr);
}
