/*
 * Drives one piece of music through the platform's bass layer and turns its progress into a
 * major/minor position pair. The calls go in order: capture and clock settings, audio_init,
 * audio_load, optionally a start or audio_advance, audio_play, then audio_position as often as
 * needed, and audio_shutdown. music_kind, settled by the load, decides whether stream_handle or
 * music_handle is used from then on. use_patterns decides whether a position is seconds and
 * milliseconds or order and row; a stream has no orders, so its pattern position is computed from
 * elapsed time. A device or music that cannot be opened is reported through the fatal_error
 * functions.
 */
#include "platform/audio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/bass.h"
#include "platform/sound_output.h"
#include "runtime/fatal.h"
#include "runtime/names.h"

zoAUDIO g_audio;

namespace {

const char* const PREFIX = "zoAUDIO:";

// The message's own text names no file: a second line says which one and what became of it.
[[noreturn]] void music_failed(const char* name) {
    char detail[1400];
    std::snprintf(detail, sizeof detail, "music %s: %s", name, platform::bass_error());
    fatal_error_ex(PREFIX, "music loading failed!\n", detail);
}

}  // namespace

// Tries the colon forms first, then plain seconds. *out is written only on success, so a caller's
// default survives a false return.
bool parse_start_position(const char* text, StartPos* out) {
    if (!text || !*text || !out) return false;
    const char* colon = std::strchr(text, ':');
    char* end = nullptr;
    if (colon) {
        // strtol would skip spaces and take a sign; asking for a digit on both sides of the colon
        // keeps those out.
        if (text[0] < '0' || text[0] > '9' || colon[1] < '0' || colon[1] > '9') return false;
        const long major = std::strtol(text, &end, 10);
        // Stopping anywhere but at the colon means stray text, as in "1x:5". The 0xFFFF limit
        // matters because audio_play packs order and row into 16 bits each.
        if (end != colon || major > 0xFFFF) return false;
        const long minor = std::strtol(colon + 1, &end, 10);
        if (minor > 0xFFFF) return false;
        // With nothing after the second number both readings are kept: "12:32" gives order 12, row
        // 32 and ms 752000.
        if (!*end) {
            // ORDER:ROW, or minutes:seconds where positions are times.
            *out = StartPos{true, int(major), int(minor), std::int32_t((major * 60 + minor) * 1000)};
            return true;
        }
        // The script's own time form, minutes:seconds.fraction with up to three digits.
        if (*end != '.') return false;
        const char* fraction = end + 1;
        std::int32_t ms = 0, digits = 0;
        // A fourth digit is refused, not rounded. An empty fraction passes and counts as zero, so
        // "1:05." is 65000 ms.
        for (const char* p = fraction; *p; ++p, ++digits) {
            if (*p < '0' || *p > '9' || digits == 3) return false;
            ms = ms * 10 + (*p - '0');
        }
        // Pads to milliseconds: in "1:05.25" the digits give 25, padded to 250, for 65250 ms in
        // all. Without this ".25" would count as 25 ms.
        for (; digits < 3; ++digits) ms *= 10;
        *out = StartPos{false, 0, 0, std::int32_t((major * 60 + minor) * 1000 + ms)};
        return true;
    }
    // strtod also takes signs, leading spaces, "inf" and "nan"; testing the first character stops
    // them before it runs.
    if ((text[0] < '0' || text[0] > '9') && text[0] != '.') return false;
    const double s = std::strtod(text, &end);
    // Written as !(s >= 0) so that a NaN would fail too. The cap of 2e6 seconds becomes 2e9 ms,
    // which still fits 32 signed bits.
    if (*end || !(s >= 0) || s > 2e6) return false;
    *out = StartPos{false, 0, 0, std::int32_t(std::lround(s * 1000.0))};
    return true;
}

// Judges by the suffix alone and takes any other long name for a module. The name must not be
// null; both callers check that first. When current is MUSIC_NONE and comes back unchanged, they
// probe the content.
std::int32_t zoAUDIO::kind_for_name(const char* name, std::int32_t current) {
    const std::size_t len = std::strlen(name);
    if (len <= 4) return current;
    if (name_ends_with(name, "gm")) return MUSIC_REFUSED_GM;
    if (name_ends_with(name, "cgm")) return MUSIC_REFUSED_CGM;
    if (name_ends_with(name, "mp3")) return MUSIC_STREAM;
    return MUSIC_MODULE;
}

