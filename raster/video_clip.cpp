/*
 * Plays a block-coded video clip held whole in memory. open checks the header and indexes the
 * frame records, so later steps can rely on their bounds. clip_frame turns a time into a frame
 * number, decode_frame unpacks that record, and decode_chunks updates the codebook or paints
 * blocks from it. Codebook and picture persist between frames, so a frame needs to carry only what
 * changes. An optional pass doubles the picture into a second bitmap.
 */
#include "raster/video_clip.h"

#include <cmath>
#include <cstring>

#include "raster/inflate.h"
#include "runtime/byte_cursor.h"
#include "runtime/fatal.h"
#include "runtime/filesystem.h"
#include "runtime/memory.h"
#include "runtime/temp_area.h"

namespace {

const char* const PREFIX = "zoVIDEO : ";

// Halves all three channels at once. The mask drops the bit each channel would push into its
// neighbour, so 0xFF01 gives 0x7F00, and it clears the top byte.
std::uint32_t half(std::uint32_t c) { return (c >> 1) & 0x7F7F7Fu; }

// Reads little-endian byte by byte, so p needs no alignment.
std::uint32_t u32_at(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

}  // namespace

// Expands one LZ stream and returns its length, or -1 if the input ends early or the output would
// overflow. Byte 0 is skipped and byte 1 names the escape value; other bytes are literals. After
// an escape, 0 is the escape byte itself, 1 ends the stream, 2 to 251 start a run and 252 to 255 a
// back reference. Input that runs out without the end code counts as an error.
std::int64_t bvideo::lz_decode(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t capacity) {
    if (size < 2) return -1;
    const std::uint8_t escape = in[1];
    std::size_t i = 2, n = 0;
    for (;;) {
        if (i >= size) return -1;
        const std::uint8_t b = in[i++];
        if (b != escape) {
            if (n >= capacity) return -1;
            out[n++] = b;
            continue;
        }
        if (i >= size) return -1;
        const int code = in[i++];
        if (code == 1) return std::int64_t(n);
        if (code == 0) {
            if (n >= capacity) return -1;
            out[n++] = escape;
        } else if (code <= 251) {
            if (i >= size) return -1;
            const std::uint8_t c = in[i++];
            // Runs are 4 to 253 bytes long.
            const std::size_t count = std::size_t(code) + 2;
            // n never exceeds capacity, so the subtraction cannot wrap, whereas n + count might.
            if (count > capacity - n) return -1;
            std::memset(out + n, c, count);
            n += count;
        } else {
            if (i + 2 > size) return -1;
            // The code supplies the high part of the distance: 254 followed by 10 means 266 bytes
            // back, and 252 reaches furthest, up to 1023. Lengths are 5 to 260.
            const std::size_t distance = std::size_t(255 - code) * 256 + in[i];
            const std::size_t count = std::size_t(in[i + 1]) + 5;
            i += 2;
            if (distance == 0 || distance > n || count > capacity - n) return -1;
            // One by one: an overlapping copy repeats the pattern.
            for (std::size_t k = 0; k < count; ++k, ++n) out[n] = out[n - distance];
        }
    }
}

zoVIDEO::zoVIDEO(const char* name) {
    // The name is copied before anything is parsed, because fail reports it.
    name_ = static_cast<char*>(mem_alloc(std::strlen(name) + 1, MEM_ARRAY));
    std::strcpy(name_, name);
    FileHandle f;
    file_open(&f, name, 8192);
    const std::int32_t size = file_size(&f);
    std::uint8_t* data = file_read_all(&f);
    file_close(&f);
    // The clip keeps the file buffer and frees it in the destructor.
    open(data, std::size_t(size));
}

zoVIDEO::zoVIDEO(const char* name, const std::uint8_t* bytes, std::size_t size) {
    name_ = static_cast<char*>(mem_alloc(std::strlen(name) + 1, MEM_ARRAY));
    std::strcpy(name_, name);
    // Copies the bytes, so the caller's buffer may go away afterwards. The extra byte keeps the
    // allocation non-empty for a size of 0.
    auto* data = static_cast<std::uint8_t*>(mem_alloc(size + 1, MEM_ARRAY));
    if (size) std::memcpy(data, bytes, size);
    open(data, size);
}

zoVIDEO::~zoVIDEO() {
    mem_free(codebook_, MEM_ARRAY);
    mem_free(data_, MEM_ARRAY);
    // Frees only the array of pointers; the records they point at are part of data_.
    mem_free(frames_, MEM_ARRAY);
    mem_free(name_, MEM_ARRAY);
    delete frame_;
    delete double_;
}

void zoVIDEO::fail(const char* text) const { fatal_error_ex(PREFIX, name_, text); }

void zoVIDEO::open(std::uint8_t* data, std::size_t size) {
    data_ = data;
    size_ = size;
    if (size < sizeof bvideo::MAGIC || std::memcmp(data, bvideo::MAGIC, sizeof bvideo::MAGIC) != 0)
        fail("\nUnregognized videoformat");
    ByteCursor c(data, size);
    if (!c.seek(12)) fail("\nCorrupted videoclip (header cut off)");
    const std::int32_t n = c.i32();
    width_ = c.i32();
    height_ = c.i32();
    const std::uint32_t mode = c.u32();
    if (c.failed || size < bvideo::HEADER_SIZE) fail("\nCorrupted videoclip (header cut off)");
    // Mode 0 means 2 x 2 blocks with 4 colours per entry; any other value means 4 x 4 blocks with
    // 16.
    block_ = mode == 0 ? 2 : 4;
    colours_per_entry_ = block_ * block_;
    if (n < 1) fail("\nCorrupted videoclip (no frames)");
    if (width_ < block_ || height_ < block_ || width_ > 4096 || height_ > 4096)
        fail("\nCorrupted videoclip (bad frame size)");

    // Every record header and record must lie inside the file.
    if (std::size_t(n) > (size - bvideo::HEADER_SIZE) / bvideo::RECORD_HEADER)
        fail("\nCorrupted videoclip (frame record outside the file)");
    // The count has just been checked against the file size, so a bad header cannot ask for a huge
    // array.
    frames_ = static_cast<const std::uint8_t**>(mem_alloc(sizeof(std::uint8_t*) * std::size_t(n), MEM_ARRAY));
    std::size_t at = bvideo::HEADER_SIZE;
    for (std::int32_t i = 0; i < n; ++i) {
        if (size - at < bvideo::RECORD_HEADER) fail("\nCorrupted videoclip (frame record outside the file)");
        // The length includes the record header. The minimum keeps the subtraction in decode_frame
        // from wrapping, and the upper limit keeps at within size.
        const std::uint32_t record = u32_at(data + at + 4);
        if (record < bvideo::RECORD_HEADER || record > size - at)
            fail("\nCorrupted videoclip (frame record outside the file)");
        frames_[i] = data + at;
        at += record;
    }
    frame_count_ = n;

    codebook_ = static_cast<std::uint32_t*>(mem_alloc(bvideo::MAX_COLOURS * 4, MEM_ARRAY));
    // Codebook and picture start out black, since frames only overwrite parts of them.
    std::memset(codebook_, 0, bvideo::MAX_COLOURS * 4);
    frame_ = new zoBITMAP(width_, height_, BMP_RGBA8888);
    std::memset(frame_->pixels, 0, std::size_t(frame_->byte_size));
}

void zoVIDEO::decode_frame(std::int32_t f) {
    ++decodes_;
    const std::uint8_t* rec = frames_[f];
    const std::uint32_t flags = u32_at(rec);
    const std::uint32_t kind = flags & bvideo::KIND_MASK;
    // Records of another kind leave the previous picture standing.
    if (kind != 1 && kind != 2) return;
    const std::size_t stored = u32_at(rec + 4) - bvideo::RECORD_HEADER;
    const std::uint8_t* payload = rec + bvideo::RECORD_HEADER;
    if (!(flags & bvideo::FRAME_ZLIB)) {
        decode_chunks(payload, stored, false);
        return;
    }
    const std::uint32_t unpacked = u32_at(rec + 8);
    const std::int32_t area = temp_size() > 0 ? temp_size() : TEMP_DEFAULT_SIZE;
    // The unpacked size comes from the file, so it is held to the temporary area and to a fixed
    // maximum before memory is requested.
    const std::uint32_t limit = std::uint32_t(area) < bvideo::MAX_UNPACKED ? std::uint32_t(area) : bvideo::MAX_UNPACKED;
    if (unpacked > limit) fail("\nCorrupted videoclip (frame too large)");
    auto* temp = static_cast<std::uint8_t*>(temp_get(std::int32_t(unpacked)));
    std::size_t length = 0;
    if (inflate_whole(payload, stored, temp, unpacked, &length) != Inflated::ok)
        fail("\nCorrupted videoclip (zlib-compressed frame)");
    decode_chunks(temp, length, true);
}

void zoVIDEO::decode_chunks(const std::uint8_t* p, std::size_t size, bool in_temp) {
    const int P = colours_per_entry_;
    // At least 1, as open refuses frames narrower than a block. Pixels right of the last whole
    // block are never painted and stay black.
    const int per_row = width_ / block_;
    while (size > 0) {
        if (size < bvideo::CHUNK_HEADER) fail("\nCorrupted videoclip (chunk outside the frame)");
        const std::uint32_t flags = u32_at(p);
        const std::uint32_t chunk = u32_at(p + 4);
        const std::uint32_t count = u32_at(p + 8);
        if (chunk < bvideo::CHUNK_HEADER || chunk > size) fail("\nCorrupted videoclip (chunk outside the frame)");
        const std::uint32_t kind = flags & bvideo::KIND_MASK;
        const std::uint8_t* content = p + bvideo::CHUNK_HEADER;
        std::size_t length = chunk - bvideo::CHUNK_HEADER;
        // Stepping past the chunk before looking at its kind lets unknown kinds be skipped. The
        // length check above guarantees progress and keeps size from wrapping.
        p += chunk;
        size -= chunk;
        if (kind != bvideo::CHUNK_CODEBOOK && kind != bvideo::CHUNK_INDICES) continue;
        if (flags & bvideo::CHUNK_LZ) {
            // The zlib output already occupies the temporary area.
            if (in_temp) fail("\nCorrupted videoclip (LZ chunk inside a zlib-compressed frame)");
            auto* out = static_cast<std::uint8_t*>(temp_get(0));
            const std::int64_t n = bvideo::lz_decode(content, length, out, std::size_t(temp_size()));
            if (n < 0) fail("\nCorrupted videoclip (LZ-compressed chunk)");
            // The unpacked chunk replaces the stored one and is used up before the next LZ chunk
            // overwrites the area.
            content = out;
            length = std::size_t(n);
        }
        if (kind == bvideo::CHUNK_CODEBOOK) {
            if (count > bvideo::MAX_COLOURS || count % std::uint32_t(P) != 0 || length < 2 * std::size_t(count))
                fail("\nCorrupted videoclip (codebook)");
            for (std::uint32_t j = 0; j < count; ++j)
                codebook_[j] = bvideo::expand_colour(std::uint32_t(content[2 * j] | content[2 * j + 1] << 8));
            // The colours are stored in planes: first pixel 0 of all entries, then pixel 1, and so
            // on. 1024 colours with 4 x 4 blocks make 64 entries.
            entry_count_ = std::int32_t(count) / P;
        } else {
            // A chunk may cover fewer rows than the frame, in which case the blocks below keep
            // their old pixels.
            const std::int32_t rows = std::int32_t(count / std::uint32_t(per_row));
            if (count % std::uint32_t(per_row) != 0 || rows > height_ / block_ || length < count)
                fail("\nCorrupted videoclip (block indices)");
            const std::size_t E = std::size_t(entry_count_);
            for (std::int32_t by = 0; by < rows; ++by)
                for (int bx = 0; bx < per_row; ++bx) {
                    // An entry beyond the codebook's count reads another plane; with at most 4,096
                    // colours and byte entries the slot stays inside the table.
                    const std::size_t entry = content[std::size_t(by) * std::size_t(per_row) + std::size_t(bx)];
                    // k runs through the block row by row: with 4 x 4 blocks, k = 6 is row 1,
                    // column 2, and its colour is in plane 6.
                    for (int k = 0; k < P; ++k)
                        frame_->row32(by * block_ + k / block_)[bx * block_ + k % block_] =
                            codebook_[std::size_t(k) * E + entry];
                }
        }
    }
}

// Mode 1 repeats each pixel four times. Mode 2 blends with the left and upper neighbours, the
// column or row at the edge standing in for the missing one.
void zoVIDEO::fill_double(int mode) {
    for (int y = 0; y < height_; ++y) {
        const std::uint32_t* src = frame_->row32(y);
        const std::uint32_t* above = frame_->row32(y > 0 ? y - 1 : y);
        std::uint32_t* d0 = double_->row32(2 * y);
        std::uint32_t* d1 = double_->row32(2 * y + 1);
        for (int x = 0; x < width_; ++x) {
            const std::uint32_t P = src[x], L = src[x > 0 ? x - 1 : x];
            switch (mode) {
            case 1: d0[2 * x] = d0[2 * x + 1] = d1[2 * x] = d1[2 * x + 1] = P; break;
            case 2: {
                // The first row stands in for the row above it.
                const std::uint32_t PA = y > 0 ? above[x] : P, LA = y > 0 ? above[x > 0 ? x - 1 : x] : P;
                const std::uint32_t A = y > 0 ? half(half(LA) + half(PA)) : half(P);
                // A quarter of each of the four pixels. Halving before adding keeps channels from
                // carrying into each other at the cost of low bits: four channels of 255 give 254.
                d0[2 * x] = A + half(half(L) + half(P));
                d0[2 * x + 1] = half(PA) + half(P);
                d1[2 * x] = half(L) + half(P);
                d1[2 * x + 1] = P;
                break;
            }
            // Mode 3 writes only the even rows; the odd ones keep what the bitmap already held.
            case 3:
                d0[2 * x] = half(L) + half(P);
                d0[2 * x + 1] = P;
                break;
            default: break;
            }
        }
    }
}

// Returns a bitmap the clip owns; a later call may overwrite it. Any mode outside 1 to 3 gives the
// picture at its own size.
zoBITMAP* zoVIDEO::clip_frame(float t, int mode) {
    // The product in single precision, as every time computation of the frame loop.
    const float position = t * frame_rate;
    // Rounds to the nearest frame and wraps so that the clip loops. The remainder of a negative
    // time is negative: with 10 frames, -1 becomes 9.
    long f = std::lrint(position) % frame_count_;
    if (f < 0) f += frame_count_;
    const bool doubled = mode >= 1 && mode <= 3;
    if (!doubled && f == decoded_frame_) return frame_;
    if (doubled && f == doubled_frame_) return double_;
    decoded_frame_ = std::int32_t(f);
    decode_frame(decoded_frame_);
    if (!doubled) return frame_;
    // The doubled bitmap is made on first use, so clips shown at normal size never pay for it.
    if (!double_) {
        double_ = new zoBITMAP(2 * width_, 2 * height_, BMP_RGBA8888);
        std::memset(double_->pixels, 0, std::size_t(double_->byte_size));
    }
    doubled_frame_ = std::int32_t(f);
    fill_double(mode);
    return double_;
}
