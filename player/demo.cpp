#include "player/demo.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <memory>
#include <string>
#include <thread>

#include "effects/effect.h"
#include "effects/registry.h"
#include "engine3d/engine.h"
#include "engine3d/math.h"
#include "engine3d/motion.h"
#include "engine3d/triangle_setup.h"
#include "lightwave/scene_import.h"
#include "platform/audio.h"
#include "platform/keyboard.h"
#include "platform/services.h"
#include "platform/timer.h"
#include "player/capture.h"
#include "player/overlay.h"
#include "player/progress.h"
#include "player/seek.h"
#include "player/watch.h"
#include "raster/blend.h"
#include "raster/blend_packed.h"
#include "raster/image_bmp.h"
#include "raster/noise.h"
#include "raster/sprite_draw.h"
#include "raster/texture_manager.h"
#include "raster/window_raster.h"
#include "runtime/fatal.h"
#include "runtime/filesystem.h"
#include "runtime/memory.h"
#include "runtime/temp_area.h"
#include "script/compiler.h"
#include "script/tokenizer.h"

namespace {

const char* const PREFIX = "zoDEMO : ";

std::FILE* info_log = nullptr;

void sleep_ms(unsigned ms) { platform::sleep_seconds(ms / 1000.0); }

bool capturing() { return g_demo.run.capture_dir != nullptr; }

// The music as named; a relative name the working directory lacks is looked for in a production
// folder given as the data too.
std::string music_path() {
    const char* name = g_demo.run.music ? g_demo.run.music : g_demo.music_file();
    if (name[0] != '/' && ::access(name, R_OK) != 0 && fs_is_folder(g_demo.data_file_name)) {
        const std::string inside = std::string(g_demo.data_file_name) + "/" + name;
        if (::access(inside.c_str(), R_OK) == 0) return inside;
    }
    return name;
}

// The time of a capture: frame k is shown at k / fps seconds, for the ticks and the music alike.
platform::VirtualClock capture_clock;

// A capture writes every presented frame; PNG files are numbered by the run's frame.
void capture_sink(const zoBITMAP& frame, std::int32_t, void* capture) {
    static_cast<Capture*>(capture)->frame(frame, frame_count);
}

// The platform's back-ends of this run, chosen by demo_init, and the raster it made over them.
platform::Services services;
zoWINRASTER* output = nullptr;

// A timeline key as the script writes it: seconds in time mode, order and row otherwise.
void key_text(char* out, unsigned size, std::int32_t key, bool time) {
    if (time)
        std::snprintf(out, size, "%d:%02d.%03d", int(key / 60000), int(key / 1000 % 60), int(key % 1000));
    else
        std::snprintf(out, size, "%d %d", int(key / 1000), int(key % 1000));
}

// A music position as the script writes it: order:row, or minutes:seconds in time mode.
void position_text(char* out, unsigned size, const std::int32_t position[4]) {
    if (g_audio.positions_are_time())
        key_text(out, size, position[0] * 1000 + position[2], true);
    else
        std::snprintf(out, size, "%d:%03d", int(position[0]), int(position[2]));
}

// Where the timeline ends: the time of its quit, or of its last record before the end marker.
std::int32_t timeline_end_key() {
    const Word* r = g_demo.script_start;
    if (!r) return 0;
    std::int32_t last = 0;
    for (; r[REC_LENGTH] != 0; r += r[REC_LENGTH]) last = record_key(r);
    return std::max(last, record_key(r));
}

// The furthest a seek may go in the production loaded now: the music's last order (in time mode
// its last millisecond; fallback where its length is unknown), and short of the script's quit,
// where the replay would end the run: the last order that begins before it, in time mode a
// second before it.
std::int32_t last_seek_key(std::int32_t fallback) {
    const MusicRange range = g_audio.audio_range();
    const std::int32_t quit = timeline_end_key();
    if (g_audio.positions_are_time()) {
        std::int32_t end = range.seconds > 0 ? std::int32_t(range.seconds * 1000) - 1 : fallback;
        if (quit > 0) end = std::min(end, quit - 1000);
        return std::max(0, end);
    }
    std::int32_t last = range.orders > 0 ? range.orders - 1 : g_audio.patterns - 1;
    while (last > 0 && range.orders > 0 && g_audio.audio_order_rows(last) == 0) --last;
    if (quit > 0) last = std::min(last, (quit - 1) / 1000);
    return std::max(0, last) * 1000;
}

// The music time at which the run should end: the timeline's end or the music's, whichever is first.
double expected_end_seconds() {
    double end = g_audio.audio_length_seconds();
    const std::int32_t key = timeline_end_key();
    double quit = 0;
    if (g_audio.use_patterns == 0)
        quit = key * 0.001;
    else if (key > 0)
        quit = g_audio.audio_seconds_at(key / 1000, key % 1000);
    if (quit > 0 && (end <= 0 || quit < end)) end = quit;
    return end;
}

void report_video(const Capture& capture, double wall) {
    const double seconds = double(capture.frames()) / g_demo.run.capture_fps;
    const double speed = wall > 0 ? capture.frames() / wall : 0;
    std::printf("tulvaris: %s: %.1f MB, %d:%06.3f (%d frames at %d fps), encoded at %.1f fps (%.2fx real time)\n",
                g_demo.run.capture_dir, double(capture.bytes()) / 1e6, int(seconds / 60), std::fmod(seconds, 60.0),
                int(capture.frames()), int(g_demo.run.capture_fps), speed, speed / g_demo.run.capture_fps);
}

// The start asked for, against the music just loaded: a place the music lacks is a bad command
// line.
void resolve_start(const char* music) {
    StartPos start;
    char why[400] = "";
    if (!parse_start_position(g_demo.run.start, &start) || !seek_target(start, g_audio, &g_demo.start_target, why, sizeof why)) {
        std::fprintf(stderr, "tulvaris: --start %s %s in %s\n", g_demo.run.start, why, music);
        demo_shutdown();
        std::exit(2);
    }
}

// The run's frame clock: frame_ticks and frame_time from the tick counter.
struct FrameTicks {
    std::uint32_t previous = 0;
    void step() {
        const std::uint32_t now = tick_count;
        frame_ticks = std::int32_t(now - previous);
        frame_time = float(frame_ticks) / tick_rate;
        previous = now;
    }
};

// One pass of the loop after the music position has been read: due records, the frame's time,
// the effects, and the frame shown, or only counted as shown.
void run_frame(FrameTicks& ticks, bool show) {
    dispatch_due(frame_count == 0);
    ticks.step();
    effect_reset_frame_counters();
    if (g_demo.active_list) g_demo.active_list->execute_command(CMD_FRAME, nullptr);
    // After unseen frames, a frame that may differ from a full run's is not shown: the run is
    // drawn again.
    if (show && g_raster->checking() && !g_raster->knows(g_raster->current_target()))
        g_raster->spoil(g_raster->current_target());
    if (g_raster->spoiled()) show = false;
    // A capture takes its frames headless too.
    if (!(demo_flags & DEMO_QUIT) && (capturing() || !(demo_flags & DEMO_NO_DISPLAY))) {
        if (show)
            g_raster->present();
        else
            g_raster->present_hidden();
    }
    ++frame_count;
}

// " (3 replays)" where the first was not enough.
std::string replays_text() {
    return g_demo.replays > 1 ? " (" + std::to_string(g_demo.replays) + " replays)" : std::string();
}

void report_replay(double seconds) {
    g_demo.replay_seconds = seconds;
    std::fprintf(stderr, "tulvaris: at %s (%d:%03d) after %d frames replayed in %.3f s%s\n", g_demo.run.start,
                 int(g_demo.music_position[0]), int(g_demo.music_position[2]), int(g_demo.replayed_frames), seconds,
                 replays_text().c_str());
}

}  // namespace

