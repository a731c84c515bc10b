// tulvaris-bvd: writes a "BVIDEO" clip from a sequence of images.
//
//   tulvaris-bvd [--block 2|4] [--colours N] [--reuse F] [--lz | --zlib] [--fps N] [--jobs N] OUT.bvd IMAGE...
//
// Every image (PNG, BMP, PCX or JPEG) becomes one frame at the size of the first. Each frame is
// a grid of blocks quantised to a codebook of at most N entries (default 256) by k-means over
// 15-bit colours; a frame keeps the previous codebook when its error is at most F times (default
// 1.05) the error of a fresh one. --lz packs every chunk with the clip's own LZ scheme, --zlib
// each whole frame with zlib. The encoder is deterministic: the same inputs give the same bytes.
#include <unistd.h>
#include <zlib.h>

#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "raster/image_decode.h"
#include "raster/image_resample.h"
#include "raster/video_clip.h"
#include "tools/bvd/encoder.h"
#include "tools/common/usage.h"
#include "tools/writers/bytes.h"

namespace {

using bvd::Bytes;

struct Options : bvd::Settings {
    std::string out;
    std::vector<std::string> images;
};

const char* const TOOL = "tulvaris-bvd";
const char* const USAGE =
    "usage: tulvaris-bvd [options] OUT.bvd IMAGE...\n"
    "Encodes a video clip from images (PNG, BMP, PCX or JPEG), one frame each, at the size of the\n"
    "first, cut to whole blocks. The same images and options give the same bytes.\n"
    "  --block 2|4     block size in pixels (default 2)\n"
    "  --colours N     codebook entries, 1 to 256 (default 256)\n"
    "  --reuse F       keep the previous frame's codebook when its error is at most F times a\n"
    "                  fresh one's, 0 to 100 (default 1.05; 0 never keeps it)\n"
    "  --lz            pack every chunk with the clip's own LZ scheme\n"
    "  --zlib          pack every whole frame with zlib (not together with --lz)\n"
    "  --fps N         the frame rate the clip is made for, 1 to 1000 (default 10, the player's\n"
    "                  default); kept in the clip for tulvaris-examine; the effect's set_fps\n"
    "                  decides how fast it plays\n"
    "  --jobs N        threads, 1 to 256 (default: one per core)\n"
    "  -h, --help      this text\n"
    "Progress goes to standard error: a bar on a terminal, a line a second otherwise.\n";

void parse(int argc, char** argv, Options& o) {
    tool::help_if_asked(argc, argv, USAGE);
    o.fps = 10;
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
        const std::string a = argv[i];
        if (a == "--lz") {
            o.lz = true;
        } else if (a == "--zlib") {
            o.zlib = true;
        } else if (a == "--block" || a == "--colours" || a == "--reuse" || a == "--fps" || a == "--jobs") {
            if (i + 1 >= argc) tool::refuse(TOOL, (a + " needs a value").c_str());
            const char* v = argv[++i];
            if (a == "--block") o.block = int(tool::whole_number(TOOL, "--block", v, 2, 4, "(2 or 4)"));
            if (a == "--block" && o.block == 3) tool::refuse(TOOL, "bad --block value", v, "(2 or 4)");
            if (a == "--colours") o.colours = int(tool::whole_number(TOOL, "--colours", v, 1, 256, "(1 to 256)"));
            if (a == "--fps") o.fps = int(tool::whole_number(TOOL, "--fps", v, 1, 1000, "(1 to 1000)"));
            if (a == "--jobs") o.jobs = int(tool::whole_number(TOOL, "--jobs", v, 1, 256, "(1 to 256)"));
            if (a == "--reuse") {
                char* end = nullptr;
                o.reuse = std::strtod(v, &end);
                if (!*v || *end || !(o.reuse >= 0 && o.reuse <= 100)) tool::refuse(TOOL, "bad --reuse value", v, "(0 to 100)");
            }
        } else {
            tool::refuse(TOOL, "unknown option", argv[i]);
        }
    }
    if (o.lz && o.zlib) tool::refuse(TOOL, "--lz and --zlib exclude each other");
    if (argc - i < 2) tool::refuse(TOOL, argc - i < 1 ? "give OUT.bvd and the IMAGEs" : "no IMAGE after OUT.bvd");
    o.out = argv[i++];
    for (; i < argc; ++i) o.images.push_back(argv[i]);
}

