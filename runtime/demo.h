// The run's record: the state that lives for the whole program and its option word. The
// spine that drives it is player/demo.h; zoDEMO's own operations are defined on the effects
// floor (effects/demo_record.cpp), since destroying the run deletes every effect.
#pragma once

#include <cstdint>

#include "runtime/clock.h"
#include "runtime/timeline.h"

class zoEFFECT;
struct motion;

// demo_flags bits.
enum : std::uint16_t {
    DEMO_SOUND = 0x0001,
    DEMO_MODE_PAUSE = 0x0002,
    DEMO_QUIT = 0x0008,
    DEMO_TRACE_MEMORY = 0x0010,
    DEMO_INFO_LOG = 0x0020,
    DEMO_OUTPUT_OPTION = 0x0080,
    DEMO_FILES_LIST = 0x0400,
    DEMO_FAST_BLEND = 0x0800,
    DEMO_NO_DISPLAY = 0x1000,
    DEMO_WINDOWED = 0x2000,
    DEMO_FLAGS_DEFAULT = 0x2883,
};

extern std::uint16_t demo_flags;

constexpr int DEMO_ENVELOPES = 1024;

// Where a run that starts later starts, resolved against the music (player/seek.h).
struct SeekTarget {
    bool active = false;
    bool by_time = false;  // the run's clock reaches seconds; else the music's key reaches key
    std::int32_t key = 0;
    double seconds = 0;
};

// How this run was asked for on the command line or in the setup dialog.
struct RunSettings {
    // A capture: frames on a virtual clock, written as PNG files into this folder, or into a
    // video file when it is named .mp4, .mkv or .webm.
    const char* capture_dir = nullptr;
    std::int32_t capture_fps = 60;
    std::int32_t capture_frames = -1;  // -1: until the timeline or the music ends
    std::int32_t capture_width = 0, capture_height = 0;  // 0: the target's default size
    std::int32_t capture_quality = -1;                   // a video's rate factor; -1 the default
    bool capture_force = false;  // replace an earlier capture in the target
    bool seed_given = false;
    std::uint32_t seed = 0;
    const char* start = nullptr;  // where the run starts: "ORDER:ROW", seconds or "M:SS.fff"
    const char* music = nullptr;  // music asked for on the command line: wins over the script's
    bool vsync = true;
    std::int32_t max_fps = 60;  // real-time presents per second at most; 0: no limit
    bool watch = false;  // reload when the production's files change
    bool check = false;  // compile and load, then end
    const char* program = nullptr;  // the player, for the check a reload runs first (null: this one)
    bool progress = true;  // progress on standard error while capturing or playing headless
};

class zoDEMO {
public:
    zoDEMO();
    ~zoDEMO();
    zoDEMO(const zoDEMO&) = delete;
    zoDEMO& operator=(const zoDEMO&) = delete;

    struct Envelope {
        char* name;  // owned
        motion* envelope;  // owned
    };
    // The time of one script line, as the compiler read it.
    struct LineKey {
        std::int32_t line, key;
    };

    zoEFFECT* active_list = nullptr;
    Word* script_start = nullptr;
    Word* script_cursor = nullptr;
    std::int32_t envelope_count = 0;
    Envelope envelopes[DEMO_ENVELOPES] = {};
    std::int32_t screenshot_number = 0;
    std::int32_t temp_memory_size = 2048000;
    std::int32_t music_position[4] = {};
    const char* data_file_name = "tulvaris.dat";
    char* music_file_name = nullptr;  // owned; null means the default
    const char* script_name = "script";
    std::int32_t script_compressed = 1;
    std::uint32_t preload_reserve = 2560000;

    LineKey* line_keys = nullptr;  // owned: every timeline line of the script, in order
    std::int32_t line_key_count = 0;
    std::int32_t line_key_room = 0;

    RunSettings run;
    SeekTarget start_target;  // run.start resolved against the music
    double replay_seconds = 0;  // how long reaching it took
    std::int32_t replayed_frames = 0;
    std::int32_t replays = 0;  // the tries it took (more where the frames drawn were not enough)
    // The text parameters of the timeline's records, owned: a chain, each block the link to the
    // next and then the text.
    char* script_texts = nullptr;

    const char* music_file() const { return music_file_name ? music_file_name : "rapo.bin"; }
    void set_music_file(const char* name);
    // Takes ownership of both; a full table is a script error.
    void add_envelope(char* name, motion* envelope);
    motion* find_envelope(const char* name) const;
    void add_line_key(std::int32_t line, std::int32_t key);
    // A copy of a text parameter of a timeline record; it lives until clear_script.
    const char* keep_script_text(const char* text);
    // Drops timeline, its texts and envelopes (for a fresh compile).
    void clear_script();
};

extern zoDEMO g_demo;
