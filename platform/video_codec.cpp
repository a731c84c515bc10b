// The FFmpeg side of video files, built as the module tulvaris-video.so that the player loads
// only when a capture or a test writes or reads a video: the codec libraries and everything they
// pull in cost a run that never touches them tens of milliseconds of start-up.
#include "platform/video_backend.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// The encoder of that name; null, with the reason in error, when the libraries lack it.
const AVCodec* find_encoder(const char* name, char* error, unsigned size) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) std::snprintf(error, size, "the FFmpeg libraries have no %s encoder", name);
    return codec;
}

void set_error(char* out, unsigned size, const char* what, int code) {
    // Without a buffer the message is dropped. A negative code adds FFmpeg's own reason in
    // brackets; zero or a positive one leaves the plain text.
    if (!out || !size) return;
    if (code < 0) {
        char reason[AV_ERROR_MAX_STRING_SIZE] = "";
        av_strerror(code, reason, sizeof reason);
        std::snprintf(out, size, "%s (%s)", what, reason);
    } else {
        std::snprintf(out, size, "%s", what);
    }
}

// Everything the libraries allocate lives in the system heap: the worker thread touches it all.
struct Buffer {
    void* data = nullptr;
    // The capacity in bytes; how much of it is filled is counted by the user, as sound_frames_
    // does for sound_in_.
    std::size_t size = 0;
    void reserve(std::size_t bytes) {
        if (bytes <= size) return;
        // Growing to at least double keeps repeated appends cheap: with 4000 bytes held, a request
        // for 4400 gives 8000. realloc keeps the contents, which append() relies on when earlier
        // sound is still waiting.
        bytes = std::max(bytes, size * 2);
        void* p = std::realloc(data, bytes);
        if (!p) std::abort();
        data = p;
        size = bytes;
    }
    // The destructor frees the block, so contents change hands by swapping pointers, never by
    // copying the struct.
    void swap(Buffer& other) {
        std::swap(data, other.data);
        std::swap(size, other.size);
    }
    ~Buffer() { std::free(data); }
};

// How many rendered pictures may wait for the worker before add_frame() blocks; it also bounds the
// memory held by slots_.
constexpr int SLOTS = 8;

// BT.601 with the video range (16 to 235): what players assume of a picture this size.
constexpr int luma(std::uint32_t p) {
    const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
    // White gives (220 * 255 + 128) >> 8 = 219, plus 16 is 235; black gives 16. The 128 rounds to
    // the nearest value.
    return ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
}
constexpr int chroma_u(std::uint32_t p) {
    const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
    // The three weights add up to zero, so any grey lands on the neutral 128. Pure blue gives 112
    // + 128 = 240 and yellow 16; the shift must act arithmetically on the negative sums.
    return ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
}
constexpr int chroma_v(std::uint32_t p) {
    const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
    return ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
}

// The frame scaled by its layout straight into 4:2:0 planes: each frame pixel is converted once,
// then repeated; a chroma sample averages the four picture pixels it covers. source_row and
// source_column map picture rows and columns to frame ones (-1 on the border); planes holds the
// frame's own Y, U and V, frame_width x frame_height each.
void to_yuv420(const std::uint32_t* frame, const FrameLayout& l, std::uint8_t* planes_of_frame, const int* source_row,
               const int* source_column, std::uint8_t* const planes[], const int strides[]) {
    const int fw = l.frame_width, n = fw * l.frame_height;
    std::uint8_t *fy = planes_of_frame, *fu = fy + n, *fv = fu + n;
    for (int i = 0; i < n; ++i) {
        fy[i] = std::uint8_t(luma(frame[i]));
        fu[i] = std::uint8_t(chroma_u(frame[i]));
        fv[i] = std::uint8_t(chroma_v(frame[i]));
    }
    for (int y = 0; y < l.height; ++y) {
        std::uint8_t* out = planes[0] + std::ptrdiff_t(y) * strides[0];
        const int r = source_row[y];
        // A picture row from the same frame row as the one above is copied from it, so with a
        // vertical scale of 4 three rows in four are plain copies. Border rows, all -1, repeat the
        // same way.
        if (y > 0 && r == source_row[y - 1]) {
            std::memcpy(out, out - strides[0], std::size_t(l.width));
            continue;
        }
        if (r < 0) {
            std::memset(out, 16, std::size_t(l.width));
            continue;
        }
        const std::uint8_t* in = fy + std::ptrdiff_t(r) * fw;
        for (int x = 0; x < l.width; ++x) out[x] = source_column[x] < 0 ? 16 : in[source_column[x]];
    }
    for (int c = 1; c <= 2; ++c) {
        const std::uint8_t* from = c == 1 ? fu : fv;
        for (int cy = 0; cy < l.height / 2; ++cy) {
            std::uint8_t* out = planes[c] + std::ptrdiff_t(cy) * strides[c];
            const int r0 = source_row[2 * cy], r1 = source_row[2 * cy + 1];
            // A chroma row covers two picture rows, so both must match those of the chroma row
            // above. With a scale of 3 the pairs run (0,0), (0,1), (1,1) and nothing is copied;
            // with 4 they run (0,0), (0,0) and the second is.
            if (cy > 0 && r0 == source_row[2 * cy - 2] && r1 == source_row[2 * cy - 1]) {
                std::memcpy(out, out - strides[c], std::size_t(l.width / 2));
                continue;
            }
            const std::uint8_t* row0 = r0 < 0 ? nullptr : from + std::ptrdiff_t(r0) * fw;
            const std::uint8_t* row1 = r1 < 0 ? nullptr : from + std::ptrdiff_t(r1) * fw;
            for (int cx = 0; cx < l.width / 2; ++cx) {
                const int c0 = source_column[2 * cx], c1 = source_column[2 * cx + 1];
                int sum = 0;
                // Border pixels count as neutral 128, so a sample on the picture's edge blends
                // towards grey: 200, 200, 128 and 128 sum to 656, and (656 + 2) >> 2 is 164.
                for (const std::uint8_t* row : {row0, row1})
                    for (int col : {c0, c1}) sum += row && col >= 0 ? row[col] : 128;
                out[cx] = std::uint8_t((sum + 2) >> 2);
            }
        }
    }
}

