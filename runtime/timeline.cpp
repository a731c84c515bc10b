/*
 * Gathers words in a pool block that grows by doubling, then hands out a separate zero-padded
 * copy, so the work block can be cleared afterwards.
 */
#include "runtime/timeline.h"

#include "runtime/fatal.h"
#include "runtime/memory.h"

Timeline::~Timeline() { clear(); }

void Timeline::clear() {
    if (words_) mem_free(words_, MEM_ARRAY);
    words_ = nullptr;
    used_ = capacity_ = 0;
}

void Timeline::append(Word w) {
    if (used_ == capacity_) {
        // Capacities run 64000, 128000, 256000; the old block is freed only after its words are
        // copied.
        std::int32_t grown = capacity_ ? capacity_ * 2 : 64000;
        auto* bigger = static_cast<Word*>(mem_alloc(std::size_t(grown) * sizeof(Word), MEM_ARRAY));
        if (!bigger) fatal_error("zoPARSER : ", "cannot create script");
        if (words_) {
            std::memcpy(bigger, words_, std::size_t(used_) * sizeof(Word));
            mem_free(words_, MEM_ARRAY);
        }
        words_ = bigger;
        capacity_ = grown;
    }
    words_[used_++] = w;
}

void Timeline::end_marker() {
    for (int i = 0; i < REC_PARAMS; ++i) append(0);
}

Word* Timeline::finish() const {
    std::size_t n = std::size_t(used_) + TIMELINE_SLACK;
    auto* out = static_cast<Word*>(mem_alloc(n * sizeof(Word), MEM_ARRAY));
    if (!out) fatal_error("zoPARSER : ", "cannot create script");
    std::memset(out, 0, n * sizeof(Word));
    if (used_) std::memcpy(out, words_, std::size_t(used_) * sizeof(Word));
    return out;
}

void Timeline::drop_end_marker() {
    if (used_ >= REC_PARAMS && words_[used_ - REC_PARAMS] == 0) {
        // A quit record at 12 500 is 0, 12, 500, 0, 0, so a zero length alone does not prove an
        // end marker; the other four words must be zero too.
        for (int i = 1; i < REC_PARAMS; ++i)
            if (words_[used_ - REC_PARAMS + i] != 0) return;
        used_ -= REC_PARAMS;
    }
}
