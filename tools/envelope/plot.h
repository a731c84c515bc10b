// The plot of an envelope as the player evaluates it (the same evaluation as the fades):
// PLOT_WIDTH columns from frame 0 to the last key, column x at frame x * last / (PLOT_WIDTH - 1);
// the value range from the lowest to the highest value the curve and the keys reach, the highest
// in row 0 and the lowest in row PLOT_HEIGHT - 1, value v in row round((high - v) * (PLOT_HEIGHT - 1)
// / (high - low)). The curve is white, the keys are yellow crosses, the zero line and the key
// frames are grey.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine3d/motion.h"
#include "tools/writers/image.h"
#include "tools/writers/lwen.h"

namespace envelope {

inline constexpr int PLOT_WIDTH = 512;
inline constexpr int PLOT_HEIGHT = 256;

struct Curve {
    std::vector<float> values;  // one per column
    double low = 0, high = 1;
    double last_frame = 0;
    int row(double v) const { return int(std::lround((high - v) * (PLOT_HEIGHT - 1) / (high - low))); }
};

inline Curve evaluate(const std::vector<writers::EnvelopeKey>& keys) {
    motion m;
    motion_alloc_keys(&m, std::int32_t(keys.size()));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        motion_key& k = m.keys[i];
        k.values[0] = float(keys[i].value);
        k.frame = keys[i].frame;
        k.linear = keys[i].linear;
        k.tension = float(keys[i].tension);
        k.continuity = float(keys[i].continuity);
        k.bias = float(keys[i].bias);
    }
    Curve c;
    c.last_frame = keys.empty() ? 0 : keys.back().frame;
    c.low = c.high = keys.empty() ? 0 : float(keys.front().value);
    for (int x = 0; x < PLOT_WIDTH; ++x) {
        motion_evaluate(&m, float(x * c.last_frame / (PLOT_WIDTH - 1)), 1);
        c.values.push_back(m.outputs[0]);
    }
    motion_free(&m);
    for (float v : c.values) c.low = std::min(c.low, double(v)), c.high = std::max(c.high, double(v));
    for (const writers::EnvelopeKey& k : keys)
        c.low = std::min(c.low, double(float(k.value))), c.high = std::max(c.high, double(float(k.value)));
    if (c.high == c.low) c.high = c.low + 1;
    return c;
}

inline writers::Image plot(const std::vector<writers::EnvelopeKey>& keys) {
    const Curve c = evaluate(keys);
    writers::Image img(PLOT_WIDTH, PLOT_HEIGHT, 3);
    auto put = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        if (x < 0 || y < 0 || x >= PLOT_WIDTH || y >= PLOT_HEIGHT) return;
        std::uint8_t* p = img.at(x, y);
        p[0] = r, p[1] = g, p[2] = b;
    };
    if (c.low <= 0 && c.high >= 0)
        for (int x = 0; x < PLOT_WIDTH; ++x) put(x, c.row(0), 64, 64, 64);
    auto column = [&](double frame) {
        return c.last_frame > 0 ? int(std::lround(frame * (PLOT_WIDTH - 1) / c.last_frame)) : 0;
    };
    for (const writers::EnvelopeKey& k : keys) {
        const int x = column(k.frame);
        for (int y = 0; y < PLOT_HEIGHT; y += 2) put(x, y, 64, 64, 64);
    }
    for (const writers::EnvelopeKey& k : keys) {
        const int x = column(k.frame), y = c.row(float(k.value));
        for (int d = -3; d <= 3; ++d) put(x + d, y, 255, 220, 0), put(x, y + d, 255, 220, 0);
    }
    // The curve last, joined column to column so that steep segments stay unbroken.
    for (int x = 0; x < PLOT_WIDTH; ++x) {
        const int y = c.row(c.values[std::size_t(x)]);
        const int prev = x > 0 ? c.row(c.values[std::size_t(x - 1)]) : y;
        const int mid = (prev + y) / 2;
        for (int yy = std::min(mid, y); yy <= std::max(mid, y); ++yy) put(x, yy, 255, 255, 255);
        if (x > 0)
            for (int yy = std::min(prev, mid); yy <= std::max(prev, mid); ++yy) put(x - 1, yy, 255, 255, 255);
    }
    return img;
}

}  // namespace envelope