// Writes one video file on a worker thread. open() prepares the codecs, the container and the
// layout tables, then starts the worker; add_frame() and append() only copy into the queue, and
// run() does the converting, encoding and writing. close() joins the worker before it flushes, so
// the FFmpeg contexts are used by one thread at a time. The first failure is kept and turns the
// later work into discarding.
class Encoder {
public:
    using Settings = VideoFile::Settings;

    ~Encoder() {
        // The worker uses everything released below, so it has to end first; it still works off
        // what is queued. The release calls accept null, which lets this destructor clean up after
        // an open() that failed half-way.
        stop_worker();
        if (fmt_ && opened_file_) avio_closep(&fmt_->pb);
        avformat_free_context(fmt_);
        avcodec_free_context(&video_);
        avcodec_free_context(&audio_);
        swr_free(&swr_);
        av_audio_fifo_free(fifo_);
        av_frame_free(&picture_frame_);
        av_frame_free(&sound_frame_);
        av_packet_free(&packet_);
        for (auto& s : slots_) std::free(s);
        std::free(luma_);
        std::free(source_row_);
        std::free(source_column_);
    }

    bool open(const Settings& s, char* error, unsigned size);
    bool add_frame(const std::uint32_t* pixels, int pitch);
    void append(const std::int16_t* stereo, unsigned frames);
    bool close(char* error, unsigned size);
    // The text is complete before failed_ is set, so another thread that sees the flag can read
    // it.
    const char* error() const { return failed_ ? error_ : ""; }
    std::uint64_t frames() const { return frames_done_; }
    std::uint64_t bytes() const { return bytes_; }

private:
    bool open_video(const Settings& s, char* error, unsigned size);
    bool open_audio(char* error, unsigned size);
    void run();
    bool encode_picture(const std::uint32_t* pixels);
    bool encode_sound(const std::int16_t* stereo, unsigned frames);
    bool drain_fifo(bool all);
    bool send(AVCodecContext* codec, AVStream* stream, AVFrame* frame);
    void fail(const char* what, int code) {
        // Keeps the first reason; later errors are usually its consequences.
        if (failed_) return;
        set_error(error_, sizeof error_, what, code);
        failed_ = true;
    }
    void stop_worker() {
        // Already joined or never started: nothing to do. Both close() and the destructor come
        // through here.
        if (!worker_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set under the lock, otherwise the worker could test its condition, miss the change
            // and then sleep through the notification.
            finishing_ = true;
        }
        work_.notify_all();
        worker_.join();
    }

    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    AVStream* video_stream_ = nullptr;
    AVStream* audio_stream_ = nullptr;
    SwrContext* swr_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    AVFrame* picture_frame_ = nullptr;
    AVFrame* sound_frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    bool opened_file_ = false;
    FrameLayout layout_;
    std::uint8_t* luma_ = nullptr;  // the frame's own Y, U and V planes
    int* source_row_ = nullptr;
    int* source_column_ = nullptr;
    // The next picture's number and the next sound frame's first sample, each in units of its
    // codec's time base.
    std::int64_t video_pts_ = 0, audio_pts_ = 0;

