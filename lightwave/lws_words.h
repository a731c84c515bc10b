// The word reader of the scene text: words are runs of anything but space, tab, line feed and
// carriage return; line structure is not used.
#pragma once

#include <cstddef>
#include <cstdint>

class LwWords {
public:
    // name is used in messages only; the text need not be NUL-terminated.
    LwWords(const char* name, const char* text, std::size_t size);

    // The next word into `out`; false once the text is exhausted.
    bool next(const char*& out);
    // The next word; a fatal error when the text has ended (a block or keyword cut short).
    const char* word();
    // Integer conversion: optional sign and digits, so 12.7 gives 12.
    std::int32_t integer();
    float number();
    // A word already read, as a number; an overflowing or non-numeric value (inf, nan) is fatal.
    float to_number(const char* word) const;
    std::size_t remaining() const { return std::size_t(end_ - p_); }
    const char* name() const { return name_; }

private:
    const char* name_;
    const char* p_;
    const char* end_;
    char word_[256];
};

// Integer and number conversion of one word, as the readers use them.
std::int32_t lws_to_integer(const char* word);
float lws_to_number(const char* word);
