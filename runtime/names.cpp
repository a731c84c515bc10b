#include "runtime/names.h"

namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

}  // namespace

bool name_equal(const char* a, const char* b) {
    if (!a || !b) return false;
    for (;; ++a, ++b) {
        if (fold(*a) != fold(*b)) return false;
        if (!*a) return true;
    }
}

bool name_starts_with(const char* text, const char* prefix) {
    if (!text || !prefix) return false;
    for (; *prefix; ++text, ++prefix)
        if (fold(*text) != fold(*prefix)) return false;
    return true;
}
