/*
 * Reduces captured frames to hashes, keeps these in a text file, compares a new capture with it,
 * and lays out pictures for a person to look at. A frame first becomes a Picture of 24-bit pixels,
 * and the hash, the sheets and the raw and PNG files all start from that. format_golden and
 * read_golden are a pair: what one writes has to pass the other's checks. compare matches both
 * sides by frame number, and describe puts a difference into words. Nothing is remembered between
 * calls.
 */
#include "tests/golden/frames.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "player/capture.h"
#include "raster/bitmap.h"

namespace golden {

Picture picture_of(const zoBITMAP& frame) {
    Picture p(frame.width, frame.height);
    for (int y = 0; y < frame.height; ++y) {
        const std::uint32_t* row = frame.row32(y);
        // The top byte is dropped, so frames that differ only there give the same picture and the
        // same hash.
        for (int x = 0; x < frame.width; ++x) p.at(x, y) = row[x] & 0xFFFFFFu;
    }
    return p;
}

// 64-bit FNV-1a over three bytes of each pixel, lowest first, so the result does not depend on the
// machine's byte order. Width and height are not hashed. Any change here makes the hashes in
// existing golden files useless.
std::uint64_t picture_hash(const Picture& p) {
    std::uint64_t h = 14695981039346656037ull;
    for (std::uint32_t v : p.pixels)
        for (int shift = 0; shift < 24; shift += 8) {
            h ^= (v >> shift) & 0xFF;
            h *= 1099511628211ull;
        }
    return h;
}

namespace {

// Stripping the carriage return lets files with Windows line endings read the same. A blank string
// has no first character to find and gives an empty one.
std::string trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The whole word must be used up, so "12x" fails, as does a negative number. A number too large
// comes back as the largest long long, which the callers' upper limits then refuse.
bool parse_number(const std::string& word, long long& out) {
    if (word.empty()) return false;
    char* end = nullptr;
    out = std::strtoll(word.c_str(), &end, 10);
    return *end == 0 && out >= 0;
}

// Sixteen hexadecimal digits fill 64 bits exactly, so the conversion cannot overflow.
bool parse_hash(const std::string& word, std::uint64_t& out) {
    if (word.size() != 16) return false;
    char* end = nullptr;
    out = std::strtoull(word.c_str(), &end, 16);
    return *end == 0;
}

}  // namespace

// An unreadable file leaves out as it was; a bad line leaves in it what was read before that line.
// The error names the path and, for a bad line, its number.
bool read_golden(const std::string& path, GoldenFile& out, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    out = GoldenFile{};
    std::map<std::int32_t, int> seen;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        // Without a '#', find gives npos and substr keeps the whole line.
        line = trim(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        std::istringstream words(line);
        std::vector<std::string> w{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
        auto fail = [&](const std::string& why) {
            error = path + ":" + std::to_string(number) + ": " + why;
            return false;
        };
        long long n = 0;
        if (w[0] == "blend") {
            if (w.size() != 2 || (w[1] != "plain" && w[1] != "packed")) return fail("\"blend\" is plain or packed");
            out.plain_blend = w[1] == "plain";
            continue;
        }
        if (w[0] == "fps" || w[0] == "seed") {
            // The tests on n count only once parse_number has succeeded. An fps must be 1 to 1000;
            // a seed may be 0 but has to fit 32 bits.
            if (w.size() != 2 || !parse_number(w[1], n) || (w[0] == "fps" && (n == 0 || n > 1000)) || n > 0xFFFFFFFFll)
                return fail("\"" + w[0] + "\" needs one number");
            if (w[0] == "fps")
                out.fps = int(n);
            else
                out.seed = std::uint32_t(n);
            continue;
        }
        // frame, time, music position, hash; the middle two are for the reader.
        Entry e;
        // The time and music position must each stay a single word without spaces, or the count of
        // four fails.
        if (w.size() != 4 || !parse_number(w[0], n) || n > 0x7FFFFFFF) return fail("expected: frame time position hash");
        e.frame = std::int32_t(n);
        if (!parse_hash(w[3], e.hash)) return fail("the hash is not 16 hexadecimal digits");
        if (seen.count(e.frame)) return fail("frame " + std::to_string(e.frame) + " twice");
        // Repeats were refused just above, so the entries end up strictly ascending by frame.
        if (!out.entries.empty() && e.frame < out.entries.back().frame) return fail("frames out of order");
        seen[e.frame] = number;
        out.entries.push_back(e);
    }
    return true;
}

// The small addition keeps a time just under a whole second from losing it: 59.9999999 gives 1:00,
// not 0:59. Fractions are otherwise cut off, so 75.5 gives 1:15.
std::string clock_text(double seconds) {
    const long s = long(seconds + 1e-6);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

// Takes only fps, seed and blend from file; its entries are ignored and the lines come from shots.
// These are written in the order given, so they must ascend by frame for read_golden to accept the
// text.
std::string format_golden(const GoldenFile& file, const Shots& shots, const std::string& what) {
    std::string text = "# Frames of " + what +
                       ", captured headless with a fixed seed: one frame every\n"
                       "# second of music. scripts/record-golden rewrites this file.\n";
    text += "fps " + std::to_string(file.fps) + "\nseed " + std::to_string(file.seed) + "\n";
    // The two blend engines round differently, so the frames belong to one of them.
    text += std::string("blend ") + (file.plain_blend ? "plain" : "packed") + "\n";
    text += "# frame  time  music  hash\n";
    for (const Shot& s : shots) {
        char line[96];
        // The hash is padded with zeros to 16 digits because parse_hash refuses a shorter word.
        std::snprintf(line, sizeof line, "%-8d %-5s %02d:%02d  %016" PRIx64 "\n", int(s.frame), clock_text(s.seconds).c_str(),
                      int(s.order), int(s.row), picture_hash(s.picture));
        text += line;
    }
    return text;
}

bool write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Flushing here brings a late write error into the stream's state; the destructor would
    // swallow it.
    return bool(out.flush());
}

// If shots hold the same frame number twice, the later picture counts.
std::vector<Change> compare(const GoldenFile& file, const Shots& shots) {
    std::map<std::int32_t, std::uint64_t> captured;
    for (const Shot& s : shots) captured[s.frame] = picture_hash(s.picture);
    std::map<std::int32_t, std::uint64_t> expected;
    for (const Entry& e : file.entries) expected[e.frame] = e.hash;

    std::vector<Change> changes;
    // This pass finds new and changed frames, the next one those only in the golden file, so a
    // frame gives at most one change.
    for (const auto& [frame, hash] : captured) {
        auto e = expected.find(frame);
        if (e == expected.end())
            changes.push_back({frame, Change::NEW, 0, hash});
        else if (e->second != hash)
            changes.push_back({frame, Change::CHANGED, e->second, hash});
    }
    for (const auto& [frame, hash] : expected)
        if (!captured.count(frame)) changes.push_back({frame, Change::MISSING, hash, 0});
    // The missing frames were appended last and have to be merged in. Frame numbers are unique
    // here, so the order is fully determined.
    std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.frame < b.frame; });
    return changes;
}