// Frames done of all, the share, and the time left at the pace so far.
class Progress {
public:
    explicit Progress(std::size_t total) : total_(total), start_(clock::now()), last_(start_), tty_(isatty(2)) {}
    void step(std::size_t done) {
        const auto now = clock::now();
        const bool last = done == total_;
        if (!tty_ && !last && now - last_ < std::chrono::seconds(1)) return;
        last_ = now;
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        const double left = done ? elapsed / double(done) * double(total_ - done) : 0;
        const int percent = int(100 * done / total_);
        if (tty_) {
            const int width = 30, filled = int(width * done / total_);
            std::fprintf(stderr, "\r[%s%s] %zu/%zu frames %3d%%  %d:%02d left ", std::string(std::size_t(filled), '#').c_str(),
                         std::string(std::size_t(width - filled), '.').c_str(), done, total_, percent, int(left) / 60,
                         int(left) % 60);
            if (last) std::fputc('\n', stderr);
        } else {
            std::fprintf(stderr, "frame %zu/%zu %d%% %d:%02d left\n", done, total_, percent, int(left) / 60, int(left) % 60);
        }
    }

private:
    using clock = std::chrono::steady_clock;
    std::size_t total_;
    clock::time_point start_, last_;
    bool tty_;
};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    parse(argc, argv, o);
    Progress progress(o.images.size());

    std::vector<std::uint8_t> work(16u << 20);
    int width = 0, height = 0;
    Bytes clip = bvd::clip_header();
    std::vector<bvd::Vec> previous;
    long reused = 0;

    for (std::size_t n = 0; n < o.images.size(); ++n) {
        Bytes file;
        if (!writers::read_file(o.images[n], file)) {
            std::fprintf(stderr, "tulvaris-bvd: cannot read %s\n", o.images[n].c_str());
            return 1;
        }
        zoBITMAP image;
        image_decode(&image, file.data(), file.size(), BMP_ALLOC_PLAIN, work.data(), work.size());
        if (n == 0) {
            width = image.width / o.block * o.block;
            height = image.height / o.block * o.block;
            if (width == 0 || height == 0) {
                std::fprintf(stderr, "tulvaris-bvd: %s is smaller than one block\n", o.images[n].c_str());
                return 1;
            }
        }
        resample(&image, width, height, BMP_RGBA8888);
        std::string error;
        // The encoder's many small vectors come from the system heap on a thread of its own: the
        // pool's first-fit search took most of the time on the program's main thread.
        bool added = false;
        std::thread([&] { added = bvd::add_frame(clip, image, n, o, previous, reused, error); }).join();
        if (!added) {
            std::fprintf(stderr, "tulvaris-bvd: %s\n", error.c_str());
            return 1;
        }
        progress.step(n + 1);
    }
    bvd::finish_clip(clip, o.images.size(), width, height, o);
    std::FILE* f = std::fopen(o.out.c_str(), "wb");
    if (!f || std::fwrite(clip.data(), 1, clip.size(), f) != clip.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "tulvaris-bvd: cannot write %s\n", o.out.c_str());
        return 1;
    }
    std::printf("%s: %zu frames, %d x %d, %d x %d blocks, %ld codebooks reused, %zu bytes, made for %d frames a second "
                "(give the effect set_fps %d)\n",
                o.out.c_str(), o.images.size(), width, height, o.block, o.block, reused, clip.size(), o.fps, o.fps);
    return 0;
}
