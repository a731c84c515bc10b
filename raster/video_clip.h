// Video clips in the program's own "BVIDEO" format: vector-quantised frames of 2 x 2 or 4 x 4
// blocks over a 15-bit colour codebook, optionally LZ- or zlib-compressed, decoded lazily.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/bitmap.h"

// Clip file layout, shared with the encoder tool.
namespace bvideo {
constexpr char MAGIC[7] = {'B', 'V', 'I', 'D', 'E', 'O', 0};
constexpr std::size_t HEADER_SIZE = 40;
constexpr std::size_t RECORD_HEADER = 12;
constexpr std::size_t CHUNK_HEADER = 12;
constexpr std::uint32_t KIND_MASK = 0x7F;
constexpr std::uint32_t FRAME_ZLIB = 0x200;
constexpr std::uint32_t CHUNK_LZ = 0x100;
constexpr std::uint32_t CHUNK_CODEBOOK = 3;
constexpr std::uint32_t CHUNK_INDICES = 4;
constexpr std::uint32_t MAX_COLOURS = 4096;
constexpr std::uint32_t MAX_UNPACKED = 524288;

// The 32-bit colour of a 15-bit codebook colour (blue bits 0-4, green 5-9, red 10-14).
inline std::uint32_t expand_colour(std::uint32_t v) {
    return (v & 31) * 8 | ((v >> 2) & 0xF8) << 8 | ((v >> 7) & 0xF8) << 16;
}

// Decodes an LZ stream (byte 0 unused, byte 1 the escape byte, then tokens) into out; returns the
// bytes written, or -1 when the stream is cut short, overflows `capacity` or refers back before
// the start of the output.
std::int64_t lz_decode(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t capacity);
}  // namespace bvideo

class zoVIDEO {
public:
    // Reads the clip through the data-file system.
    explicit zoVIDEO(const char* name);
    // A clip from bytes in memory (copied); `name` is used in messages.
    zoVIDEO(const char* name, const std::uint8_t* data, std::size_t size);
    ~zoVIDEO();
    zoVIDEO(const zoVIDEO&) = delete;
    zoVIDEO& operator=(const zoVIDEO&) = delete;

    // The frame shown at time t (seconds): mode 0 the frame itself, 1 to 3 doubled in size with
    // pixel repetition, smoothing, or scan lines. Owned by the clip, valid until the next call.
    zoBITMAP* clip_frame(float t, int mode);

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    std::int32_t frame_count() const { return frame_count_; }
    std::int32_t block_size() const { return block_; }
    // Frame records decoded so far (decoding is lazy).
    std::int32_t frames_decoded() const { return decodes_; }

    float frame_rate = 10.0f;

private:
    void open(std::uint8_t* data, std::size_t size);
    [[noreturn]] void fail(const char* text) const;
    void decode_frame(std::int32_t f);
    void decode_chunks(const std::uint8_t* p, std::size_t size, bool in_temp);
    void fill_double(int mode);

    char* name_ = nullptr;
    std::uint32_t* codebook_ = nullptr;  // colours per entry planes of 32-bit colours
    std::int32_t entry_count_ = 256;
    std::int32_t colours_per_entry_ = 4;
    std::int32_t block_ = 2;
    zoBITMAP* frame_ = nullptr;
    zoBITMAP* double_ = nullptr;
    std::int32_t decoded_frame_ = -1;
    std::int32_t doubled_frame_ = -1;
    std::int32_t decodes_ = 0;
    std::int32_t frame_count_ = 0;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    const std::uint8_t** frames_ = nullptr;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};
