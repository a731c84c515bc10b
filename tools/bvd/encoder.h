// The "BVIDEO" clip encoder of tulvaris-bvd, for the tool and for the asset generator: frames
// of one size become a grid of blocks quantised to a codebook by k-means over 15-bit colours.
// Deterministic: the same frames give the same bytes.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "raster/bitmap.h"
#include "raster/video_clip.h"

namespace bvd {

using Bytes = std::vector<std::uint8_t>;

struct Settings {
    int block = 2;       // 2 or 4
    int colours = 256;   // codebook entries, 1..256
    double reuse = 1.05;  // keep the previous codebook when its error is at most this times a fresh one's
    bool lz = false;     // every chunk packed with the clip's own LZ scheme
    bool zlib = false;   // every whole frame packed with zlib
    int fps = 0;         // the rate the clip is made for, kept in the header (the player's set_fps decides); 0: not said
    int jobs = 0;        // threads for the nearest-entry search; 0: one per core
};

// Where the header keeps the frame rate: a field the player does not read.
constexpr std::size_t HEADER_FPS = 28;

inline void put32(Bytes& v, std::uint32_t x) {
    for (int s = 0; s < 32; s += 8) v.push_back(std::uint8_t(x >> s));
}
inline void set32(Bytes& v, std::size_t at, std::uint32_t x) {
    for (int s = 0; s < 4; ++s) v[at + std::size_t(s)] = std::uint8_t(x >> (8 * s));
}

// The clip's LZ scheme: literals, escaped escape bytes, runs of 4..253 and copies of 5..260 bytes
// from up to 1,023 bytes back; greedy, taking whichever of run and copy is longer.
inline Bytes lz_encode(const Bytes& in) {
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

inline void add_chunk(Bytes& payload, std::uint32_t kind, std::uint32_t count, const Bytes& content, bool lz) {
    const Bytes packed = lz ? lz_encode(content) : content;
    put32(payload, kind | (lz ? bvideo::CHUNK_LZ : 0));
    put32(payload, std::uint32_t(bvideo::CHUNK_HEADER + packed.size()));
    put32(payload, count);
    payload.insert(payload.end(), packed.begin(), packed.end());
}

// Blocks as vectors of 5-bit channels: pixel k of the block, channels blue, green, red.
using Vec = std::vector<int>;

inline long distance2(const int* a, const int* b, std::size_t n) {
    long d = 0;
    for (std::size_t i = 0; i < n; ++i) d += long(a[i] - b[i]) * (a[i] - b[i]);
    return d;
}

struct Quantised {
    std::vector<Vec> codebook;
    Bytes indices;
    long error = 0;
};

inline int thread_count(int jobs) {
    if (jobs > 0) return jobs;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores ? int(cores) : 1;
}

// Each block's nearest entry. The blocks are split among the threads; each block's answer and the
// whole error are the same for any number of them.
inline Quantised assign(const std::vector<Vec>& blocks, const std::vector<Vec>& codebook, int jobs = 1) {
    Quantised q;
    q.codebook = codebook;
    q.indices.resize(blocks.size());
    const auto part = [&](std::size_t from, std::size_t to, long* error) {
        for (std::size_t i = from; i < to; ++i) {
            long best = -1;
            for (std::size_t e = 0; e < codebook.size(); ++e) {
                const long d = distance2(blocks[i].data(), codebook[e].data(), blocks[i].size());
                if (best < 0 || d < best) {
                    best = d;
                    q.indices[i] = std::uint8_t(e);
                }
            }
            *error += best;
        }
    };
    // Small frames are not worth a thread.
    const std::size_t threads = std::min<std::size_t>(std::size_t(thread_count(jobs)), blocks.size() / 256 + 1);
    std::vector<long> errors(threads, 0);
    std::vector<std::thread> workers;
    for (std::size_t t = 1; t < threads; ++t)
        workers.emplace_back(part, blocks.size() * t / threads, blocks.size() * (t + 1) / threads, &errors[t]);
    part(0, blocks.size() / threads, &errors[0]);
    for (std::thread& w : workers) w.join();
    for (long e : errors) q.error += e;
    return q;
}

inline Quantised kmeans(const std::vector<Vec>& blocks, std::size_t k, const std::vector<Vec>& start, int jobs = 1) {
    std::vector<Vec> book = start;
    if (book.empty())
        for (std::size_t e = 0; e < k; ++e) book.push_back(blocks[e * blocks.size() / k]);
    Quantised q = assign(blocks, book, jobs);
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
        const Quantised next = assign(blocks, book, jobs);
        const bool settled = next.error >= q.error;
        q = next;
        if (settled) break;
    }
    return q;
}

// The clip before its first frame; finish_clip fills in the header.
inline Bytes clip_header() {
    Bytes clip(bvideo::HEADER_SIZE, 0);
    std::memcpy(clip.data(), bvideo::MAGIC, sizeof bvideo::MAGIC);
    return clip;
}

// Appends frame n (rgba8888, width x height, both multiples of the block) to the clip; previous
// is the codebook in use, replaced when the frame brings its own. False with a message when the
// frame does not fit a zlib frame.
inline bool add_frame(Bytes& clip, const zoBITMAP& image, std::size_t n, const Settings& o, std::vector<Vec>& previous,
                      long& reused, std::string& error) {
    const int width = image.width, height = image.height;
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
    Quantised q = kmeans(blocks, k, previous.size() == k ? previous : std::vector<Vec>{}, o.jobs);
    bool keep = false;
    if (!previous.empty()) {
        const Quantised old = assign(blocks, previous, o.jobs);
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
            error = "frame " + std::to_string(n) + " exceeds " + std::to_string(bvideo::MAX_UNPACKED) + " bytes unpacked";
            return false;
        }
        Bytes packed(compressBound(uLong(payload.size())));
        uLongf len = uLongf(packed.size());
        compress2(packed.data(), &len, payload.data(), uLong(payload.size()), 9);
        packed.resize(len);
        payload = packed;
    }
    clip.insert(clip.end(), payload.begin(), payload.end());
    set32(clip, at + 4, std::uint32_t(clip.size() - at));
    return true;
}

// Fills in the header once every frame is in.
inline void finish_clip(Bytes& clip, std::size_t frames, int width, int height, const Settings& o) {
    set32(clip, 12, std::uint32_t(frames));
    set32(clip, 16, std::uint32_t(width));
    set32(clip, 20, std::uint32_t(height));
    set32(clip, 24, o.block == 2 ? 0u : 1u);
    set32(clip, HEADER_FPS, std::uint32_t(o.fps));
}

}  // namespace bvd