std::uint32_t zoAUDIO::stream_ms(std::uint32_t bytes, std::uint32_t frequency, std::int32_t shift) {
    // Divided by the truncated frequency / 1000, in unsigned 32 bits, as the productions timed on
    // this clock expect: at 44.1 kHz it runs 0.2 % fast (176,400 bytes are 1002 ms, not the
    // 1000 ms an exact division gives, and 75.25 s reads 75,421 ms).
    const std::uint32_t per_ms = frequency / 1000;
    // A frequency below 1000 truncates to zero and would divide by zero; a shift outside 0 to 31
    // is undefined for 32 bits. Both give 0 ms.
    if (!per_ms || shift < 0 || shift > 31) return 0;
    return (bytes / per_ms) >> shift;
}

// Starts from 16-bit stereo, 4 bytes a frame (shift 2), and halves it for 8 bits and again for
// mono: 8-bit mono is 1 byte, shift 0. Flags of -1 have every bit set, so they are kept from the
// tests and leave 2.
std::int32_t zoAUDIO::sample_shift_for_flags(std::int32_t flags) {
    std::int32_t shift = 2;
    if (flags != -1) {
        if (flags & platform::BASS_SAMPLE_8BITS) --shift;
        if (flags & platform::BASS_SAMPLE_MONO) --shift;
    }
    return shift;
}

void zoAUDIO::emulated_position(double elapsed, std::int32_t* major, std::int32_t* minor) const {
    // song_seconds is 0 until audio_play sets it, and both values are divisors below.
    if (song_seconds <= 0 || length <= 0) {
        *major = *minor = 0;
        return;
    }
    // With length 180, 64 patterns and 59.5 song seconds, an elapsed 251.015625 s gives t = 1.5:
    // pattern 1, row 32. audio_play inverts this formula for a pattern start, so the two must
    // change together.
    const double t = elapsed / song_seconds * patterns / length;
    // Past the end the position holds at the last row of the last pattern: 63, 63 for 64 patterns.
    if (t > patterns) {
        *major = patterns - 1;
        *minor = 63;
        return;
    }
    const double whole = std::trunc(t);
    *major = std::int32_t(whole);
    *minor = std::int32_t((t - whole) * 64.0);
}

void zoAUDIO::audio_set_param(int id, std::int32_t value) {
    switch (id) {
    case AUDIO_MIXBUFLEN: mixbuflen = value; break;
    case AUDIO_USE_PATTERNS: use_patterns = value; break;
    case AUDIO_PATTERNS: patterns = value; break;
    case AUDIO_MIXRATE: mixrate = value; break;
    case AUDIO_ANTIALIASE: antialiase = value; break;
    case AUDIO_VOLUME: volume = value; break;
    // A time start cancels an earlier pattern start, as audio_set_start does the other way round,
    // so the last one set wins.
    case AUDIO_START:
        start_position = value;
        start_pattern_ = false;
        break;
    default: break;
    }
}

void zoAUDIO::audio_set_start(const StartPos& start) {
    if (!start.pattern) {
        audio_set_param(AUDIO_START, start.ms);
        return;
    }
    start_position = 0;
    start_pattern_ = true;
    start_order_ = start.order;
    start_row_ = start.row;
}

// advanced_ is set only when the channel really moved; audio_play then ignores any start position
// and goes on from where decoding stopped.
void zoAUDIO::audio_advance(double seconds) {
    const std::uint32_t h = music_kind == MUSIC_STREAM ? stream_handle : music_handle;
    if (h && platform::bass_channel_advance(h, platform::frames_at(seconds))) advanced_ = true;
}

void zoAUDIO::audio_set_muted(bool muted) { platform::bass_set_muted(muted); }

void zoAUDIO::audio_pause(bool paused) { platform::bass_set_paused(paused); }

int zoAUDIO::audio_order_rows(int order) const {
    return music_kind == MUSIC_MODULE && music_handle ? platform::bass_music_order_rows(music_handle, order) : 0;
}

MusicRange zoAUDIO::audio_range() const {
    MusicRange r;
    const std::uint32_t h = music_kind == MUSIC_STREAM ? stream_handle : music_handle;
    if (!h) return r;
    r.seconds = platform::bass_channel_length_seconds(h);
    // A stream leaves here with its length alone: orders stay 0 and same_rows stays true.
    if (music_kind != MUSIC_MODULE) return r;
    r.orders = platform::bass_music_orders(h);
    for (int o = 0; o < r.orders; ++o) {
        const int rows = platform::bass_music_order_rows(h, o);
        // Compares neighbouring orders, skipping the first, which has none before it. Rows of 64,
        // 64, 32 end with same_rows false and last_rows 32.
        if (o && rows != r.last_rows) r.same_rows = false;
        r.last_rows = rows;
    }
    return r;
}