bool preload_fits(std::uint32_t free_bytes, std::int32_t need_kb, std::uint32_t reserve) {
    std::int64_t left = std::int64_t(free_bytes) - std::int64_t(need_kb) * 1024;
    return std::int64_t(need_kb) * 1024 <= std::int64_t(free_bytes) && left > std::int64_t(reserve);
}

void demo_main(const char* options) {
    if (options && name_equal(options, "-f")) demo_flags &= std::uint16_t(~DEMO_WINDOWED);
    // Taken before anything is read, so that a save while the run starts is a change it sees.
    const std::uint64_t files_signature = g_demo.run.watch ? watch_signature(g_demo.data_file_name) : 0;
    if (demo_flags & DEMO_FILES_LIST) fs_list_files();
    if (!demo_init()) {
        demo_shutdown();
        return;
    }
    std::int32_t mode = 0, bits = 0, third = 0;
    if (!g_raster->choose_mode(mode, bits, third, (demo_flags & DEMO_MODE_PAUSE) ? 1 : 0)) {
        demo_shutdown();
        return;
    }
    const std::int32_t windowed = (demo_flags & DEMO_WINDOWED) ? 1 : 0;
    g_raster->prepare_mode(mode, bits, windowed);
    // The pause let a monitor settle after a mode switch; a capture has no monitor, and a run
    // asked to start somewhere wants to be there at once.
    if ((demo_flags & DEMO_MODE_PAUSE) && !capturing() && !g_demo.run.start) {
        unsigned pause = mode == 1 ? 0 : 2000;
        if (bits == 8) pause = 3000;
        if (pause) sleep_ms(pause);
    }
    g_raster->open(mode, bits, windowed);
    Capture capture;
    if (capturing()) {
        CaptureOptions settings;
        settings.target = g_demo.run.capture_dir;
        settings.fps = g_demo.run.capture_fps;
        settings.width = g_demo.run.capture_width;
        settings.height = g_demo.run.capture_height;
        settings.quality = g_demo.run.capture_quality;
        char error[512];
        if (!capture.open(settings, FRAME_WIDTH, FRAME_HEIGHT, error, sizeof error)) {
            char cause[1400];
            std::snprintf(cause, sizeof cause, "%s: %s", g_demo.run.capture_dir, error);
            fatal_error_cause(PREFIX, "cannot write the capture file", cause);
        }
        output->set_frame_sink(capture_sink, &capture);
        if (capture.is_video())
            g_audio.audio_set_capture_sink(capture.sound(), &capture_clock);
        else
            g_audio.audio_set_capture(g_demo.run.capture_dir, &capture_clock);
    }
    g_audio.audio_init((demo_flags & DEMO_SOUND) != 0, services.display ? output->window_handle() : nullptr);
    const std::string music_file = music_path();
    const char* music = music_file.c_str();
    // The music's decoder sets itself up (tables for its resampling) on a thread of its own while
    // the effects prepare; neither needs the other.
    g_audio.audio_open_ahead(music);
    demo_preload();
    if (!g_audio.audio_load(music)) {
        demo_shutdown();
        return;
    }
    // What a start over plays, whatever is saved over the music meanwhile.
    fs_keep_whole(music, nullptr, nullptr);
    if (g_demo.run.start) resolve_start(music);
    warn_lines_beyond_music();
    LoopPlan plan;
    plan.capture = capturing() ? &capture : nullptr;
    plan.end_seconds = expected_end_seconds();
    plan.files_signature = files_signature;
    if (g_demo.run.check) {
        // Compiled and loaded: what a reload needs to know before it replaces a good version.
        std::fprintf(stderr, "tulvaris: %s loads\n", g_demo.data_file_name ? g_demo.data_file_name : "the production");
        demo_shutdown();
        return;
    }
    g_raster->set_option(RASTER_OPTION_OUTPUT, (demo_flags & DEMO_OUTPUT_OPTION) ? 3 : 1);
    std::int32_t length = g_audio.audio_song_length();
    if (length <= 0) length = 59500;
    tick_rate = float(length) * 0.001f;
    // A run that starts later decodes the music up to there first and plays it from there.
    if (!g_demo.start_target.active || capturing()) g_audio.audio_play();
    if (!g_demo.script_start) fatal_error(PREFIX, "no script.");
    g_demo.script_cursor = g_demo.script_start;
    if (demo_flags & DEMO_INFO_LOG) info_log = std::fopen("zoinfo.txt", "w");
    // Single precision and a writable code region are not needed: float arithmetic here is
    // single precision by type, and no loop writes into its own instructions.
    const auto wall_start = std::chrono::steady_clock::now();
    demo_frame_loop(plan);
    demo_shutdown();
    if (capturing()) {
        // The audio file is complete once the audio has shut down; the video once it is closed.
        char error[512];
        if (!capture.close(error, sizeof error)) {
            char cause[1400];
            std::snprintf(cause, sizeof cause, "%s: %s", g_demo.run.capture_dir, error);
            fatal_error_cause(PREFIX, "cannot write the capture file", cause);
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
        if (capture.is_video()) {
            report_video(capture, wall);
        } else if (capture.frames() == 0) {
            std::printf("tulvaris: no frames captured in %s/: the script ended before its first frame\n",
                        g_demo.run.capture_dir);
        } else {
            char command[4096];
            audio_capture_command(command, sizeof command, g_demo.run.capture_dir, int(g_demo.run.capture_fps), true,
                                  capture.first_number(), capture.scaled());
            std::printf("tulvaris: %d frames in %s/; to make a video of them:\n  %s\n", int(capture.frames()),
                        g_demo.run.capture_dir, command);
        }
        std::fflush(stdout);
    }
}

void warn_lines_beyond_music() {
    const std::int32_t end = g_audio.audio_end_key();
    if (end < 0) return;
    const bool time = g_audio.use_patterns == 0;
    char at[32], music[32];
    if (time)
        key_text(music, sizeof music, end, true);
    else
        std::snprintf(music, sizeof music, "order %d row %d", int(end / 1000), int(end % 1000));
    for (std::int32_t i = 0; i < g_demo.line_key_count; ++i) {
        const zoDEMO::LineKey& l = g_demo.line_keys[i];
        if (l.key < end) continue;
        key_text(at, sizeof at, l.key, time);
        std::fprintf(stderr, "tulvaris: warning: script line %d at %s lies beyond the end of the music (%s%s)\n",
                     int(l.line), at, time ? "at " : "which ends before ", music);
    }
}

zoWINRASTER* demo_output() { return output; }

bool demo_init() {
    // The packed engine only when the option word allows it and the processor has the instructions.
    g_blend = blend_create(demo_flags);
    g_audio.audio_set_param(AUDIO_START, 0);
    fast_math_init();
    temp_init(g_demo.temp_memory_size);
    // A run that can seek or start over keeps what it read: it replays the version it loaded.
    fs_keep_files(!capturing() && !g_demo.run.check);
    fs_init(g_demo.data_file_name);
    random_seed(g_demo.run.seed_given ? g_demo.run.seed : std::uint32_t(std::time(nullptr)));
    // Float-to-integer conversions truncate in C++ already; the arithmetic keeps its default rounding.
    services = platform::choose_services(!capturing() && !(demo_flags & DEMO_NO_DISPLAY),
                                         capturing() ? &capture_clock : nullptr);
    output = new zoWINRASTER(std::move(services.window));
    if (services.display) {
        output->set_vsync(g_demo.run.vsync);
        output->set_frame_cap(g_demo.run.max_fps);
    } else if (capturing() && !capture_is_video(g_demo.run.capture_dir)) {
        std::error_code failed;
        std::filesystem::create_directories(g_demo.run.capture_dir, failed);
        // Said before anything else goes wrong for it (the sound file is opened there next).
        if (failed || ::access(g_demo.run.capture_dir, W_OK) != 0) {
            char cause[1400];
            std::snprintf(cause, sizeof cause, "%s: %s; give --capture a folder you can write.",
                          g_demo.run.capture_dir, failed ? failed.message().c_str() : std::strerror(errno));
            fatal_error_cause(PREFIX, "cannot write the capture folder", cause);
        }
    }
    g_raster = output;
    g_engine = new zoENGINE(g_raster);
    zoENGINE::reader = lws_load;
    g_keyhandler = new platform::KeyHandler;
    compile_script(g_demo);
    return true;
}

// Pool memory beyond the preparation's peak the frames are likely to take up.
constexpr std::uint32_t PREFAULT_MARGIN = 2u << 20;

void demo_preload() {
    const std::int32_t effects = g_registry.count - REGISTRY_FIRST_ID;
    g_raster->show_loading_picture("counting corpses", 2 * effects);
    if (mem_free_bytes() < 0xA00000u) g_demo.preload_reserve += 0xFA000u;
    for (std::int32_t code : {CMD_PRELOAD, CMD_LOAD}) {
        std::uint32_t free_bytes = mem_free_bytes();
        for (std::int32_t id = REGISTRY_FIRST_ID; id < g_registry.count; ++id) {
            if (zoEFFECT* e = g_registry.effect(id)) {
                Word query[1] = {1};
                std::int32_t need = e->execute_command(code, query);
                if (preload_fits(free_bytes, need, g_demo.preload_reserve)) {
                    Word perform[1] = {0};
                    e->execute_command(code, perform);
                    free_bytes = mem_free_bytes();
                }
            }
            g_raster->loading_step();
        }
    }
    // What the frames allocate next is brought into memory now rather than page by page in them.
    mem_prefault(PREFAULT_MARGIN);
    // The black frame replaces the loading picture and stays two seconds on a display; runs
    // without one neither show nor wait.
    if (services.display) {
        g_raster->present();
        if (!g_demo.run.start) sleep_ms(2000);
    }
}

void dispatch_due(bool first_batch) {
    Word* r = g_demo.script_cursor;
    if (!r) return;
    const std::int32_t key = g_demo.music_position[0] * 1000 + g_demo.music_position[2];
    // A "quit" record ends the run at its own time; the all-zero end marker at once.
    if (r[REC_LENGTH] == 0) {
        if (key >= record_key(r)) demo_flags |= DEMO_QUIT;
        return;
    }
    if (key < record_key(r)) return;
    for (;;) {
        const std::int32_t id = std::int32_t(r[REC_EFFECT]), code = std::int32_t(r[REC_CODE]);
        g_registry.dispatch_command(id, code, r + REC_PARAMS);
        const std::int32_t own_key = record_key(r);
        r += r[REC_LENGTH];
        // A linked effect becomes active on its first frame. In the first batch, after a start
        // past the record, that frame was skipped if one would have come before the next record;
        // it is given now, or a deactivation later in the batch finds the effect inactive. Records
        // of one key never had a frame between them, and later batches run as they come.
        if (first_batch && own_key < key && own_key < record_key(r) &&
            (code == CMD_NEXT_TO || code == CMD_PREV_TO || code == CMD_CHILD_TO))
            if (zoEFFECT* e = g_registry.effect(id)) e->state |= EFFECT_ACTIVATED;
        g_demo.script_cursor = r;
        if (r[REC_LENGTH] == 0) {
            if (key >= record_key(r)) demo_flags |= DEMO_QUIT;
            return;
        }
        if (record_key(r) > key) return;
    }
}

namespace {

// The frame a replay at fps frames a second reaches target on, as far as the music tells
// before it plays; -1 unknown.
std::int32_t target_frame(const SeekTarget& target, double fps) {
    double seconds = -1;
    if (target.by_time)
        seconds = target.seconds;
    else if (g_audio.positions_are_time())
        seconds = target.key * 0.001;
    else if (g_audio.music_kind == MUSIC_STREAM && g_audio.song_seconds > 0 && g_audio.length > 0 && g_audio.patterns > 0)
        // A stream's emulated patterns, turned back into its time.
        seconds = (target.key / 1000 + (target.key % 1000) / 64.0) * g_audio.song_seconds * g_audio.length / g_audio.patterns;
    else
        seconds = g_audio.audio_seconds_at(target.key / 1000, target.key % 1000);
    if (seconds < 0) return -1;
    return std::int32_t(std::floor(seconds * fps));
}

}  // namespace

std::int32_t next_replay_drawn(std::int32_t drawn, double fps) {
    std::int32_t next = -1;
    for (std::size_t i = 0; i + 1 < std::size(REPLAY_DRAWN); ++i)
        if (REPLAY_DRAWN[i] == drawn) next = REPLAY_DRAWN[i + 1];
    if (next < 0) return -1;
    const std::int32_t at = target_frame(g_demo.start_target, fps);
    if (at >= 0 && g_raster->unknown_from_before(g_raster->spoiled_by(), std::max(0, at - next))) return -1;
    return next;
}

// The frames of a run from the start up to the start point, on a clock of fps frames a second,
// none of them shown; the first frame at the start point is drawn and shown. Real-time runs
// only: the music is decoded unheard up to there and then plays on. Unseen frames before the
// last drawn ones keep their state without pixels.
std::int32_t demo_replay_to_start(double fps, std::int32_t drawn) {
    FrameTicks ticks;
    platform::VirtualClock clock;
    platform::VirtualTickTimer timer(clock);
    timer.start(tick_count);
    const double limit = g_audio.audio_range().seconds;
    std::int32_t drawn_from = 0;
    if (drawn >= 0) {
        const std::int32_t at = target_frame(g_demo.start_target, fps);
        drawn_from = at < 0 ? INT32_MAX : std::max(0, at - drawn);
    }
    g_raster->set_skipping(drawn_from > 0);
    for (std::int32_t k = 0;; ++k) {
        const double t = double(k) / fps;
        clock.set_seconds(t);
        timer.update();
        g_audio.audio_advance(t);
        g_audio.audio_position(g_demo.music_position);
        const bool reached = seek_reached(g_demo.start_target, g_demo.music_position, t);
        if (g_raster->skipping() && (k >= drawn_from || reached)) {
            g_raster->set_skipping(false);
            g_raster->begin_checking();
        }
        if (!reached && (demo_flags & DEMO_QUIT || (limit > 0 && t > limit + 1))) {
            std::fprintf(stderr, "tulvaris: the production ends before --start %s\n", g_demo.run.start);
            demo_shutdown();
            std::exit(2);
        }
        run_frame(ticks, reached);
        if (g_raster->spoiled()) break;
        if (reached) {
            g_demo.replayed_frames = k;
            break;
        }
    }
    timer.stop();
    return g_demo.replayed_frames;
}

namespace {


// The run starts over in the same window: everything demo_init and demo_main set up is taken
// down and set up again (the script compiled anew, the data file and the music read anew),
// except the window and its raster, which go back to how they were when opened.
// With fresh, the files are read anew from disk; otherwise the run reads the version it read
// before, whatever has been saved since.
void start_over(bool fresh) {
    g_audio.audio_shutdown();
    g_registry.destroy_all(false);
    g_demo.active_list = nullptr;
    g_demo.clear_script();
    fs_shutdown();
    delete g_engine;
    g_engine = nullptr;
    delete g_keyhandler;
    g_keyhandler = nullptr;
    g_textures.reset();
    g_noise.reset();
    frame_count = 0;
    tick_count = 0;
    demo_flags &= std::uint16_t(~DEMO_QUIT);
    g_raster->restart();
    g_audio.audio_set_param(AUDIO_START, 0);
    if (fresh) fs_keep_files(true);
    fs_init(g_demo.data_file_name);
    random_seed(g_demo.run.seed);
    g_engine = new zoENGINE(g_raster);
    g_keyhandler = new platform::KeyHandler;
    compile_script(g_demo);
    g_audio.audio_init((demo_flags & DEMO_SOUND) != 0, services.display ? output->window_handle() : nullptr);
    const std::string music = music_path();
    const std::uint8_t* bytes = nullptr;
    std::uint32_t size = 0;
    fs_keep_whole(music.c_str(), &bytes, &size);
    if (!g_audio.audio_load(music.c_str(), bytes, size)) fatal_error(PREFIX, "no music to start over with.");
    demo_preload();
    g_raster->set_option(RASTER_OPTION_OUTPUT, (demo_flags & DEMO_OUTPUT_OPTION) ? 3 : 1);
    if (!g_demo.script_start) fatal_error(PREFIX, "no script.");
    g_demo.script_cursor = g_demo.script_start;
}

// A run set up and not yet played (set_up), or any run, put into the exact state at target:
// replayed without the pixels of the frames long before it, or, when the frames drawn read
// what those did not draw (or skip is false), started over and replayed drawing everything.
// With anew the files are read again from disk, else the version read before is replayed.
void seek_run(const SeekTarget& target, bool set_up, bool skip = true, bool anew = false) {
    double spent = 0;
    bool first = true;
    g_demo.replays = 0;
    for (std::int32_t drawn = skip ? REPLAY_DRAWN[0] : -1;; drawn = next_replay_drawn(drawn, 60.0)) {
        if (!set_up || !first) start_over(anew && first);
        first = false;
        g_demo.start_target = target;
        // A run already playing stays short of the end of the version loaded now (a reload may
        // have moved the quit before the place playing); a start past it is the user's error.
        if (!set_up && !target.by_time) g_demo.start_target.key = std::min(target.key, last_seek_key(target.key));
        const auto before = std::chrono::steady_clock::now();
        demo_replay_to_start(60.0, drawn);
        ++g_demo.replays;
        spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        if (!g_raster->spoiled() || drawn < 0) break;
    }
    g_demo.replay_seconds = spent;
}

// The run starts over and goes to target in the exact state; the music waits there for the
// caller to start it.
void restart_run(const SeekTarget& target, bool skip = true, bool anew = false) {
    seek_run(target, false, skip, anew);
}

// Where a playing key moves from the music position now: orders (one, or four with the page
// keys) or, where positions are times, 5 or 30 seconds; Home the beginning.
bool key_target(int key, SeekTarget* out) {
    const std::int32_t major = g_demo.music_position[0], minor = g_demo.music_position[2];
    int step = 0;
    switch (key) {
    case platform::KEY_LEFT: step = -1; break;
    case platform::KEY_RIGHT: step = 1; break;
    case platform::KEY_PAGE_UP: step = -4; break;
    case platform::KEY_PAGE_DOWN: step = 4; break;
    case platform::KEY_HOME: break;
    default: return false;
    }
    *out = SeekTarget{};
    out->active = true;
    const std::int32_t now = major * 1000 + minor;
    const std::int32_t last = last_seek_key(now);
    if (g_audio.positions_are_time()) {
        const std::int32_t seconds = step == 1 || step == -1 ? 5 : 30;
        const std::int32_t ms = key == platform::KEY_HOME ? 0 : now + (step > 0 ? 1 : -1) * seconds * 1000;
        out->key = std::clamp(ms, 0, last);
    } else {
        out->key = (key == platform::KEY_HOME ? 0 : std::clamp(major + step, 0, last / 1000)) * 1000;
    }
    // At the end a key forward stays where it is rather than going back.
    return step <= 0 || out->key > now;
}

}  // namespace

void demo_frame_loop(const LoopPlan& plan) {
    const bool capture = capturing();
    const bool headless = (demo_flags & DEMO_NO_DISPLAY) != 0;
    const double fps = g_demo.run.capture_fps > 0 ? double(g_demo.run.capture_fps) : 60.0;
    tick_count = 0;
    FrameTicks ticks;
    auto wall_start = std::chrono::steady_clock::now();
    // A real-time run that starts later is put into the state a run from the start has there,
    // at 60 frames a second, before its clock and its music start.
    if (g_demo.start_target.active && !capture) {
        seek_run(g_demo.start_target, true);
        ticks.previous = tick_count;
        report_replay(std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count());
        g_audio.audio_play();
    }
    // Real time: a 16 ms timer thread counts; a capture derives the ticks from its clock.
    platform::TickTimer& timer = *services.timer;
    timer.start(tick_count);
    // A capture that starts later draws the frames before the start point as a full capture
    // does, and writes neither them nor their sound.
    bool shown = !(capture && g_demo.start_target.active);
    if (!shown) g_audio.audio_set_muted(true);
    const double limit = g_audio.audio_range().seconds;
    std::int32_t first_shown = shown ? 0 : -1;

    // Progress for runs nobody watches: captures and headless plays.
    const bool report = g_demo.run.progress && (capture || headless);
    Progress progress(stderr, isatty(fileno(stderr)) != 0);
    ProgressState state;
    state.real_time = !capture;
    const double start_seconds = capture ? 0.0 : g_audio.audio_time_seconds();
    const double end_seconds = plan.end_seconds;
    auto expected_frames = [&](std::int32_t from) {
        std::int32_t total = g_demo.run.capture_frames;
        if (end_seconds > 0) {
            const std::int32_t by_music = std::max(0, std::int32_t(std::ceil(end_seconds * fps - 1e-6)) - from);
            if (total < 0 || by_music < total) total = by_music;
        }
        return total;
    };
    if (end_seconds > start_seconds) state.total_seconds = end_seconds - start_seconds;
    if (capture) state.total_frames = expected_frames(0);
    bool music_ended = false;
    // Keys of real-time play in a window: pause, seek, the overlay.
    bool paused = false, show_overlay = false;
    OverlayInfo info;
    auto frame_start = std::chrono::steady_clock::now();
    std::unique_ptr<std::uint32_t[]> overlay_pixels;
    auto pace_next = std::chrono::steady_clock::now();
    // --watch: the production's files looked at every 25 ms; a change is taken once two looks
    // agree, so that a file being written is not read half done. The check of what a look
    // found starts at once and runs beside the playing; the next look says whether it counts.
    const bool watching = g_demo.run.watch && !capture;
    std::uint64_t watched = plan.files_signature, seen = watched;
    auto next_look = std::chrono::steady_clock::now();
    WatchCheck trial;
    std::uint64_t trial_of = watched;
    bool stayed = false;
    auto trial_started = std::chrono::steady_clock::now();
    std::string reload_error;
    // After a start over the music plays on from there, or, while paused, waits for Space.
    bool music_waiting = false;
    auto go_on = [&] {
        ticks.previous = tick_count;
        if (paused) {
            music_waiting = true;
            return;
        }
        g_audio.audio_play();
        timer.start(tick_count);
    };
    // A seek replays the version playing. With --watch a production changed on disk is checked
    // first: one that loads is what the seek starts; one that does not is reported, and the
    // version playing goes on.
    auto seek_anew = [&] {
        if (!watching) return false;
        const std::uint64_t now = watch_signature(g_demo.data_file_name);
        if (now == watched) return false;
        watched = seen = now;
        trial.stop();
        std::string why;
        if (watch_check(g_demo.run.program, g_demo.data_file_name, g_demo.run.music, &why)) {
            reload_error.clear();
            if (watch_signature(g_demo.data_file_name) == now) return true;
            // Saved again during the check: the next look checks that, the seek replays what plays.
            seen = 0;
            return false;
        }
        reload_error = why;
        std::fprintf(stderr, "tulvaris: the changed production was not loaded: %s\n", why.c_str());
        show_overlay = true;
        return false;
    };
    std::int32_t k = 0;
    for (;; ++k) {
        if (demo_flags & DEMO_QUIT && !paused) break;
        if (g_raster->escape_pressed()) break;
        if (output->screenshot_requested()) screenshot();
        if ((services.display || watching) && !capture) {
            bool redraw = false, seeked = false;
            for (int key; (key = output->next_play_key()) != 0;) {
                SeekTarget target;
                if (key == platform::KEY_SPACE) {
                    paused = !paused;
                    // The music's own position, read while it stands: where it stopped and
                    // where it goes on are the same place.
                    std::int32_t at[4] = {};
                    if (paused) {
                        g_audio.audio_pause(true);
                        timer.stop();
                        g_audio.audio_position(at);
                    } else {
                        g_audio.audio_position(at);
                    }
                    char where[32];
                    position_text(where, sizeof where, at);
                    std::fprintf(stderr, "tulvaris: %s at %s\n", paused ? "paused" : "playing on", where);
                    if (!paused) {
                        if (music_waiting)
                            g_audio.audio_play();
                        else
                            g_audio.audio_pause(false);
                        music_waiting = false;
                        timer.start(tick_count);
                    }
                } else if (key == platform::KEY_TAB) {
                    show_overlay = !show_overlay;
                    if (!show_overlay) output->set_overlay(nullptr, 0, 0);
                } else if (key_target(key, &target)) {
                    const bool anew = seek_anew();
                    timer.stop();
                    restart_run(target, true, anew);
                    char where[32];
                    position_text(where, sizeof where, g_demo.music_position);
                    std::fprintf(stderr, "tulvaris: at %s after %d frames replayed in %.3f s%s\n", where,
                                 int(g_demo.replayed_frames), g_demo.replay_seconds, replays_text().c_str());
                    go_on();
                    // The replay has drawn and shown the frame there.
                    seeked = true;
                    break;
                }
                redraw = true;
            }
            if (watching && !seeked && std::chrono::steady_clock::now() >= next_look) {
                next_look = std::chrono::steady_clock::now() + std::chrono::milliseconds(25);
                const std::uint64_t now = watch_signature(g_demo.data_file_name);
                if (now != seen) {
                    seen = now;
                    stayed = false;
                    trial.stop();
                    if (now != watched) {
                        trial_of = now;
                        trial_started = std::chrono::steady_clock::now();
                        trial.start(g_demo.run.program, g_demo.data_file_name, g_demo.run.music);
                    }
                } else {
                    stayed = true;
                }
            }
            bool loads = false;
            std::string why;
            if (watching && !seeked && stayed && seen != watched && trial_of == seen && trial.ended(false, &loads, &why)) {
                if (loads && watch_signature(g_demo.data_file_name) != seen) {
                    // Saved again since the look the check was of: the next look checks that.
                    seen = 0;
                } else if (loads) {
                    watched = seen;
                    SeekTarget here;
                    here.active = true;
                    here.key = g_demo.music_position[0] * 1000 + g_demo.music_position[2];
                    timer.stop();
                    restart_run(here, true, true);
                    go_on();
                    reload_error.clear();
                    char where[32];
                    position_text(where, sizeof where, g_demo.music_position);
                    std::fprintf(stderr,
                                 "tulvaris: reloaded at %s, %.3f s after the save (check and reload %.3f s, "
                                 "%d frames replayed in %.3f s)\n",
                                 where, watch_age_of_change(g_demo.data_file_name),
                                 std::chrono::duration<double>(std::chrono::steady_clock::now() - trial_started).count(),
                                 int(g_demo.replayed_frames), g_demo.replay_seconds);
                    seeked = true;
                } else {
                    watched = seen;
                    // The last good version plays on; the error stays in view until the next save.
                    reload_error = why;
                    std::fprintf(stderr, "tulvaris: the changed production was not loaded: %s\n", why.c_str());
                    show_overlay = true;
                }
                redraw = true;
            }
            info.message = reload_error.empty() ? nullptr : reload_error.c_str();
            if (show_overlay) {
                info.major = g_demo.music_position[0];
                info.minor = g_demo.music_position[2];
                info.positions_are_time = g_audio.positions_are_time();
                info.seconds = double(tick_count) / 62.5;
                info.paused = paused;
                info.active = g_demo.active_list;
                if (!overlay_pixels) overlay_pixels = std::make_unique<std::uint32_t[]>(std::size_t(OVERLAY_W) * OVERLAY_H);
                overlay_draw(info, overlay_pixels.get());
                output->set_overlay(overlay_pixels.get(), OVERLAY_W, OVERLAY_H);
            }
            if (seeked) continue;
            if (paused) {
                if (redraw || show_overlay) output->show_again();
                sleep_ms(10);
                continue;
            }
        }
        if (capture) {
            if (g_demo.run.capture_frames >= 0 && first_shown >= 0 && k - first_shown >= g_demo.run.capture_frames) break;
            capture_clock.set_seconds(double(k) / fps);
        }
        timer.update();
        g_audio.audio_position(g_demo.music_position);
        // A script that never quits would otherwise capture (or play unseen) forever.
        if ((capture || headless) && g_audio.audio_ended()) {
            music_ended = true;
            break;
        }
        if (!shown) {
            const double t = double(k) / fps;
            if (!seek_reached(g_demo.start_target, g_demo.music_position, t)) {
                if (limit > 0 && t > limit + 1) break;
            } else {
                shown = true;
                first_shown = k;
                g_demo.replayed_frames = k;
                g_audio.audio_set_muted(false);
                state.total_frames = expected_frames(k);
                report_replay(std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count());
                wall_start = std::chrono::steady_clock::now();
            }
        }
        run_frame(ticks, shown);
        if (g_raster->spoiled() && !capture) {
            // A frame after a seek read pixels the replay did not draw: the run is replayed to
            // here drawing everything, and goes on from that frame.
            SeekTarget here;
            here.active = true;
            here.key = g_demo.music_position[0] * 1000 + g_demo.music_position[2];
            std::fprintf(stderr, "tulvaris: at %d:%03d a frame read pixels the seek did not draw: replaying every frame\n",
                         int(g_demo.music_position[0]), int(g_demo.music_position[2]));
            timer.stop();
            restart_run(here, false);
            go_on();
            continue;
        }
        // Nobody watches a headless play, but it still runs in real time: wait for the next
        // frame at the display rate instead of spinning a core. Captures go as fast as they can.
        if (headless && !capture) {
            pace_next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / fps));
            const auto now = std::chrono::steady_clock::now();
            if (pace_next < now) pace_next = now;  // a slow frame is not made up for by a burst
            std::this_thread::sleep_until(pace_next);
        }
        {
            const auto now = std::chrono::steady_clock::now();
            std::memmove(info.frame_ms, info.frame_ms + 1, sizeof info.frame_ms - sizeof info.frame_ms[0]);
            info.frame_ms[OverlayInfo::HISTORY - 1] = float(std::chrono::duration<double, std::milli>(now - frame_start).count());
            frame_start = now;
        }
        if (report && shown) {
            state.frames = capture ? plan.capture->frames() : frame_count;
            state.seconds = capture ? state.frames / fps : g_audio.audio_time_seconds() - start_seconds;
            state.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
            state.order = g_demo.music_position[0];
            state.row = g_demo.music_position[2];
            progress.update(state);
        }
    }
    if (capture && plan.capture && first_shown >= 0) {
        // The sound covers the frames exactly: up to the end of the last one, silence where the
        // music ended sooner.
        capture_clock.set_seconds(double(first_shown < 0 ? k : first_shown + plan.capture->frames()) / fps);
        g_audio.audio_finish_capture();
    }
    if (report && shown) {
        if (capture) state.total_frames = plan.capture->frames();
        state.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
        progress.finish(state);
    }
    if (!shown) {
        g_audio.audio_set_muted(false);
        std::fprintf(stderr, "tulvaris: the production ends before --start %s\n", g_demo.run.start);
    } else if (music_ended) {
        std::fprintf(stderr, "tulvaris: the music has ended before the script's quit; %s after %d frames\n",
                     capture ? "the capture stops" : "the run stops", int(capture ? plan.capture->frames() : frame_count));
    }
    timer.stop();
}

