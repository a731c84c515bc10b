// The audio library calls the program is written against, in the shape of the classic BASS
// interface, implemented over SDL audio, libopenmpt and libmpg123. Main thread only: decoding
// happens inside these calls (the position query pumps decoded sound into the device).
#pragma once

#include <cstdint>

namespace platform {

class Clock;
class AudioSink;

using BASS_HANDLE = std::uint32_t;

// Devices of bass_init: the default sound device, or none (music decoded on a clock).
enum : int { BASS_DEVICE_DEFAULT = -1, BASS_DEVICE_NONE = 0 };
// Channel flags of bass_channel_get_flags.
enum : std::int32_t { BASS_SAMPLE_8BITS = 0x1, BASS_SAMPLE_MONO = 0x2 };

// Before bass_init: the clock that times the "none" device (a wall clock when not set) and, for
// captures, the WAV file that receives everything rendered on it.
void bass_set_clock(const Clock* clock);
void bass_set_capture(const char* wav_path);
// Or, instead of a WAV file, any sink (a video file's sound track); not owned.
void bass_set_capture_sink(AudioSink* sink);
// The end of a capture: the sound rendered up to the clock's time, and silence after music that
// ended before it, so that exactly the clock's time of sound has been captured.
void bass_capture_finish();

bool bass_init(int device, unsigned frequency, unsigned flags, void* window);
// Why the last bass_init, load or probe failed.
const char* bass_error();
bool bass_start();
bool bass_set_volume(int percent);

// From memory (file is the data, length its size) or from the disk path in file; 0 on failure.
BASS_HANDLE bass_music_load(bool memory, const void* file, std::uint32_t offset, std::uint32_t length,
                            unsigned flags);
BASS_HANDLE bass_stream_create_file(bool memory, const void* file, std::uint32_t offset, std::uint32_t length,
                                    unsigned flags);

// Starts opening the music file at path (a module, else an MP3 stream) on a thread of its own,
// for the next bass_music_load or bass_stream_create_file of the whole file to take up: the
// decoder's set-up runs while the program prepares everything else.
void bass_open_ahead(const char* path, bool module);

// What a music file holds by its content: BASS_PROBE_MODULE, BASS_PROBE_STREAM, or 0 when neither
// (or the file cannot be read), with the reason in bass_error.
enum : std::int32_t { BASS_PROBE_MODULE = 1, BASS_PROBE_STREAM = 2 };
std::int32_t bass_probe_file(const char* path);
// The same for a file's bytes in memory.
std::int32_t bass_probe_memory(const void* data, std::uint32_t size);

// Position order | row << 16, or 0xFFFFFFFF to keep the current one.
bool bass_music_play_ex(BASS_HANDLE music, std::uint32_t position, int flags, bool reset);
bool bass_stream_play(BASS_HANDLE stream, bool flush, unsigned flags);
bool bass_channel_get_attributes(BASS_HANDLE channel, unsigned* frequency, int* volume, int* pan);
std::int32_t bass_channel_get_flags(BASS_HANDLE channel);
// As heard: a module answers order | row << 16, a stream the byte offset in its own format.
std::uint32_t bass_channel_get_position(BASS_HANDLE channel);
// The channel's own playing time as heard, in ms (a module's song time, a stream's elapsed time).
std::uint32_t bass_channel_get_time_ms(BASS_HANDLE channel);
// Moves a channel that is not playing yet to a time.
bool bass_channel_set_seconds(BASS_HANDLE channel, double seconds);
// Decodes a channel that is not playing, without output, until frames frames (44.1 kHz) have
// been rendered since it was loaded or moved; its position is then the one a playing channel
// reports after as many frames, and playing goes on from there. False when it plays already.
bool bass_channel_advance(BASS_HANDLE channel, std::uint64_t frames);
// Frames decoded since the channel was loaded, moved or started.
std::uint64_t bass_channel_rendered(BASS_HANDLE channel);
// Pauses or resumes the output: nothing more is heard, and positions stand still, until resumed.
void bass_set_paused(bool paused);
// Decoded sound stays out of the output (and the capture file) while muted; positions advance.
void bass_set_muted(bool muted);
// The extent of a channel: orders of a module (0 for a stream), the rows an order plays (0
// outside the order list), the length in seconds (0 when unknown).
int bass_music_orders(BASS_HANDLE music);
int bass_music_order_rows(BASS_HANDLE music, int order);
double bass_channel_length_seconds(BASS_HANDLE channel);
bool bass_channel_stop(BASS_HANDLE channel);
// True once a playing channel's music has ended and all of it has been heard.
bool bass_channel_ended(BASS_HANDLE channel);
// A module's song time at an order and row, in seconds; -1 when unknown.
double bass_music_seconds_at(BASS_HANDLE music, int order, int row);
bool bass_free();

}  // namespace platform
