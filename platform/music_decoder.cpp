#include "platform/music_decoder.h"

#include <libopenmpt/libopenmpt.h>
#include <mpg123.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/sound_output.h"

namespace platform {

namespace {

class ModuleDecoder : public MusicDecoder {
public:
    explicit ModuleDecoder(openmpt_module* mod) : mod_(mod) {
        // Play once and stop, as a module without the loop flag does.
        openmpt_module_ctl_set_text(mod_, "play.at_end", "stop");
        openmpt_module_set_repeat_count(mod_, 0);
        // Dither noise comes from a random source: without it the same music renders the same bytes.
        openmpt_module_ctl_set_integer(mod_, "dither", 0);
    }
    ~ModuleDecoder() override { openmpt_module_destroy(mod_); }

    unsigned render(std::int16_t* stereo, unsigned frames) override {
        if (heard_filter_ >= 0) {
            openmpt_module_set_render_param(mod_, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, heard_filter_);
            heard_filter_ = -1;
        }
        const unsigned n = unsigned(openmpt_module_read_interleaved_stereo(mod_, AUDIO_RATE, frames, stereo));
        rendered_ += n;
        return n;
    }
    // One channel, no interpolation: the module's timing is none of the mixer's business. The
    // filter is changed once for a run of unheard frames (changing it rebuilds the mixer's tables).
    unsigned render_unheard(std::int16_t* stereo, unsigned frames) override {
        if (heard_filter_ < 0) {
            std::int32_t filter = 0;
            openmpt_module_get_render_param(mod_, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, &filter);
            heard_filter_ = filter;
            openmpt_module_set_render_param(mod_, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);
        }
        const unsigned n = unsigned(openmpt_module_read_mono(mod_, AUDIO_RATE, frames, stereo));
        rendered_ += n;
        return n;
    }
    std::uint32_t position() const override {
        const std::uint32_t order = std::uint32_t(openmpt_module_get_current_order(mod_)) & 0xFFFF;
        const std::uint32_t row = std::uint32_t(openmpt_module_get_current_row(mod_)) & 0xFFFF;
        return order | row << 16;
    }
    // The song time where playback started plus what has been rendered since: the library's own
    // clock only moves once per tick.
    std::uint32_t time_ms() const override { return base_ms_ + std::uint32_t(rendered_ * 1000 / AUDIO_RATE); }
    bool is_module() const override { return true; }
    unsigned frequency() const override { return AUDIO_RATE; }
    std::int32_t flags() const override { return 0; }
    void seek_order_row(int order, int row) override {
        restart(openmpt_module_set_position_order_row(mod_, order, row));
    }
    void seek_seconds(double s) override { restart(openmpt_module_set_position_seconds(mod_, s)); }
    int order_count() const override { return int(openmpt_module_get_num_orders(mod_)); }
    int rows_in_order(int order) const override {
        if (order < 0 || order >= order_count()) return 0;
        const std::int32_t pattern = openmpt_module_get_order_pattern(mod_, order);
        if (pattern < 0 || pattern >= openmpt_module_get_num_patterns(mod_)) return 0;
        return int(openmpt_module_get_pattern_num_rows(mod_, pattern));
    }
    double duration_seconds() const override { return openmpt_module_get_duration_seconds(mod_); }
    double seconds_at(int order, int row) override {
        if (order < 0 || order >= order_count()) return -1;
        const double back = openmpt_module_get_position_seconds(mod_);
        const double t = openmpt_module_set_position_order_row(mod_, order, row);
        openmpt_module_set_position_seconds(mod_, back);
        return t;
    }

private:
    void restart(double seconds) {
        // Rounds to the nearest millisecond, so 1.2347 s becomes 1235. Negative times count as 0,
        // since converting them to an unsigned type would be undefined.
        base_ms_ = std::uint32_t(std::max(0.0, seconds) * 1000.0 + 0.5);
        rendered_ = 0;
    }

    openmpt_module* mod_;
    std::uint32_t base_ms_ = 0;
    std::uint64_t rendered_ = 0;
    std::int32_t heard_filter_ = -1;  // the filter to go back to when the music is heard again
};

// MPEG audio decoded at its own rate and channel count, then brought to 44.1 kHz stereo by
// linear interpolation; the byte position counts in the stream's own format.
class Mp3Decoder : public MusicDecoder {
public:
    Mp3Decoder(mpg123_handle* mh, unsigned rate, int channels, int fd = -1)
        : mh_(mh), rate_(rate), channels_(channels), fd_(fd) {
        step_ = std::uint32_t((std::uint64_t(rate) << 16) / AUDIO_RATE);
        ended_ = !pull(prev_) || !pull(cur_);
    }
    ~Mp3Decoder() override {
        mpg123_delete(mh_);
        if (fd_ >= 0) ::close(fd_);
    }

