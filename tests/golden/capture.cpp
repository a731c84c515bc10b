/*
 * Plays a production headless in this process, its frame loop stepped by a virtual clock, and
 * returns the pictures kept on the way. Setup changes process-wide state (working directory,
 * demo_flags, g_demo, g_raster, the registry), and finish restores the directory and flags and
 * tears the rest down, so two captures must not overlap. Pictures come back through the raster's
 * frame sink, which hands presented frames to keep_frame. With a usable start position a replay
 * takes the place of the frame loop, and may end in a nested capture that draws more frames.
 */
#include "tests/golden/capture.h"

#include <chrono>
#include <filesystem>
#include <iterator>

#include "effects/effect.h"
#include "effects/registry.h"
#include "platform/audio.h"
#include "platform/timer.h"
#include "player/demo.h"
#include "player/seek.h"
#include "raster/noise.h"
#include "raster/raster.h"
#include "raster/texture_manager.h"
#include "raster/window_raster.h"

namespace golden {

namespace {

// The sink's user data, borrowed from the running capture_production call, so it must not be used
// after that call returns.
struct Keeper {
    int every;
    double fps;
    Shots* shots;
    const std::function<void(std::int32_t)>* on_frame;
    const std::function<void(const zoBITMAP&, std::int32_t)>* on_picture;
};

void keep_frame(const zoBITMAP& frame, std::int32_t number, void* user) {
    auto* k = static_cast<Keeper*>(user);
    if (*k->on_frame) (*k->on_frame)(number);
    if (*k->on_picture) (*k->on_picture)(frame, number);
    // The callbacks above have already run. With every at 60, frames 60 and 120 are kept, while 61
    // leaves a remainder and stops here.
    if (number % k->every) return;
    Shot s;
    s.frame = number;
    s.seconds = number / k->fps;
    s.order = g_demo.music_position[0];
    s.row = g_demo.music_position[2];
    s.picture = picture_of(frame);
    k->shots->push_back(std::move(s));
}

}  // namespace

Shots capture_production(const CaptureSettings& settings) {
    Shots shots;
    Keeper keeper{settings.every, double(settings.fps), &shots, &settings.on_frame, &settings.on_picture};
    const std::filesystem::path back = std::filesystem::current_path();
    // The script names its music by a path relative to the working directory.
    std::filesystem::current_path(settings.dir);

    g_registry.destroy_all(false);
    g_demo.clear_script();
    g_demo.data_file_name = settings.data_file.empty() ? nullptr : settings.data_file.c_str();
    g_demo.script_compressed = settings.data_file.empty() ? 0 : 1;
    g_demo.run.seed = settings.seed;
    g_demo.run.seed_given = true;
    g_noise.reset();
    frame_count = 0;
    const std::uint16_t flags = demo_flags;
    // Headless from the start; the frames are then presented as in a capture, where each
    // presented frame goes to the sink.
    demo_flags = std::uint16_t((flags | DEMO_NO_DISPLAY) & ~DEMO_SOUND);
    if (settings.plain_blend)
        demo_flags &= std::uint16_t(~DEMO_FAST_BLEND);
    else
        demo_flags |= DEMO_FAST_BLEND;
    demo_init();
    demo_flags &= std::uint16_t(~DEMO_NO_DISPLAY);
    zoWINRASTER* raster = demo_output();
    // Runs once on each way out, since it deletes the raster: before a nested capture, or at the
    // end.
    auto finish = [&] {
        // The effects go while the raster they drew on still exists.
        g_registry.destroy_all(false);
        g_demo.active_list = nullptr;
        demo_shutdown();
        delete raster;
        g_raster = nullptr;
        // The texture pages stay in the pool until the manager is reset; the storyboard needs room.
        g_textures.reset();
        demo_flags = flags;
        // A nested capture enters settings.dir again, so a relative dir has to be resolved from
        // the original directory.
        std::filesystem::current_path(back);
    };
    raster->set_frame_sink(keep_frame, &keeper);

    std::int32_t mode = 0, bits = 0, third = 0;
    raster->choose_mode(mode, bits, third, 0);
    raster->prepare_mode(mode, bits, 1);
    raster->open(mode, bits, 1);
    platform::VirtualClock clock;
    if (settings.sound)
        g_audio.audio_set_capture_sink(settings.sound, &clock);
    else
        g_audio.audio_set_capture("", &clock);
    g_audio.audio_init(false, nullptr);
    g_audio.audio_open_ahead(g_demo.music_file());
    demo_preload();
    g_audio.audio_load(g_demo.music_file());
    raster->set_option(RASTER_OPTION_OUTPUT, (demo_flags & DEMO_OUTPUT_OPTION) ? 3 : 1);
    std::int32_t length = g_audio.audio_song_length();
    // A length of 0 or less falls back to 59.5, so the division for frame_time never meets zero.
    tick_rate = float(length > 0 ? length : 59500) * 0.001f;
    g_demo.script_cursor = g_demo.script_start;
    StartPos start;
    char why[256];
    if (!settings.start.empty() && parse_start_position(settings.start.c_str(), &start) &&
        seek_target(start, g_audio, &g_demo.start_target, why, sizeof why)) {
        // The sink holds a pointer to keeper, so this takes effect at once: the start frame is
        // kept whatever its number.
        keeper.every = 1;
        const auto before = std::chrono::steady_clock::now();
        demo_replay_to_start(60.0, settings.drawn);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        if (settings.replay_seconds) *settings.replay_seconds = seconds;
        if (settings.drawn_at_last) *settings.drawn_at_last = settings.drawn;
        if (settings.replays) ++*settings.replays;
        if (raster->spoiled()) {
            // As the player does: the run again, drawing more frames.
            CaptureSettings again = settings;
            again.drawn = next_replay_drawn(settings.drawn, 60.0);
            finish();
            // The nested run reports its time here instead of to the caller, so the times add up:
            // 2 s and then 3 s are reported as 5 s.
            double more = 0;
            again.replay_seconds = &more;
            Shots drawn = capture_production(again);
            if (settings.replay_seconds) *settings.replay_seconds = seconds + more;
            return drawn;
        }
        g_demo.start_target = SeekTarget{};
        // Keeps the frame loop below from running, so only the replay's pictures are returned.
        demo_flags |= DEMO_QUIT;
    }
    g_audio.audio_play();
    if (settings.on_loaded) settings.on_loaded();

    // The player's frame loop on the virtual clock.
    tick_count = 0;
    std::uint32_t previous_tick = 0;
    platform::VirtualTickTimer timer(clock);
    timer.start(tick_count);
    std::int32_t k = 0;
    for (; g_demo.script_start && !(demo_flags & DEMO_QUIT); ++k) {
        if (settings.max_frames >= 0 && k >= settings.max_frames) break;
        // Computed from k instead of summed up, so rounding errors do not build up: frame 90 at 60
        // fps is at 1.5 s. The timer, music position and due script work below all follow from
        // this time.
        clock.set_seconds(double(k) / settings.fps);
        timer.update();
        g_audio.audio_position(g_demo.music_position);
        dispatch_due(k == 0);
        const std::uint32_t now = tick_count;
        frame_ticks = std::int32_t(now - previous_tick);
        frame_time = float(frame_ticks) / tick_rate;
        previous_tick = now;
        effect_reset_frame_counters();
        if (g_demo.active_list) g_demo.active_list->execute_command(CMD_FRAME, nullptr);
        // A quit raised since the loop's test leaves this pass unpresented, so the sink does not
        // get it.
        if (!(demo_flags & DEMO_QUIT)) raster->present();
        ++frame_count;
    }
    timer.stop();
    if (settings.sound) {
        // Moves the clock to the end of the last pass before the sound is closed: 120 passes at 60
        // fps end at 2 s.
        clock.set_seconds(double(k) / settings.fps);
        g_audio.audio_finish_capture();
    }

    finish();
    return shots;
}

}  // namespace golden
