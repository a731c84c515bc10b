/*
 * Plays modules and MP3 streams through a table of channels, each holding a decoder, with one
 * channel at a time feeding the output. A load fills a free slot and returns a handle, and play
 * makes that channel the sounding one. No thread keeps the sound going: play, the position and
 * time queries, the end test and the capture finish call pump, which decodes as far as the output
 * wants and logs the position at each block's end. Queries then look up the log at the frame that
 * has been heard. The state lives in one Library object, which bass_init must prepare before a
 * load succeeds and bass_free empties.
 */
#include "platform/bass.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/music_decoder.h"
#include "platform/sound_output.h"
#include "platform/timer.h"
#include "runtime/regular_file.h"

namespace platform {

namespace {

constexpr unsigned BLOCK_FRAMES = 128;  // position resolution: about 3 ms
// Also the capacity of the shared buffer in stereo frames, so no piece rendered at once may exceed
// it. It is 32 whole blocks.
constexpr unsigned PUMP_FRAMES = 4096;
constexpr unsigned MAX_CHANNELS = 8;
// The upper half of a handle tells the kind and the lower half is the slot plus one: the first
// slot gives 0x10001 for a module. A valid handle is therefore never 0, which loads return on
// failure.
constexpr BASS_HANDLE MUSIC_TAG = 0x10000, STREAM_TAG = 0x20000;

struct Channel {
    std::unique_ptr<MusicDecoder> decoder;
    PositionLog log;
    // Frames since play began, counted while muted too. The log's marks and the output's wanted
    // and heard are on this scale.
    std::uint64_t written = 0;
    std::uint64_t advanced = 0;  // rendered without output before playing
    std::uint32_t last_position = 0, last_ms = 0;
    // A channel that runs out of music keeps playing set, so that bass_channel_ended can still
    // wait for the tail to be heard.
    bool playing = false, ended = false;
};

// A music file being opened on a thread of its own: the decoder and why it failed, once joined.
struct Ahead {
    // A copy, because the thread reads it after bass_open_ahead has returned.
    std::string path;
    BASS_HANDLE tag = 0;
    std::thread worker;
    std::unique_ptr<MusicDecoder> decoder;
    char error[256] = "";
};

// The library's state: like the audio library it stands for, one per process.
struct Library {
    bool initialised = false;
    bool muted = false;
    const Clock* clock = nullptr;
    WallClock wall;
    char capture_path[1024] = "";
    WavWriter wav;
    AudioSink* capture_sink = nullptr;
    std::unique_ptr<SoundOutput> output;
    Channel channels[MAX_CHANNELS];
    // Interleaved stereo scratch shared by pump, bass_channel_advance and bass_capture_finish; its
    // contents mean nothing from one call to the next.
    std::int16_t buffer[PUMP_FRAMES * 2];
    char error[256] = "";
    std::unique_ptr<Ahead> ahead;
};

// Never destroyed: the channels' decoders live in the pool, which static destruction may have
// released already; bass_free is where they go.
Library& lib() {
    // Just the pointer is static, so no destructor is registered to run at exit.
    static Library* l = new (std::malloc(sizeof(Library))) Library;
    return *l;
}

// Handle 0x20003 gives kind 0x20000 and slot 2. A lower half of 0 wraps round to a huge unsigned
// slot and fails the range check. Tag 0 accepts both kinds, and a slot without a decoder counts as
// no channel.
Channel* find(BASS_HANDLE h, BASS_HANDLE tag = 0) {
    const BASS_HANDLE kind = h & 0xFFFF0000u, slot = (h & 0xFFFF) - 1;
    if ((kind != MUSIC_TAG && kind != STREAM_TAG) || (tag && kind != tag) || slot >= MAX_CHANNELS) return nullptr;
    Channel& c = lib().channels[slot];
    return c.decoder ? &c : nullptr;
}

// Renders what the output wants, remembering the position at the end of every block.
void pump(Channel& c) {
    Library& l = lib();
    if (!c.playing || c.ended || !l.output) return;
    // Asked once per call, as a total since play began and not as an amount still to add. With
    // written at 0 and a target of 5000, the loop renders 4096 frames and then 904, the latter as
    // seven blocks of 128 and one of 8.
    const std::uint64_t target = l.output->wanted(c.written);
    while (c.written < target && !c.ended) {
        const unsigned want = unsigned(std::min<std::uint64_t>(target - c.written, PUMP_FRAMES));
        unsigned got = 0;
        while (got < want) {
            const unsigned ask = std::min(BLOCK_FRAMES, want - got);
            const unsigned n = c.decoder->render(l.buffer + 2 * got, ask);
            if (!n) {
                c.ended = true;
                break;
            }
            got += n;
            // A block cut short is the end: the decoder may already report where it would
            // wrap to, so the last rows keep the last position they had.
            if (n == ask) {
                c.last_position = c.decoder->position();
                c.last_ms = c.decoder->time_ms();
            }
            // written does not move until the whole piece is out, so the block's end is written
            // plus got.
            c.log.add(c.written + got, c.last_position, c.last_ms);
        }
        // Muting skips just the write. written still grows below, which keeps positions moving.
        if (!l.muted) l.output->write(l.buffer, got);
        c.written += got;
    }
}

// Pumps first, so the log reaches as far as the output may have played. A channel that is not
// playing has no heard point, and answers for everything it has decoded.
PositionLog::Mark heard_mark(Channel& c) {
    Library& l = lib();
    pump(c);
    if (!l.output || !c.playing) return c.log.at(c.written);
    return c.log.at(l.output->heard(c.written));
}

// A module is read whole and handed to the decoder, which keeps its own copy in the pool: the
// file may not take more than a fraction of the pool. A stream is read as it plays.
constexpr std::uint64_t MAX_MODULE_BYTES = 32u << 20;

// The decoder of a music file on disk, or null with the reason in error. Touches nothing else,
// so it may run on a thread of its own.
std::unique_ptr<MusicDecoder> open_file(const char* path, std::uint32_t offset, std::uint32_t length, BASS_HANDLE tag,
                                        char* error, std::size_t error_size) {
    std::uint64_t size = 0;
    const int fd = open_regular_file(path, &size, error, error_size);
    if (fd < 0) return nullptr;
    // A whole stream is decoded straight from the descriptor, which is handed over to
    // open_mp3_file and not closed here. Any other request is read into memory below and closes it
    // itself.
    if (tag == STREAM_TAG && offset == 0 && length == 0) {
        std::unique_ptr<MusicDecoder> d = open_mp3_file(fd);
        if (!d) std::snprintf(error, error_size, "not an MP3 stream");
        return d;
    }
    // Length 0 means up to the end, and a length past the end is cut. In a file of 1000 bytes with
    // offset 200, length 0 or 900 takes 800 bytes and length 300 takes 300.
    std::uint64_t take = offset < size ? size - offset : 0;
    if (length && length < take) take = length;
    if (take > MAX_MODULE_BYTES) {
        std::snprintf(error, error_size, "%llu bytes, more than the %llu bytes (%llu MiB) the player takes in one piece",
                      (unsigned long long)take, (unsigned long long)MAX_MODULE_BYTES,
                      (unsigned long long)(MAX_MODULE_BYTES >> 20));
        ::close(fd);
        return nullptr;
    }
    // Outside the pool: only for as long as the decoder reads it.
    std::unique_ptr<unsigned char, void (*)(void*)> bytes(static_cast<unsigned char*>(std::malloc(take ? take : 1)), std::free);
    // An offset past the end has made take 0, and is refused here instead of passing as an empty
    // read.
    const bool read = bytes && offset <= size && read_at(fd, bytes.get(), offset, take);
    ::close(fd);
    if (!read) {
        std::snprintf(error, error_size, "cannot read the file");
        return nullptr;
    }
    std::unique_ptr<MusicDecoder> d = tag == MUSIC_TAG ? open_module(bytes.get(), take) : open_mp3(bytes.get(), take);
    if (!d) std::snprintf(error, error_size, tag == MUSIC_TAG ? "not a module the decoder knows" : "not an MP3 stream");
    return d;
}

// The file opened ahead when it is this one, else opened now; null with the reason in the
// library's error.
std::unique_ptr<MusicDecoder> take_file(const char* path, std::uint32_t offset, std::uint32_t length, BASS_HANDLE tag) {
    Library& l = lib();
    if (l.ahead) {
        // Taking it out of the library means a file opened ahead serves at most one load from
        // disk. A load of some other file discards it.
        std::unique_ptr<Ahead> a = std::move(l.ahead);
        // The thread writes decoder and error, so neither may be read before the join. Destroying
        // a thread that is still joinable would also end the program.
        a->worker.join();
        if (offset == 0 && length == 0 && tag == a->tag && a->path == path) {
            // A failure ahead is reported as this load's own failure; the file is not tried a
            // second time.
            if (!a->decoder) std::snprintf(l.error, sizeof l.error, "%s", a->error);
            return std::move(a->decoder);
        }
    }
    return open_file(path, offset, length, tag, l.error, sizeof l.error);
}

BASS_HANDLE load(bool memory, const void* file, std::uint32_t offset, std::uint32_t length, BASS_HANDLE tag) {
    if (!lib().initialised || !file) return 0;
    unsigned slot = 0;
    while (slot < MAX_CHANNELS && lib().channels[slot].decoder) ++slot;
    // Stopping a channel keeps its decoder, so slots come free in bass_free and nowhere else. The
    // check precedes the opening, so a full table leaves a file opened ahead in place.
    if (slot == MAX_CHANNELS) {
        std::snprintf(lib().error, sizeof lib().error, "no free channel");
        return 0;
    }
    std::unique_ptr<MusicDecoder> d;
    if (memory) {
        // In memory the length is the exact byte count after offset; 0 does not mean up to the
        // end, as it does for a file on disk.
        const unsigned char* data = static_cast<const unsigned char*>(file) + offset;
        d = tag == MUSIC_TAG ? open_module(data, length) : open_mp3(data, length);
        if (!d)
            std::snprintf(lib().error, sizeof lib().error, tag == MUSIC_TAG ? "not a module the decoder knows" : "not an MP3 stream");
    } else {
        d = take_file(static_cast<const char*>(file), offset, length, tag);
    }
    if (!d) return 0;
    Channel& c = lib().channels[slot];
    // Clears what the slot's last user left. The decoder has to go in after this, and the log
    // takes its first mark while d still owns it.
    c = Channel{};
    c.log.reset(d->position(), d->time_ms());
    c.decoder = std::move(d);
    return tag | (slot + 1);
}

bool play(Channel& c) {
    Library& l = lib();
    // One music at a time: the output carries a single channel.
    for (Channel& other : l.channels)
        if (&other != &c && other.playing) other.playing = false;
    // The log restarts at frame 0 with the place the decoder stands at now, so a seek or an
    // advance made before playing is where the music goes on from.
    c.last_position = c.decoder->position();
    c.last_ms = c.decoder->time_ms();
    c.log.reset(c.last_position, c.last_ms);
    c.written = 0;
    c.advanced = 0;
    c.ended = false;
    c.playing = true;
    // Comes after written is back at 0 and before the first pump, which measures the output's wish
    // against that count. The output exists here, since a channel can be loaded only after
    // bass_init and bass_free clears both.
    l.output->start();
    pump(c);
    return true;
}

}  // namespace

void bass_set_clock(const Clock* clock) { lib().clock = clock; }

// The path is copied, cut at 1023 bytes, and read when bass_init opens the "none" device. It
// outlasts bass_free, unlike the capture sink.
void bass_set_capture(const char* wav_path) {
    std::snprintf(lib().capture_path, sizeof lib().capture_path, "%s", wav_path ? wav_path : "");
}

void bass_set_capture_sink(AudioSink* sink) { lib().capture_sink = sink; }

void bass_capture_finish() {
    Library& l = lib();
    if (!l.output) return;
    Channel* playing = nullptr;
    for (Channel& c : l.channels)
        if (c.decoder && c.playing) playing = &c;
    if (!playing) return;
    pump(*playing);
    const std::uint64_t target = l.output->heard(playing->written);
    // Must follow the pump, which leaves decoded sound in this buffer.
    std::fill(std::begin(l.buffer), std::end(l.buffer), std::int16_t(0));
    // Runs when the music ended before the clock did. With written at 100000 and target at 110000
    // it adds 4096, 4096 and 1808 frames. Counting the silence in written keeps a second call at
    // the same time from adding it again.
    while (playing->written < target) {
        const unsigned n = unsigned(std::min<std::uint64_t>(target - playing->written, PUMP_FRAMES));
        l.output->write(l.buffer, n);
        playing->written += n;
    }
}

bool bass_init(int device, unsigned, unsigned, void*) {
    Library& l = lib();
    if (l.initialised) {
        std::snprintf(l.error, sizeof l.error, "already initialised");
        return false;
    }
    if (device == BASS_DEVICE_NONE) {
        if (l.capture_path[0]) {
            if (!l.wav.open(l.capture_path)) {
                // The path is held to 200 characters so that the reason still fits: 15 more of
                // fixed text leave 40 of the 255 for it.
                std::snprintf(l.error, sizeof l.error, "cannot write %.200s: %s", l.capture_path, std::strerror(errno));
                return false;
            }
        }
        // An open WAV file wins over a sink set by the caller. With neither, the output gets a
        // null sink.
        AudioSink* sink = l.wav.is_open() ? &l.wav : l.capture_sink;
        l.output = make_clocked_output(l.clock ? *l.clock : l.wall, sink);
    } else {
        l.output = open_sdl_sound_output(l.error, sizeof l.error);
        if (!l.output) return false;
    }
    // Set last, so a failed open leaves the library uninitialised and bass_init can be called
    // again. bass_set_volume relies on this when it uses the output untested.
    l.initialised = true;
    return true;
}

// Points into the library's own buffer, which the next failure overwrites.
const char* bass_error() { return lib().error; }

bool bass_start() { return lib().initialised; }

bool bass_set_volume(int percent) {
    if (!lib().initialised) return false;
    lib().output->set_volume(percent);
    return true;
}

void bass_open_ahead(const char* path, bool module) {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    // No threads here: the load opens the file when it comes.
    (void)path, (void)module;
    return;
#endif
    Library& l = lib();
    // Assigning over a job whose thread is still joinable would end the program, so an earlier job
    // is waited for and its result dropped.
    if (l.ahead) l.ahead->worker.join();
    auto a = std::make_unique<Ahead>();
    a->path = path;
    a->tag = module ? MUSIC_TAG : STREAM_TAG;
    // The job lives on the heap and keeps its address when its owner moves into the library, so
    // the thread may hold this pointer.
    Ahead* job = a.get();
    job->worker = std::thread([job] {
        // The reason goes into the job's own buffer, since the main thread may be writing the
        // library's error meanwhile.
        job->decoder = open_file(job->path.c_str(), 0, 0, job->tag, job->error, sizeof job->error);
    });
    l.ahead = std::move(a);
}

BASS_HANDLE bass_music_load(bool memory, const void* file, std::uint32_t offset, std::uint32_t length, unsigned) {
    return load(memory, file, offset, length, MUSIC_TAG);
}

BASS_HANDLE bass_stream_create_file(bool memory, const void* file, std::uint32_t offset, std::uint32_t length,
                                    unsigned) {
    return load(memory, file, offset, length, STREAM_TAG);
}

namespace {

std::int32_t probe_result(const void* head, std::size_t n, std::uint64_t size) {
    switch (probe_music(static_cast<const unsigned char*>(head), n, size)) {
    case MusicContent::module: return BASS_PROBE_MODULE;
    case MusicContent::mp3: return BASS_PROBE_STREAM;
    default: break;
    }
    std::snprintf(lib().error, sizeof lib().error, "neither a module nor an MP3 stream by its content, and the name does not say");
    return 0;
}

}  // namespace

std::int32_t bass_probe_file(const char* path) {
    std::uint64_t size = 0;
    const int fd = open_regular_file(path, &size, lib().error, sizeof lib().error);
    if (fd < 0) return 0;
    std::unique_ptr<unsigned char[]> head(new unsigned char[music_probe_size()]);
    // A file shorter than the probe size is read just to its end.
    const std::size_t n = std::size_t(std::min<std::uint64_t>(size, music_probe_size()));
    const bool read = read_at(fd, head.get(), 0, n);
    ::close(fd);
    if (!read) {
        std::snprintf(lib().error, sizeof lib().error, "cannot read the file");
        return 0;
    }
    return probe_result(head.get(), n, size);
}

std::int32_t bass_probe_memory(const void* data, std::uint32_t size) {
    return probe_result(data, std::min<std::size_t>(size, music_probe_size()), size);
}

bool bass_music_play_ex(BASS_HANDLE music, std::uint32_t position, int, bool) {
    Channel* c = find(music, MUSIC_TAG);
    if (!c) return false;
    // The low half is the order and the high half the row: 0x00100003 is order 3, row 16. The seek
    // precedes play, which takes its first mark from the decoder.
    if (position != 0xFFFFFFFFu) c->decoder->seek_order_row(int(position & 0xFFFF), int(position >> 16));
    return play(*c);
}

// Goes on from where the decoder stands; the flush argument is ignored, so playing again does not
// rewind.
bool bass_stream_play(BASS_HANDLE stream, bool, unsigned) {
    Channel* c = find(stream, STREAM_TAG);
    return c && play(*c);
}

bool bass_channel_get_attributes(BASS_HANDLE channel, unsigned* frequency, int* volume, int* pan) {
    Channel* c = find(channel);
    if (!c) return false;
    if (frequency) *frequency = c->decoder->frequency();
    // Fixed values that do not follow bass_set_volume.
    if (volume) *volume = 100;
    if (pan) *pan = 0;
    return true;
}

std::int32_t bass_channel_get_flags(BASS_HANDLE channel) {
    Channel* c = find(channel);
    return c ? c->decoder->flags() : -1;
}

std::uint32_t bass_channel_get_position(BASS_HANDLE channel) {
    Channel* c = find(channel);
    return c ? heard_mark(*c).position : 0xFFFFFFFFu;
}

std::uint32_t bass_channel_get_time_ms(BASS_HANDLE channel) {
    Channel* c = find(channel);
    return c ? heard_mark(*c).ms : 0;
}

bool bass_channel_set_seconds(BASS_HANDLE channel, double seconds) {
    Channel* c = find(channel);
    if (!c || c->playing) return false;
    c->decoder->seek_seconds(seconds);
    c->advanced = 0;
    c->ended = false;
    c->last_position = c->decoder->position();
    c->last_ms = c->decoder->time_ms();
    c->log.reset(c->last_position, c->last_ms);
    return true;
}

// frames is a total, not a step: after a call with 1000, a call with 1500 renders 500 more.
// Reaching the end early still returns true.
bool bass_channel_advance(BASS_HANDLE channel, std::uint64_t frames) {
    Channel* c = find(channel);
    if (!c || c->playing) return false;
    std::int16_t* scratch = lib().buffer;
    // Blocks as the pump renders them, so the position after the last one is the same.
    while (c->advanced < frames && !c->ended) {
        const unsigned ask = unsigned(std::min<std::uint64_t>(frames - c->advanced, BLOCK_FRAMES));
        const unsigned n = c->decoder->render_unheard(scratch, ask);
        if (!n) {
            c->ended = true;
            break;
        }
        c->advanced += n;
        if (n == ask) {
            c->last_position = c->decoder->position();
            c->last_ms = c->decoder->time_ms();
        }
    }
    c->log.reset(c->last_position, c->last_ms);
    return true;
}

// Two counters, because play sets both to 0 and from then on only written grows until the channel
// is stopped.
std::uint64_t bass_channel_rendered(BASS_HANDLE channel) {
    Channel* c = find(channel);
    return c ? (c->playing ? c->written : c->advanced) : 0;
}

void bass_set_muted(bool muted) { lib().muted = muted; }

void bass_set_paused(bool paused) {
    if (lib().output) lib().output->pause(paused);
}

int bass_music_orders(BASS_HANDLE music) {
    Channel* c = find(music, MUSIC_TAG);
    return c ? c->decoder->order_count() : 0;
}

int bass_music_order_rows(BASS_HANDLE music, int order) {
    Channel* c = find(music, MUSIC_TAG);
    return c ? c->decoder->rows_in_order(order) : 0;
}

double bass_channel_length_seconds(BASS_HANDLE channel) {
    Channel* c = find(channel);
    return c ? c->decoder->duration_seconds() : 0.0;
}

bool bass_channel_stop(BASS_HANDLE channel) {
    Channel* c = find(channel);
    if (!c) return false;
    // Stopping a channel that is not playing must not cut off the one that is. The decoder stays
    // where decoding got to, which may be ahead of what was heard.
    if (c->playing && lib().output) lib().output->stop();
    c->playing = false;
    return true;
}

bool bass_channel_ended(BASS_HANDLE channel) {
    Channel* c = find(channel);
    if (!c || !c->playing) return false;
    pump(*c);
    // Decoding finishes ahead of the sound: with 44100 frames written and 40000 heard, the music
    // has not ended yet.
    return c->ended && (!lib().output || lib().output->heard(c->written) >= c->written);
}

double bass_music_seconds_at(BASS_HANDLE music, int order, int row) {
    Channel* c = find(music, MUSIC_TAG);
    return c ? c->decoder->seconds_at(order, row) : -1;
}

bool bass_free() {
    Library& l = lib();
    // Done even when the library was never initialised, since bass_open_ahead does not ask for
    // that.
    if (l.ahead) {
        l.ahead->worker.join();
        l.ahead.reset();
    }
    if (!l.initialised) return false;
    for (Channel& c : l.channels) c = Channel{};
    // Goes before the WAV file is closed, because the output may have been given that file as its
    // sink.
    l.output.reset();
    l.wav.close();
    l.capture_sink = nullptr;
    l.initialised = false;
    l.muted = false;
    return true;
}

}  // namespace platform