// fps turns the frame number into a time and must be the capture's rate: frame 120 at 60 is shown
// as 0:02.
std::string describe(const Change& c, double fps) {
    char text[200];
    const std::string at = clock_text(c.frame / fps);
    switch (c.kind) {
    case Change::CHANGED:
        std::snprintf(text, sizeof text, "frame %d (%s) changed: golden %016" PRIx64 ", now %016" PRIx64, int(c.frame),
                      at.c_str(), c.golden_hash, c.hash);
        break;
    case Change::NEW:
        std::snprintf(text, sizeof text, "frame %d (%s) is not in the golden file", int(c.frame), at.c_str());
        break;
    case Change::MISSING:
        std::snprintf(text, sizeof text, "frame %d (%s) is in the golden file but was not captured", int(c.frame), at.c_str());
        break;
    }
    return text;
}

namespace {

constexpr int GAP = 4;
constexpr std::uint32_t SHEET_BACKGROUND = 0x202020, NO_FRAME = 0x606060, LABEL = 0xFFFFFF;

// Clips at the right and bottom edges only, so x0 and y0 must not be negative.
void paste(Picture& dst, const Picture& src, int x0, int y0) {
    for (int y = 0; y < src.height && y0 + y < dst.height; ++y)
        for (int x = 0; x < src.width && x0 + x < dst.width; ++x) dst.at(x0 + x, y0 + y) = src.at(x, y);
}

// 3 x 5 digits and the colon, bit 2 of a row the leftmost pixel.
const std::uint8_t* digit_glyph(char c) {
    static const std::uint8_t digits[10][5] = {
        {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
        {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
    };
    static const std::uint8_t colon[5] = {0, 2, 0, 2, 0};
    static const std::uint8_t blank[5] = {};
    if (c >= '0' && c <= '9') return digits[c - '0'];
    // Other characters come out blank, but label still moves on by a full character.
    return c == ':' ? colon : blank;
}

// Writes text twice the glyph size; four pixels a character.
void label(Picture& dst, const std::string& text, int x, int y) {
    for (char c : text) {
        const std::uint8_t* g = digit_glyph(c);
        for (int gy = 0; gy < 5; ++gy)
            for (int gx = 0; gx < 3; ++gx)
                if (g[gy] & (4 >> gx))
                    for (int s = 0; s < 4; ++s) {
                        // s runs through the 2 x 2 block of one glyph pixel: bit 0 is the column,
                        // bit 1 the row.
                        int px = x + gx * 2 + (s & 1), py = y + gy * 2 + (s >> 1);
                        // Checked at all four edges, as contact_sheet can pass a negative x when
                        // thumbnails are narrower than the music label.
                        if (px >= 0 && py >= 0 && px < dst.width && py < dst.height) dst.at(px, py) = LABEL;
                    }
        // Six pixels of glyph and two of space.
        x += 8;
    }
}

// Averages blocks of 2 x 2 pixels. An odd last column or row is dropped: a width of 5 gives 2.
Picture half_size(const Picture& p) {
    Picture t(p.width / 2, p.height / 2);
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x) {
            std::uint32_t sum[3] = {};
            for (int k = 0; k < 4; ++k) {
                std::uint32_t v = p.at(2 * x + (k & 1), 2 * y + (k >> 1));
                for (int c = 0; c < 3; ++c) sum[c] += (v >> (8 * c)) & 0xFF;
            }
            // Four channel values add up to at most 1020, so a quarter fits a byte and cannot
            // spill into the next channel.
            t.at(x, y) = (sum[0] / 4) | (sum[1] / 4) << 8 | (sum[2] / 4) << 16;
        }
    return t;
}

}  // namespace

// Panels from left to right: old, new, difference. An old frame that is absent or of another size
// is replaced by plain grey, and the difference is then taken against that grey.
Picture side_by_side(const Picture* old_frame, const Picture& new_frame) {
    const int w = new_frame.width, h = new_frame.height;
    Picture out(3 * w + 2 * GAP, h, SHEET_BACKGROUND);
    Picture old_panel = old_frame && old_frame->width == w && old_frame->height == h ? *old_frame : Picture(w, h, NO_FRAME);
    Picture diff(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t a = old_panel.at(x, y), b = new_frame.at(x, y), d = 0;
            for (int c = 0; c < 3; ++c) {
                int da = std::abs(int((a >> (8 * c)) & 0xFF) - int((b >> (8 * c)) & 0xFF));
                // Differences are shown four times as strong: 10 becomes 40, and from 64 up the
                // limit of 255 holds, without which the value would run into the next channel.
                d |= std::uint32_t(std::min(255, da * 4)) << (8 * c);
            }
            diff.at(x, y) = d;
        }
    paste(out, old_panel, 0, 0);
    paste(out, new_frame, w + GAP, 0);
    paste(out, diff, 2 * (w + GAP), 0);
    return out;
}

// The first shot sets the cell size for the whole sheet, so the shots should share one size; a
// larger one would run into its neighbours' cells.
Picture contact_sheet(const Shots& shots, int columns) {
    if (shots.empty() || columns < 1) return Picture(1, 1, SHEET_BACKGROUND);
    const int tw = shots[0].picture.width / 2, th = shots[0].picture.height / 2, label_h = 14;
    // Rounds up: 13 shots in 6 columns need 18 / 6 = 3 rows.
    const int rows = int((shots.size() + std::size_t(columns) - 1) / std::size_t(columns));
    Picture sheet(columns * (tw + GAP) + GAP, rows * (th + label_h + GAP) + GAP, SHEET_BACKGROUND);
    for (std::size_t i = 0; i < shots.size(); ++i) {
        // Cells fill row by row. With 6 columns and thumbnails 160 wide, shot 7 lands in column 1
        // at x = 4 + 164 = 168.
        const int x = GAP + int(i % std::size_t(columns)) * (tw + GAP);
        const int y = GAP + int(i / std::size_t(columns)) * (th + label_h + GAP);
        paste(sheet, half_size(shots[i].picture), x, y);
        char music[16];
        std::snprintf(music, sizeof music, "%02d:%02d", int(shots[i].order), int(shots[i].row));
        label(sheet, clock_text(shots[i].seconds), x, y + th + 2);
        // Five characters of 8 pixels take 40, so a label such as 03:16 ends at the thumbnail's
        // right edge.
        label(sheet, music, x + tw - 40, y + th + 2);
    }
    return sheet;
}

// Three bytes a pixel, lowest first, with no header, so the reader has to know the size.
bool write_raw(const std::string& path, const Picture& p) {
    std::vector<std::uint8_t, SystemAllocator<std::uint8_t>> bytes;
    bytes.reserve(p.pixels.size() * 3);
    for (std::uint32_t v : p.pixels)
        for (int shift = 0; shift < 24; shift += 8) bytes.push_back(std::uint8_t(v >> shift));
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out.flush());
}

