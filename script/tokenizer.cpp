/*
 * Cuts a script text into lines, tokens and numbers. After set_text, read_line copies the next
 * line that has content into a buffer, and next_token takes words from that buffer, replacing
 * macros, until it returns 0. The free read_ functions report a bad number to their caller, while
 * the parse_ methods wrap them and end the program through script_error. Macros need begin_macros
 * before the first define_macro.
 */
#include "script/tokenizer.h"

#include <cstdio>
#include <cstring>

#include "runtime/fatal.h"

// script_error takes its line number from this object, even when another zoPARSER raised the
// error.
zoPARSER g_parser;

void script_error(const char* text) { fatal_category(FATAL_SCRIPT, g_parser.error_line(), text, 0, nullptr); }

namespace {

// The integer and float errors echo the token first, so the message box can stay short.
[[noreturn]] void token_error(const char* token, const char* text) {
    // The token goes out and is flushed first because script_error does not return.
    std::fprintf(stdout, "%s\n", token);
    std::fflush(stdout);
    script_error(text);
}

}  // namespace

// Counting the carriage return as a separator lets texts with CR LF line ends read like those with
// LF.
bool zoPARSER::is_separator(char c) { return c == ' ' || c == '#' || c == '\t' || c == '\n' || c == '\r'; }

// The macro table is left alone, so macros defined in one text still apply in the next.
void zoPARSER::set_text(const char* text, std::int32_t length) {
    text_ = text;
    text_length_ = text ? length : 0;
    read_position_ = 0;
    line_counter_ = 0;
    error_line_ = 0;
    line_length_ = 0;
    line_cursor_ = 0;
    line_[0] = 0;
}

void zoPARSER::clear() { set_text(nullptr, 0); }

// Releasing first makes a second call start over without leaking the old table.
void zoPARSER::begin_macros() {
    release_macros();
    macros_ = new Macro[MACRO_COUNT]();
    macro_count_ = 0;
}

// The count goes to 0 with the table, which keeps expand_macro from reading freed memory.
void zoPARSER::release_macros() {
    delete[] macros_;
    macros_ = nullptr;
    macro_count_ = 0;
}

// Leading separators and comments are dropped and empty lines passed over, though they still
// count. The line "  a b # c" is stored as "a b " and gives 4.
std::int32_t zoPARSER::read_line() {
    line_cursor_ = 0;
    std::int32_t len = 0;
    bool inside = false;
    while (read_position_ < text_length_) {
        char c = text_[read_position_++];
        if (c == '\n') {
            ++line_counter_;
            if (len > 0) {
                line_[len] = 0;
                line_length_ = len;
                return len;
            }
            continue;
        }
        // A # ends the line even inside a word: a#b leaves only a.
        if (c == '#') {
            line_[len] = 0;
            while (read_position_ < text_length_ && text_[read_position_++] != '\n') {
            }
            ++line_counter_;
            if (len > 0) {
                line_length_ = len;
                return len;
            }
            continue;
        }
        if (!inside) {
            if (is_separator(c)) continue;
            inside = true;
        }
        line_[len++] = c;
        // Stopping at LINE_SIZE - 1 keeps a byte for the terminator; the longest accepted line has
        // 8,190 characters.
        if (len >= LINE_SIZE - 1) script_error("buffer overflow in script");
    }
    line_length_ = 0;
    line_[0] = 0;
    return 0;
}

std::int32_t zoPARSER::next_token(char* out, std::int32_t capacity) {
    // Noted before the early return, so asking for a missing parameter also records its line for
    // the error message.
    error_line_ = line_counter_;
    if (line_cursor_ >= line_length_) return 0;
    while (line_cursor_ < line_length_ && is_separator(line_[line_cursor_])) ++line_cursor_;
    std::int32_t start = line_cursor_;
    while (line_cursor_ < line_length_ && !is_separator(line_[line_cursor_])) ++line_cursor_;
    std::int32_t len = line_cursor_ - start;
    if (line_cursor_ < line_length_) ++line_cursor_;  // the separator that ends the run
    if (len == 0) return 0;
    // The token buffers are fixed: a longer token is an error, not an overflow.
    if (len >= capacity) script_error("token too long");
    std::memcpy(out, line_ + start, std::size_t(len));
    out[len] = 0;
    // The returned length is that of the replacement when the token is a macro name.
    return expand_macro(out, capacity);
}

void zoPARSER::skip_line() {
    while (read_position_ < text_length_ && text_[read_position_++] != '\n') {
    }
    ++line_counter_;
    // With the buffer emptied, next_token returns 0 until the next read_line.
    line_length_ = 0;
    line_cursor_ = 0;
}

