// Music decoders: tracker modules through libopenmpt (recognised by content, whatever the file is
// called) and MP3 streams through libmpg123, both rendered as 44,100 Hz 16-bit stereo.
// Call them from the main thread only: their allocations go to the program's pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

class MusicDecoder {
public:
    virtual ~MusicDecoder() = default;
    // Renders up to frames stereo frames; fewer (0) at the end of the music.
    virtual unsigned render(std::int16_t* stereo, unsigned frames) = 0;
    // render for music nobody hears (a replay reaching a start): the same frames and positions,
    // the sound itself as cheap as the decoder can make it.
    virtual unsigned render_unheard(std::int16_t* stereo, unsigned frames) { return render(stereo, frames); }
    // Channel position after the last rendered frame: a module gives order | row << 16, a stream
    // the byte offset in its own sample format.
    virtual std::uint32_t position() const = 0;
    // Playing time of the music after the last rendered frame, in ms.
    virtual std::uint32_t time_ms() const = 0;
    virtual bool is_module() const = 0;
    // Stream attributes (a module answers 44100 and 0).
    virtual unsigned frequency() const = 0;
    virtual std::int32_t flags() const = 0;  // 0x1 8-bit samples, 0x2 single channel
    virtual void seek_order_row(int order, int row) = 0;
    virtual void seek_seconds(double seconds) = 0;
    // The music's extent: orders in the order list (0 for a stream), rows of the pattern an
    // order plays (0 outside the list or on an order without a pattern), length in seconds.
    virtual int order_count() const { return 0; }
    virtual int rows_in_order(int) const { return 0; }
    virtual double duration_seconds() const = 0;
    // A module's song time at an order and row, leaving the playing position alone (-1 unknown).
    virtual double seconds_at(int, int) { return -1; }
};

// Null when libopenmpt does not recognise the data.
std::unique_ptr<MusicDecoder> open_module(const void* data, std::size_t size);
// Null when the data holds no MPEG audio frame.
std::unique_ptr<MusicDecoder> open_mp3(const void* data, std::size_t size);
// The same read from a file as it plays, so that its length does not matter; the decoder owns
// the descriptor (closed on failure too).
std::unique_ptr<MusicDecoder> open_mp3_file(int fd);

// What the first bytes of a file of file_size bytes say it is, for a name that does not tell.
enum class MusicContent { unknown, module, mp3 };
// How many bytes from the start probe_music wants to see.
std::size_t music_probe_size();
MusicContent probe_music(const void* head, std::size_t size, std::uint64_t file_size);

// The sample phase / 65536 of the way from a to b (phase below 65536), as the MP3 decoder
// brings a stream to 44.1 kHz.
std::int16_t between_samples(std::int16_t a, std::int16_t b, std::uint32_t phase);

// Remembers, for recent blocks of rendered frames, the position reached at each block's end, so
// the position of the frame being heard can be looked up while later frames sit in queues.
class PositionLog {
public:
    struct Mark {
        std::uint64_t end;  // frames rendered when the block was finished
        std::uint32_t position, ms;
    };
    static constexpr unsigned CAPACITY = 2048;  // about six seconds of 128-frame blocks

    // The position before anything is rendered.
    void reset(std::uint32_t position, std::uint32_t ms);
    void add(std::uint64_t end, std::uint32_t position, std::uint32_t ms);
    // Position of the frame with the given index: that of the block holding it, or the latest.
    Mark at(std::uint64_t frame) const;

private:
    Mark initial_{0, 0, 0};
    Mark marks_[CAPACITY];
    unsigned head_ = 0, count_ = 0;
};

}  // namespace platform