    // The queue between the rendering thread and the worker: frames in slots, sound in a buffer.
    std::thread worker_;
    // Guards queued_, first_, sound_in_, sound_frames_ and finishing_, and the swap of the two
    // sound buffers.
    std::mutex mutex_;
    std::condition_variable work_, space_;
    std::uint32_t* slots_[SLOTS] = {};
    // A ring: the oldest picture is in slots_[first_] and the next free slot is (first_ + queued_)
    // % SLOTS.
    int queued_ = 0, first_ = 0;
    // append() fills the first while the worker encodes from the second without holding the lock.
    Buffer sound_in_, sound_out_;
    std::size_t sound_frames_ = 0;
    bool finishing_ = false;
    std::atomic<bool> failed_{false};
    char error_[256] = "";
    // Atomic because the counts are raised by the worker while other threads may ask for them.
    std::atomic<std::uint64_t> frames_done_{0}, bytes_{0};
};

bool Encoder::open(const Settings& s, char* error, unsigned size) {
    layout_ = s.layout;
    int r = avformat_alloc_output_context2(&fmt_, nullptr, nullptr, s.path);
    if (r < 0 || !fmt_) {
        set_error(error, size, "no container for this name", r);
        return false;
    }
    // Both streams must exist before the header is written. Opening the codecs ahead of avio_open
    // also means that a missing encoder leaves no file behind.
    if (!open_video(s, error, size) || !open_audio(error, size)) return false;
    r = avio_open(&fmt_->pb, s.path, AVIO_FLAG_WRITE);
    if (r < 0) {
        set_error(error, size, "cannot write the file", r);
        return false;
    }
    opened_file_ = true;
    r = avformat_write_header(fmt_, nullptr);
    if (r < 0) {
        set_error(error, size, "cannot write the file's header", r);
        return false;
    }
    const std::size_t frame_bytes = std::size_t(layout_.frame_width) * std::size_t(layout_.frame_height) * 4;
    for (auto& slot : slots_)
        if (!(slot = static_cast<std::uint32_t*>(std::malloc(frame_bytes)))) std::abort();
    // One byte per pixel for each of the three planes: a 320 x 200 frame has 256000 bytes of
    // pixels and needs 192000 here.
    luma_ = static_cast<std::uint8_t*>(std::malloc(frame_bytes / 4 * 3));
    source_row_ = static_cast<int*>(std::malloc(sizeof(int) * std::size_t(layout_.height)));
    source_column_ = static_cast<int*>(std::malloc(sizeof(int) * std::size_t(layout_.width)));
    if (!luma_ || !source_row_ || !source_column_) std::abort();
    for (int y = 0; y < layout_.height; ++y) {
        const int fy = y - layout_.y;
        // With layout_.y = 40 and a scale of 2, picture row 45 shows frame row 2. The sign is
        // tested before the division because -1 / 2 truncates to 0, which would turn a border row
        // into frame row 0.
        source_row_[y] = fy >= 0 && fy < layout_.frame_height * layout_.scale_y ? fy / layout_.scale_y : -1;
    }
    for (int x = 0; x < layout_.width; ++x) {
        const int fx = x - layout_.x;
        source_column_[x] = fx >= 0 && fx < layout_.frame_width * layout_.scale_x ? fx / layout_.scale_x : -1;
    }
    packet_ = av_packet_alloc();
    // Started last, since run() uses the tables, the packet and both codecs without further
    // checks.
    worker_ = std::thread([this] { run(); });
    return true;
}

