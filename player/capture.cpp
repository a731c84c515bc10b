/*
 * Turns presented frames into either a single video file or a folder of numbered PNG files, and
 * vets the target beforehand. The target's name alone picks the path: a video gets each frame
 * handed straight to its encoder on the caller's thread, while PNG frames are copied into jobs
 * that worker threads encode and write. The job queue, the spare pixel buffers and the first
 * failure are shared under one lock, with one condition for queued work and one for freed room.
 * open() must succeed before frame(), and close() drains what is still queued.
 */
#include "player/capture.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "raster/bitmap.h"
#include "raster/png_writer.h"
#include "runtime/fatal.h"

namespace {

// Capture failures read as the run's own.
const char* const PREFIX = "zoDEMO : ";

// frame_NNNNN.png or audio.wav: the names a capture writes into its folder.
bool capture_file_name(const std::string& name) {
    if (name == "audio.wav") return true;
    // Fourteen characters leave room for at least four digits between prefix and extension; longer
    // runs of digits pass too, so frame_100000.png still counts as a capture's file.
    if (name.size() < 14 || name.compare(0, 6, "frame_") || name.compare(name.size() - 4, 4, ".png")) return false;
    for (std::size_t i = 6; i < name.size() - 4; ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

}  // namespace

// Frames are opaque: RGB keeps the files a quarter smaller than RGBA.
bool capture_write_png(const zoBITMAP& frame, const char* path) { return png_write(frame, path, false); }

void capture_frame_path(char* out, unsigned size, const char* dir, std::int32_t n) {
    std::snprintf(out, size, "%s/frame_%05d.png", dir, int(n));
}

bool capture_is_video(const char* target) { return platform::is_video_file_name(target); }

bool capture_prepare(const char* target, bool force, char* error, unsigned size) {
    namespace fs = std::filesystem;
    std::error_code failed;
    if (capture_is_video(target)) {
        if (fs::exists(target, failed) && !force) {
            std::snprintf(error, size, "%s exists already; --force replaces it", target);
            return false;
        }
        return true;
    }
    // A folder that is not there yet holds nothing; one that cannot be made is reported later.
    if (!fs::is_directory(target, failed)) return true;
    // Old frames beside new ones would be joined into the video; other files are never touched.
    std::int32_t old = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(target, failed))
        if (capture_file_name(e.path().filename().string())) {
            // A failed removal is ignored: the file is still counted, but with force the count
            // refuses nothing.
            if (force) fs::remove(e.path(), failed);
            ++old;
        }
    if (old && !force) {
        std::snprintf(error, size, "%s holds an earlier capture (%d files); --force deletes its frames and audio.wav",
                      target, int(old));
        return false;
    }
    return true;
}

// Both sizes must be positive to be used; a width given without a height falls back to the
// defaults.
void capture_size(const CaptureOptions& s, std::int32_t* width, std::int32_t* height) {
    if (s.width > 0 && s.height > 0) {
        *width = s.width;
        *height = s.height;
    } else if (capture_is_video(s.target)) {
        *width = 1280;
        *height = 800;
    } else {
        *width = 320;
        *height = 200;
    }
}

// The threads are joined first, since they use the members, and destroying a thread that is still
// joinable would terminate the process.
Capture::~Capture() {
    stop_workers();
    std::free(scaled_);
}

void Capture::start_workers() {
    // Leaves a core to the frames themselves; a few workers keep up with hundreds a second.
    const unsigned cores = std::thread::hardware_concurrency();
    // Eight cores give 6 workers, four give 3; one core, or 0 for an unknown count, gives 1.
    const unsigned n = std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 6u);
    stopping_ = false;
    for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { work(); });
}

void Capture::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> hold(lock_);
            queued_.wait(hold, [this] { return stopping_ || !jobs_.empty(); });
            // Reached with an empty queue only when stopping, so jobs queued before the stop are
            // still written.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        taken_.notify_all();
        zoBITMAP view(BMP_RGBA8888);
        view.set_geometry(job.width, job.height, BMP_RGBA8888);
        view.pixels = reinterpret_cast<std::uint8_t*>(job.pixels.data());
        // Cleared so that a value left by an earlier call is not reported as this frame's reason.
        errno = 0;
        const bool written = capture_write_png(view, job.path.c_str());
        const int why = errno;
        // The bitmap only borrowed the job's pixels; it lets go of them before the buffer moves to
        // the spares.
        view.pixels = nullptr;
        std::lock_guard<std::mutex> hold(lock_);
        if (!written && failure_.empty())
            failure_ = job.path + ": " + (why ? std::strerror(why) : "the disk refused it");
        spare_.push_back(std::move(job.pixels));
    }
}

