/*
 * Feeds small script texts to the shared g_parser and compares the lines, tokens, numbers and
 * fatal messages that come back. A text goes in through set_text, read_line moves to the next line
 * with content, next_token takes words from that line, and the parse functions turn a word into a
 * value. Because the parser is one global object, each test sets its own text first, and macros
 * are defined only between begin_macros and release_macros. Fatal cases run inside EXPECT_EXIT, in
 * a child process, so what they do to the parser does not reach later checks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/tokenizer.h"

namespace {

// All lines of a text, each as its list of tokens.
std::vector<std::vector<std::string>> lines_of(const std::string& text) {
    g_parser.set_text(text.data(), std::int32_t(text.size()));
    std::vector<std::vector<std::string>> out;
    // Zero means the text has ended. Blank and comment lines are passed over inside read_line, so
    // they neither stop this loop nor add an empty entry.
    while (g_parser.read_line() > 0) {
        std::vector<std::string> line;
        char token[zoPARSER::TOKEN_SIZE];
        while (g_parser.next_token(token) > 0) line.push_back(token);
        out.push_back(line);
    }
    return out;
}

using Lines = std::vector<std::vector<std::string>>;

struct LineCase {
    const char* what;
    std::string text;
    Lines expected;
};

TEST(Tokenizer, LinesAndTokens) {
    // A hash closes its line even without a newline, so "b # c" is kept, while the unterminated "c
    // d" is dropped. A script's last command therefore needs a line end.
    const LineCase cases[] = {
        {"comments and blanks only", "# a\n\n   \n#b\n", {}},
        {"remark after three words", "logo activate 1 # remark\n", {{"logo", "activate", "1"}}},
        {"hash inside a word ends the line", "logo#act more\nnext\n", {{"logo"}, {"next"}}},
        {"last line without line end is lost", "a b\nc d", {{"a", "b"}}},
        {"leading whitespace and tabs", "\t  x\ty  \r\n", {{"x", "y"}}},
        {"comment on last unterminated line still ends the line", "a\nb # c", {{"a"}, {"b"}}},
        {"carriage returns separate", "a\rb\r\n", {{"a", "b"}}},
    };
    g_parser.begin_macros();
    for (const auto& c : cases) EXPECT_EQ(lines_of(c.text), c.expected) << c.what;
    g_parser.release_macros();
}

TEST(Tokenizer, LineCounterCountsLineEnds) {
    std::string text = "# a\n\n  \n#b\n\n";
    g_parser.set_text(text.data(), std::int32_t(text.size()));
    EXPECT_EQ(g_parser.read_line(), 0);
    // One read_line call runs through the whole text. Its five newlines are all counted, although
    // no line held a word.
    EXPECT_EQ(g_parser.line_counter(), 5);
}

TEST(Tokenizer, ErrorLineIsThePhysicalLine) {
    std::string text = "# one\n\n  # three\n\nword\n";
    g_parser.set_text(text.data(), std::int32_t(text.size()));
    ASSERT_GT(g_parser.read_line(), 0);
    char token[64];
    ASSERT_GT(g_parser.next_token(token), 0);
    // Skipped comments and blank lines count too: "word" is the first line with content but the
    // fifth in the text, and that is the number a script error reports.
    EXPECT_EQ(g_parser.error_line(), 5);
}

TEST(Tokenizer, Macros) {
    g_parser.begin_macros();
    g_parser.define_macro("intro", "0:04");
    g_parser.define_macro("INTRO", "shadowed");
    g_parser.define_macro(std::string(31, 'm').c_str(), std::string(31, 'd').c_str());
    // The lookup ignores case and takes the first definition, so "Intro" gives 0:04 and not
    // "shadowed". It matches whole words only: "introx" and "xintro" pass unchanged.
    EXPECT_EQ(lines_of("Intro introx xintro\n"), (Lines{{"0:04", "introx", "xintro"}}));
    // 31 characters is the longest name and the longest definition accepted; MacroLimits covers
    // 32.
    EXPECT_EQ(lines_of(std::string(31, 'M') + "\n"), (Lines{{std::string(31, 'd')}}));
    g_parser.release_macros();
}

TEST(TokenizerDeath, MacroLimits) {
    g_parser.begin_macros();
    EXPECT_EXIT(g_parser.define_macro(std::string(32, 'm').c_str(), "x"), testing::ExitedWithCode(255),
                "macroname is too long");
    EXPECT_EXIT(g_parser.define_macro("x", std::string(32, 'd').c_str()), testing::ExitedWithCode(255),
                "macrodef is too long");
    // The loop makes one definition more than MACRO_COUNT. The two checks above defined their
    // macros in child processes, so this one starts with none of theirs.
    EXPECT_EXIT(
        {
            for (int i = 0; i <= zoPARSER::MACRO_COUNT; ++i) g_parser.define_macro(std::to_string(i).c_str(), "x");
        },
        testing::ExitedWithCode(255), "too many macros");
    g_parser.release_macros();
}

// A trailing h or H selects base 16: 1Fh is 1 x 16 + 15 = 31. Values wrap at 32 bits, so
// 4294967297, which is 2^32 + 1, reads as 1. A minus behind the digit negates and also moves the
// number up one decimal place, hence -70 for "7-".
TEST(Tokenizer, ParseInt) {
    const struct {
        const char* token;
        std::int32_t value;
    } cases[] = {{"42", 42}, {"-7", -7}, {"1Fh", 31}, {"0ffh", 255}, {"10h", 16}, {"10H", 16},
                 {"0", 0},   {"4294967297", 1}, {"7-", -70}};
    for (const auto& c : cases) EXPECT_EQ(g_parser.parse_int(c.token), c.value) << c.token;
}

// Either side of the point may be empty, as in "-.25" and "2.".
TEST(Tokenizer, ParseFloat) {
    const struct {
        const char* token;
        float value;
    } cases[] = {{"1.5", 1.5f}, {"-.25", -0.25f}, {"3", 3.0f}, {"2.", 2.0f}, {"0.001", 0.001f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(g_parser.parse_float(c.token), c.value) << c.token;
}

// The form is minutes:seconds.fraction, with the minutes optional. Fraction digits count by
// position: .5 is 500 ms and .075 is 75 ms. Letters are passed over, so "1m:0s5" reads like 1:05.
// In the last row 71582789 x 60 = 4294967340, which is 44 after the wrap at 2^32.
TEST(Tokenizer, ParseTime) {
    const struct {
        const char* token;
        std::int32_t seconds, ms;
    } cases[] = {{"12", 12, 0},    {"1:05", 65, 0},  {"1:05.5", 65, 500}, {"0.075", 0, 75},
                 {".25", 0, 250},  {"2:", 120, 0},   {"1:05.25", 65, 250}, {"1m:0s5", 65, 0},
                 {"90.500", 90, 500}, {"4294967297", 1, 0}, {"71582789:0", 44, 0} /* 71582789 x 60 wraps */};
    for (const auto& c : cases) {
        ScriptTime t = g_parser.parse_time(c.token);
        EXPECT_EQ(t.seconds, c.seconds) << c.token;
        EXPECT_EQ(t.milliseconds, c.ms) << c.token;
    }
}

