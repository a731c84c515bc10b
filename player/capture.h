// Writing a capture: the frames of a run on the virtual clock, either as numbered PNG files
// beside audio.wav in a folder, or straight into one video file with its sound.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/video_file.h"

class zoBITMAP;

// Writes a frame-format bitmap as an 8-bit RGB PNG; false when the file cannot be written.
bool capture_write_png(const zoBITMAP& frame, const char* path);
// DIR/frame_NNNNN.png for frame number n.
void capture_frame_path(char* out, unsigned size, const char* dir, std::int32_t n);

// Whether a capture target names a video file (.mp4, .mkv, .webm) rather than a folder.
bool capture_is_video(const char* target);

// Checks the target before anything starts: a folder that holds an earlier capture (frames or
// audio.wav) is refused unless force, which deletes only those files; an existing video file is
// refused unless force. False with the reason in error.
bool capture_prepare(const char* target, bool force, char* error, unsigned size);

struct CaptureOptions {
    const char* target = nullptr;
    std::int32_t fps = 60;
    std::int32_t width = 0, height = 0;  // 0: 1280 x 800 for a video, the frame's size for PNG files
    std::int32_t quality = -1;           // a video's constant rate factor; -1 the codec's default here
};

// The picture size a capture writes.
void capture_size(const CaptureOptions& s, std::int32_t* width, std::int32_t* height);

class Capture {
public:
    Capture() = default;
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // Opens the target for 320 x 200 frames (or whatever frame size is given); false with the
    // reason in error.
    bool open(const CaptureOptions& settings, std::int32_t frame_width, std::int32_t frame_height, char* error,
              unsigned size);
    // Writes one frame (fatal when it cannot); a PNG file is named by the frame's number. PNG
    // frames are encoded and written on worker threads: a failure is fatal at a later frame or
    // at close.
    void frame(const zoBITMAP& frame, std::int32_t number);
    // The video file's sound track, or null for a folder (whose audio.wav the audio writes).
    platform::AudioSink* sound() const { return video_.get(); }
    bool is_video() const { return capture_is_video(settings_.target); }
    // PNG frames larger than the frame itself.
    bool scaled() const { return scaled_ != nullptr; }
    std::int32_t frames() const { return frames_; }
    // The number of the first frame written.
    std::int32_t first_number() const { return first_number_; }
    // Finishes the file (waits for the PNG frames still being written); false with the reason in
    // error.
    bool close(char* error, unsigned size);
    // The video file's size in bytes once closed.
    std::uint64_t bytes() const { return bytes_; }

private:
    // One PNG frame waiting for a worker: its pixels (rgba8888, no gaps) and its file.
    struct Job {
        std::vector<std::uint32_t> pixels;
        std::int32_t width = 0, height = 0;
        std::string path;
    };
    void start_workers();
    void work();
    void stop_workers();
    // Ends the run when a worker could not write its frame.
    void check_written();

    CaptureOptions settings_;
    std::vector<std::thread> workers_;
    std::mutex lock_;
    std::condition_variable queued_, taken_;
    std::deque<Job> jobs_;
    std::vector<std::vector<std::uint32_t>> spare_;  // pixel buffers to reuse
    bool stopping_ = false;
    std::string failure_;  // the first frame that could not be written, with why
    platform::FrameLayout layout_;
    std::unique_ptr<platform::VideoFile> video_;
    std::uint32_t* scaled_ = nullptr;  // a PNG frame scaled up, from the system heap
    std::int32_t frames_ = 0;
    std::int32_t first_number_ = 0;
    std::uint64_t bytes_ = 0;
};
