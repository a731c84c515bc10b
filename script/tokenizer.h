// The script tokenizer: logical lines, whitespace-separated tokens, text macros, number parsing.
#pragma once

#include <cstdint>

#include "runtime/names.h"

// Script errors end the program with the line of the last token read.
[[noreturn]] void script_error(const char* text);

struct ScriptTime {
    std::int32_t seconds;
    std::int32_t milliseconds;
};

// The number readers without the fatal end, for the compiler and the checker alike: false (for a
// time, the script error's text) when the token is not a number of that kind.
bool read_int(const char* token, std::int32_t& out);
bool read_float(const char* token, float& out);
const char* read_time(const char* token, ScriptTime& out);

class zoPARSER {
public:
    static constexpr int LINE_SIZE = 8192;
    static constexpr int MACRO_COUNT = 128;
    static constexpr int MACRO_FIELD = 32;
    static constexpr int TOKEN_SIZE = 1024;

    struct Macro {
        char name[MACRO_FIELD];
        char definition[MACRO_FIELD];
    };

    // Starts reading a text (not owned); line counter and cursor restart.
    void set_text(const char* text, std::int32_t length);
    void clear();
    // Allocates and empties the macro table; release_macros frees it.
    void begin_macros();
    void release_macros();

    std::int32_t read_line();
    // Copies the next token (macro-expanded) into out, which holds capacity bytes; 0 at line end.
    std::int32_t next_token(char* out, std::int32_t capacity = TOKEN_SIZE);
    void skip_line();

    std::int32_t parse_int(const char* token) const;
    float parse_float(const char* token) const;
    ScriptTime parse_time(const char* token) const;

    void define_macro(const char* name, const char* definition);
    std::int32_t expand_macro(char* buffer, std::int32_t capacity) const;
    static bool is_separator(char c);

    std::int32_t line_counter() const { return line_counter_; }
    std::int32_t error_line() const { return error_line_; }
    std::int32_t macro_count() const { return macro_count_; }
    const char* line() const { return line_; }
    std::int32_t line_length() const { return line_length_; }

private:
    const char* text_ = nullptr;
    std::int32_t text_length_ = 0;
    std::int32_t read_position_ = 0;
    std::int32_t line_counter_ = 0;
    std::int32_t error_line_ = 0;
    char line_[LINE_SIZE] = {};
    std::int32_t line_length_ = 0;
    std::int32_t line_cursor_ = 0;
    Macro* macros_ = nullptr;
    std::int32_t macro_count_ = 0;
};

extern zoPARSER g_parser;
