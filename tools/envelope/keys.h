// The plain-text key list of tulvaris-envelope: one key per line,
//
//   FRAME VALUE [TENSION CONTINUITY BIAS] [linear]
//
// '#' starts a comment; blank lines are skipped. Frames are whole numbers, at least 0 and
// increasing from key to key; tension, continuity and bias default to 0 (a smooth spline
// through the keys); "linear" makes the segment that ends at the key a straight line.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/writers/lwen.h"

namespace envelope {

struct ParseResult {
    std::vector<writers::EnvelopeKey> keys;
    std::string error;  // empty when the list is good: "line N: what is wrong"
};

inline std::vector<std::string> split_words(const std::string& line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
        if (j > i) words.push_back(line.substr(i, j - i));
        i = j;
    }
    return words;
}

inline bool parse_number(const std::string& w, double& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtod(w.c_str(), &end);
    return end == w.c_str() + w.size() && errno == 0 && std::isfinite(out) && std::fabs(out) <= 3.4e38;
}

inline ParseResult parse_keys(const std::string& text) {
    ParseResult r;
    std::size_t at = 0;
    int line_number = 0;
    auto fail = [&](const std::string& what) {
        r.error = "line " + std::to_string(line_number) + ": " + what;
        r.keys.clear();
        return r;
    };
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++line_number;
        if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::vector<std::string> w = split_words(line);
        if (w.empty()) continue;
        writers::EnvelopeKey k{0, 0, 0, 0, 0, 0};
        if (w.back() == "linear") {
            k.linear = 1;
            w.pop_back();
        }
        if (w.size() != 2 && w.size() != 5) return fail("expected FRAME VALUE [TENSION CONTINUITY BIAS] [linear]");
        double frame;
        if (!parse_number(w[0], frame) || frame != std::floor(frame)) return fail("the frame must be a whole number");
        if (frame < 0 || frame > 2147483647.0) return fail("the frame must be 0 or more");
        k.frame = int(frame);
        if (!parse_number(w[1], k.value)) return fail("the value is not a number");
        if (w.size() == 5 &&
            !(parse_number(w[2], k.tension) && parse_number(w[3], k.continuity) && parse_number(w[4], k.bias)))
            return fail("tension, continuity and bias must be numbers");
        if (!r.keys.empty() && k.frame <= r.keys.back().frame)
            return fail("frame " + std::to_string(k.frame) + " does not follow frame " +
                        std::to_string(r.keys.back().frame));
        r.keys.push_back(k);
    }
    if (r.keys.empty()) {
        r.error = "no keys";
    }
    return r;
}

}  // namespace envelope
