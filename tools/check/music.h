// What the checker needs of the music: its kind, its length, and for a module the orders it
// plays with the rows each order reaches and the time each row starts. Found by playing the
// music once through the player's own decoders.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/music_decoder.h"
#include "tools/writers/bytes.h"

namespace check {

struct MusicLayout {
    bool known = false;
    bool module = false;
    std::uint32_t length_ms = 0;
    // Per order reached: the rows it plays and when its row 0 (or first row played) starts.
    std::map<int, int> rows;          // order -> rows played (highest row + 1)
    std::map<int, std::uint32_t> at;  // order -> ms of its first row
    int last_order() const { return rows.empty() ? -1 : rows.rbegin()->first; }
};

// Plays the music to its end (at most an hour); `why` says what went wrong when the result is not known.
inline MusicLayout music_layout(const std::string& path, std::string& why) {
    MusicLayout m;
    writers::Bytes data;
    if (!writers::read_file(path, data)) {
        why = "cannot read it";
        return m;
    }
    std::unique_ptr<platform::MusicDecoder> d = platform::open_module(data.data(), data.size());
    if (!d) d = platform::open_mp3(data.data(), data.size());
    if (!d) {
        why = "neither a module nor MPEG audio";
        return m;
    }
    m.module = d->is_module();
    std::vector<std::int16_t> buffer(2 * 256);
    std::uint64_t frames = 0;
    if (m.module) {
        const std::uint32_t p = d->position();
        m.rows[int(p & 0xFFFF)] = int(p >> 16) + 1;
        m.at[int(p & 0xFFFF)] = 0;
    }
    for (unsigned n; frames < 44100ull * 3600 && (n = d->render(buffer.data(), 256)) > 0;) {
        frames += n;
        if (!m.module) continue;
        const std::uint32_t p = d->position();
        const int order = int(p & 0xFFFF), row = int(p >> 16);
        auto r = m.rows.find(order);
        if (r == m.rows.end()) {
            m.rows[order] = row + 1;
            m.at[order] = d->time_ms();
        } else if (row + 1 > r->second) {
            r->second = row + 1;
        }
    }
    m.length_ms = std::uint32_t(frames * 1000 / 44100);
    m.known = true;
    return m;
}

}  // namespace check