void Capture::stop_workers() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Set under the lock so that a worker between testing its condition and falling asleep
        // cannot miss the wake-up.
        stopping_ = true;
    }
    queued_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
}

void Capture::check_written() {
    std::string cause;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Copied so the lock is free again before stop_workers(), which takes it too and joins
        // workers that need it to finish.
        cause = failure_;
    }
    if (!cause.empty()) {
        stop_workers();
        fatal_error_cause(PREFIX, "cannot write a captured frame", cause.c_str());
    }
}

bool Capture::open(const CaptureOptions& s, std::int32_t frame_width, std::int32_t frame_height, char* error,
                     unsigned size) {
    settings_ = s;
    std::int32_t w = 0, h = 0;
    capture_size(s, &w, &h);
    if (!platform::frame_layout(frame_width, frame_height, w, h, &layout_)) {
        std::snprintf(error, size, "a %dx%d picture cannot hold the %dx%d frame", int(w), int(h), int(frame_width),
                      int(frame_height));
        return false;
    }
    if (capture_is_video(s.target)) {
        // Folders on the way are made, as for PNG frames.
        std::error_code failed;
        const std::filesystem::path parent = std::filesystem::path(s.target).parent_path();
        if (!parent.empty()) std::filesystem::create_directories(parent, failed);
        platform::VideoFile::Settings v;
        v.path = s.target;
        v.layout = layout_;
        v.fps = s.fps;
        v.quality = s.quality;
        video_ = platform::VideoFile::open(v, error, size);
        return video_ != nullptr;
    }
    if (w != frame_width || h != frame_height) {
        scaled_ = static_cast<std::uint32_t*>(std::malloc(std::size_t(w) * std::size_t(h) * 4));
        if (!scaled_) {
            std::snprintf(error, size, "no memory for %dx%d frames", int(w), int(h));
            return false;
        }
    }
    return true;
}

void Capture::frame(const zoBITMAP& frame, std::int32_t number) {
    if (!frames_) first_number_ = number;
    if (video_) {
        // The pitch is in bytes, the encoder's stride in 4-byte pixels.
        if (!video_->add_frame(frame.row32(0), frame.pitch / 4)) {
            char cause[1400];
            std::snprintf(cause, sizeof cause, "%s: %s", settings_.target, video_->error());
            fatal_error_cause(PREFIX, "cannot write the capture file", cause);
        }
        ++frames_;
        return;
    }
    check_written();
    if (workers_.empty()) start_workers();
    char path[1200];
    capture_frame_path(path, sizeof path, settings_.target, number);
    Job job;
    job.path = path;
    job.width = scaled_ ? layout_.width : frame.width;
    job.height = scaled_ ? layout_.height : frame.height;
    {
        // A few frames waiting per worker at most; the pixel buffers go round.
        std::unique_lock<std::mutex> hold(lock_);
        // With 6 workers at most 12 jobs wait. Only this method adds jobs, so the bound still
        // holds when the job is pushed under a later lock.
        taken_.wait(hold, [this] { return jobs_.size() < 2 * workers_.size(); });
        if (!spare_.empty()) {
            job.pixels = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    // Done outside the lock; a reused buffer already has the size when the frames do not change
    // theirs, so nothing is allocated.
    job.pixels.resize(std::size_t(job.width) * std::size_t(job.height));
    if (scaled_) {
        platform::place_frame(frame.row32(0), frame.pitch / 4, layout_, scaled_);
        std::memcpy(job.pixels.data(), scaled_, job.pixels.size() * 4);
    } else {
        // Row by row, because the source rows may be padded while a job's pixels have no gaps.
        for (std::int32_t y = 0; y < job.height; ++y)
            std::memcpy(&job.pixels[std::size_t(y) * std::size_t(job.width)], frame.row32(y), std::size_t(job.width) * 4);
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        jobs_.push_back(std::move(job));
    }
    queued_.notify_one();
    ++frames_;
}

bool Capture::close(char* error, unsigned size) {
    if (!video_) {
        // Joining comes before the check, so a failure in the very last frames is seen as well; it
        // ends the run rather than returning false.
        stop_workers();
        check_written();
        return true;
    }
    const bool ok = video_->close(error, size);
    std::error_code failed;
    const auto bytes = std::filesystem::file_size(settings_.target, failed);
    // The encoder's own count stands in when the file's size cannot be read, so this has to come
    // before the reset.
    bytes_ = failed ? video_->bytes_written() : std::uint64_t(bytes);
    video_.reset();
    return ok;
}
