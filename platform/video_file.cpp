// Video files through the video module, loaded at the first video a run writes or reads.
#include "platform/video_file.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/video_backend.h"

namespace platform {

namespace {

// Finds a shared module at run time, gets a table of functions from it and passes video writing
// and reading through that table. Opening a video checks the settings, fetches the table, then
// pairs it with the handle the module returned; later calls on that video go through this pair.
// Reading needs no handle but shares the same table, which is looked up once per process.
constexpr const char* MODULE = "tulvaris-video.so";

// The module beside the program, else in the build tree it was built in (tests, benchmarks).
const VideoBackend* load_backend(std::string* why) {
    std::string places[2];
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        // readlink writes no terminating zero, so the length has to come from n.
        const std::string exe(self, std::size_t(n));
        // Keeps the slash: /opt/app/run gives /opt/app/ plus the module name.
        places[0] = exe.substr(0, exe.find_last_of('/') + 1) + MODULE;
    }
#ifdef TULVARIS_MODULE_DIR
    places[1] = std::string(TULVARIS_MODULE_DIR) + "/" + MODULE;
#endif
    std::string reasons;
    for (const std::string& path : places) {
        // A place left empty or without a file is passed over without a reason, so an earlier
        // failure stays the one reported.
        if (path.empty() || ::access(path.c_str(), F_OK) != 0) continue;
        // RTLD_NOW makes unresolved functions fail here, where the next place can still be tried,
        // not in the middle of a video.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            reasons = ::dlerror();
            continue;
        }
        using Entry = const VideoBackend* (*)();
        auto entry = reinterpret_cast<Entry>(::dlsym(handle, "tulvaris_video_backend"));
        const VideoBackend* b = entry ? entry() : nullptr;
        // The handle stays open on success, because the returned table is used for the rest of the
        // run.
        if (b && b->version == VIDEO_BACKEND_VERSION) return b;
        reasons = path + " is from another build";
        ::dlclose(handle);
    }
    *why = reasons.empty() ? std::string("the video module ") + MODULE + " is not beside the program" : reasons;
    return nullptr;
}

// Loaded once; a run without videos never loads it.
const VideoBackend* backend(char* error, unsigned size) {
    // Static like the result: a failed load is not tried again, and later callers get the same
    // reason.
    static std::string why;
    static const VideoBackend* const loaded = load_backend(&why);
    if (!loaded && error && size) std::snprintf(error, size, "%s", why.c_str());
    return loaded;
}

}  // namespace

class VideoFile::Encoder {
public:
    Encoder(const VideoBackend* b, void* handle) : backend(b), handle(handle) {}
    // Runs whether or not close() was called, so a dropped VideoFile still gives its handle back.
    ~Encoder() { backend->destroy(handle); }
    const VideoBackend* const backend;
    void* const handle;
};

VideoFile::VideoFile(std::unique_ptr<Encoder> encoder) : encoder_(std::move(encoder)) {}
// Defined here because unique_ptr needs the complete Encoder to delete it.
VideoFile::~VideoFile() = default;

std::unique_ptr<VideoFile> VideoFile::open(const Settings& s, char* error, unsigned size) {
    // The OR has its low bit set if either side is odd: 641 x 360 is refused, 640 x 360 passes.
    if (!s.path || s.fps <= 0 || s.layout.width <= 0 || s.layout.height <= 0 || (s.layout.width | s.layout.height) & 1) {
        std::snprintf(error, size, "a video needs a name, a frame rate and an even width and height");
        return nullptr;
    }
    const VideoBackend* b = backend(error, size);
    if (!b) return nullptr;
    void* handle = b->open(s, error, size);
    if (!handle) return nullptr;
    return std::unique_ptr<VideoFile>(new VideoFile(std::make_unique<Encoder>(b, handle)));
}

bool VideoFile::add_frame(const std::uint32_t* pixels, int pitch) {
    return encoder_->backend->add_frame(encoder_->handle, pixels, pitch);
}
void VideoFile::append(const std::int16_t* stereo, unsigned frames) {
    encoder_->backend->append(encoder_->handle, stereo, frames);
}
bool VideoFile::close(char* error, unsigned size) { return encoder_->backend->close(encoder_->handle, error, size); }
const char* VideoFile::error() const { return encoder_->backend->error(encoder_->handle); }
std::uint64_t VideoFile::frames_written() const { return encoder_->backend->frames(encoder_->handle); }
std::uint64_t VideoFile::bytes_written() const { return encoder_->backend->bytes(encoder_->handle); }

bool read_video_file(const char* path, const std::vector<std::int64_t>& keep, VideoContents* out, char* error,
                     unsigned size) {
    const VideoBackend* b = backend(error, size);
    // Without a module this stops at b, and backend() has already filled in error.
    return b && b->read(path, keep, out, error, size);
}

}  // namespace platform
