// The declared form of a script command: its word, its parameters with their types, units,
// ranges, defaults and meanings, and its sentence. Each effect class declares its commands once
// in such a table; the compiler converts tokens by it, the effects read their parameters through
// it by name, the reference is printed from it and the checker validates against it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

struct motion;

using Word = std::intptr_t;

// Parameter types, two bits per parameter, the first parameter in the lowest bits.
enum : std::int32_t { PARAM_INT = 0, PARAM_FLOAT = 1, PARAM_ENVELOPE = 2, PARAM_TEXT = 3 };

constexpr std::int32_t param_types() { return 0; }
template <class... Rest>
constexpr std::int32_t param_types(std::int32_t first, Rest... rest) {
    return first | (param_types(rest...) << 2);
}
constexpr std::int32_t param_type(std::int32_t types, int index) { return (types >> (2 * index)) & 3; }

// What a parameter kind names in the production, so the checker can look for it.
enum : std::int32_t {
    NAMES_NOTHING = 0,
    NAMES_FILE,        // a picture or other member of the data file
    NAMES_FONT,        // a font picture
    NAMES_TEXT_FILE,   // a text member
    NAMES_LIST_FILE,   // a list file of a plug-in
    NAMES_EFFECT,      // an effect declared in the demo section
    NAMES_MUSIC,       // the music file
    NAMES_DIRECTORY,   // a search directory
};

struct Param {
    const char* name;
    std::int32_t type;
    const char* unit;     // "pixels", "0-255 level", "envelope frames per second", ...
    const char* meaning;  // one line
    bool ranged = false;  // values outside lo..hi are mistakes
    float lo = 0, hi = 0;
    const char* fallback = nullptr;  // the value the effect has before the command, when it has one
    const char* words = nullptr;     // allowed words of a text parameter, separated by "|"
    std::int32_t names = NAMES_NOTHING;
};

// A command an effect understands; an effect's own table ends with a null name. Count and
// types are derived from the parameters (see command below), so the two cannot disagree.
struct Command {
    const char* name;
    std::int32_t code;
    std::int32_t count;
    std::int32_t types;
    const Param* params = nullptr;  // count entries, or null for a table without descriptions
    const char* sentence = nullptr;
};

template <std::size_t N>
constexpr std::int32_t param_types_of(const Param (&params)[N]) {
    std::int32_t t = 0;
    for (std::size_t i = N; i-- > 0;) t = (t << 2) | params[i].type;
    return t;
}

template <std::size_t N>
constexpr Command command(const char* word, std::int32_t code, const Param (&params)[N], const char* sentence) {
    return {word, code, std::int32_t(N), param_types_of(params), params, sentence};
}
template <std::size_t N>
constexpr Command command(const char* word, std::int32_t code, const std::array<Param, N>& params,
                            const char* sentence) {
    std::int32_t t = 0;
    for (std::size_t i = N; i-- > 0;) t = (t << 2) | params[i].type;
    return {word, code, std::int32_t(N), t, params.data(), sentence};
}
constexpr Command command(const char* word, std::int32_t code, const char* sentence) {
    return {word, code, 0, 0, nullptr, sentence};
}
constexpr Command end_of_commands() { return {nullptr, 0, 0, 0, nullptr, nullptr}; }

// Shorthands for the parameter rows of the tables.
constexpr Param int_param(const char* name, const char* unit, const char* meaning) {
    return {name, PARAM_INT, unit, meaning};
}
constexpr Param int_param(const char* name, const char* unit, const char* meaning, float lo, float hi,
                            const char* fallback = nullptr) {
    return {name, PARAM_INT, unit, meaning, true, lo, hi, fallback};
}
constexpr Param float_param(const char* name, const char* unit, const char* meaning,
                              const char* fallback = nullptr) {
    return {name, PARAM_FLOAT, unit, meaning, false, 0, 0, fallback};
}
constexpr Param envelope_param(const char* name, const char* meaning) {
    return {name, PARAM_ENVELOPE, "envelope name", meaning};
}
constexpr Param text_param(const char* name, const char* unit, const char* meaning,
                             std::int32_t names = NAMES_NOTHING) {
    return {name, PARAM_TEXT, unit, meaning, false, 0, 0, nullptr, nullptr, names};
}

// Parameter rows of one command followed by those of another, for commands that extend a shorter one.
template <std::size_t N, std::size_t M>
constexpr std::array<Param, N + M> join_params(const Param (&a)[N], const Param (&b)[M]) {
    std::array<Param, N + M> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = a[i];
    for (std::size_t i = 0; i < M; ++i) out[N + i] = b[i];
    return out;
}

// The end behaviour of an envelope-driven value.
inline constexpr Param END_PARAM = {"end", PARAM_INT, "end behaviour",
                                      "after the last key: 0 back to the start, 1 stop, 2 repeat", true, 0, 2};

inline Word word_from_int(std::int32_t v) { return Word(v); }
inline Word word_from_float(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return Word(std::int32_t(bits));
}
inline std::int32_t param_int(const Word* p, int i) { return std::int32_t(p[i]); }
inline float param_float(const Word* p, int i) {
    std::uint32_t bits = std::uint32_t(p[i]);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
inline const char* param_text(const Word* p, int i) { return reinterpret_cast<const char*>(p[i]); }
inline motion* param_envelope(const Word* p, int i) { return reinterpret_cast<motion*>(p[i]); }

// The parameter words of one command, read by the names its table gives them. A name the
// command does not declare, or read as the wrong type, is a fault of the program and fatal.
class CommandArgs {
public:
    CommandArgs(const Command* command, const Word* words) : command_(command), words_(words) {}

    std::int32_t i(const char* name) const { return param_int(words_, index(name, PARAM_INT)); }
    float f(const char* name) const { return param_float(words_, index(name, PARAM_FLOAT)); }
    const char* text(const char* name) const { return param_text(words_, index(name, PARAM_TEXT)); }
    motion* envelope(const char* name) const { return param_envelope(words_, index(name, PARAM_ENVELOPE)); }
    // Parameters that share a name stem and a type ("x", "y", "z"; "r", "g", "b") by position.
    float f_at(int position) const { return param_float(words_, checked(position, PARAM_FLOAT)); }
    std::int32_t i_at(int position) const { return param_int(words_, checked(position, PARAM_INT)); }

    const Command* command() const { return command_; }
    const Word* words() const { return words_; }

private:
    int index(const char* name, std::int32_t type) const;
    int checked(int position, std::int32_t type) const;

    const Command* command_;
    const Word* words_;
};

// The table's entry whose word matches (case-insensitive, as the script compares names).
const Command* find_in_table(const Command* table, const char* word);
const Command* find_code_in_table(const Command* table, std::int32_t code);
