/*
 * Samples keyframed channels at a time in frames and leaves the values in the motion's outputs.
 * motion_evaluate settles empty motions and times outside the keys first, then finds the segment
 * around t and blends its two keys, linearly or along a Hermite curve. The segment found is
 * remembered in the motion, so evaluation changes state even when the keys stay the same.
 */
#include "engine3d/motion.h"

#include <cmath>

void motion_alloc_keys(motion* m, std::int32_t count) {
    // Releases the earlier array first, so keys must be null or an owned array on entry. A
    // negative count leaves the motion empty.
    motion_free(m);
    if (count > 0) m->keys = new motion_key[std::size_t(count)]();
    m->key_count = count > 0 ? count : 0;
    m->segment = 0;
}

void motion_free(motion* m) {
    delete[] m->keys;
    m->keys = nullptr;
    m->key_count = 0;
    m->segment = 0;
}

namespace {

void copy_values(motion* m, const motion_key& k, int n) {
    for (int c = 0; c < n; ++c) m->outputs[c] = k.values[c];
}

// span / width, where keys sharing a frame would divide by zero.
float tangent_scale(float span, float width) { return width != 0.0f ? span / width : 0.0f; }

}  // namespace

void motion_evaluate(motion* m, float t, int channels) {
    // Keeps the copies inside outputs: 0 becomes 1 and 12 becomes 9. Channels from n on keep their
    // earlier values.
    int n = channels < 1 ? 1 : (channels > MOTION_CHANNELS ? MOTION_CHANNELS : channels);
    const std::int32_t count = m->key_count;
    if (count <= 0 || !m->keys) {
        // An empty motion has nothing to follow; it answers zeros rather than reading a missing key.
        for (int c = 0; c < n; ++c) m->outputs[c] = 0.0f;
        return;
    }
    const motion_key* keys = m->keys;
    if (count == 1 || t <= 0.0f) {
        copy_values(m, keys[0], n);
        return;
    }
    const std::int32_t last_frame = keys[count - 1].frame;
    if (t >= float(last_frame)) {
        switch (m->end_behaviour) {
        case MOTION_RESET:
            m->running = 0;
            copy_values(m, keys[0], n);
            return;
        case MOTION_REPEAT: {
            m->segment = 0;
            float whole = std::trunc(t);
            // Frame 0 counts as a frame of its own, hence the extra one. With the last key at 30
            // the period is 31, and t = 65.25 becomes 3.25.
            float period = float(last_frame) + 1.0f;
            t = (t - whole) + std::fmod(whole, period);
            break;
        }
        default:
            m->running = 0;
            copy_values(m, keys[count - 1], n);
            return;
        }
    }

    std::int32_t i = m->segment;
    // At least two keys exist here, so i + 1 stays valid. Starting from the last segment makes
    // steady playback cost a step or two, while the backward walk serves jumps to an earlier time.
    if (i < 0 || i > count - 2) i = 0;
    while (i < count - 2 && float(keys[i + 1].frame) < t) ++i;
    while (i > 0 && float(keys[i].frame) > t) --i;
    m->segment = i;
    const motion_key& k0 = keys[i];
    const motion_key& k1 = keys[i + 1];

    // Frame differences in double: frames read from files may lie far apart in int.
    const float span = float(double(k1.frame) - k0.frame);
    if (span == 0.0f) {
        // Two keys on one frame: the later key holds from that frame on.
        copy_values(m, k1, n);
        return;
    }
    const float u = (t - float(k0.frame)) / span;

    if (k1.linear) {
        for (int c = 0; c < n; ++c) m->outputs[c] = k0.values[c] + u * (k1.values[c] - k0.values[c]);
        return;
    }

    // Hermite weights: h1 and h2 for the values, h3 and h4 for the tangents. At u = 0.5 they are
    // 0.5, 0.5, 0.125 and -0.125.
    const float u2 = u * u, u3 = u2 * u;
    const float h2 = 3.0f * u2 - 2.0f * u3;
    const float h1 = 1.0f - h2;
    const float h3 = u3 - 2.0f * u2 + u;
    const float h4 = u3 - u2;

    const float a0 = (1.0f - k0.tension) * (1.0f + k0.continuity) * (1.0f + k0.bias);
    const float b0 = (1.0f - k0.tension) * (1.0f - k0.continuity) * (1.0f - k0.bias);
    const float a1 = (1.0f - k1.tension) * (1.0f - k1.continuity) * (1.0f + k1.bias);
    const float b1 = (1.0f - k1.tension) * (1.0f + k1.continuity) * (1.0f - k1.bias);

    const bool first = i == 0;
    const bool last = i + 1 == count - 1;
    // Scales the tangent to this segment when keys are unevenly spaced. The first and last
    // segments have no outer neighbour to read, so their tangents come from the segment's own
    // difference.
    const float s0 = first ? 0.0f : tangent_scale(span, float(double(k1.frame) - keys[i - 1].frame));
    const float s1 = last ? 0.0f : tangent_scale(span, float(double(keys[i + 2].frame) - k0.frame));

    for (int c = 0; c < n; ++c) {
        const float p0 = k0.values[c], p1 = k1.values[c];
        const float d10 = p1 - p0;
        float d0, d1;
        if (first)
            d0 = 0.5f * (a0 + b0) * d10;
        else
            d0 = s0 * (a0 * (p0 - keys[i - 1].values[c]) + b0 * d10);
        if (last)
            d1 = 0.5f * (a1 + b1) * d10;
        else
            d1 = s1 * (a1 * d10 + b1 * (keys[i + 2].values[c] - p1));
        m->outputs[c] = h1 * p0 + h2 * p1 + h3 * d0 + h4 * d1;
    }
}