bool Encoder::open_video(const Settings& s, char* error, unsigned size) {
    const bool webm = is_webm_file_name(s.path);
    const char* name = webm ? "libvpx-vp9" : "libx264";
    const AVCodec* codec = find_encoder(name, error, size);
    if (!codec) return false;
    video_ = avcodec_alloc_context3(codec);
    video_->width = layout_.width;
    video_->height = layout_.height;
    video_->pix_fmt = AV_PIX_FMT_YUV420P;
    // One unit is one picture, so timestamps are plain frame numbers: at 30 fps, picture 90 is
    // shown at 3 seconds.
    video_->time_base = AVRational{1, s.fps};
    video_->framerate = AVRational{s.fps, 1};
    video_->sample_aspect_ratio = AVRational{1, 1};
    video_->gop_size = s.fps * 2;  // a key frame every two seconds, so players seek quickly
    video_->colorspace = AVCOL_SPC_BT470BG;  // what the converter below writes
    video_->color_range = AVCOL_RANGE_MPEG;
    video_->thread_count = 0;
    // Such containers keep the codec's setup data once in their header instead of in the stream.
    // The flag has to be set before avcodec_open2, which produces that data.
    if (fmt_->oformat->flags & AVFMT_GLOBALHEADER) video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const VideoFile::QualityRange q = VideoFile::quality_range(s.path);
    // A negative quality selects the standard value for this kind of file, and one beyond q.worst
    // is brought back to it.
    const int crf = s.quality < 0 ? q.standard : std::min(s.quality, q.worst);
    char crf_text[16];
    std::snprintf(crf_text, sizeof crf_text, "%d", crf);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "crf", crf_text, 0);
    if (webm) {
        video_->bit_rate = 0;  // constant quality, no target rate
        // The fastest settings: VP9 at better ones is several times slower than the rendering.
        av_dict_set(&options, "deadline", "realtime", 0);
        av_dict_set(&options, "cpu-used", "8", 0);
        av_dict_set(&options, "row-mt", "1", 0);
    } else {
        av_dict_set(&options, "preset", "veryfast", 0);
    }
    const int r = avcodec_open2(video_, codec, &options);
    // avcodec_open2 takes out the options it knows and leaves the rest in the dictionary, so it is
    // freed whether or not the call succeeded.
    av_dict_free(&options);
    if (r < 0) {
        set_error(error, size, "the video encoder does not start", r);
        return false;
    }
    video_stream_ = avformat_new_stream(fmt_, nullptr);
    // Copied after the codec is open, because only then are its setup data and final parameters
    // filled in.
    avcodec_parameters_from_context(video_stream_->codecpar, video_);
    video_stream_->time_base = video_->time_base;
    video_stream_->avg_frame_rate = video_->framerate;
    picture_frame_ = av_frame_alloc();
    picture_frame_->format = AV_PIX_FMT_YUV420P;
    picture_frame_->width = layout_.width;
    picture_frame_->height = layout_.height;
    if (av_frame_get_buffer(picture_frame_, 0) < 0) {
        std::snprintf(error, size, "no memory for the picture converter");
        return false;
    }
    return true;
}

bool Encoder::open_audio(char* error, unsigned size) {
    // Decided by the container that was chosen, whereas open_video() goes by the file name.
    const bool webm = fmt_->oformat && std::strstr(fmt_->oformat->name, "webm");
    const char* name = webm ? "libopus" : "aac";
    const AVCodec* codec = find_encoder(name, error, size);
    if (!codec) return false;
    audio_ = avcodec_alloc_context3(codec);
    // Opus runs at 48 kHz only; AAC keeps the music's rate.
    audio_->sample_rate = webm ? 48000 : int(AUDIO_RATE);
    // The first format the encoder lists, or 16-bit when it lists none; swr_ converts the incoming
    // 16-bit samples to it.
    audio_->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&audio_->ch_layout, 2);
    audio_->bit_rate = webm ? 128000 : 192000;
    audio_->time_base = AVRational{1, audio_->sample_rate};
    if (fmt_->oformat->flags & AVFMT_GLOBALHEADER) audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int r = avcodec_open2(audio_, codec, nullptr);
    if (r < 0) {
        set_error(error, size, "the audio encoder does not start", r);
        return false;
    }
    audio_stream_ = avformat_new_stream(fmt_, nullptr);
    avcodec_parameters_from_context(audio_stream_->codecpar, audio_);
    audio_stream_->time_base = audio_->time_base;
    AVChannelLayout stereo;
    av_channel_layout_default(&stereo, 2);
    // The output side comes first in this call and the input side second.
    r = swr_alloc_set_opts2(&swr_, &audio_->ch_layout, audio_->sample_fmt, audio_->sample_rate, &stereo,
                            AV_SAMPLE_FMT_S16, int(AUDIO_RATE), 0, nullptr);
    if (r < 0 || (r = swr_init(swr_)) < 0) {
        set_error(error, size, "the sound converter does not start", r);
        return false;
    }
    // Encoders that accept frames of any length report 0; 1024 samples are used for them. The
    // value is known only once the codec is open.
    const int frame_size = audio_->frame_size > 0 ? audio_->frame_size : 1024;
    fifo_ = av_audio_fifo_alloc(audio_->sample_fmt, 2, frame_size * 4);
    sound_frame_ = av_frame_alloc();
    sound_frame_->format = audio_->sample_fmt;
    sound_frame_->sample_rate = audio_->sample_rate;
    av_channel_layout_copy(&sound_frame_->ch_layout, &audio_->ch_layout);
    // Sets the size of the buffer allocated below, and drain_fifo() later reads its frame size
    // from here.
    sound_frame_->nb_samples = frame_size;
    if (!fifo_ || av_frame_get_buffer(sound_frame_, 0) < 0) {
        std::snprintf(error, size, "no memory for the sound converter");
        return false;
    }
    return true;
}

