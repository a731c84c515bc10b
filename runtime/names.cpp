/*
 * Compares names byte by byte through fold_letter, and a null argument makes each comparison
 * false.
 */
#include "runtime/names.h"

#include <cstring>

bool name_equal(const char* a, const char* b) {
    if (!a || !b) return false;
    for (;; ++a, ++b) {
        if (fold_letter(*a) != fold_letter(*b)) return false;
        if (!*a) return true;
    }
}

bool name_starts_with(const char* text, const char* prefix) {
    if (!text || !prefix) return false;
    for (; *prefix; ++text, ++prefix)
        if (fold_letter(*text) != fold_letter(*prefix)) return false;
    return true;
}

bool name_ends_with(const char* text, const char* suffix) {
    if (!text || !suffix) return false;
    const std::size_t n = std::strlen(text), m = std::strlen(suffix);
    // The length test comes first, since n - m would wrap around when suffix is the longer one.
    return n >= m && name_equal(text + (n - m), suffix);
}