// A final h selects base 16, so 1Fh gives 31. On failure out is left untouched.
bool read_int(const char* token, std::int32_t& out) {
    std::size_t len = std::strlen(token);
    std::uint32_t radix = 10;
    if (len >= 2 && (token[len - 1] == 'h' || token[len - 1] == 'H')) {
        radix = 16;
        --len;
    }
    std::uint32_t value = 0;  // unsigned, so overflow wraps
    bool minus = false;
    for (std::size_t i = 0; i < len; ++i) {
        char c = token[i];
        value *= radix;
        if (c == '-')
            minus = true;
        else if (c >= '0' && c <= '9')
            value += std::uint32_t(c - '0');
        else if (radix == 16 && c >= 'a' && c <= 'f')
            value += std::uint32_t(c - 'a' + 10);
        else if (radix == 16 && c >= 'A' && c <= 'F')
            value += std::uint32_t(c - 'A' + 10);
        else
            return false;
    }
    // Negating as unsigned lets -2147483648 through without signed overflow.
    if (minus) value = 0u - value;
    out = std::int32_t(value);
    return true;
}

// Digits gather in run and move to integer at the point: 2.50 gives 2 + 50 / 100. Exponents and a
// plus sign are refused.
bool read_float(const char* token, float& out) {
    double sign = 1.0, integer = 0.0, run = 0.0, divisor = 0.0;
    bool point = false;
    for (const char* p = token; *p; ++p) {
        char c = *p;
        if (c == '-') {
            sign = -1.0;
        } else if (c >= '0' && c <= '9') {
            run = run * 10.0 + (c - '0');
            if (point) divisor *= 10.0;
        } else if (c == '.' && !point) {
            integer = run;
            run = 0.0;
            // Starting at 1 makes "3." come out as 3 instead of dividing by zero.
            divisor = 1.0;
            point = true;
        } else {
            return false;
        }
    }
    double v = point ? integer + run / divisor : run;
    out = float(v * sign);
    return true;
}

// For 1:02.5 the colon turns 1 into 60 seconds, the point adds 2, and the fraction 5 becomes 500
// milliseconds. Returns null on success.
const char* read_time(const char* token, ScriptTime& out) {
    enum { SECONDS, AFTER_COLON, FRACTION } phase = SECONDS;
    // Unsigned, so a time of too many digits wraps as integers do instead of overflowing.
    std::uint32_t acc = 0, seconds = 0;
    std::int32_t digits = 0;
    for (const char* p = token; *p; ++p) {
        char c = *p;
        if (c >= '0' && c <= '9') {
            acc = acc * 10 + std::uint32_t(c - '0');
            ++digits;
        } else if (c == ':') {
            if (phase != SECONDS) return "illegal character in time";
            seconds = acc * 60;
            phase = AFTER_COLON;
            acc = digits = 0;
        } else if (c == '.') {
            if (phase == FRACTION) return "illegal character in time";
            seconds += acc;
            phase = FRACTION;
            acc = digits = 0;
        }
    }
    std::uint32_t ms = 0;
    if (phase == SECONDS) {
        seconds = acc;
    } else if (phase == AFTER_COLON) {
        seconds += acc;
    } else {
        if (digits > 3) return "too many fractions in time";
        // Pads the fraction to three digits, so .5 is 500 and .05 is 50.
        for (; digits < 3; ++digits) acc *= 10;
        ms = acc;
    }
    out = {std::int32_t(seconds), std::int32_t(ms)};
    return nullptr;
}

std::int32_t zoPARSER::parse_int(const char* token) const {
    std::int32_t v = 0;
    if (!read_int(token, v)) token_error(token, "illegal character in integer");
    return v;
}

float zoPARSER::parse_float(const char* token) const {
    float v = 0;
    if (!read_float(token, v)) token_error(token, "illegal character in float");
    return v;
}

ScriptTime zoPARSER::parse_time(const char* token) const {
    ScriptTime t{0, 0};
    if (const char* error = read_time(token, t)) script_error(error);
    return t;
}

// Names are not checked for duplicates; expand_macro searches from the front, so the first
// definition wins.
void zoPARSER::define_macro(const char* name, const char* definition) {
    if (std::strlen(name) > MACRO_FIELD - 1) script_error("macroname is too long");
    if (std::strlen(definition) > MACRO_FIELD - 1) script_error("macrodef is too long");
    // More macros than the table holds would overwrite the pool.
    if (!macros_ || macro_count_ >= MACRO_COUNT) script_error("too many macros");
    Macro& m = macros_[macro_count_++];
    std::strcpy(m.name, name);
    std::strcpy(m.definition, definition);
}

// Replaces the word in place and once only: the definition is not looked up again, so macros
// cannot loop.
std::int32_t zoPARSER::expand_macro(char* buffer, std::int32_t capacity) const {
    for (std::int32_t i = 0; i < macro_count_; ++i) {
        if (name_equal(macros_[i].name, buffer)) {
            std::size_t n = std::strlen(macros_[i].definition);
            if (std::int32_t(n) >= capacity) script_error("token too long");
            // Copies the terminator too; the check above has made sure that it fits.
            std::memcpy(buffer, macros_[i].definition, n + 1);
            return std::int32_t(n);
        }
    }
    return std::int32_t(std::strlen(buffer));
}