    unsigned render(std::int16_t* out, unsigned frames) override {
        unsigned n = 0;
        while (n < frames && !ended_) {
            for (int c = 0; c < 2; ++c)
                out[2 * n + c] = between_samples(prev_[c], cur_[c], phase_);
            ++n;
            ++rendered_;
            phase_ += step_;
            while (phase_ >= 0x10000 && !ended_) {
                phase_ -= 0x10000;
                prev_[0] = cur_[0];
                prev_[1] = cur_[1];
                ++native_;
                if (!pull(cur_)) ended_ = true;
            }
        }
        return n;
    }
    std::uint32_t position() const override { return std::uint32_t(native_ * 2 * unsigned(channels_)); }
    std::uint32_t time_ms() const override { return std::uint32_t(rendered_ * 1000 / AUDIO_RATE); }
    bool is_module() const override { return false; }
    unsigned frequency() const override { return rate_; }
    std::int32_t flags() const override { return channels_ == 1 ? 0x2 : 0; }
    void seek_order_row(int, int) override {}
    double duration_seconds() const override {
        const off_t samples = mpg123_length(mh_);
        return samples > 0 && rate_ ? double(samples) / rate_ : 0.0;
    }
    void seek_seconds(double s) override {
        // Decoding forward is exact where frame seeking in MPEG audio is not.
        std::int16_t scratch[2048];
        std::uint64_t left = frames_at(s);
        while (left && !ended_) {
            const unsigned got = render(scratch, unsigned(std::min<std::uint64_t>(left, 1024)));
            if (!got) break;
            left -= got;
        }
    }

private:
    // Next native frame as a stereo pair.
    bool pull(std::int16_t lr[2]) {
        // A read may deliver no samples and still not be the end, for instance when it only
        // announces the format, so it is repeated. Samples that arrive together with an end status
        // are used up before false is returned.
        while (pos_ >= have_) {
            std::size_t done = 0;
            const int r = mpg123_read(mh_, buffer_, sizeof buffer_, &done);
            have_ = done / sizeof(std::int16_t);
            pos_ = 0;
            if (have_ == 0 && r != MPG123_OK && r != MPG123_NEW_FORMAT) return false;
        }
        lr[0] = buffer_[pos_];
        lr[1] = channels_ == 2 ? buffer_[pos_ + 1] : lr[0];
        pos_ += unsigned(channels_);
        return true;
    }

