// A 4-channel ProTracker module ("M.K."): data model, note periods and the file writer.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tools/writers/bytes.h"

namespace assets {

using namespace writers;

inline constexpr int MOD_CHANNELS = 4;
inline constexpr int MOD_ROWS = 64;
inline constexpr int MOD_SAMPLES = 31;

// Amiga periods of finetune 0, C-1 to B-3: the three octaves a module may use.
inline constexpr std::array<int, 36> PERIODS = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

// "C-1" .. "B-3" (and "C#2" etc.) to a semitone number 0..35; -1 when not a note.
inline int semitone(const char* name) {
    static const char* names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    // The length is tested before name[2] is read, so null, empty or short names return -1 without
    // reading past their end.
    if (!name || std::strlen(name) != 3 || name[2] < '1' || name[2] > '3') return -1;
    // "C#2" matches entry 1 in the second octave: 1 * 12 + 1 = 13, and PERIODS[13] is 404.
    for (int i = 0; i < 12; ++i)
        if (name[0] == names[i][0] && name[1] == names[i][1]) return (name[2] - '1') * 12 + i;
    return -1;
}

// Anything that is not a note gives 0, the same period an untouched Cell has.
inline int period_of(const char* name) {
    int s = semitone(name);
    return s < 0 ? 0 : PERIODS[std::size_t(s)];
}

struct ModSample {
    std::string name;
    std::vector<std::int8_t> data;  // even length
    int volume = 64;                // 0..64
    int loop_start = 0;             // bytes, even
    int loop_length = 0;            // bytes, even; 0 for a one-shot sample
};

struct Cell {
    int period = 0;
    int sample = 0;  // 1..31, 0 keeps the channel's sample
    int effect = 0;
    int param = 0;
};

using Pattern = std::array<std::array<Cell, MOD_CHANNELS>, MOD_ROWS>;

struct Module {
    std::string title;
    std::vector<ModSample> samples;  // at most 31; numbered from 1
    std::vector<Pattern> patterns;
    std::vector<int> orders;         // 1..128 entries
};

// Writes exactly n bytes, cutting a longer name and zero-filling a shorter one; a name that fills
// the field gets no terminator.
inline void put_name(std::vector<std::uint8_t>& out, const std::string& s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out.push_back(i < s.size() ? std::uint8_t(s[i]) : 0);
}

inline std::vector<std::uint8_t> encode_mod(const Module& m) {
    std::vector<std::uint8_t> out;
    put_name(out, m.title, 20);
    for (int i = 0; i < MOD_SAMPLES; ++i) {
        // The header has 31 sample slots whatever the module uses, so unused ones are written as
        // empty entries.
        const ModSample* s = i < int(m.samples.size()) ? &m.samples[std::size_t(i)] : nullptr;
        put_name(out, s ? s->name : std::string(), 22);
        // Lengths and loop points are stored in 16-bit words, hence the halving and the need for
        // even byte counts.
        put_u16be(out, s ? unsigned(s->data.size() / 2) : 0);
        out.push_back(0);  // finetune
        out.push_back(std::uint8_t(s ? s->volume : 0));
        bool loops = s && s->loop_length > 0;
        put_u16be(out, loops ? unsigned(s->loop_start / 2) : 0);
        // A loop length of one word is the format's mark for a sample that does not loop.
        put_u16be(out, loops ? unsigned(s->loop_length / 2) : 1);
    }
    out.push_back(std::uint8_t(m.orders.size()));
    out.push_back(127);
    for (int i = 0; i < 128; ++i) out.push_back(std::uint8_t(i < int(m.orders.size()) ? m.orders[std::size_t(i)] : 0));
    out.insert(out.end(), {'M', '.', 'K', '.'});
    // The pattern count is not written: readers take it from the highest entry in the order table,
    // so m.patterns must hold exactly that many plus one, or the sample data is looked for at the
    // wrong offset.
    for (const Pattern& p : m.patterns)
        for (const auto& row : p)
            for (const Cell& c : row) {
                // The sample number is split across bytes 0 and 2: sample 0x12, period 428
                // (0x1AC), effect 0xC, param 0x20 become 11 AC 2C 20.
                out.push_back(std::uint8_t((c.sample & 0xF0) | ((c.period >> 8) & 0x0F)));
                out.push_back(std::uint8_t(c.period & 0xFF));
                out.push_back(std::uint8_t(((c.sample & 0x0F) << 4) | (c.effect & 0x0F)));
                out.push_back(std::uint8_t(c.param));
            }
    // Sample data follows back to back in header order, found only by adding up the stored
    // lengths.
    for (const ModSample& s : m.samples)
        for (std::int8_t v : s.data) out.push_back(std::uint8_t(v));
    return out;
}

}  // namespace assets
