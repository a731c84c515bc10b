// The compiled timeline: records of words that the frame loop executes as the music passes them.
//
// A record is: length (5 + parameters; 0 ends the timeline), major, minor, effect id,
// command code, parameters. A word is pointer-sized so that text and envelope parameters
// can hold their addresses; integers and float bits occupy the low 32 bits.
#pragma once

#include <cstdint>
#include <cstring>

struct motion;

using zoWORD = std::intptr_t;

enum : int { REC_LENGTH = 0, REC_MAJOR = 1, REC_MINOR = 2, REC_EFFECT = 3, REC_CODE = 4, REC_PARAMS = 5 };

// Parameter types, two bits per parameter, the first parameter in the lowest bits.
enum : std::int32_t { PARAM_INT = 0, PARAM_FLOAT = 1, PARAM_ENVELOPE = 2, PARAM_TEXT = 3 };

constexpr std::int32_t param_types() { return 0; }
template <class... Rest>
constexpr std::int32_t param_types(std::int32_t first, Rest... rest) {
    return first | (param_types(rest...) << 2);
}
constexpr std::int32_t param_type(std::int32_t types, int index) { return (types >> (2 * index)) & 3; }

// A command an effect understands; an effect's own table ends with a null name.
struct zoCOMMAND {
    const char* name;
    std::int32_t code;
    std::int32_t count;
    std::int32_t types;
};

inline zoWORD word_from_int(std::int32_t v) { return zoWORD(v); }
inline zoWORD word_from_float(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return zoWORD(std::int32_t(bits));
}
inline std::int32_t param_int(const zoWORD* p, int i) { return std::int32_t(p[i]); }
inline float param_float(const zoWORD* p, int i) {
    std::uint32_t bits = std::uint32_t(p[i]);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
inline const char* param_text(const zoWORD* p, int i) { return reinterpret_cast<const char*>(p[i]); }
inline motion* param_envelope(const zoWORD* p, int i) { return reinterpret_cast<motion*>(p[i]); }

inline std::int32_t record_key(const zoWORD* r) { return std::int32_t(r[REC_MAJOR] * 1000 + r[REC_MINOR]); }

// The growing work block of the compiler: a fixed block of 64,000 words would overflow into
// the pool on a long script.
class zoTIMELINE {
public:
    zoTIMELINE() = default;
    ~zoTIMELINE();
    zoTIMELINE(const zoTIMELINE&) = delete;
    zoTIMELINE& operator=(const zoTIMELINE&) = delete;

    void append(zoWORD w);
    void end_marker();  // five zero words
    // Removes a trailing end marker, so that records appended next continue the timeline.
    void drop_end_marker();
    std::int32_t size() const { return used_; }
    const zoWORD* words() const { return words_; }
    bool empty() const { return used_ == 0; }
    // The finished timeline: the words, then 32 zero words of slack; owned by the caller.
    zoWORD* finish() const;
    void clear();

private:
    zoWORD* words_ = nullptr;
    std::int32_t used_ = 0;
    std::int32_t capacity_ = 0;
};

constexpr int TIMELINE_SLACK = 32;