// Only stores the settings; audio_init hands them on, so this has to come first. The clock is kept
// as a pointer and must outlive its use. A null dir turns directory capture off.
void zoAUDIO::audio_set_capture(const char* dir, const platform::Clock* clock) {
    std::snprintf(capture_dir_, sizeof capture_dir_, "%s", dir ? dir : "");
    capture_sink_ = nullptr;
    clock_ = clock;
}

void zoAUDIO::audio_set_capture_sink(platform::AudioSink* sink, const platform::Clock* clock) {
    // Directory and sink exclude each other: setting one clears the other.
    capture_dir_[0] = 0;
    capture_sink_ = sink;
    clock_ = clock;
}

void zoAUDIO::audio_finish_capture() {
    if (capturing()) platform::bass_capture_finish();
}

namespace {
// Gives 0 for refused or undecided kinds, so the queries built on it fall back to false or 0.0.
std::uint32_t playing_handle(const zoAUDIO& a) {
    return a.music_kind == MUSIC_STREAM ? a.stream_handle : a.music_kind == MUSIC_MODULE ? a.music_handle : 0;
}
}  // namespace

bool zoAUDIO::audio_ended() const {
    const std::uint32_t h = playing_handle(*this);
    return playing && h && platform::bass_channel_ended(h);
}

double zoAUDIO::audio_time_seconds() const {
    const std::uint32_t h = playing_handle(*this);
    return h ? platform::bass_channel_get_time_ms(h) * 0.001 : 0.0;
}

double zoAUDIO::audio_seconds_at(int order, int row) const {
    // Once playing is set the answer is -1 even for a valid order, so ask between audio_load and
    // audio_play.
    if (music_kind != MUSIC_MODULE || !music_handle || playing) return -1;
    return platform::bass_music_seconds_at(music_handle, order, row);
}

double zoAUDIO::audio_length_seconds() const {
    const std::uint32_t h = playing_handle(*this);
    return h ? platform::bass_channel_length_seconds(h) : 0.0;
}

std::int32_t zoAUDIO::audio_end_key() const {
    if (use_patterns == 0) {
        const double s = audio_length_seconds();
        // The cap at 2e9 keeps the conversion to 32 bits defined for very long music.
        return s > 0 ? std::int32_t(std::min(s * 1000.0, 2e9)) : -1;
    }
    // Patterns of a stream are emulated and never run out.
    if (music_kind != MUSIC_MODULE || !music_handle) return -1;
    const int orders = platform::bass_music_orders(music_handle);
    if (orders <= 0) return -1;
    const int rows = platform::bass_music_order_rows(music_handle, orders - 1);
    // Keys are order * 1000 + row. Ten orders with 32 rows in the last give 9032, just past its
    // last row; if the row count is unknown the key is 10000.
    return rows > 0 ? (orders - 1) * 1000 + rows : orders * 1000;
}

bool zoAUDIO::audio_init(bool sound, void* window) {
    sound_on = sound;
    // Capturing wins over sound: no output device is opened even when sound is true. The clock
    // drives the decoding instead.
    if (capturing() || !sound) {
        // Stays empty for a sink capture or a plain silent run, where no file is named.
        char wav[1100] = "";
        if (capture_dir_[0]) std::snprintf(wav, sizeof wav, "%s/audio.wav", capture_dir_);
        platform::bass_set_clock(clock_);
        platform::bass_set_capture(wav);
        platform::bass_set_capture_sink(capture_sink_);
        if (!platform::bass_init(platform::BASS_DEVICE_NONE, 44100, 0, window)) {
            char cause[1400];
            if (capturing())
                std::snprintf(cause, sizeof cause, "The capture's sound: %s; give --capture a folder you can write.",
                              platform::bass_error());
            else
                std::snprintf(cause, sizeof cause, "The silent clock could not start: %s.", platform::bass_error());
            fatal_error_cause(PREFIX, "BASS_Init failed!", cause);
        }
        return true;
    }
    if (!platform::bass_init(platform::BASS_DEVICE_DEFAULT, 44100, 0, window)) {
        // The message itself stays as it always reads; the line after it says why and what to do.
        char cause[600];
        std::snprintf(cause, sizeof cause, "No sound device could be opened (%s); run with --no-sound to play without sound.",
                      platform::bass_error());
        fatal_error_cause(PREFIX, "BASS_Init failed!", cause);
    }
    platform::bass_start();
    platform::bass_set_volume(100);
    return true;
}

