#include "lightwave/motion_import.h"

#include <cmath>

#include "lightwave/lws_words.h"
#include "runtime/fatal.h"

namespace {

const char* const PREFIX = "LWS IMPORTED : ";

// Channel and key counts, checked before anything is allocated: a key holds nine values, and
// every key needs channels + 5 words of at least two bytes each in what is left of the text.
void read_counts(LwWords& in, std::int32_t& channels, std::int32_t& keys) {
    channels = in.integer();
    keys = in.integer();
    if (channels < 0 || channels > MOTION_CHANNELS)
        fatal_error_ex(PREFIX, in.name(), "\nIllegal channel count in motion or envelope.");
    if (keys < 0 || double(keys) * double(channels + 5) > double(in.remaining() / 2 + 1))
        fatal_error_ex(PREFIX, in.name(), "\nIllegal key count in motion or envelope.");
}

// A value that the import scale or factor carried beyond the float range is refused as well.
float finite(const LwWords& in, float v) {
    if (!std::isfinite(v)) fatal_error_ex(PREFIX, in.name(), "\nNumber out of range.");
    return v;
}

void read_keys(LwWords& in, motion* m, std::int32_t channels, float factor) {
    for (std::int32_t k = 0; k < m->key_count; ++k) {
        motion_key& key = m->keys[k];
        for (std::int32_t c = 0; c < channels; ++c) key.values[c] = finite(in, in.number() * factor);
        key.frame = in.integer();
        key.linear = in.integer();
        key.tension = in.number();
        key.continuity = in.number();
        key.bias = in.number();
    }
}

void read_end_behaviour(LwWords& in, motion* m) {
    in.word();
    m->end_behaviour = in.integer();
}

}  // namespace

void lws_read_motion(LwWords& in, float scale, motion* out) {
    in.word();  // the motion's name
    std::int32_t channels, keys;
    read_counts(in, channels, keys);
    motion_alloc_keys(out, keys);
    read_keys(in, out, channels, 1.0f);
    // The angle factor in double: rounded to float first it is off by a unit in the last place
    // for many angles (350 degrees among them).
    const double degrees = 0.017453292519943295;
    for (std::int32_t k = 0; k < keys; ++k) {
        float* v = out->keys[k].values;
        for (int c = 0; c < 3; ++c) v[c] = finite(in, v[c] * scale);
        for (int c = 3; c < 6; ++c) v[c] = float(double(v[c]) * degrees);
    }
    read_end_behaviour(in, out);
}

motion* lws_read_envelope(LwWords& in, float factor) {
    std::int32_t channels, keys;
    read_counts(in, channels, keys);
    motion* m = new motion;
    motion_alloc_keys(m, keys);
    read_keys(in, m, channels, factor);
    read_end_behaviour(in, m);
    return m;
}
