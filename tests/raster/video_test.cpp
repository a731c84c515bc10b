/*
 * Builds small video clips byte by byte, plays them through zoVIDEO and compares the decoded
 * pixels with values worked out by hand. The helpers nest: colours and indices become chunks,
 * chunks become a frame record, and records follow a 40-byte header, so a test can spoil one field
 * and keep the rest valid. Playback goes through clip_frame(time, doubling), which picks a frame
 * by time and decodes it into a bitmap that later calls reuse. The last test runs the tulvaris-bvd
 * program on generated pictures, so that program must be built first.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "raster/image_bmp.h"
#include "raster/video_clip.h"
#include "tests/files.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& v, std::uint32_t x) {
    for (int s = 0; s < 32; s += 8) v.push_back(std::uint8_t(x >> s));
}

// The size field counts the 12 header bytes too, so a chunk of two indices says 14. The count is
// passed in and not derived, which lets a test state one that disagrees with the content.
Bytes chunk(std::uint32_t flags, std::uint32_t count, const Bytes& content) {
    Bytes v;
    put32(v, flags);
    put32(v, std::uint32_t(12 + content.size()));
    put32(v, count);
    v.insert(v.end(), content.begin(), content.end());
    return v;
}
// A codebook chunk of 15-bit colours.
Bytes codebook(const std::vector<std::uint16_t>& colours, std::uint32_t flags = 3) {
    Bytes c;
    for (std::uint16_t v : colours) c.insert(c.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
    return chunk(flags, std::uint32_t(colours.size()), c);
}
Bytes indices(const Bytes& entries) { return chunk(4, std::uint32_t(entries.size()), entries); }

// Joins the chunks behind a header of flags, total size and unpacked size. With zlib the total
// covers the compressed bytes, while the unpacked size is taken before the payload is replaced.
Bytes record(std::uint32_t flags, const std::vector<Bytes>& chunks, bool zlib = false) {
    Bytes payload;
    for (const auto& c : chunks) payload.insert(payload.end(), c.begin(), c.end());
    const std::uint32_t unpacked = std::uint32_t(payload.size());
    if (zlib) {
        Bytes z(compressBound(uLong(payload.size())));
        uLongf n = uLongf(z.size());
        compress(z.data(), &n, payload.data(), uLong(payload.size()));
        z.resize(n);
        payload = z;
        flags |= 0x200;
    }
    Bytes v;
    put32(v, flags);
    put32(v, std::uint32_t(12 + payload.size()));
    put32(v, unpacked);
    v.insert(v.end(), payload.begin(), payload.end());
    return v;
}

// From byte 12 on come frame count, width, height and block mode, then zeros up to byte 40, where
// the first record begins. A negative count means the true number of records; other values are
// written as given, so a test can claim frames that are not there.
Bytes clip(int w, int h, int mode, const std::vector<Bytes>& records, int count = -1) {
    Bytes v = {'B', 'V', 'I', 'D', 'E', 'O', 0, 0, 0, 0, 0, 0};
    put32(v, std::uint32_t(count < 0 ? int(records.size()) : count));
    put32(v, std::uint32_t(w));
    put32(v, std::uint32_t(h));
    put32(v, std::uint32_t(mode));
    v.resize(40, 0);
    for (const auto& r : records) v.insert(v.end(), r.begin(), r.end());
    return v;
}

// 15-bit grey level g (0..31).
std::uint16_t grey15(int g) { return std::uint16_t(g | g << 5 | g << 10); }
// Multiplying by 8 widens five bits to eight, so the brightest level 31 becomes 248 and white
// reads 0xF8F8F8.
std::uint32_t grey32(int g) { return std::uint32_t(g * 8) * 0x010101u; }

// A 4 x 2 clip of 2 x 2 blocks: frame i is one codebook entry of grey i in both blocks.
Bytes counting_clip(int frames) {
    std::vector<Bytes> records;
    for (int i = 0; i < frames; ++i) {
        const std::uint16_t g = grey15(i);
        records.push_back(record(1, {codebook({g, g, g, g}), indices({0, 0})}));
    }
    return clip(4, 2, 0, records);
}

TEST(VideoClip, FrameFollowsTimeAndWraps) {
    const Bytes bytes = counting_clip(10);
    zoVIDEO v("count.bvd", bytes.data(), bytes.size());
    EXPECT_EQ(v.frame_count(), 10);
    EXPECT_EQ(v.width(), 4);
    EXPECT_EQ(v.clip_frame(0.3f, 0)->row32(0)[0], grey32(3));
    EXPECT_EQ(v.clip_frame(1.0f, 0)->row32(1)[3], grey32(0));
    EXPECT_EQ(v.clip_frame(0.25f, 0)->row32(0)[0], grey32(2));  // 2.5 rounds to even
    // The time and the rate multiply in single precision: 0.05f x 10 and 0.85f x 10 are exactly 0.5
    // and 8.5 there (slightly more in double), so they round to the even frame.
    EXPECT_EQ(v.clip_frame(0.05f, 0)->row32(0)[0], grey32(0));
    EXPECT_EQ(v.clip_frame(0.85f, 0)->row32(0)[0], grey32(8));
    v.frame_rate = 20.0f;
    EXPECT_EQ(v.clip_frame(0.3f, 0)->row32(0)[0], grey32(6));
}

// Times 0.5 and 0.52 both round to frame 5 and must share one decode. Mode 2 returns a separate
// bitmap of double width, and frame 7 in both sizes again costs one decode. Pointer a then shows
// frame 7, so old pixels last only until the next decode.
TEST(VideoClip, DecodesOnlyWhenTheFrameChanges) {
    const Bytes bytes = counting_clip(10);
    zoVIDEO v("count.bvd", bytes.data(), bytes.size());
    zoBITMAP* a = v.clip_frame(0.5f, 0);
    zoBITMAP* b = v.clip_frame(0.52f, 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(v.frames_decoded(), 1);
    zoBITMAP* d = v.clip_frame(0.7f, 2);
    EXPECT_EQ(d->width, 8);
    EXPECT_EQ(v.frames_decoded(), 2);
    EXPECT_EQ(v.clip_frame(0.7f, 0), a);  // the frame bitmap, already holding frame 7
    EXPECT_EQ(v.clip_frame(0.7f, 2), d);
    EXPECT_EQ(v.frames_decoded(), 2);
}

TEST(VideoClip, CodebooksPersistAndExpand) {
    // 4 x 4 blocks: 16 planes of 2 entries. Frame 1 has no codebook and reuses frame 0's.
    std::vector<std::uint16_t> colours(32);
    for (int j = 0; j < 32; ++j) colours[std::size_t(j)] = grey15(j);
    colours[1] = 0x7FFF;  // plane 0 of entry 1
    // Frame 1 swaps the two entries between left and right, which comes out right only if the
    // codebook survived from frame 0.
    const Bytes bytes = clip(8, 4, 1, {record(1, {codebook(colours), indices({0, 1})}), record(2, {indices({1, 0})})});
    zoVIDEO v("book.bvd", bytes.data(), bytes.size());
    EXPECT_EQ(v.block_size(), 4);
    zoBITMAP* f = v.clip_frame(0.0f, 0);
    // Pixel k of entry e is colour k * 2 + e.
    EXPECT_EQ(f->row32(0)[0], grey32(0));
    // Pixel 1 of entry 0 is colour 1 * 2 + 0 = 2; reading each entry as 16 colours in a row would
    // give colour 1, which is white.
    EXPECT_EQ(f->row32(0)[1], grey32(2));
    EXPECT_EQ(f->row32(3)[3], grey32(30));
    EXPECT_EQ(f->row32(0)[4], 0xF8F8F8u);
    EXPECT_EQ(f->row32(3)[7], grey32(31));
    f = v.clip_frame(0.1f, 0);
    EXPECT_EQ(f->row32(0)[0], 0xF8F8F8u);
    EXPECT_EQ(f->row32(3)[7], grey32(30));
}

TEST(VideoClip, PartialFramesAndOtherKindsKeepPixels) {
    const std::uint16_t a = grey15(4), b = grey15(9);
    const Bytes bytes = clip(2, 4, 0,
                             {record(1, {codebook({a, b, a, b, a, b, a, b}), indices({0, 0})}),
                              record(2, {chunk(7, 3, {1, 2, 3}), indices({1})}),  // top block row only
                              record(5, {indices({1, 1})})});                      // unknown frame kind
    zoVIDEO v("part.bvd", bytes.data(), bytes.size());
    v.clip_frame(0.0f, 0);
    // One index covers the upper of the two block rows. The chunk of kind 7 before it is passed
    // over, row 0 turns to grey 9 and row 3 keeps grey 4 from frame 0.
    zoBITMAP* f = v.clip_frame(0.1f, 0);
    EXPECT_EQ(f->row32(0)[0], grey32(9));
    EXPECT_EQ(f->row32(3)[1], grey32(4));
    f = v.clip_frame(0.2f, 0);
    // Frame 2 names entry 1 for both blocks, so grey 9 here would mean that the unknown record had
    // been decoded.
    EXPECT_EQ(f->row32(3)[1], grey32(4));
}

TEST(VideoClip, CompressedPayloads) {
    const std::uint16_t g = grey15(12);
    // LZ content: a run token for the four colours' bytes would not fit a 16-bit pattern, so the
    // codebook is written as literals with a back-reference: bytes g_lo g_hi, then copy 6 from 2 back.
    const Bytes lz_book = {0, 0xEE, std::uint8_t(g), std::uint8_t(g >> 8), 0xEE, 255, 2, 1, 0xEE, 1};
    const Bytes lz_index = {0, 0xEE, 0xEE, 3, 0, 0xEE, 1};  // five zeros, of which two are used
    const Bytes bytes = clip(4, 2, 0,
                             {record(1, {chunk(3 | 0x100, 4, lz_book), chunk(4 | 0x100, 2, lz_index)}),
                              record(1, {codebook({grey15(3), grey15(3), grey15(3), grey15(3)}), indices({0, 0})}, true)});
    zoVIDEO v("packed.bvd", bytes.data(), bytes.size());
    EXPECT_EQ(v.clip_frame(0.0f, 0)->row32(1)[3], grey32(12));
    EXPECT_EQ(v.clip_frame(0.1f, 0)->row32(1)[3], grey32(3));
}

// The input starts with 0 and the escape byte, here 'X'. After an escape, 0 yields the escape
// itself, 1 ends the data, 3 starts a run of 3 + 2 bytes, and 255 or 254 copies earlier output,
// 254 adding 256 to the distance. A copy stores its length less 5, so 'X' 255 1 0 copies five
// bytes from one back, reading bytes it has just written.
TEST(LzDecode, Tokens) {
    const struct {
        const char* what;
        Bytes in;
        Bytes out;  // empty with ok false: refused
        bool ok;
    } cases[] = {
        {"literals", {0, 'X', 'a', 'b', 'X', 1}, {'a', 'b'}, true},
        {"run", {0, 'X', 'X', 3, 'c', 'X', 1}, {'c', 'c', 'c', 'c', 'c'}, true},
        {"escaped escape", {0, 'X', 'X', 0, 'X', 1}, {'X'}, true},
        {"copy one back", {0, 'X', 'z', 'X', 255, 1, 0, 'X', 1}, {'z', 'z', 'z', 'z', 'z', 'z'}, true},
        {"copy 256 back", {0, 'X', 'X', 251, 'q', 'X', 3, 'r', 'X', 254, 0, 0, 'X', 1},
         [] {
             // Runs of 251 + 2 = 253 'q' and 3 + 2 = 5 'r' make 258 bytes; 256 back from there is
             // byte 2, so the copy brings five more 'q'.
             Bytes b(253, 'q');
             b.insert(b.end(), 5, 'r');
             b.insert(b.end(), 5, 'q');
             return b;
         }(),
         true},
        {"no end token", {0, 'X', 'a'}, {}, false},
        {"cut run", {0, 'X', 'X', 3}, {}, false},
        {"copy before the start", {0, 'X', 'a', 'X', 255, 2, 0, 'X', 1}, {}, false},
        {"copy from distance 0", {0, 'X', 'a', 'X', 255, 0, 0, 'X', 1}, {}, false},
        {"output too large", {0, 'X', 'X', 251, 'q', 'X', 1}, {}, false},
    };
    for (const auto& c : cases) {
        Bytes out(300, 0);
        // Only "output too large" starts with 'o': it gets room for 100 bytes against a run of
        // 253. A new row whose name starts with 'o' would get the small limit too.
        const std::int64_t n = bvideo::lz_decode(c.in.data(), c.in.size(), out.data(), c.what[0] == 'o' ? 100 : out.size());
        if (!c.ok) {
            EXPECT_EQ(n, -1) << c.what;
            continue;
        }
        // This has to be an ASSERT: with n = -1 the resize below would ask for an impossible size.
        ASSERT_EQ(n, std::int64_t(c.out.size())) << c.what;
        out.resize(std::size_t(n));
        EXPECT_EQ(out, c.out) << c.what;
    }
}

// A 2 x 2 frame of four colours, with 2 x 2 blocks: one block.
struct DoubleFixture {
    Bytes bytes;
    DoubleFixture() {
        // Pixel k of the block: (0,0) grey 8, (1,0) grey 16, (0,1) grey 24, (1,1) grey 30.
        bytes = clip(2, 2, 0, {record(1, {codebook({grey15(8), grey15(16), grey15(24), grey15(30)}), indices({0})})});
    }
};

// Halves the three colour bytes in one shift; the mask removes the bit each byte would push into
// its neighbour. Two halves make at most 127 + 127 = 254, so h(a) + h(b) never carries from one
// colour into the next.
std::uint32_t h(std::uint32_t c) { return (c >> 1) & 0x7F7F7F; }

TEST(VideoClip, DoublingFilters) {
    DoubleFixture fx;
    const std::uint32_t p00 = grey32(8), p10 = grey32(16), p01 = grey32(24), p11 = grey32(30);
    {
        zoVIDEO v("d.bvd", fx.bytes.data(), fx.bytes.size());
        zoBITMAP* d = v.clip_frame(0, 1);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) EXPECT_EQ(d->row32(y)[x], (y < 2 ? (x < 2 ? p00 : p10) : (x < 2 ? p01 : p11)));
    }
    {
        zoVIDEO v("d.bvd", fx.bytes.data(), fx.bytes.size());
        // Mode 3 keeps the pixel in odd columns and puts its average with the left neighbour in
        // even ones. Column 0 uses the pixel itself as neighbour; column 2 gives (64 + 128) / 2 =
        // 96.
        zoBITMAP* d = v.clip_frame(0, 3);
        EXPECT_EQ(d->row32(0)[0], h(p00) + h(p00));
        EXPECT_EQ(d->row32(0)[1], p00);
        EXPECT_EQ(d->row32(0)[2], h(p00) + h(p10));
        EXPECT_EQ(d->row32(2)[3], p11);
        for (int x = 0; x < 4; ++x) EXPECT_EQ(d->row32(1)[x] | d->row32(3)[x], 0u);  // scan lines stay black
    }
    {
        zoVIDEO v("d.bvd", fx.bytes.data(), fx.bytes.size());
        // Mode 2 mixes in both directions: odd row and odd column hold the pixel, the other places
        // average it with its left neighbour, the one above, or both. Row 2, column 2 is half of
        // 96 from the upper pair plus half of 216 from the lower: 48 + 108 = 156.
        zoBITMAP* d = v.clip_frame(0, 2);
        // Row 0 stands in for the row above it.
        EXPECT_EQ(d->row32(0)[0], h(p00) + h(h(p00) + h(p00)));
        EXPECT_EQ(d->row32(0)[1], h(p00) + h(p00));
        EXPECT_EQ(d->row32(1)[2], h(p00) + h(p10));
        EXPECT_EQ(d->row32(1)[3], p10);
        // Row 1 of the frame: (x = 1) with P = p11, L = p01, above p10 and p00.
        EXPECT_EQ(d->row32(2)[2], h(h(p00) + h(p10)) + h(h(p01) + h(p11)));
        EXPECT_EQ(d->row32(2)[3], h(p10) + h(p11));
        EXPECT_EQ(d->row32(3)[2], h(p01) + h(p11));
        EXPECT_EQ(d->row32(3)[3], p11);
    }
}

// Each clip is opened in a child process that must end with code 255 and the given message;
// reaching exit(0) fails the check. For on_open rows clip_frame is left out, so the constructor
// alone has to find the fault.
TEST(VideoClip, BrokenClipsAreFatal) {
    const std::uint16_t g = grey15(1);
    auto cut = [](Bytes b, std::size_t n) {
        b.resize(n);
        return b;
    };
    const Bytes good = counting_clip(2);
    Bytes oversize_chunk = counting_clip(1);
    // The file header takes 40 bytes, the record header 12, and a chunk's size is its second
    // field, 4 bytes in. The true size is 20 and the record holds 34 bytes of chunks, so 200
    // reaches past its end.
    oversize_chunk[40 + 12 + 4] = 200;  // first chunk claims 200 bytes
    // 4100 colours are 1025 whole entries of four, so only the upper limit is broken, not the rule
    // about whole entries.
    std::vector<std::uint16_t> too_many(4100, g);
    // A 4 x 2 picture has one block row of two blocks, so four indices are a row too many and one
    // is half a row. In "LZ inside zlib" the LZ data is well formed, so it is the combination that
    // gets refused.
    const struct {
        const char* what;
        Bytes file;
        bool on_open;
        const char* message;
    } cases[] = {
        {"wrong magic", {'B', 'V', 'I', 'D', 'E', 'X', 0, 0}, true, "zoVIDEO : bad.bvd\nUnregognized videoformat"},
        {"empty", {}, true, "Unregognized videoformat"},
        {"header cut", cut(good, 30), true, "header cut off"},
        {"no frames", clip(4, 2, 0, {}, 0), true, "no frames"},
        {"width below a block", clip(1, 2, 0, {record(1, {})}), true, "bad frame size"},
        {"more frames than records", clip(4, 2, 0, {record(1, {})}, 2), true, "frame record outside the file"},
        {"frame count beyond the file", clip(4, 2, 0, {record(1, {})}, 0x7FFFFFFF), true, "frame record outside the file"},
        {"record cut", cut(good, good.size() - 3), true, "frame record outside the file"},
        {"chunk larger than its frame", oversize_chunk, false, "chunk outside the frame"},
        {"codebook over 4096 colours", clip(4, 2, 0, {record(1, {codebook(too_many)})}), false, "codebook"},
        {"codebook not whole entries", clip(4, 2, 0, {record(1, {codebook({g, g, g})})}), false, "codebook"},
        {"codebook content short", clip(4, 2, 0, {record(1, {chunk(3, 8, {1, 2})})}), false, "codebook"},
        {"block rows past the height", clip(4, 2, 0, {record(1, {indices({0, 0, 0, 0})})}), false, "block indices"},
        {"partial block row", clip(4, 2, 0, {record(1, {indices({0})})}), false, "block indices"},
        {"bad LZ", clip(4, 2, 0, {record(1, {chunk(4 | 0x100, 2, {0, 9, 1})})}), false, "LZ-compressed chunk"},
        {"LZ inside zlib", clip(4, 2, 0, {record(1, {chunk(4 | 0x100, 2, {0, 9, 1, 1, 9, 1})}, true)}), false,
         "LZ chunk inside a zlib-compressed frame"},
        {"broken zlib", [] {
             Bytes b = clip(4, 2, 0, {record(1, {indices({0, 0})}, true)});
             // Byte 2 is the first after the two-byte zlib header, so the header stays valid and
             // the compressed data itself is damaged.
             b[40 + 12 + 2] ^= 0xFF;
             return b;
         }(),
         false, "zlib-compressed frame"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                zoVIDEO v("bad.bvd", c.file.data(), c.file.size());
                if (!c.on_open) v.clip_frame(0, 0);
                std::exit(0);
            },
            testing::ExitedWithCode(255), c.message)
            << c.what;
    }
}

// Clips written by tulvaris-bvd from generated pictures decode to those pictures within the error
// of 15-bit colours and a 256-entry codebook; the three packings decode to the same pixels.
TEST(VideoEncoder, RoundTrip) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(TULVARIS_BINARY_DIR) / "video_test";
    fs::create_directories(dir);
    constexpr int W = 48, H = 32, FRAMES = 5;
    std::vector<zoBITMAP*> pictures;
    std::string list;
    for (int f = 0; f < FRAMES; ++f) {
        auto* b = new zoBITMAP(W, H, BMP_RGB888);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                std::uint8_t* p = b->row(y) + 3 * x;
                // The cast wraps past 255: column 47 of frame 4 gives 271, stored as 15. The third
                // byte forms a board of 8 x 8 squares that moves left one pixel per frame.
                p[0] = std::uint8_t(x * 5 + f * 9);
                p[1] = std::uint8_t(y * 7);
                p[2] = std::uint8_t(((x + f) / 8 + y / 8) % 2 ? 220 : 40);
            }
        const fs::path path = dir / ("frame" + std::to_string(f) + ".bmp");
        save_bmp(b, path.c_str());
        list.append(" ").append(path.string());
        pictures.push_back(b);
    }
    for (int block : {2, 4}) {
        std::vector<Bytes> decoded;
        for (const char* packing : {"", "--lz", "--zlib"}) {
            const fs::path out = dir / ("clip" + std::to_string(block) + packing + ".bvd");
            const std::string cmd = std::string(TULVARIS_BINARY_DIR) + "/tulvaris-bvd --block " + std::to_string(block) +
                                    " " + packing + " " + out.string() + list + " > /dev/null";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
            const Bytes bytes = test_files::read_bytes(out);
            zoVIDEO v("clip.bvd", bytes.data(), bytes.size());
            ASSERT_EQ(v.frame_count(), FRAMES);
            ASSERT_EQ(v.width(), W);
            Bytes all;
            for (int f = 0; f < FRAMES; ++f) {
                // clip_frame multiplies by the rate again, and its rounding to the nearest frame
                // absorbs what single precision loses in the division.
                zoBITMAP* frame = v.clip_frame(float(f) / v.frame_rate, 0);
                long error = 0;
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x)
                        for (int c = 0; c < 3; ++c)
                            error += std::abs(int(frame->row(y)[4 * x + c]) - int(pictures[std::size_t(f)]->row(y)[3 * x + c]));
                // This is the mean error per colour byte. The limit for 4 x 4 blocks is looser
                // because one entry then has to match 16 pixels, not 4.
                EXPECT_LT(double(error) / (W * H * 3), block == 2 ? 6.0 : 12.0) << "block " << block << " frame " << f;
                all.insert(all.end(), frame->pixels, frame->pixels + frame->byte_size);
            }
            decoded.push_back(all);
        }
        // The entries are plain, LZ and zlib in that order. All three exist here, as a failed
        // ASSERT in the loop leaves the test at once.
        EXPECT_EQ(decoded[0], decoded[1]);
        EXPECT_EQ(decoded[0], decoded[2]);
    }
    for (zoBITMAP* b : pictures) delete b;

    // A still picture keeps its first codebook.
    const fs::path still = dir / "frame0.bmp";
    // Three copies of one picture need a new codebook only for the first frame, which leaves 2 to
    // report as reused. No --block is given, so the report also checks that 2 x 2 is the default.
    const std::string cmd = std::string(TULVARIS_BINARY_DIR) + "/tulvaris-bvd --colours 16 " + (dir / "still.bvd").string() +
                            " " + still.string() + " " + still.string() + " " + still.string();
    std::FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
    EXPECT_EQ(pclose(p), 0);
    EXPECT_NE(std::strstr(line, "3 frames, 48 x 32, 2 x 2 blocks, 2 codebooks reused"), nullptr) << line;
}

}  // namespace
