// The compiled timeline: records of words that the frame loop executes as the music passes them.
//
// A record is: length (5 + parameters; 0 ends the timeline), major, minor, effect id,
// command code, parameters. A word is pointer-sized so that text and envelope parameters
// can hold their addresses; integers and float bits occupy the low 32 bits.
#pragma once

#include <cstdint>

#include "runtime/command.h"

enum : int { REC_LENGTH = 0, REC_MAJOR = 1, REC_MINOR = 2, REC_EFFECT = 3, REC_CODE = 4, REC_PARAMS = 5 };

inline std::int32_t record_key(const Word* r) { return std::int32_t(r[REC_MAJOR] * 1000 + r[REC_MINOR]); }

// The growing work block of the compiler: a fixed block of 64,000 words would overflow into
// the pool on a long script.
class Timeline {
public:
    Timeline() = default;
    ~Timeline();
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    void append(Word w);
    void end_marker();  // five zero words
    // Removes a trailing end marker, so that records appended next continue the timeline.
    void drop_end_marker();
    std::int32_t size() const { return used_; }
    const Word* words() const { return words_; }
    bool empty() const { return used_ == 0; }
    // The finished timeline: the words, then 32 zero words of slack; owned by the caller.
    Word* finish() const;
    void clear();

private:
    Word* words_ = nullptr;
    std::int32_t used_ = 0;
    std::int32_t capacity_ = 0;
};

constexpr int TIMELINE_SLACK = 32;
