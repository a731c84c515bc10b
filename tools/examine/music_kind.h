// Music: a tracker module or an MP3, recognised by content as the player does when the name does
// not tell. The report is what an author needs to place script lines: the format, the orders and
// their rows, the length, and for a module the time at which every order starts, found by
// playing it silently through the player's own decoder.
#pragma once

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/music_decoder.h"
#include "tools/examine/kind.h"

namespace examine {

inline platform::MusicContent music_content(const Bytes& d) {
    return platform::probe_music(d.data(), d.size() < platform::music_probe_size() ? d.size() : platform::music_probe_size(),
                                 d.size());
}

inline bool music_recognises(const Bytes& d) { return music_content(d) != platform::MusicContent::unknown; }

// The module format from its signature.
inline const char* module_format(const Bytes& d) {
    auto at = [&](std::size_t offset, const char* tag) {
        const std::size_t n = std::strlen(tag);
        return d.size() >= offset + n && std::memcmp(d.data() + offset, tag, n) == 0;
    };
    if (at(0, "Extended Module:")) return "FastTracker 2 module (XM)";
    if (at(44, "SCRM")) return "ScreamTracker 3 module (S3M)";
    if (at(0, "IMPM")) return "Impulse Tracker module (IT)";
    if (at(1080, "M.K.") || at(1080, "M!K!") || at(1080, "4CHN") || at(1080, "6CHN") || at(1080, "8CHN") ||
        at(1080, "FLT4") || at(1080, "FLT8"))
        return "ProTracker module (MOD)";
    return "tracker module";
}

struct OrderTimes {
    std::vector<std::int64_t> row_ms;  // when each row is first reached; -1 for rows skipped
    int rows = 0;  // rows played in the order
};

inline int music_report(const Options& o, const Bytes& d) {
    std::FILE* out = report_stream(o);
    const bool module = music_content(d) == platform::MusicContent::module;
    std::unique_ptr<platform::MusicDecoder> music = module ? platform::open_module(d.data(), d.size())
                                                           : platform::open_mp3(d.data(), d.size());
    if (!music) {
        std::fprintf(stderr, "tulvaris-examine: %s: the decoder refuses it\n", o.file);
        return 1;
    }
    // Played silently in steps of 64 frames (1.45 ms); a module that loops for ever is cut at an hour.
    constexpr unsigned STEP = 64;
    constexpr std::uint32_t LIMIT_MS = 3600 * 1000;
    std::int16_t buffer[2 * STEP];
    std::map<int, OrderTimes> orders;  // by order number, in the order first reached
    std::vector<int> sequence;
    std::uint32_t previous = 0xFFFFFFFFu;
    std::uint32_t ms = 0;
    for (;;) {
        if (module) {
            const std::uint32_t p = music->position();
            if (p != previous) {
                const int order = int(p & 0xFFFF), row = int(p >> 16);
                if (!orders.count(order)) sequence.push_back(order);
                OrderTimes& t = orders[order];
                if (row >= int(t.row_ms.size())) t.row_ms.resize(std::size_t(row) + 1, -1);
                if (t.row_ms[std::size_t(row)] < 0) t.row_ms[std::size_t(row)] = ms;
                if (row + 1 > t.rows) t.rows = row + 1;
                previous = p;
            }
        }
        if (music->render(buffer, STEP) == 0 || ms >= LIMIT_MS) break;
        ms = music->time_ms();
    }
    std::fprintf(out, "file: %s\n", o.file);
    if (!module) {
        std::fprintf(out, "format: MP3 stream, %u Hz\nlength: %.3f s\n", music->frequency(), ms / 1000.0);
        std::fprintf(out, "script times: seconds and milliseconds (set_scriptmode time), 0:000 to %u:%03u\n",
                     unsigned(ms / 1000), unsigned(ms % 1000));
        return 0;
    }
    std::fprintf(out, "format: %s\norders: %zu\nlength: %.3f s%s\n", module_format(d), sequence.size(), ms / 1000.0,
                 ms >= LIMIT_MS ? " (or more: cut at an hour)" : "");
    std::fprintf(out, "script positions: ORDER:ROW (set_scriptmode position); seconds at which rows are heard\n"
                      "(to within 2 ms):\n");
    std::fprintf(out, "%6s %5s %10s %10s %10s %10s\n", "order", "rows", "row 0", "row 16", "row 32", "row 48");
    for (int order : sequence) {
        const OrderTimes& t = orders[order];
        std::fprintf(out, "%6d %5d", order, t.rows);
        for (std::size_t row = 0; row < 64; row += 16) {
            if (row < t.row_ms.size() && t.row_ms[row] >= 0)
                std::fprintf(out, " %10.2f", double(t.row_ms[row]) / 1000.0);
            else
                std::fprintf(out, " %10s", "-");
        }
        std::fputc('\n', out);
    }
    return 0;
}

inline std::string music_summary(const Bytes& d) {
    return music_content(d) == platform::MusicContent::module ? module_format(d) : "MP3 stream";
}

}  // namespace examine
