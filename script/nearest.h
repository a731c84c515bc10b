// The known word nearest to a mistyped one, for "did you mean" hints.
#pragma once

#include <cstddef>

struct EffectClass;

// Case-insensitive edit distance (insertions, deletions, substitutions, swaps of neighbours).
std::size_t word_distance(const char* a, const char* b);

// Collects candidates and keeps the closest one that is close enough to be a slip of the
// keyboard: at most a third of the word's letters, and at least one, differ.
class Nearest {
public:
    explicit Nearest(const char* word) : word_(word) {}
    void consider(const char* candidate);
    // Null when nothing is close enough, or when the word itself is a candidate.
    const char* best() const { return exact_ ? nullptr : best_; }

private:
    const char* word_;
    const char* best_ = nullptr;
    std::size_t best_distance_ = 0;
    bool exact_ = false;
};

// The command word of the class nearest to a mistyped one: its common commands and its own.
const char* nearest_class_command(const EffectClass& kind, const char* word);
