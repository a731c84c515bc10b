// Between the player and its video module (tulvaris-video.so, built from video_codec.cpp with
// FFmpeg): the module's one exported function hands over this table. Both sides come from the
// same build; the version tells a module left over from another one.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/video_file.h"

#define TULVARIS_VIDEO_EXPORT __attribute__((visibility("default")))

namespace platform {

constexpr int VIDEO_BACKEND_VERSION = 1;

struct VideoBackend {
    int version;
    // A new encoder writing the file, or null with the reason in error.
    void* (*open)(const VideoFile::Settings& settings, char* error, unsigned error_size);
    void (*destroy)(void* encoder);
    bool (*add_frame)(void* encoder, const std::uint32_t* pixels, int pitch);
    void (*append)(void* encoder, const std::int16_t* stereo, unsigned frames);
    bool (*close)(void* encoder, char* error, unsigned error_size);
    const char* (*error)(const void* encoder);
    std::uint64_t (*frames)(const void* encoder);
    std::uint64_t (*bytes)(const void* encoder);
    bool (*read)(const char* path, const std::vector<std::int64_t>& keep, VideoContents* out, char* error,
                 unsigned error_size);
};

}  // namespace platform

extern "C" TULVARIS_VIDEO_EXPORT const platform::VideoBackend* tulvaris_video_backend();
