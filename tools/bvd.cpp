// tulvaris-bvd: writes a "BVIDEO" clip from a sequence of images.
//
//   tulvaris-bvd [--block 2|4] [--colours N] [--reuse F] [--lz | --zlib] OUT.bvd IMAGE...
//
// Every image (PNG, BMP, PCX or JPEG) becomes one frame at the size of the first. Each frame is
// a grid of blocks quantised to a codebook of at most N entries (default 256) by k-means over
// 15-bit colours; a frame keeps the previous codebook when its error is at most F times (default
// 1.05) the error of a fresh one. --lz packs every chunk with the clip's own LZ scheme, --zlib
// each whole frame with zlib. The encoder is deterministic: the same inputs give the same bytes.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "raster/image_decode.h"
#include "raster/image_resample.h"
#include "raster/video_clip.h"
#include "tools/bvd/encoder.h"

namespace {

using bvd::Bytes;

struct Options : bvd::Settings {
    std::string out;
    std::vector<std::string> images;
};

int usage() {
    std::fputs("usage: tulvaris-bvd [--block 2|4] [--colours N] [--reuse F] [--lz | --zlib] OUT.bvd IMAGE...\n", stderr);
    return 2;
}

bool read_file(const std::string& path, Bytes& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return true;
}

bool parse(int argc, char** argv, Options& o) {
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
        const std::string a = argv[i];
        if (a == "--lz") {
            o.lz = true;
        } else if (a == "--zlib") {
            o.zlib = true;
        } else if ((a == "--block" || a == "--colours" || a == "--reuse") && i + 1 < argc) {
            const char* v = argv[++i];
            if (a == "--block") o.block = std::atoi(v);
            if (a == "--colours") o.colours = std::atoi(v);
            if (a == "--reuse") o.reuse = std::atof(v);
        } else {
            return false;
        }
    }
    if (argc - i < 2 || (o.block != 2 && o.block != 4) || o.colours < 1 || o.colours > 256 || (o.lz && o.zlib))
        return false;
    o.out = argv[i++];
    for (; i < argc; ++i) o.images.push_back(argv[i]);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) return usage();

    std::vector<std::uint8_t> work(16u << 20);
    int width = 0, height = 0;
    Bytes clip = bvd::clip_header();
    std::vector<bvd::Vec> previous;
    long reused = 0;

    for (std::size_t n = 0; n < o.images.size(); ++n) {
        Bytes file;
        if (!read_file(o.images[n], file)) {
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
        if (!bvd::add_frame(clip, image, n, o, previous, reused, error)) {
            std::fprintf(stderr, "tulvaris-bvd: %s\n", error.c_str());
            return 1;
        }
    }
    bvd::finish_clip(clip, o.images.size(), width, height, o);
    std::FILE* f = std::fopen(o.out.c_str(), "wb");
    if (!f || std::fwrite(clip.data(), 1, clip.size(), f) != clip.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "tulvaris-bvd: cannot write %s\n", o.out.c_str());
        return 1;
    }
    std::printf("%s: %zu frames, %d x %d, %d x %d blocks, %ld codebooks reused, %zu bytes\n", o.out.c_str(),
                o.images.size(), width, height, o.block, o.block, reused, clip.size());
    return 0;
}