bool Encoder::add_frame(const std::uint32_t* pixels, int pitch) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Blocks the renderer while all slots are full. A failure ends the wait too, and the worker
    // goes on releasing slots after one, so the caller is woken and gets false.
    space_.wait(lock, [&] { return queued_ < SLOTS || failed_; });
    if (failed_) return false;
    // With first_ = 6 and three queued, the new picture goes to slot (6 + 3) % 8 = 1.
    std::uint32_t* slot = slots_[(first_ + queued_) % SLOTS];
    // Rows are packed tightly for to_yuv420(); pitch counts pixels, not bytes, because it steps a
    // 32-bit pointer.
    for (int y = 0; y < layout_.frame_height; ++y)
        std::memcpy(slot + std::size_t(y) * std::size_t(layout_.frame_width), pixels + std::size_t(y) * std::size_t(pitch),
                    std::size_t(layout_.frame_width) * 4);
    ++queued_;
    lock.unlock();
    work_.notify_one();
    return true;
}

void Encoder::append(const std::int16_t* stereo, unsigned frames) {
    if (!frames) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The new sound goes behind what the worker has not fetched yet, at four bytes per stereo
        // frame. Unlike add_frame() this does not wait for room: the buffer grows.
        sound_in_.reserve((sound_frames_ + frames) * 4);
        std::memcpy(static_cast<char*>(sound_in_.data) + sound_frames_ * 4, stereo, std::size_t(frames) * 4);
        sound_frames_ += frames;
    }
    work_.notify_one();
}

// Each turn takes all the waiting sound but one picture at most. The lock is held just to fetch
// and to release, so the slow encoding does not stop add_frame() or append().
void Encoder::run() {
    for (;;) {
        std::uint32_t* slot = nullptr;
        std::size_t sound = 0;
        bool last = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            work_.wait(lock, [&] { return queued_ > 0 || sound_frames_ > 0 || finishing_; });
            if (sound_frames_) {
                // Exchanges the buffers instead of copying; append() then refills the memory of
                // the block encoded last time.
                sound_in_.swap(sound_out_);
                sound = sound_frames_;
                sound_frames_ = 0;
            }
            if (queued_) slot = slots_[first_];
            // Leaves only when nothing is queued, so everything handed over before stop_worker()
            // is still processed.
            last = finishing_ && !queued_ && !sound;
        }
        if (last) break;
        if (sound && !failed_) encode_sound(static_cast<const std::int16_t*>(sound_out_.data), unsigned(sound));
        if (slot) {
            if (!failed_ && encode_picture(slot)) ++frames_done_;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // The slot counts as queued until its picture is encoded; releasing it earlier
                // would let add_frame() overwrite pixels that are still being read.
                first_ = (first_ + 1) % SLOTS;
                --queued_;
            }
            space_.notify_one();
        }
    }
}

// Passes one frame to a codec and writes whatever packets it has ready, which may be none or
// several. A null frame tells the codec that no more will come, and the loop then collects all it
// held back.
bool Encoder::send(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
    int r = avcodec_send_frame(codec, frame);
    if (r < 0) {
        fail("the encoder refused a frame", r);
        return false;
    }
    for (;;) {
        r = avcodec_receive_packet(codec, packet_);
        // The first code means the codec wants more input, the second that it is fully flushed;
        // neither is an error.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) {
            fail("the encoder failed", r);
            return false;
        }
        // Writing the header may have changed the stream's time base. From 1/30 to 1/15360, for
        // example, one unit becomes 512.
        av_packet_rescale_ts(packet_, codec->time_base, stream->time_base);
        packet_->stream_index = stream->index;
        // Counted before the write, which takes over the packet's data and leaves packet_ blank.
        // The sum covers coded sound and pictures, not the container's own bytes.
        bytes_ += std::uint64_t(packet_->size);
        r = av_interleaved_write_frame(fmt_, packet_);
        if (r < 0) {
            fail("cannot write the file", r);
            return false;
        }
    }
}

