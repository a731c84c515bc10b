// Golden frames: hashes of captured frames kept in a text file, the comparison that names the
// frames that changed, and the pictures a person looks at (old and new side by side, the
// contact sheet of a whole capture).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

class zoBITMAP;

namespace golden {

// Storage from the system allocator: a capture keeps its frames outside the memory pool, so the
// production meets the same free memory as in the player.
template <class T>
struct SystemAllocator {
    using value_type = T;
    SystemAllocator() = default;
    template <class U>
    SystemAllocator(const SystemAllocator<U>&) {}
    T* allocate(std::size_t n) {
        void* p = std::malloc(n * sizeof(T));
        if (!p) std::abort();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) { std::free(p); }
    template <class U>
    bool operator==(const SystemAllocator<U>&) const { return true; }
};

// An RGB picture, one 0x00RRGGBB word a pixel, top row first.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t, SystemAllocator<std::uint32_t>> pixels;

    Picture() = default;
    Picture(int w, int h, std::uint32_t fill = 0) : width(w), height(h), pixels(std::size_t(w) * std::size_t(h), fill) {}
    std::uint32_t& at(int x, int y) { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// The visible part of a frame-format bitmap: the fourth byte of each pixel is dropped, as a
// captured PNG drops it.
Picture picture_of(const zoBITMAP& frame);

// FNV-1a over the blue, green and red bytes of every pixel, row by row.
std::uint64_t picture_hash(const Picture& p);

// One captured frame: its number in the run, the time it shows, the music position then.
struct Shot {
    std::int32_t frame = 0;
    double seconds = 0;
    std::int32_t order = 0, row = 0;
    Picture picture;
};

using Shots = std::vector<Shot, SystemAllocator<Shot>>;

// The golden file: how the capture was taken and a hash per captured frame.
struct Entry {
    std::int32_t frame = 0;
    std::uint64_t hash = 0;
};
struct GoldenFile {
    int fps = 60;
    std::uint32_t seed = 1;
    bool plain_blend = false;  // captured with the plain table blend engine, else the packed one
    std::vector<Entry> entries;
};

// Reads a golden file; false with a message naming the line when it cannot be used.
bool read_golden(const std::string& path, GoldenFile& out, std::string& error);
std::string format_golden(const GoldenFile& file, const Shots& shots,
                          const std::string& what = "the sample production");
bool write_text(const std::string& path, const std::string& text);

// A difference between a capture and its golden file, in frame order.
struct Change {
    std::int32_t frame;
    enum Kind { CHANGED, NEW, MISSING } kind;
    std::uint64_t golden_hash, hash;
};
std::vector<Change> compare(const GoldenFile& file, const Shots& shots);
std::string describe(const Change& c, double fps);

// Old, new and their difference (each channel's distance, brightened four times), side by side
// with a gap; a missing old frame is a grey panel.
Picture side_by_side(const Picture* old_frame, const Picture& new_frame);

// One half-size thumbnail a shot, in columns, each labelled with its time and music position.
Picture contact_sheet(const Shots& shots, int columns);

// Raw RGB bytes of a frame, the last good picture of a golden frame between runs.
bool write_raw(const std::string& path, const Picture& p);
bool read_raw(const std::string& path, int width, int height, Picture& out);

bool write_png(const std::string& path, const Picture& p);

// "m:ss" of a time in seconds.
std::string clock_text(double seconds);

}  // namespace golden
