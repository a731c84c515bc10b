/*
 * Finds the known word closest to a mistyped one, for the error messages of the script compiler. A
 * Nearest is fed candidates one at a time and measures each with word_distance, case ignored; on a
 * tie the first one stays.
 */
#include "script/nearest.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "effects/effect.h"
#include "runtime/names.h"

std::size_t word_distance(const char* a, const char* b) {
    const std::size_t n = std::strlen(a), m = std::strlen(b);
    // Three rows of the optimal-string-alignment table.
    std::vector<std::size_t> before(m + 1), previous(m + 1), current(m + 1);
    for (std::size_t j = 0; j <= m; ++j) previous[j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= m; ++j) {
            const bool same = fold_letter(a[i - 1]) == fold_letter(b[j - 1]);
            std::size_t d = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
            // Two neighbouring letters swapped count as one step: tiem and time are 1 apart, not
            // 2.
            if (i > 1 && j > 1 && fold_letter(a[i - 1]) == fold_letter(b[j - 2]) && fold_letter(a[i - 2]) == fold_letter(b[j - 1]))
                d = std::min(d, before[j - 2] + 1);
            current[j] = d;
        }
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[m];
}

void Nearest::consider(const char* candidate) {
    if (!candidate || !word_) return;
    const std::size_t d = word_distance(word_, candidate);
    if (d == 0) exact_ = true;
    // A word of nine letters allows three steps, one of five letters a single step.
    const std::size_t limit = std::max<std::size_t>(1, std::strlen(word_) / 3);
    if (d == 0 || d > limit) return;
    if (!best_ || d < best_distance_) {
        best_ = candidate;
        best_distance_ = d;
    }
}

const char* nearest_class_command(const EffectClass& kind, const char* word) {
    Nearest n(word);
    // A common command counts for this class only when the bit of its code is set: code 3 tests
    // bit 3 of kind.common.
    for (const Command& c : common_commands)
        if (kind.common >> c.code & 1) n.consider(c.name);
    for (const Command* c = kind.commands; c && c->name; ++c) n.consider(c->name);
    return n.best();
}