bool Encoder::encode_picture(const std::uint32_t* pixels) {
    // The encoder may still hold a reference to the previous picture's buffer; this gives the
    // frame a fresh one in that case, so the earlier picture is not altered.
    if (av_frame_make_writable(picture_frame_) < 0) {
        fail("no memory for a picture", -1);
        return false;
    }
    to_yuv420(pixels, layout_, luma_, source_row_, source_column_, picture_frame_->data, picture_frame_->linesize);
    picture_frame_->pts = video_pts_++;
    return send(video_, video_stream_, picture_frame_);
}

bool Encoder::encode_sound(const std::int16_t* stereo, unsigned frames) {
    // An upper bound on the samples the converter can return, counting those it holds from earlier
    // calls. From 44100 to 48000 Hz, 441 input frames make about 480.
    const int room = swr_get_out_samples(swr_, int(frames));
    if (room == 0) return drain_fifo(false);
    // Makes room for the whole result up front: with 900 samples waiting and a bound of 1100 the
    // queue must hold 2000.
    if (room < 0 || av_audio_fifo_realloc(fifo_, av_audio_fifo_size(fifo_) + room) < 0) {
        fail("no memory for the sound", -1);
        return false;
    }
    // One block for both channels; a planar format fills in a pointer per channel, so the
    // pointers need room for two.
    std::uint8_t* out[2] = {};
    int linesize = 0;
    if (av_samples_alloc(out, &linesize, 2, room, audio_->sample_fmt, 0) < 0) {
        fail("no memory for the sound", -1);
        return false;
    }
    const std::uint8_t* in[1] = {reinterpret_cast<const std::uint8_t*>(stereo)};
    // A null input, as close() passes, makes the converter give out what it has kept back.
    const int got = swr_convert(swr_, out, room, stereo ? in : nullptr, int(frames));
    if (got > 0) av_audio_fifo_write(fifo_, reinterpret_cast<void**>(out), got);
    // Both channels share the block that starts at out[0], so one call frees it; it comes before
    // the error test so that a failed conversion frees it too.
    av_freep(&out[0]);
    if (got < 0) {
        fail("the sound converter failed", got);
        return false;
    }
    return drain_fifo(false);
}

bool Encoder::drain_fifo(bool all) {
    const int frame_size = sound_frame_->nb_samples;
    // Codecs take sound in frames of a fixed size. With 1024 and 2500 samples waiting, two frames
    // go out and 452 samples stay for the next call, unless all is set, when they leave as a short
    // frame.
    while (av_audio_fifo_size(fifo_) >= frame_size || (all && av_audio_fifo_size(fifo_) > 0)) {
        const int n = std::min(frame_size, av_audio_fifo_size(fifo_));
        if (av_frame_make_writable(sound_frame_) < 0) {
            fail("no memory for the sound", -1);
            return false;
        }
        // A short last frame: the encoder pads it and the container records the true length.
        sound_frame_->nb_samples = n;
        av_audio_fifo_read(fifo_, reinterpret_cast<void**>(sound_frame_->data), n);
        sound_frame_->pts = audio_pts_;
        // Timestamps advance by samples, giving 0, 1024, 2048 and so on; the time base is one over
        // the sample rate.
        audio_pts_ += n;
        const bool ok = send(audio_, audio_stream_, sound_frame_);
        // Restored even when sending failed, since the next call takes its frame size from this
        // field.
        sound_frame_->nb_samples = frame_size;
        if (!ok) return false;
    }
    return true;
}

bool Encoder::close(char* error, unsigned size) {
    // From here on this thread alone uses the codecs and the container.
    stop_worker();
    if (!failed_) {
        // What the resampler holds back, the last short sound frame, then whatever the encoders delay.
        encode_sound(nullptr, 0);
        drain_fifo(true);
        // The end of each stream has to be written before the trailer, which completes the file
        // from all the packets seen.
        if (!failed_) send(audio_, audio_stream_, nullptr);
        if (!failed_) send(video_, video_stream_, nullptr);
        if (!failed_) {
            const int r = av_write_trailer(fmt_);
            if (r < 0) fail("cannot finish the file", r);
        }
    }
    if (opened_file_) {
        avio_closep(&fmt_->pb);
        // Keeps the destructor from closing the file a second time. A failed run reaches this as
        // well, so the file is released in either case.
        opened_file_ = false;
    }
    if (failed_) {
        std::snprintf(error, size, "%s", error_);
        return false;
    }
    return true;
}

std::unique_ptr<Encoder> open_encoder(const VideoFile::Settings& s, char* error, unsigned size) {
    // Applies to the whole process: FFmpeg prints only errors from now on.
    av_log_set_level(AV_LOG_ERROR);
    auto encoder = std::make_unique<Encoder>();
    if (!encoder->open(s, error, size)) return nullptr;
    return encoder;
}

