#include <gtest/gtest.h>

#include <zlib.h>

#include <vector>

#include "raster/inflate.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes deflated(const Bytes& plain) {
    uLongf size = compressBound(uLong(plain.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, plain.data(), uLong(plain.size()), 9), Z_OK);
    out.resize(size);
    return out;
}

// What a whole-stream inflate gives and refuses, as zlib's uncompress did for the script and
// the video clips: bytes after the stream are ignored, a buffer one byte short is too small, a
// stream cut short or damaged is bad.
TEST(InflateWhole, GivesTheStreamAndTellsWhyNot) {
    Bytes plain(5000);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = std::uint8_t((i * 7) ^ (i >> 3));
    const Bytes stream = deflated(plain);
    Bytes trailing = stream;
    trailing.insert(trailing.end(), {1, 2, 3});
    Bytes cut(stream.begin(), stream.end() - 9);
    Bytes damaged = stream;
    damaged[damaged.size() - 1] ^= 0x40;  // the checksum
    const struct {
        const char* what;
        Bytes in;
        std::size_t capacity;
        Inflated result;
    } rows[] = {
        {"exact room", stream, plain.size(), Inflated::ok},
        {"more room", stream, plain.size() + 100, Inflated::ok},
        {"bytes after the stream", trailing, plain.size(), Inflated::ok},
        {"one byte short", stream, plain.size() - 1, Inflated::too_small},
        {"cut short", cut, plain.size(), Inflated::bad},
        {"damaged checksum", damaged, plain.size(), Inflated::bad},
        {"no stream at all", Bytes(20, 0xFF), plain.size(), Inflated::bad},
    };
    for (const auto& r : rows) {
        Bytes out(r.capacity + 1, 0xAB);
        std::size_t produced = 12345;
        EXPECT_EQ(inflate_whole(r.in.data(), r.in.size(), out.data(), r.capacity, &produced), r.result) << r.what;
        if (r.result != Inflated::ok) continue;
        ASSERT_EQ(produced, plain.size()) << r.what;
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), out.begin())) << r.what;
        EXPECT_EQ(out[r.capacity], 0xAB) << r.what;
    }
}

}  // namespace
