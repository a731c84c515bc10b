// Video files through FFmpeg's libraries: a capture's frames and sound written straight into one
// .mp4, .mkv (H.264 and AAC) or .webm (VP9 and Opus) file, encoded on a worker thread while the
// next frames are rendered; and a reader that decodes such a file again.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/sound_output.h"

namespace platform {

// Where a frame lands in a bigger picture: each pixel becomes a scale_x by scale_y block, the
// whole centred on black.
struct FrameLayout {
    int width = 0, height = 0;          // the picture
    int frame_width = 0, frame_height = 0;
    int scale_x = 1, scale_y = 1;
    int x = 0, y = 0;                   // top-left corner of the scaled frame
};

// The largest integer scaling of a frame that fits width x height with the pixel aspect of the
// window (the frame fills a 4:3 picture there); false when not even one pixel per pixel fits.
bool frame_layout(int frame_width, int frame_height, int width, int height, FrameLayout* out);
// Draws a 32-bit frame (pitch in pixels) scaled by nearest neighbour into a width x height picture.
void place_frame(const std::uint32_t* frame, int pitch, const FrameLayout& layout, std::uint32_t* picture);

// A video file's name: .mp4, .mkv or .webm, in any case.
bool is_video_file_name(const char* path);
bool is_webm_file_name(const char* path);

class VideoFile : public AudioSink {
public:
    struct Settings {
        const char* path = nullptr;  // the container comes from the name
        FrameLayout layout;          // frames go in at the layout's frame size
        int fps = 60;
        int quality = -1;  // the codec's constant rate factor; -1 its default here
    };
    // The quality scale of the codec a file name chooses: lowest, highest (worst) and default.
    struct QualityRange {
        int best, worst, standard;
    };
    static QualityRange quality_range(const char* path);

    // Null, with the reason in error, when the file cannot be made.
    static std::unique_ptr<VideoFile> open(const Settings& settings, char* error, unsigned error_size);
    ~VideoFile() override;

    // Hands a frame (32-bit 0x00RRGGBB pixels, pitch in pixels) to the encoder; copies it and
    // returns as soon as a slot is free. False once the encoder has failed.
    bool add_frame(const std::uint32_t* pixels, int pitch);
    // The sound track: 44.1 kHz 16-bit stereo, appended as it is rendered.
    void append(const std::int16_t* stereo, unsigned frames) override;
    // Encodes what is queued, finishes the file and closes it; false with the reason in error.
    bool close(char* error, unsigned error_size);
    // Why the encoder failed, or empty.
    const char* error() const;

    std::uint64_t frames_written() const;
    std::uint64_t bytes_written() const;

    class Encoder;

private:
    explicit VideoFile(std::unique_ptr<Encoder> encoder);
    std::unique_ptr<Encoder> encoder_;
};

// What a video file holds, decoded with the same libraries.
struct VideoContents {
    int width = 0, height = 0;
    double fps = 0;
    std::int64_t frames = 0;       // decoded video frames
    double video_seconds = 0;      // from the first frame's start to the last frame's end
    double audio_seconds = 0;      // of decoded sound, less the encoder's delay
    int audio_rate = 0, audio_channels = 0;
    double audio_rms = 0;          // loudness of the decoded sound, 0 to 1
    const char* video_codec = "";  // the libraries' short names: "h264", "vp9", "aac", "opus"
    const char* audio_codec = "";
    // The frames asked for, as 0x00RRGGBB pixels width x height.
    std::vector<std::vector<std::uint32_t>> pictures;
};

// Decodes a whole file, keeping the pictures of the frames numbered in keep; false with the
// reason in error.
bool read_video_file(const char* path, const std::vector<std::int64_t>& keep, VideoContents* out, char* error,
                     unsigned error_size);

}  // namespace platform