// Decodes a whole file to measure it: frame count, lengths, loudness and the pictures whose
// numbers are in keep. All packets are read once in file order, then each decoder is flushed for
// the frames it still holds.
bool decode_file(const char* path, const std::vector<std::int64_t>& keep, VideoContents* out, char* error,
                 unsigned size) {
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* fmt = nullptr;
    int r = avformat_open_input(&fmt, path, nullptr, nullptr);
    if (r < 0) {
        set_error(error, size, "cannot open the file", r);
        return false;
    }
    // Releases everything at each return below. It holds the address of fmt, because
    // avformat_close_input also clears the pointer.
    struct Closer {
        AVFormatContext** fmt;
        AVCodecContext* video = nullptr;
        AVCodecContext* audio = nullptr;
        SwsContext* sws = nullptr;
        SwrContext* swr = nullptr;
        AVFrame* frame = av_frame_alloc();
        AVPacket* packet = av_packet_alloc();
        ~Closer() {
            avcodec_free_context(&video);
            avcodec_free_context(&audio);
            sws_freeContext(sws);
            swr_free(&swr);
            av_frame_free(&frame);
            av_packet_free(&packet);
            avformat_close_input(fmt);
        }
    } c{&fmt};
    if ((r = avformat_find_stream_info(fmt, nullptr)) < 0) {
        set_error(error, size, "cannot read the streams", r);
        return false;
    }
    const int vi = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int ai = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (vi < 0) {
        set_error(error, size, "no video stream", vi);
        return false;
    }
    auto open_decoder = [&](int index) -> AVCodecContext* {
        const AVCodecParameters* p = fmt->streams[index]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(p->codec_id);
        if (!codec) return nullptr;
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(ctx, p);
        ctx->pkt_timebase = fmt->streams[index]->time_base;
        // Freeing the context sets ctx to null, so a decoder that does not open is reported like a
        // missing one.
        if (avcodec_open2(ctx, codec, nullptr) < 0) avcodec_free_context(&ctx);
        return ctx;
    };
    c.video = open_decoder(vi);
    if (!c.video) {
        set_error(error, size, "no decoder for the video stream", -1);
        return false;
    }
    // Sound is optional: without a usable decoder its packets are skipped and the audio fields
    // keep their defaults.
    if (ai >= 0) c.audio = open_decoder(ai);
    VideoContents& v = *out;
    v = VideoContents{};
    v.width = c.video->width;
    v.height = c.video->height;
    v.video_codec = avcodec_get_name(fmt->streams[vi]->codecpar->codec_id);
    const AVRational rate = fmt->streams[vi]->avg_frame_rate;
    // A denominator of 0 means the rate is unknown.
    v.fps = rate.den ? av_q2d(rate) : 0;
    if (c.audio) {
        v.audio_codec = avcodec_get_name(fmt->streams[ai]->codecpar->codec_id);
        v.audio_rate = c.audio->sample_rate;
        v.audio_channels = c.audio->ch_layout.nb_channels;
    }
    std::int64_t first_pts = AV_NOPTS_VALUE, end_pts = AV_NOPTS_VALUE;
    double sum_squares = 0;
    std::int64_t samples = 0;
    auto take_video = [&](AVFrame* f) {
        const std::int64_t pts = f->best_effort_timestamp;
        if (pts != AV_NOPTS_VALUE) {
            if (first_pts == AV_NOPTS_VALUE || pts < first_pts) first_pts = pts;
#if LIBAVUTIL_VERSION_MAJOR >= 58
            const std::int64_t length = f->duration;
#else
            const std::int64_t length = f->pkt_duration;
#endif
            // The last picture's own duration belongs to the length: 30 pictures of one unit each,
            // numbered 0 to 29, last 30 units, not 29.
            const std::int64_t end = pts + (length > 0 ? length : 0);
            if (end_pts == AV_NOPTS_VALUE || end > end_pts) end_pts = end;
        }
        // v.frames is still the number of this picture, counted from 0. Pictures are stored in
        // playing order and once each, so keep = {5, 0, 5} yields picture 0, then picture 5.
        if (std::find(keep.begin(), keep.end(), v.frames) != keep.end()) {
            std::vector<std::uint32_t> picture(std::size_t(f->width) * std::size_t(f->height));
            c.sws = sws_getCachedContext(c.sws, f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                                         AV_PIX_FMT_BGR0, SWS_POINT, nullptr, nullptr, nullptr);
            std::uint8_t* planes[1] = {reinterpret_cast<std::uint8_t*>(picture.data())};
            const int strides[1] = {f->width * 4};
            if (c.sws) sws_scale(c.sws, f->data, f->linesize, 0, f->height, planes, strides);
            // Clears the unused top byte, leaving 0xRRGGBB that can be compared directly.
            for (auto& p : picture) p &= 0xFFFFFFu;
            v.pictures.push_back(std::move(picture));
        }
        ++v.frames;
    };
    auto take_audio = [&](AVFrame* f) {
        // Built from the first sound frame, when the decoder's real format is known. It turns any
        // channel layout into interleaved stereo floats and leaves the rate alone.
        if (!c.swr) {
            AVChannelLayout stereo;
            av_channel_layout_default(&stereo, 2);
            swr_alloc_set_opts2(&c.swr, &stereo, AV_SAMPLE_FMT_FLT, f->sample_rate, &f->ch_layout,
                                AVSampleFormat(f->format), f->sample_rate, 0, nullptr);
            if (c.swr && swr_init(c.swr) < 0) swr_free(&c.swr);
            if (!c.swr) return;
        }
        float buffer[2 * 4096];
        std::uint8_t* o[1] = {reinterpret_cast<std::uint8_t*>(buffer)};
        int n = swr_convert(c.swr, o, 4096, const_cast<const std::uint8_t**>(f->extended_data), f->nb_samples);
        // The buffer holds 4096 stereo frames; what did not fit stays in the converter and is
        // fetched with empty input until none is left.
        while (n > 0) {
            for (int i = 0; i < 2 * n; ++i) sum_squares += double(buffer[i]) * buffer[i];
            samples += n;
            n = swr_convert(c.swr, o, 4096, nullptr, 0);
        }
    };
    auto drain = [&](AVCodecContext* ctx, bool video) {
        while (avcodec_receive_frame(ctx, c.frame) == 0) {
            if (video)
                take_video(c.frame);
            else
                take_audio(c.frame);
            av_frame_unref(c.frame);
        }
    };
    while (av_read_frame(fmt, c.packet) >= 0) {
        AVCodecContext* ctx = c.packet->stream_index == vi ? c.video : c.packet->stream_index == ai ? c.audio : nullptr;
        // Packets of other streams have no decoder here, and one that its decoder refuses is
        // passed over while reading goes on.
        if (ctx && avcodec_send_packet(ctx, c.packet) >= 0) drain(ctx, ctx == c.video);
        av_packet_unref(c.packet);
    }
    // An empty packet ends the stream and makes the decoder give out the pictures it delayed.
    avcodec_send_packet(c.video, nullptr);
    drain(c.video, true);
    if (c.audio) {
        avcodec_send_packet(c.audio, nullptr);
        drain(c.audio, false);
    }
    if (first_pts != AV_NOPTS_VALUE) v.video_seconds = double(end_pts - first_pts) * av_q2d(fmt->streams[vi]->time_base);
    if (v.audio_rate > 0) v.audio_seconds = double(samples) / v.audio_rate;
    // Each sample stands for two values, left and right, hence the 2: if all of them are 0.5 or
    // -0.5, the result is 0.5.
    v.audio_rms = samples ? std::sqrt(sum_squares / double(2 * samples)) : 0;
    return true;
}

}  // namespace

}  // namespace platform

