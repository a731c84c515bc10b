// The overlay's own picture, on its buffer: everything stays inside the panel with the margins it
// starts with, the frame-time graph keeps apart from the text, and a message for the author is
// shown whole, every sign of it, however crowded the rest.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "effects/effect.h"
#include "effects/registry.h"
#include "platform/tiny_font.h"
#include "player/overlay.h"

namespace {

struct Drawn {
    std::vector<std::uint32_t> px = std::vector<std::uint32_t>(std::size_t(OVERLAY_W) * OVERLAY_H);
    std::uint32_t at(int x, int y) const { return px[std::size_t(y) * OVERLAY_W + x]; }
};

Drawn draw(const OverlayInfo& info) {
    Drawn d;
    overlay_draw(info, d.px.data());
    return d;
}

// Pixels the font sets for text at scale, written in capitals as the overlay does.
long ink(const std::string& text, int scale) {
    std::string upper = text;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    long n = 0;
    platform::draw_text(upper.c_str(), 0, 0, scale, [&](int, int) { ++n; });
    return n;
}

long count(const Drawn& d, std::uint32_t colour) {
    long n = 0;
    for (std::uint32_t c : d.px) n += c == colour;
    return n;
}

// The message's colour and the overlay's text scale, from a message of one letter.
struct MessageInk {
    std::uint32_t colour = 0;
    int scale = 0;
};
MessageInk message_ink() {
    OverlayInfo plain, with;
    with.message = "I";
    const Drawn a = draw(plain), b = draw(with);
    MessageInk m;
    long n = 0;
    for (std::size_t i = 0; i < a.px.size(); ++i)
        if (a.px[i] != b.px[i]) {
            m.colour = b.px[i];
            ++n;
        }
    while ((m.scale + 1) * (m.scale + 1) * ink("I", 1) <= n) ++m.scale;
    return m;
}

// A long active list: effects, every third with a child; the registry owns them.
struct Effects {
    zoEFFECT* head = nullptr;
    explicit Effects(int n) {
        g_registry.destroy_all(false);
        zoEFFECT* last = nullptr;
        for (int i = 0; i < n; ++i) {
            auto* e = new zoEFFECT(("layer_" + std::to_string(i)).c_str());
            if (i % 3 == 0) e->child = new zoEFFECT(("inner_" + std::to_string(i)).c_str());
            (last ? last->next : head) = e;
            last = e;
        }
    }
    ~Effects() { g_registry.destroy_all(false); }
};

std::string every_sign() {
    std::string s;
    for (char c = '!'; c <= '~'; ++c) s += c;
    return s;
}

TEST(Overlay, FitsItsPanelAndShowsTheWholeMessage) {
    const MessageInk m = message_ink();
    ASSERT_GT(m.scale, 0);
    const std::string signs = every_sign();
    struct Case {
        const char* name;
        bool time;
        std::int32_t major, minor;
        double seconds;
        bool paused;
        float frame_ms, stall_ms;  // every frame, and the last one
        int effects;
        const char* message;
    } cases[] = {
        {"the start, nothing yet", false, 0, 0, 0, false, 0, 0, 0, nullptr},
        {"steady frames, a few effects", false, 12, 63, 95.3, false, 16.4f, 16.7f, 4, nullptr},
        {"a seek's long replay as the last frame", false, 255, 63, 9999.99, true, 16.4f, 99999.0f, 2, nullptr},
        {"a stall longer than any", true, 3599, 999, 3599.999, true, 33.0f, 1e9f, 0, nullptr},
        {"a script error with a crowded list", false, 7, 12, 52.1, false, 16.4f, 18.0f, 30,
         "Error in Script at line 14 illegal command unknown command 'set_alpah' (did you mean 'set_alpha'?)"},
        {"a data error naming a long path", true, 65, 250, 65.25, true, 16.4f, 16.4f, 12,
         "cannot read /home/author/productions/tunnel_of_light/pictures/background_layer_2.jpg: not a JPEG file"},
        {"every sign of a message", false, 1, 0, 7.7, false, 16.4f, 16.4f, 1, signs.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayInfo info;
        info.positions_are_time = c.time;
        info.major = c.major;
        info.minor = c.minor;
        info.seconds = c.seconds;
        info.paused = c.paused;
        for (float& ms : info.frame_ms) ms = c.frame_ms;
        info.frame_ms[OverlayInfo::HISTORY - 1] = c.stall_ms;
        Effects effects(c.effects);
        info.active = effects.head;
        info.message = c.message;
        const Drawn d = draw(info);

        // The margins the drawing starts with at the top left hold at the right and the bottom.
        const std::uint32_t panel = d.at(0, 0);
        int left = OVERLAY_W, top = OVERLAY_H, right = -1, bottom = -1;
        for (int y = 0; y < OVERLAY_H; ++y)
            for (int x = 0; x < OVERLAY_W; ++x)
                if (d.at(x, y) != panel) {
                    left = std::min(left, x);
                    top = std::min(top, y);
                    right = std::max(right, x);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GT(left, 0);
        ASSERT_GT(top, 0);
        EXPECT_LE(right, OVERLAY_W - 1 - left) << "something runs past the right margin";
        EXPECT_LE(bottom, OVERLAY_H - 1 - top) << "something runs past the bottom margin";

        // The graph's rows and the text's rows are apart: a tall bar never crosses a line.
        // The text's colour: the first pixel drawn, in the top line.
        std::uint32_t text = panel;
        for (int x = 0; x < OVERLAY_W && text == panel; ++x) text = d.at(x, top);
        std::vector<int> text_rows(OVERLAY_H), graph_rows(OVERLAY_H);
        for (int y = 0; y < OVERLAY_H; ++y)
            for (int x = 0; x < OVERLAY_W; ++x) {
                const std::uint32_t p = d.at(x, y);
                if (p == text || p == m.colour)
                    text_rows[y] = 1;
                else if (p != panel)
                    graph_rows[y] = 1;
            }
        for (int y = 0; y < OVERLAY_H; ++y) EXPECT_FALSE(text_rows[y] && graph_rows[y]) << "row " << y;

        // Nothing of the message is lost: every sign drawn, every line shown.
        if (c.message) EXPECT_EQ(count(d, m.colour), ink(c.message, m.scale)) << c.message;
        else EXPECT_EQ(count(d, m.colour), 0);
    }
    // A sign without a glyph would draw as a blank in a message.
    for (char s : signs) EXPECT_GT(ink(std::string(1, s), 1), 0) << s;
}

}  // namespace
