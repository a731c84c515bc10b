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

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Options {
    int block = 2;
    int colours = 256;
    double reuse = 1.05;
    bool lz = false;
    bool zlib = false;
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

void put32(Bytes& v, std::uint32_t x) {
    for (int s = 0; s < 32; s += 8) v.push_back(std::uint8_t(x >> s));
}
void set32(Bytes& v, std::size_t at, std::uint32_t x) {
    for (int s = 0; s < 4; ++s) v[at + std::size_t(s)] = std::uint8_t(x >> (8 * s));
}

// The clip's LZ scheme: literals, escaped escape bytes, runs of 4..253 and copies of 5..260 bytes
// from up to 1,023 bytes back; greedy, taking whichever of run and copy is longer.
Bytes lz_encode(const Bytes& in) {
    std::size_t freq[256] = {};
    for (std::uint8_t b : in) ++freq[b];
    int escape = 0;
    for (int b = 1; b < 256; ++b)
        if (freq[b] < freq[escape]) escape = b;
    const auto X = std::uint8_t(escape);
    Bytes out = {0, X};
    for (std::size_t i = 0; i < in.size();) {
        std::size_t run = 1;
        while (i + run < in.size() && run < 253 && in[i + run] == in[i]) ++run;
        std::size_t best = 0, distance = 0;
        for (std::size_t d = 1; d <= 1023 && d <= i; ++d) {
            std::size_t len = 0;
            while (len < 260 && i + len < in.size() && in[i + len] == in[i + len - d]) ++len;
            if (len > best) {
                best = len;
                distance = d;
            }
        }
        if (best >= 5 && best >= run) {
            out.insert(out.end(), {X, std::uint8_t(255 - (distance >> 8)), std::uint8_t(distance & 255),
                                   std::uint8_t(best - 5)});
            i += best;
        } else if (run >= 4) {
            out.insert(out.end(), {X, std::uint8_t(run - 2), in[i]});
            i += run;
        } else {
            if (in[i] == X)
                out.insert(out.end(), {X, 0});
            else
                out.push_back(in[i]);
            ++i;
        }
    }
    out.insert(out.end(), {X, 1});
    return out;
}

void add_chunk(Bytes& payload, std::uint32_t kind, std::uint32_t count, const Bytes& content, bool lz) {
    const Bytes packed = lz ? lz_encode(content) : content;
    put32(payload, kind | (lz ? bvideo::CHUNK_LZ : 0));
    put32(payload, std::uint32_t(bvideo::CHUNK_HEADER + packed.size()));
    put32(payload, count);
    payload.insert(payload.end(), packed.begin(), packed.end());
}

// Blocks as vectors of 5-bit channels: pixel k of the block, channels blue, green, red.
using Vec = std::vector<int>;

long distance2(const int* a, const int* b, std::size_t n) {
    long d = 0;
    for (std::size_t i = 0; i < n; ++i) d += long(a[i] - b[i]) * (a[i] - b[i]);
    return d;
}

struct Quantised {
    std::vector<Vec> codebook;
    Bytes indices;
    long error = 0;
};

Quantised assign(const std::vector<Vec>& blocks, const std::vector<Vec>& codebook) {
    Quantised q;
    q.codebook = codebook;
    q.indices.resize(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        long best = -1;
        for (std::size_t e = 0; e < codebook.size(); ++e) {
            const long d = distance2(blocks[i].data(), codebook[e].data(), blocks[i].size());
            if (best < 0 || d < best) {
                best = d;
                q.indices[i] = std::uint8_t(e);
            }
        }
        q.error += best;
    }
    return q;
}

Quantised kmeans(const std::vector<Vec>& blocks, std::size_t k, const std::vector<Vec>& start) {
    std::vector<Vec> book = start;
    if (book.empty())
        for (std::size_t e = 0; e < k; ++e) book.push_back(blocks[e * blocks.size() / k]);
    Quantised q = assign(blocks, book);
    for (int iteration = 0; iteration < 12; ++iteration) {
        const std::size_t dim = blocks[0].size();
        std::vector<std::vector<long>> sum(book.size(), std::vector<long>(dim, 0));
        std::vector<long> members(book.size(), 0);
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            ++members[q.indices[i]];
            for (std::size_t c = 0; c < dim; ++c) sum[q.indices[i]][c] += blocks[i][c];
        }
        for (std::size_t e = 0; e < book.size(); ++e) {
            if (members[e] == 0) {
                // An empty entry takes over the block that is worst served.
                std::size_t worst = 0;
                long worst_d = -1;
                for (std::size_t i = 0; i < blocks.size(); ++i) {
                    const long d = distance2(blocks[i].data(), book[q.indices[i]].data(), dim);
                    if (d > worst_d) {
                        worst_d = d;
                        worst = i;
                    }
                }
                book[e] = blocks[worst];
                continue;
            }
            for (std::size_t c = 0; c < dim; ++c) book[e][c] = int((sum[e][c] + members[e] / 2) / members[e]);
        }
        const Quantised next = assign(blocks, book);
        const bool settled = next.error >= q.error;
        q = next;
        if (settled) break;
    }
    return q;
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
    Bytes clip(bvideo::HEADER_SIZE, 0);
    std::memcpy(clip.data(), bvideo::MAGIC, sizeof bvideo::MAGIC);
    std::vector<Vec> previous;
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

        const int B = o.block, P = B * B;
        std::vector<Vec> blocks;
        for (int by = 0; by < height / B; ++by)
            for (int bx = 0; bx < width / B; ++bx) {
                Vec v;
                for (int k = 0; k < P; ++k) {
                    const std::uint32_t c = image.row32(by * B + k / B)[bx * B + k % B];
                    v.insert(v.end(), {int(c & 0xFF) >> 3, int((c >> 8) & 0xFF) >> 3, int((c >> 16) & 0xFF) >> 3});
                }
                blocks.push_back(v);
            }
        const std::size_t k = std::min<std::size_t>(std::size_t(o.colours), blocks.size());
        Quantised q = kmeans(blocks, k, previous.size() == k ? previous : std::vector<Vec>{});
        bool keep = false;
        if (!previous.empty()) {
            const Quantised old = assign(blocks, previous);
            keep = double(old.error) <= double(q.error) * o.reuse;
            if (keep) q = old;
        }

        Bytes payload;
        if (!keep) {
            const std::size_t E = q.codebook.size();
            Bytes colours(2 * E * std::size_t(P));
            for (std::size_t e = 0; e < E; ++e)
                for (int p = 0; p < P; ++p) {
                    const int* c = &q.codebook[e][std::size_t(3 * p)];
                    const int v = c[0] | c[1] << 5 | c[2] << 10;
                    const std::size_t j = std::size_t(p) * E + e;
                    colours[2 * j] = std::uint8_t(v);
                    colours[2 * j + 1] = std::uint8_t(v >> 8);
                }
            add_chunk(payload, bvideo::CHUNK_CODEBOOK, std::uint32_t(E * std::size_t(P)), colours, o.lz);
            previous = q.codebook;
        } else {
            ++reused;
        }
        add_chunk(payload, bvideo::CHUNK_INDICES, std::uint32_t(q.indices.size()), q.indices, o.lz);

        const std::size_t at = clip.size();
        put32(clip, (n == 0 ? 1u : 2u) | (o.zlib ? bvideo::FRAME_ZLIB : 0));
        put32(clip, 0);
        put32(clip, std::uint32_t(payload.size()));
        if (o.zlib) {
            if (payload.size() > bvideo::MAX_UNPACKED) {
                std::fprintf(stderr, "tulvaris-bvd: frame %zu exceeds %u bytes unpacked\n", n, bvideo::MAX_UNPACKED);
                return 1;
            }
            Bytes packed(compressBound(uLong(payload.size())));
            uLongf len = uLongf(packed.size());
            compress2(packed.data(), &len, payload.data(), uLong(payload.size()), 9);
            packed.resize(len);
            payload = packed;
        }
        clip.insert(clip.end(), payload.begin(), payload.end());
        set32(clip, at + 4, std::uint32_t(clip.size() - at));
    }

    set32(clip, 12, std::uint32_t(o.images.size()));
    set32(clip, 16, std::uint32_t(width));
    set32(clip, 20, std::uint32_t(height));
    set32(clip, 24, o.block == 2 ? 0u : 1u);
    std::FILE* f = std::fopen(o.out.c_str(), "wb");
    if (!f || std::fwrite(clip.data(), 1, clip.size(), f) != clip.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "tulvaris-bvd: cannot write %s\n", o.out.c_str());
        return 1;
    }
    std::printf("%s: %zu frames, %d x %d, %d x %d blocks, %ld codebooks reused, %zu bytes\n", o.out.c_str(),
                o.images.size(), width, height, o.block, o.block, reused, clip.size());
    return 0;
}