// Wraps Encoder's methods as plain function pointers over a void pointer. The table is filled by
// position, so its entries must keep the order of the fields in VideoBackend.
extern "C" TULVARIS_VIDEO_EXPORT const platform::VideoBackend* tulvaris_video_backend() {
    using platform::Encoder;
    static const platform::VideoBackend backend = {
        platform::VIDEO_BACKEND_VERSION,
        [](const platform::VideoFile::Settings& s, char* error, unsigned size) -> void* {
            // Hands the encoder to the caller, who gives it back through destroy; a failed open
            // yields null.
            return platform::open_encoder(s, error, size).release();
        },
        [](void* e) { delete static_cast<Encoder*>(e); },
        [](void* e, const std::uint32_t* pixels, int pitch) { return static_cast<Encoder*>(e)->add_frame(pixels, pitch); },
        [](void* e, const std::int16_t* stereo, unsigned frames) { static_cast<Encoder*>(e)->append(stereo, frames); },
        [](void* e, char* error, unsigned size) { return static_cast<Encoder*>(e)->close(error, size); },
        [](const void* e) { return static_cast<const Encoder*>(e)->error(); },
        [](const void* e) { return static_cast<const Encoder*>(e)->frames(); },
        [](const void* e) { return static_cast<const Encoder*>(e)->bytes(); },
        platform::decode_file,
    };
    return &backend;
}