void zoAUDIO::audio_open_ahead(const char* name) {
    if (!name) return;
    // Works on a local kind and leaves music_kind alone, so audio_load still makes its own
    // decision.
    std::int32_t kind = kind_for_name(name, music_kind);
    if (kind == MUSIC_NONE) {
        const std::int32_t probed = platform::bass_probe_file(name);
        kind = probed == platform::BASS_PROBE_MODULE ? MUSIC_MODULE : probed == platform::BASS_PROBE_STREAM ? MUSIC_STREAM : kind;
    }
    // What the load refuses or cannot tell it finds out itself.
    if (kind == MUSIC_MODULE || kind == MUSIC_STREAM) platform::bass_open_ahead(name, kind == MUSIC_MODULE);
}

bool zoAUDIO::audio_load(const char* name, const std::uint8_t* bytes, std::uint32_t size) {
    if (!name) return false;
    // The previous kind is passed in, so a short name on a later load keeps that kind and skips
    // the probe below.
    music_kind = kind_for_name(name, music_kind);
    // A name too short to say what it is: the content decides.
    if (music_kind == MUSIC_NONE) {
        switch (bytes ? platform::bass_probe_memory(bytes, size) : platform::bass_probe_file(name)) {
        case platform::BASS_PROBE_MODULE: music_kind = MUSIC_MODULE; break;
        case platform::BASS_PROBE_STREAM: music_kind = MUSIC_STREAM; break;
        // music_failed does not return, so past this switch the kind is settled.
        default: music_failed(name);
        }
    }
    if (music_kind == MUSIC_STREAM) {
        stream_handle = bytes ? platform::bass_stream_create_file(true, bytes, 0, size, 0)
                              : platform::bass_stream_create_file(false, name, 0, 0, 0);
        if (!stream_handle) music_failed(name);
        return true;
    }
    if (music_kind == MUSIC_MODULE) {
        music_handle = bytes ? platform::bass_music_load(true, bytes, 0, size, 0) : platform::bass_music_load(false, name, 0, 0, 0);
        if (!music_handle) music_failed(name);
        return true;
    }
    // The run ends here without an error; the console says why nothing played.
    std::fprintf(stderr, "music %s: a name ending in \"gm\" is a kind the player refuses; nothing plays\n", name);
    return false;
}

bool zoAUDIO::audio_play() {
    // A fixed length that feeds only the emulated patterns. It must be set before the start is
    // worked out, because that formula uses song_seconds.
    song_length = 59500;
    song_seconds = float(song_length) * 0.001f;
    // The start position: a time, or a pattern position (for a stream, its emulated time).
    double start_seconds = advanced_ ? 0.0 : start_position * 0.001;
    if (start_pattern_ && !advanced_ && music_kind == MUSIC_STREAM)
        start_seconds = (start_order_ + start_row_ / 64.0) * length / patterns * song_seconds;
    if (music_kind == MUSIC_STREAM) {
        // A start in time is a reading of the stream's clock (stream_ms), which runs fast.
        unsigned hz = 0;
        // Converts clock reading to real time: at 44.1 kHz a start of 60 s seeks to 60 * 44000 /
        // 44100 = 59.864 s, where stream_ms reads about 60,000. Pattern starts skip this, since
        // emulated_position runs on the channel's own time.
        if (!start_pattern_ && platform::bass_channel_get_attributes(stream_handle, &hz, nullptr, nullptr) && hz >= 1000)
            start_seconds = start_seconds * double(hz / 1000) * 1000.0 / double(hz);
        if (start_seconds > 0) platform::bass_channel_set_seconds(stream_handle, start_seconds);
        platform::bass_stream_play(stream_handle, false, 0);
        playing = true;
        // Read back from the channel, so it also covers an advanced start and whatever place the
        // seek really reached.
        start_seconds_ = platform::bass_channel_get_time_ms(stream_handle) * 0.001;
        // Frequency and shift are kept for audio_position, which needs them to turn the byte
        // position into milliseconds.
        unsigned frequency = 0;
        platform::bass_channel_get_attributes(stream_handle, &frequency, nullptr, nullptr);
        stream_frequency = std::int32_t(frequency);
        sample_shift = sample_shift_for_flags(platform::bass_channel_get_flags(stream_handle));
        return true;
    }
    if (music_kind == MUSIC_MODULE) {
        std::uint32_t position = 0;
        if (advanced_) {
            position = 0xFFFFFFFFu;  // on from where the music was decoded to
        } else if (start_pattern_) {
            // Order in the low 16 bits, row in the high 16, the layout audio_position unpacks:
            // order 5, row 16 is 0x100005.
            position = std::uint32_t(start_order_) | std::uint32_t(start_row_) << 16;
        } else if (start_seconds > 0) {
            platform::bass_channel_set_seconds(music_handle, start_seconds);
            // The seek has already placed the music; this value keeps that place, where 0 would
            // name order 0, row 0.
            position = 0xFFFFFFFFu;
        }
        playing = platform::bass_music_play_ex(music_handle, position, -1, true);
        start_seconds_ = platform::bass_channel_get_time_ms(music_handle) * 0.001;
        return playing;
    }
    return false;
}

