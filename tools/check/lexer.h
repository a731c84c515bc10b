// The script cut into logical lines and tokens as the player's tokenizer cuts it, with the
// physical line and column of every token.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/tokenizer.h"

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

inline bool parse_int(const std::string& t, std::int32_t& value) { return read_int(t.c_str(), value); }
inline bool parse_float(const std::string& t, float& value) { return read_float(t.c_str(), value); }
// False with the player's message in `error`.
inline bool parse_time(const std::string& t, std::int32_t& seconds, std::int32_t& ms, const char*& error) {
    ScriptTime time{0, 0};
    error = read_time(t.c_str(), time);
    seconds = time.seconds;
    ms = time.milliseconds;
    return !error;
}

}  // namespace check
