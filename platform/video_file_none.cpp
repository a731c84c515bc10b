// Video files where the build has no encoder (the browser): a capture to one says so, as a
// video file that cannot be made does.
#include <cstdio>

#include "platform/video_file.h"

namespace platform {

namespace {

void say(char* error, unsigned size) {
    if (error && size) std::snprintf(error, size, "this build writes no video files");
}

}  // namespace

class VideoFile::Encoder {};

VideoFile::VideoFile(std::unique_ptr<Encoder> encoder) : encoder_(std::move(encoder)) {}
VideoFile::~VideoFile() = default;

std::unique_ptr<VideoFile> VideoFile::open(const Settings&, char* error, unsigned size) {
    say(error, size);
    return nullptr;
}

bool VideoFile::add_frame(const std::uint32_t*, int) { return false; }
void VideoFile::append(const std::int16_t*, unsigned) {}
bool VideoFile::close(char* error, unsigned size) {
    say(error, size);
    return false;
}
const char* VideoFile::error() const { return "this build writes no video files"; }
std::uint64_t VideoFile::frames_written() const { return 0; }
std::uint64_t VideoFile::bytes_written() const { return 0; }

bool read_video_file(const char*, const std::vector<std::int64_t>&, VideoContents*, char* error, unsigned size) {
    say(error, size);
    return false;
}

}  // namespace platform
