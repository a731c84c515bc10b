#include "player/overlay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "effects/effect.h"
#include "platform/tiny_font.h"

namespace {

constexpr int SCALE = 2, LINE = (platform::GLYPH_H + 2) * SCALE, MARGIN = 6;
constexpr std::uint32_t PANEL = 0xB0000000u, TEXT = 0xFFFFFFFFu, WARN = 0xFFFF6060u, BAR = 0xFF60D060u,
                        SLOW = 0xFFFFB040u;

struct Canvas {
    std::uint32_t* p;
    void set(int x, int y, std::uint32_t c) {
        if (x >= 0 && y >= 0 && x < OVERLAY_W && y < OVERLAY_H) p[std::size_t(y) * OVERLAY_W + x] = c;
    }
    // The font has capitals only.
    int text(const char* s, int x, int y, std::uint32_t c) {
        char upper[128];
        std::size_t n = 0;
        for (; s[n] && n + 1 < sizeof upper; ++n) upper[n] = (s[n] >= 'a' && s[n] <= 'z') ? char(s[n] - 32) : s[n];
        upper[n] = 0;
        platform::draw_text(upper, x, y, SCALE, [&](int px, int py) { set(px, py, c); });
        return y + LINE;
    }
};

// Characters that fit on one line of the panel.
constexpr int LINE_CHARS = (OVERLAY_W - 2 * MARGIN) / ((platform::GLYPH_W + 1) * SCALE);

// Lines of at most LINE_CHARS characters, broken at spaces where a word fits.
std::vector<std::string> wrap(std::string_view text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t n = std::min<std::size_t>(LINE_CHARS, text.size() - at);
        if (at + n < text.size() && text[at + n] != ' ') {
            const std::size_t space = text.rfind(' ', at + n);
            if (space != std::string_view::npos && space > at) n = space - at;
        }
        lines.emplace_back(text.substr(at, n));
        at += n;
        while (at < text.size() && text[at] == ' ') ++at;
    }
    return lines;
}

// A time in milliseconds short enough for its line however long the frame took.
std::string ms_text(float ms) {
    char s[16];
    if (ms < 100)
        std::snprintf(s, sizeof s, "%.1f", double(ms));
    else
        std::snprintf(s, sizeof s, "%.0f", double(std::min(ms, 99999.0f)));
    return s;
}

}  // namespace

void overlay_draw(const OverlayInfo& info, std::uint32_t* argb) {
    std::fill(argb, argb + std::size_t(OVERLAY_W) * OVERLAY_H, PANEL);
    Canvas c{argb};
    int y = MARGIN;
    char line[160];
    if (info.positions_are_time)
        std::snprintf(line, sizeof line, "%d.%03d s%s", int(info.major), int(info.minor), info.paused ? "  paused" : "");
    else
        std::snprintf(line, sizeof line, "%d:%02d  %.2f s%s", int(info.major), int(info.minor), info.seconds,
                      info.paused ? "  paused" : "");
    y = c.text(line, MARGIN, y, TEXT);
    const float last = info.frame_ms[OverlayInfo::HISTORY - 1];
    float worst = 0;
    for (float ms : info.frame_ms) worst = std::max(worst, ms);
    std::snprintf(line, sizeof line, "frame %s ms  max %s", ms_text(last).c_str(), ms_text(worst).c_str());
    y = c.text(line, MARGIN, y, TEXT);
    // The graph: one bar a frame, 33 ms (two 60 Hz frames) full height, slow frames orange.
    constexpr int GRAPH_H = 36;
    for (int i = 0; i < OverlayInfo::HISTORY; ++i) {
        const float ms = info.frame_ms[i];
        const int h = ms >= 33.3f ? GRAPH_H : int(ms * GRAPH_H / 33.3f);
        for (int k = 0; k < h; ++k)
            for (int dx = 0; dx < 2; ++dx) c.set(MARGIN + i * 2 + dx, y + GRAPH_H - 1 - k, ms > 16.7f ? SLOW : BAR);
    }
    for (int x = MARGIN; x < MARGIN + 2 * OverlayInfo::HISTORY; x += 2) c.set(x, y + GRAPH_H / 2, 0x80FFFFFFu);
    y += GRAPH_H + 4;
    // The active effects in list order, children after their parent in brackets.
    std::string names = "active:";
    struct Walk {
        static void add(const zoEFFECT* e, std::string& out, int depth) {
            for (; e && depth < 8; e = e->next) {
                out += ' ';
                out += e->name;
                if (e->child) {
                    out += " (";
                    add(e->child, out, depth + 1);
                    out += " )";
                }
            }
        }
    };
    if (info.active)
        Walk::add(info.active, names, 0);
    else
        names += " none";
    const std::vector<std::string> active = wrap(names);
    const std::vector<std::string> message = info.message ? wrap(info.message) : std::vector<std::string>{};
    // The lines left below the graph, with the margin kept at the bottom too. The message comes
    // first, at the bottom: it is what the author has to act on; the active list gets the rest.
    const int rows = std::max(0, (OVERLAY_H - MARGIN - platform::GLYPH_H * SCALE - y) / LINE + 1);
    const int message_rows = std::min(int(message.size()), rows);
    const int active_rows = std::min(int(active.size()), rows - message_rows);
    for (int i = 0; i < active_rows; ++i) y = c.text(active[std::size_t(i)].c_str(), MARGIN, y, TEXT);
    y = OVERLAY_H - MARGIN - platform::GLYPH_H * SCALE - (message_rows - 1) * LINE;
    for (int i = 0; i < message_rows; ++i) y = c.text(message[std::size_t(i)].c_str(), MARGIN, y, WARN);
}
