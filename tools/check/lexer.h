// The script cut into logical lines and tokens as the player's tokenizer cuts it, with the
// physical line and column of every token, and the number readers without the fatal ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace check {

struct Token {
    std::string text;
    int column = 0;
};

struct Line {
    int number = 0;  // physical line, from 1
    std::vector<Token> tokens;
};

inline bool is_separator(char c) { return c == ' ' || c == '#' || c == '\t' || c == '\n' || c == '\r'; }

// Every logical line of the text. A last line without a line end is not a line for the player:
// `lost_line` is its number then (0 otherwise); `overflow_line` a line too long for the player.
struct Lexed {
    std::vector<Line> lines;
    int lost_line = 0;
    int overflow_line = 0;
};

inline Lexed lex(const std::string& text) {
    constexpr std::size_t LIMIT = 8191;
    Lexed out;
    int physical = 1, column = 0;
    std::string line;
    std::vector<int> columns;
    bool inside = false;
    auto finish = [&](int number) {
        Line l;
        l.number = number;
        for (std::size_t i = 0; i < line.size();) {
            while (i < line.size() && is_separator(line[i])) ++i;
            if (i >= line.size()) break;
            Token t;
            t.column = columns[i];
            while (i < line.size() && !is_separator(line[i])) t.text += line[i++];
            l.tokens.push_back(t);
        }
        out.lines.push_back(l);
        line.clear();
        columns.clear();
        inside = false;
    };
    for (std::size_t p = 0; p < text.size(); ++p) {
        const char c = text[p];
        ++column;
        if (c == '\n') {
            if (!line.empty()) finish(physical);
            inside = false;
            ++physical;
            column = 0;
            continue;
        }
        if (c == '#') {
            const bool had = !line.empty();
            while (p < text.size() && text[p] != '\n') ++p;
            if (had) finish(physical);
            inside = false;
            ++physical;
            column = 0;
            continue;
        }
        if (!inside && is_separator(c)) continue;
        inside = true;
        line += c;
        columns.push_back(column);
        if (line.size() >= LIMIT) {
            if (!out.overflow_line) out.overflow_line = physical;
            line.clear();
            columns.clear();
            while (p + 1 < text.size() && text[p + 1] != '\n') ++p;
        }
    }
    if (!line.empty()) out.lost_line = physical;
    return out;
}

inline bool parse_int(const std::string& t, std::int32_t& value) {
    std::size_t n = t.size();
    unsigned radix = 10;
    if (n >= 2 && (t[n - 1] == 'h' || t[n - 1] == 'H')) {
        radix = 16;
        --n;
    }
    std::uint32_t v = 0;
    bool minus = false;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = t[i];
        v *= radix;
        if (c == '-')
            minus = true;
        else if (c >= '0' && c <= '9')
            v += std::uint32_t(c - '0');
        else if (radix == 16 && c >= 'a' && c <= 'f')
            v += std::uint32_t(c - 'a' + 10);
        else if (radix == 16 && c >= 'A' && c <= 'F')
            v += std::uint32_t(c - 'A' + 10);
        else
            return false;
    }
    value = minus ? std::int32_t(0u - v) : std::int32_t(v);
    return true;
}

inline bool parse_float(const std::string& t, float& value) {
    float sign = 1.0f, whole = 0.0f, run = 0.0f, divisor = 0.0f;
    for (char c : t) {
        if (c == '-') {
            sign = -1.0f;
        } else if (c >= '0' && c <= '9') {
            run = run * 10.0f + float(c - '0');
            if (divisor > 0) divisor *= 10.0f;
        } else if (c == '.' && divisor == 0.0f) {
            whole = run;
            run = 0;
            divisor = 1.0f;
        } else {
            return false;
        }
    }
    value = sign * (divisor > 0 ? whole + run / divisor : run);
    return true;
}

// False with the player's message in `error`.
inline bool parse_time(const std::string& t, std::int32_t& seconds_out, std::int32_t& ms_out, const char*& error) {
    enum { SECONDS, AFTER_COLON, FRACTION } phase = SECONDS;
    std::uint32_t acc = 0, seconds = 0;
    int digits = 0;
    for (char c : t) {
        if (c >= '0' && c <= '9') {
            acc = acc * 10 + std::uint32_t(c - '0');
            ++digits;
        } else if (c == ':') {
            if (phase != SECONDS) return error = "illegal character in time", false;
            seconds = acc * 60;
            phase = AFTER_COLON;
            acc = 0;
            digits = 0;
        } else if (c == '.') {
            if (phase == FRACTION) return error = "illegal character in time", false;
            seconds += acc;
            phase = FRACTION;
            acc = 0;
            digits = 0;
        }
    }
    std::uint32_t ms = 0;
    if (phase == SECONDS) {
        seconds = acc;
    } else if (phase == AFTER_COLON) {
        seconds += acc;
    } else {
        if (digits > 3) return error = "too many fractions in time", false;
        for (; digits < 3; ++digits) acc *= 10;
        ms = acc;
    }
    seconds_out = std::int32_t(seconds);
    ms_out = std::int32_t(ms);
    return true;
}

}  // namespace check