// The kind picks the parse function, and the message is the end of the expected error text.
struct BadToken {
    const char* kind;
    const char* token;
    const char* message;
};

class TokenizerParseDeath : public testing::TestWithParam<BadToken> {};

TEST_P(TokenizerParseDeath, FailsOnLineFive) {
    const BadToken& c = GetParam();
    std::string text = "# 1\n\n# 3\n\n" + std::string(c.token) + "\n";
    EXPECT_EXIT(
        {
            g_parser.set_text(text.data(), std::int32_t(text.size()));
            g_parser.read_line();
            char token[64];
            g_parser.next_token(token);
            std::string kind = c.kind;
            if (kind == "int") g_parser.parse_int(token);
            if (kind == "float") g_parser.parse_float(token);
            if (kind == "time") g_parser.parse_time(token);
        },
        testing::ExitedWithCode(255),
        std::string("ZO: Fatal Error in file  at line 0\nError in Script at line 5\n") + c.message);
}

INSTANTIATE_TEST_SUITE_P(Cases, TokenizerParseDeath,
                         testing::Values(BadToken{"int", "h", "illegal character in integer"},
                                         BadToken{"int", "12x", "illegal character in integer"},
                                         BadToken{"int", "1.5", "illegal character in integer"},
                                         BadToken{"float", "1.5.2", "illegal character in float"},
                                         BadToken{"float", "1e5", "illegal character in float"},
                                         BadToken{"time", "1:2:3", "illegal character in time"},
                                         BadToken{"time", "1.2.3", "illegal character in time"},
                                         BadToken{"time", "1.2:3", "illegal character in time"},
                                         BadToken{"time", "0.1234", "too many fractions in time"}));

TEST(TokenizerDeath, LongLinesAndTokens) {
    // 8190 characters is the longest line read_line takes; the bad text has one more.
    std::string line(8190, 'a');
    std::string ok = line + "\n";
    g_parser.set_text(ok.data(), std::int32_t(ok.size()));
    EXPECT_EQ(g_parser.read_line(), 8190);
    std::string bad = line + "a\n";
    EXPECT_EXIT(
        {
            g_parser.set_text(bad.data(), std::int32_t(bad.size()));
            g_parser.read_line();
        },
        testing::ExitedWithCode(255), "buffer overflow in script");
    // The same line gets through read_line but is a single word, so it fails in next_token, whose
    // limit is smaller.
    EXPECT_EXIT(
        {
            g_parser.set_text(ok.data(), std::int32_t(ok.size()));
            g_parser.read_line();
            char token[zoPARSER::TOKEN_SIZE];
            g_parser.next_token(token);
        },
        testing::ExitedWithCode(255), "ZO: Fatal Error in file  at line 0\nError in Script at line 1\ntoken too long");
}

}  // namespace
