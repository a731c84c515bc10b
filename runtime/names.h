// Names in the script and the data file compare case-insensitively, for A to Z only.
#pragma once

// A to Z to lower case, every other byte as it is.
inline char fold_letter(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
// Byte by byte, A to Z folded; null equals nothing.
bool name_equal(const char* a, const char* b);
// True when text begins with prefix under the same comparison.
bool name_starts_with(const char* text, const char* prefix);
// True when text ends with suffix under the same comparison.
bool name_ends_with(const char* text, const char* suffix);
