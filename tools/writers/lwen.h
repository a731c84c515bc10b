// Envelope files ("LWEN"): one single-channel keyframed envelope each, in the text form the
// player's envelope reader takes; and the key lines that scene files' envelope blocks share.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace writers {

struct EnvelopeKey {
    double value;
    int frame;
    int linear;  // non-zero: the segment that ends at this key is a straight line
    double tension, continuity, bias;
};

inline std::string format_number(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", v);
    return buffer;
}

// The shortest of six to nine significant digits that reads back as the same 32-bit float,
// which is what the player keeps.
inline std::string float_text(double v) {
    char buffer[32];
    for (int digits = 6; digits < 9; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
        if (std::strtof(buffer, nullptr) == float(v)) return buffer;
    }
    std::snprintf(buffer, sizeof buffer, "%.9g", v);
    return buffer;
}

// Per key: the value on a line, then frame, linear flag, tension, continuity and bias.
inline std::string envelope_key_lines(const std::vector<EnvelopeKey>& keys) {
    std::string s;
    for (const EnvelopeKey& k : keys)
        s += float_text(k.value) + "\n" + std::to_string(k.frame) + " " + std::to_string(k.linear) + " " +
             float_text(k.tension) + " " + float_text(k.continuity) + " " + float_text(k.bias) + "\n";
    return s;
}

inline std::string lwen_text(const std::vector<EnvelopeKey>& keys) {
    // The closing end-behaviour line is written as modellers do; the player keeps "stop" anyway.
    return "LWEN\n1\n1\n" + std::to_string(keys.size()) + "\n" + envelope_key_lines(keys) + "1\n";
}

}  // namespace writers