void demo_shutdown() {
    g_audio.audio_shutdown();
    fs_shutdown();
    delete g_keyhandler;
    g_keyhandler = nullptr;
    if (demo_flags & DEMO_TRACE_MEMORY) mem_trace();
    if (info_log) {
        std::fclose(info_log);
        info_log = nullptr;
    }
    delete g_engine;
    g_engine = nullptr;
    // The raster stays for static destruction's effects; the timer goes now, while the pool it
    // came from still exists.
    services = {};
}

namespace {

// The number after the highest tulvNNN.bmp in the working directory, so that screenshots of
// earlier runs stay.
std::int32_t next_free_screenshot(std::int32_t from) {
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator(".", failed)) {
        const std::string name = entry.path().filename().string();
        if (name.size() != 11 || !name_equal(name.substr(0, 4).c_str(), "tulv") || !name_equal(name.substr(7).c_str(), ".bmp"))
            continue;
        if (name[4] < '0' || name[4] > '9' || name[5] < '0' || name[5] > '9' || name[6] < '0' || name[6] > '9') continue;
        const std::int32_t n = (name[4] - '0') * 100 + (name[5] - '0') * 10 + (name[6] - '0');
        if (n >= from) from = n + 1;
    }
    return from;
}

}  // namespace

void screenshot() {
    char name[] = "tulv000.bmp";
    const std::int32_t n = next_free_screenshot(g_demo.screenshot_number);
    if (n > 999) {
        std::printf("tulvaris: no screenshot written: tulv999.bmp is taken; move the screenshots elsewhere\n");
        std::fflush(stdout);
        return;
    }
    name[4] = char('0' + n / 100 % 10);
    name[5] = char('0' + n / 10 % 10);
    name[6] = char('0' + n % 10);
    if (!g_raster) return;
    if (!save_bmp(g_raster->layer_bitmap(1 - g_raster->page(), g_raster->last_presented_layer()), name)) {
        std::printf("tulvaris: cannot write the screenshot %s: %s\n", name, std::strerror(errno));
        std::fflush(stdout);
        return;
    }
    std::error_code failed;
    const std::filesystem::path where = std::filesystem::absolute(name, failed);
    std::printf("tulvaris: screenshot %s\n", failed ? name : where.c_str());
    std::fflush(stdout);
    g_demo.screenshot_number = n + 1;
}