void zoAUDIO::audio_position(std::int32_t position[4]) {
    std::int32_t major = 0, minor = 0;
    if (music_kind == MUSIC_STREAM && stream_handle) {
        if (use_patterns == 0) {
            const std::uint32_t ms = stream_ms(platform::bass_channel_get_position(stream_handle),
                                               std::uint32_t(stream_frequency), sample_shift);
            // Major is whole seconds and minor the milliseconds left over: 75,421 ms gives 75 and
            // 421.
            major = std::int32_t(ms / 1000);
            minor = std::int32_t(ms % 1000);
        } else {
            // Elapsed seconds of the stream drive the emulated pattern position.
            emulated_position(platform::bass_channel_get_time_ms(stream_handle) * 0.001, &major, &minor);
        }
    } else if (music_kind == MUSIC_MODULE && music_handle) {
        if (use_patterns == 0) {
            // A module has no stream frequency: time addressing uses its own playing time.
            const std::uint32_t ms = platform::bass_channel_get_time_ms(music_handle);
            major = std::int32_t(ms / 1000);
            minor = std::int32_t(ms % 1000);
        } else {
            const std::uint32_t p = platform::bass_channel_get_position(music_handle);
            major = std::int32_t(p & 0xFFFF);
            minor = std::int32_t(p >> 16);
        }
    }
    position[0] = major;
    position[1] = major;
    position[2] = minor;
}

void zoAUDIO::audio_shutdown() {
    // Cleared so that a later audio_play honours its start position again.
    advanced_ = false;
    if (playing) {
        platform::bass_channel_stop(stream_handle);
        playing = false;
    }
    platform::bass_free();
}

namespace {

// A path as one shell word: quoted when it holds anything but the plain characters.
std::string shell_word(const char* dir, const char* tail) {
    const std::string path = std::string(dir) + tail;
    bool plain = !path.empty();
    for (char c : path)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr("_./%+-=:,", c)))
            plain = false;
    if (plain) return path;
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // one and reopens it: it's becomes 'it'\''s'.
    for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

void audio_capture_command(char* out, unsigned size, const char* dir, int fps, bool with_audio, int first_frame,
                           bool scaled) {
    if (!out || !size) return;
    // Nearest-neighbour doubling keeps pixels sharp, and doubled sizes are even, as x264 needs for
    // yuv420p.
    const char* scale = scaled ? "" : " -vf scale=iw*2:ih*2:flags=neighbor";
    char start[48] = "";
    // ffmpeg looks for the first frame only near number 0, so a later start must be named.
    if (first_frame > 0) std::snprintf(start, sizeof start, " -start_number %d", first_frame);
    const std::string frames = shell_word(dir, "/frame_%05d.png"), audio = shell_word(dir, "/audio.wav"),
                      video = shell_word(dir, "/video.mp4");
    // With sound, -shortest ends the video with the shorter of the two inputs. A command longer
    // than size is cut but still terminated.
    if (with_audio)
        std::snprintf(out, size,
                      "ffmpeg -framerate %d%s -i %s -i %s%s "
                      "-c:v libx264 -pix_fmt yuv420p -c:a aac -shortest %s",
                      fps, start, frames.c_str(), audio.c_str(), scale, video.c_str());
    else
        std::snprintf(out, size,
                      "ffmpeg -framerate %d%s -i %s%s "
                      "-c:v libx264 -pix_fmt yuv420p %s",
                      fps, start, frames.c_str(), scale, video.c_str());
}
