#include "lightwave/lws_words.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/fatal.h"

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

LwWords::LwWords(const char* name, const char* text, std::size_t size)
    : name_(name), p_(text), end_(text + size) {
    word_[0] = 0;
}

bool LwWords::next(const char*& out) {
    while (p_ < end_ && is_space(*p_)) ++p_;
    // A NUL ends the text as it did when the file was read into a terminated buffer.
    if (p_ >= end_ || *p_ == 0) {
        p_ = end_;
        return false;
    }
    const char* start = p_;
    while (p_ < end_ && *p_ != 0 && !is_space(*p_)) ++p_;
    std::size_t n = std::size_t(p_ - start);
    // Longer words are no keyword and no number; keep their start, the rest is passed over.
    if (n >= sizeof word_) n = sizeof word_ - 1;
    std::memcpy(word_, start, n);
    word_[n] = 0;
    out = word_;
    return true;
}

const char* LwWords::word() {
    const char* w = nullptr;
    if (!next(w)) fatal_error_ex("LWS IMPORTED : ", name_, "\nUnexpected end of scene text.");
    return w;
}

std::int32_t LwWords::integer() { return lws_to_integer(word()); }

float LwWords::number() { return to_number(word()); }

float LwWords::to_number(const char* w) const {
    const float v = lws_to_number(w);
    // Infinite or undefined positions and angles would reach the depth sort as undefined buckets.
    if (!std::isfinite(v)) fatal_error_ex("LWS IMPORTED : ", name_, "\nNumber out of range.");
    return v;
}

std::int32_t lws_to_integer(const char* word) {
    long v = std::strtol(word, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return std::int32_t(v);
}

float lws_to_number(const char* word) { return std::strtof(word, nullptr); }