bool read_raw(const std::string& path, int width, int height, Picture& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<char, SystemAllocator<char>> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only the total is checked: 320 x 200 needs 192000 bytes, and swapped sides would pass too.
    // On failure out is left alone.
    if (bytes.size() != std::size_t(width) * std::size_t(height) * 3) return false;
    out = Picture(width, height);
    for (std::size_t i = 0; i < out.pixels.size(); ++i)
        out.pixels[i] = std::uint32_t(std::uint8_t(bytes[3 * i])) | std::uint32_t(std::uint8_t(bytes[3 * i + 1])) << 8 |
                        std::uint32_t(std::uint8_t(bytes[3 * i + 2])) << 16;
    return true;
}

bool write_png(const std::string& path, const Picture& p) {
    // The capture writer takes a frame-format bitmap: this one borrows the picture's pixels.
    std::vector<std::uint32_t, SystemAllocator<std::uint32_t>> pixels(p.pixels);
    zoBITMAP frame(BMP_RGBA8888);
    frame.set_geometry(p.width, p.height, BMP_RGBA8888);
    frame.pixels = reinterpret_cast<std::uint8_t*>(pixels.data());
    const bool ok = capture_write_png(frame, path.c_str());
    // The vector owns this memory, so the bitmap has to let go of it before either is destroyed.
    frame.pixels = nullptr;
    return ok;
}

}  // namespace golden