    mpg123_handle* mh_;
    unsigned rate_;
    int channels_;
    int fd_;  // the file read as it plays, or -1 for data in memory
    std::uint32_t step_, phase_ = 0;
    std::int16_t prev_[2]{}, cur_[2]{};
    std::int16_t buffer_[4608];
    // Both count single samples, not frames or bytes; pos_ is the next one to take from buffer_.
    std::size_t have_ = 0, pos_ = 0;
    // native_ counts source frames passed, rendered_ counts output frames: one second of 48 kHz
    // music adds about 48000 and 44100.
    std::uint64_t native_ = 0, rendered_ = 0;
    bool ended_ = false;
};

}  // namespace

std::unique_ptr<MusicDecoder> open_module(const void* data, std::size_t size) {
    if (!data || !size) return nullptr;
    int error = 0;
    openmpt_module* mod = openmpt_module_create_from_memory2(data, size, openmpt_log_func_silent, nullptr,
                                                             openmpt_error_func_ignore, nullptr, &error,
                                                             nullptr, nullptr);
    if (!mod) return nullptr;
    return std::make_unique<ModuleDecoder>(mod);
}

namespace {

// A decoder handle that yields 16-bit samples at any of the library's rates, mono or stereo.
mpg123_handle* new_mp3_handle() {
#if MPG123_API_VERSION < 46
    mpg123_init();
#endif
    int err = 0;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (!mh) return nullptr;
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(mh);
    const long* rates = nullptr;
    std::size_t count = 0;
    mpg123_rates(&rates, &count);
    for (std::size_t i = 0; i < count; ++i) mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    return mh;
}

// The decoder of an opened handle once its first frame tells the format; null (handle deleted)
// when there is none.
std::unique_ptr<MusicDecoder> first_frame(mpg123_handle* mh, int fd) {
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || (channels != 1 && channels != 2) ||
        encoding != MPG123_ENC_SIGNED_16) {
        mpg123_delete(mh);
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    return std::make_unique<Mp3Decoder>(mh, unsigned(rate), channels, fd);
}

// An MPEG audio frame header: 11 sync bits, then a version, layer, bit rate and sample rate that
// are not the reserved values.
bool mpeg_frame_header(const unsigned char* h) {
    return h[0] == 0xFF && (h[1] & 0xE0) == 0xE0 && ((h[1] >> 3) & 3) != 1 && ((h[1] >> 1) & 3) != 0 &&
           (h[2] >> 4) != 15 && ((h[2] >> 2) & 3) != 3;
}

}  // namespace

std::unique_ptr<MusicDecoder> open_mp3(const void* data, std::size_t size) {
    if (!data || !size) return nullptr;
    mpg123_handle* mh = new_mp3_handle();
    if (!mh) return nullptr;
    if (mpg123_open_feed(mh) != MPG123_OK || mpg123_feed(mh, static_cast<const unsigned char*>(data), size) != MPG123_OK) {
        mpg123_delete(mh);
        return nullptr;
    }
    return first_frame(mh, -1);
}

std::unique_ptr<MusicDecoder> open_mp3_file(int fd) {
    mpg123_handle* mh = fd >= 0 ? new_mp3_handle() : nullptr;
    if (!mh || mpg123_open_fd(mh, fd) != MPG123_OK) {
        if (mh) mpg123_delete(mh);
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    return first_frame(mh, fd);
}

std::size_t music_probe_size() { return std::max<std::size_t>(openmpt_probe_file_header_get_recommended_size(), 16); }

MusicContent probe_music(const void* head, std::size_t size, std::uint64_t file_size) {
    const auto* h = static_cast<const unsigned char*>(head);
    if (!h || !size) return MusicContent::unknown;
    int error = 0;
    const int r = openmpt_probe_file_header(OPENMPT_PROBE_FILE_HEADER_FLAGS_DEFAULT, h, size, file_size,
                                            openmpt_log_func_silent, nullptr, openmpt_error_func_ignore, nullptr,
                                            &error, nullptr);
    if (r == OPENMPT_PROBE_FILE_HEADER_RESULT_SUCCESS) return MusicContent::module;
    // A tag in front of the frames, or a frame at once.
    if (size >= 10 && h[0] == 'I' && h[1] == 'D' && h[2] == '3' && h[3] < 0xFF && h[4] < 0xFF) return MusicContent::mp3;
    if (size >= 4 && mpeg_frame_header(h)) return MusicContent::mp3;
    return MusicContent::unknown;
}

std::int16_t between_samples(std::int16_t a, std::int16_t b, std::uint32_t phase) {
    // The difference spans 17 bits and the phase 16: the product needs more than 32.
    return std::int16_t(a + ((std::int64_t(b) - a) * std::int64_t(phase) >> 16));
}

// The initial mark answers lookups until the first add; older marks are dropped.
void PositionLog::reset(std::uint32_t position, std::uint32_t ms) {
    initial_ = {0, position, ms};
    head_ = count_ = 0;
}

void PositionLog::add(std::uint64_t end, std::uint32_t position, std::uint32_t ms) {
    // Writes behind the newest mark. In a full ring that slot is the oldest one: with head_ at 5,
    // slot 5 is overwritten and head_ moves to 6.
    marks_[(head_ + count_) % CAPACITY] = {end, position, ms};
    if (count_ < CAPACITY)
        ++count_;
    else
        head_ = (head_ + 1) % CAPACITY;
}

// With blocks ending at 128, 256 and 384, frame 127 belongs to the first and frame 128 to the
// second, as an end is exclusive; frame 400 gets the last. A frame older than the kept marks gets
// the oldest of them.
PositionLog::Mark PositionLog::at(std::uint64_t frame) const {
    if (count_ == 0) return initial_;
    // First block whose end lies beyond the frame; marks are in rendering order.
    unsigned lo = 0, hi = count_;
    while (lo < hi) {
        const unsigned mid = (lo + hi) / 2;
        if (marks_[(head_ + mid) % CAPACITY].end > frame)
            hi = mid;
        else
            lo = mid + 1;
    }
    if (lo == count_) return marks_[(head_ + count_ - 1) % CAPACITY];
    return marks_[(head_ + lo) % CAPACITY];
}

}  // namespace platform
