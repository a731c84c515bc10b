// The music: loads the production's module or MP3 stream, plays it and reports the position that
// drives the timeline.
#pragma once

#include <cstdint>

namespace platform {
class AudioSink;
class Clock;
}

// A place in the music: a pattern position (modules) or a time.
struct StartPos {
    bool pattern = false;  // ORDER:ROW; ms then holds its minutes:seconds reading
    int order = 0, row = 0;
    std::int32_t ms = 0;
};

// "ORDER:ROW", seconds ("12", "12.5") or the script's time form ("1:05.25"); false for
// anything else.
bool parse_start_position(const char* text, StartPos* out);

// What the music spans: orders with their rows (modules) and the length in seconds.
struct MusicRange {
    int orders = 0;  // 0 for a stream
    int last_rows = 0;  // rows of the last order
    bool same_rows = true;  // every order has last_rows rows
    double seconds = 0;  // 0 when unknown
};

// Music kinds.
enum : std::int32_t { MUSIC_NONE = 0, MUSIC_REFUSED_GM = 1, MUSIC_REFUSED_CGM = 2, MUSIC_STREAM = 3, MUSIC_MODULE = 4 };

// Parameter identifiers of audio_set_param.
enum : int {
    AUDIO_MIXBUFLEN = 0,
    AUDIO_USE_PATTERNS = 1,
    AUDIO_PATTERNS = 2,
    AUDIO_MIXRATE = 4,
    AUDIO_ANTIALIASE = 6,
    AUDIO_VOLUME = 7,
    AUDIO_START = 8,
};

class zoAUDIO {
public:
    bool sound_on = true;
    std::int32_t music_kind = MUSIC_NONE;
    std::int32_t use_patterns = 1;
    std::int32_t start_position = 0;  // ms
    std::int32_t song_length = 0;     // ms
    float song_seconds = 0;
    float length = 180.0f;
    std::int32_t patterns = 64;
    std::int32_t mixbuflen = 1000, mixrate = 32000, antialiase = 0, volume = 25000;  // stored, unused
    std::uint32_t stream_handle = 0;
    std::uint32_t music_handle = 0;
    bool playing = false;
    std::int32_t sample_shift = 2;
    std::int32_t stream_frequency = 0;

    // Sound off still decodes the music, on the clock, so positions advance as if it played.
    bool audio_init(bool sound, void* window = nullptr);
    // Starts reading and setting up the music on a thread of its own; the audio_load of the same
    // name that follows takes it up (the result is the same, the work overlaps what comes between).
    void audio_open_ahead(const char* name);
    // With bytes, the music is read from them (they stay until the music is shut down); name
    // then only names it.
    bool audio_load(const char* name, const std::uint8_t* bytes = nullptr, std::uint32_t size = 0);
    bool audio_play();
    // major, major again, minor; the fourth value is left alone.
    void audio_position(std::int32_t position[4]);
    std::int32_t audio_song_length() const { return 0; }
    void audio_set_param(int id, std::int32_t value);
    void audio_shutdown();

    // A start given as a pattern position (parameter 8 gives one in ms).
    void audio_set_start(const StartPos& start);
    // Before audio_play: decodes the music, unheard, up to that many seconds from its start, so
    // positions read now are those a run from the start reports there and playing goes on
    // from there.
    void audio_advance(double seconds);
    // Decoded music stays out of the output and a capture's audio file while muted.
    void audio_set_muted(bool muted);
    // Music and its position stand still while paused.
    void audio_pause(bool paused);
    MusicRange audio_range() const;
    // Rows the order plays (0 outside the music, or for a stream).
    int audio_order_rows(int order) const;
    // Positions are times (ms), not orders and rows.
    bool positions_are_time() const { return use_patterns == 0; }
    // The clock of a run without sound (a wall clock when not set).
    void audio_set_clock(const platform::Clock* clock) { clock_ = clock; }
    // Capture: no output; the music is rendered in step with the clock into DIR/audio.wav.
    void audio_set_capture(const char* dir, const platform::Clock* clock);
    bool capturing() const { return capture_dir_[0] != 0 || capture_sink_ != nullptr; }
    // Capture into a sink instead (the sound track of a video file).
    void audio_set_capture_sink(platform::AudioSink* sink, const platform::Clock* clock);
    // At the end of a capture: the sound up to the clock's time, silence after music that ended.
    void audio_finish_capture();

    // True once the music has played to its end.
    bool audio_ended() const;
    // The music's playing time in seconds (0 unknown), and where playback started.
    double audio_length_seconds() const;
    double audio_start_seconds() const { return start_seconds_; }
    // The music's playing time as heard, in seconds.
    double audio_time_seconds() const;
    // A module's song time at an order and row (before playback starts); -1 when unknown.
    double audio_seconds_at(int order, int row) const;
    // The first timeline key past the end of the music in the script's addressing (time: its
    // length in ms; patterns: the order after the last), or -1 when the music cannot tell.
    std::int32_t audio_end_key() const;

    // The kind a name gives (the current kind for names of 4 characters or fewer).
    static std::int32_t kind_for_name(const char* name, std::int32_t current);
    // The emulated pattern position of a stream after elapsed seconds.
    void emulated_position(double elapsed, std::int32_t* major, std::int32_t* minor) const;
    // log2 of the bytes per sample frame of a stream with these channel flags (-1: unknown).
    static std::int32_t sample_shift_for_flags(std::int32_t flags);
    // Time addressing of a stream: position in bytes to ms.
    static std::uint32_t stream_ms(std::uint32_t bytes, std::uint32_t frequency, std::int32_t shift);

private:
    const platform::Clock* clock_ = nullptr;
    char capture_dir_[1024] = "";
    platform::AudioSink* capture_sink_ = nullptr;
    double start_seconds_ = 0;
    bool start_pattern_ = false;
    bool advanced_ = false;  // decoded up to a start: plays on from there
    int start_order_ = 0, start_row_ = 0;
};

extern zoAUDIO g_audio;

// The command that joins a capture's frames and audio into one video; first_frame is the
// number of the first frame file (a capture that started later); frames scaled already (--size)
// are not doubled.
void audio_capture_command(char* out, unsigned size, const char* dir, int fps, bool with_audio, int first_frame = 0,
                           bool scaled = false);
