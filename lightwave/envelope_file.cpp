#include "lightwave/envelope_file.h"

#include <cstdlib>
#include <cstring>

#include "runtime/fatal.h"
#include "runtime/filesystem.h"
#include "runtime/memory.h"

namespace {

const char* const PREFIX = "LWS IMPORTED : ";

// Words are runs of anything but space, tab, line feed and carriage return; line structure is not used.
class WordReader {
public:
    WordReader(const char* name, const std::uint8_t* data, std::size_t size)
        : name_(name), p_(reinterpret_cast<const char*>(data)), end_(p_ + size) {}

    // The next word, NUL-terminated in a buffer of its own; fatal when the text has ended,
    // rather than read past the last key into whatever follows it.
    const char* word() {
        while (p_ < end_ && is_space(*p_)) ++p_;
        // A NUL ends the text, as it does in a scene: the file is read into a terminated buffer.
        if (p_ < end_ && *p_ == 0) p_ = end_;
        const char* start = p_;
        while (p_ < end_ && *p_ != 0 && !is_space(*p_)) ++p_;
        std::size_t n = std::size_t(p_ - start);
        if (n == 0) fatal_error_ex(PREFIX, name_, "\nunexpected end of envelope.\n");
        if (n >= sizeof word_) fatal_error_ex(PREFIX, name_, "\nword too long in envelope.\n");
        std::memcpy(word_, start, n);
        word_[n] = 0;
        return word_;
    }
    // Integer conversion: digits after a decimal point are ignored.
    std::int32_t integer() {
        long v = std::strtol(word(), nullptr, 10);
        if (v > INT32_MAX) return INT32_MAX;
        if (v < INT32_MIN) return INT32_MIN;
        return std::int32_t(v);
    }
    float number() { return std::strtof(word(), nullptr); }
    std::size_t remaining() const { return std::size_t(end_ - p_); }

private:
    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    const char* name_;
    const char* p_;
    const char* end_;
    char word_[128];
};

}  // namespace

motion* lwen_decode(const char* name, const std::uint8_t* data, std::size_t size) {
    WordReader in(name, data, size);
    if (std::strcmp(in.word(), "LWEN") != 0) fatal_error_ex(PREFIX, name, "\nNot an lw-envelope.\n");
    if (in.integer() != 1) fatal_error(PREFIX, "only one envelope allowed per file... maybe.");
    std::int32_t channels = in.integer();
    std::int32_t keys = in.integer();
    if (channels < 1 || channels > MOTION_CHANNELS) fatal_error_ex(PREFIX, name, "\nillegal channel count.\n");
    // Every key takes at least channels + 5 words of two bytes; a larger count cannot be in the file.
    if (keys < 0 || std::size_t(keys) * std::size_t(channels + 5) > in.remaining() / 2 + 1)
        fatal_error_ex(PREFIX, name, "\nillegal key count.\n");

    motion* m = new motion;
    motion_alloc_keys(m, keys);
    for (std::int32_t k = 0; k < keys; ++k) {
        motion_key& key = m->keys[k];
        for (std::int32_t c = 0; c < channels; ++c) key.values[c] = in.number();
        key.frame = in.integer();
        key.linear = in.integer();
        key.tension = in.number();
        key.continuity = in.number();
        key.bias = in.number();
    }
    // Whatever follows the keys (an end-behaviour line) is not read: envelopes stop at the end.
    return m;
}

motion* lwen_load(const char* name) {
    FileHandle f;
    file_open(&f, name);
    std::int32_t size = file_size(&f);
    std::uint8_t* data = file_read_all(&f);
    file_close(&f);
    FatalFile reading(name);
    motion* m = lwen_decode(name, data, std::size_t(size > 0 ? size : 0));
    mem_free(data, MEM_ARRAY);
    return m;
}
