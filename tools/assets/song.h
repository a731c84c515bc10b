// The sample production's music: "Tulvaris Theme", 13 orders of 64 rows at speed 6 and
// tempo 125 (0.12 s a row, 7.68 s an order, 99.84 s in all), four bars of 16 rows to an order.
// Channels: 0 drums, 1 bass, 2 chords (plucked broken chords or arpeggio pad), 3 lead.
// A minor: Am F C G through intro, build and main; F G Em Am in the break; Am at the end.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "tools/assets/instruments.h"
#include "tools/assets/module_file.h"

namespace assets {

enum Channel : int { DRUMS = 0, BASSLINE = 1, CHORDS = 2, MELODY = 3 };

enum Effect : int { ARPEGGIO = 0x0, VIBRATO = 0x4, VOLUME_SLIDE = 0xA, SET_VOLUME = 0xC, EXTENDED = 0xE, SET_SPEED = 0xF };

struct Chord {
    const char* bass;         // root for the bass line, octave 1 (sounds an octave lower)
    const char* bass_fifth;
    const char* bass_octave;
    const char* broken[8];    // plucked broken chord, one note every two rows
    const char* pad_root;     // pad note and arpeggio offsets (third, fifth)
    int pad_arpeggio;
};

inline const Chord AM = {"A-1", "E-2", "A-2", {"A-1", "E-2", "A-2", "C-3", "E-3", "C-3", "A-2", "E-2"}, "A-2", 0x37};
inline const Chord FM = {"F-1", "C-2", "F-2", {"F-1", "C-2", "F-2", "A-2", "C-3", "A-2", "F-2", "C-2"}, "F-2", 0x47};
inline const Chord CM = {"C-2", "G-2", "C-3", {"C-2", "G-2", "C-3", "E-3", "G-3", "E-3", "C-3", "G-2"}, "C-3", 0x47};
inline const Chord GM = {"G-1", "D-2", "G-2", {"G-1", "D-2", "G-2", "B-2", "D-3", "B-2", "G-2", "D-2"}, "G-2", 0x47};
inline const Chord EM = {"E-1", "B-1", "E-2", {"E-1", "B-1", "E-2", "G-2", "B-2", "G-2", "E-2", "B-1"}, "E-2", 0x37};

// A melody note: start row within the pattern, note, length in rows.
struct Tone {
    int row;
    const char* note;
    int length;
};

class PatternWriter {
public:
    Pattern pattern{};

    void note(int channel, int row, const char* name, int sample, int effect = 0, int param = 0) {
        Cell& c = pattern[std::size_t(row)][std::size_t(channel)];
        c.period = period_of(name);
        c.sample = sample;
        c.effect = effect;
        c.param = param;
    }
    void effect(int channel, int row, int effect, int param) {
        Cell& c = pattern[std::size_t(row)][std::size_t(channel)];
        c.effect = effect;
        c.param = param;
    }
    bool free(int channel, int row) const {
        const Cell& c = pattern[std::size_t(row)][std::size_t(channel)];
        return c.period == 0 && c.sample == 0 && c.effect == 0 && c.param == 0;
    }

    // ---- drums, one bar of 16 rows from `bar_row` ----

    // Steady four-to-the-floor with off-beat hats (build).
    void drums_floor(int bar_row, bool snare_backbeat) {
        for (int b = 0; b < 4; ++b) {
            int r = bar_row + b * 4;
            if (snare_backbeat && (b == 1 || b == 3)) note(DRUMS, r, "C-3", SNARE);
            else note(DRUMS, r, "C-3", KICK);
            note(DRUMS, r + 2, "C-3", HAT, SET_VOLUME, b % 2 ? 0x28 : 0x20);
        }
    }
    // Main beat: kick, hat, snare, hat, kick, kick, snare, hat; variation adds a pickup kick
    // and a ghost snare.
    void drums_beat(int bar_row, bool variation) {
        note(DRUMS, bar_row + 0, "C-3", KICK);
        note(DRUMS, bar_row + 2, "C-3", HAT);
        note(DRUMS, bar_row + 4, "C-3", SNARE);
        note(DRUMS, bar_row + 6, "C-3", HAT);
        note(DRUMS, bar_row + 8, "C-3", KICK);
        if (variation) note(DRUMS, bar_row + 9, "C-3", HAT, SET_VOLUME, 0x18);
        note(DRUMS, bar_row + 10, "C-3", variation ? KICK : HAT);
        note(DRUMS, bar_row + 12, "C-3", SNARE);
        note(DRUMS, bar_row + 14, "C-3", variation ? OPEN_HAT : HAT);
        if (variation) note(DRUMS, bar_row + 15, "C-3", SNARE, SET_VOLUME, 0x14);
    }
    // Snare fill over the second half of the bar, getting louder.
    void drums_fill(int bar_row) {
        note(DRUMS, bar_row + 0, "C-3", KICK);
        note(DRUMS, bar_row + 2, "C-3", HAT);
        note(DRUMS, bar_row + 4, "C-3", SNARE);
        note(DRUMS, bar_row + 6, "C-3", KICK);
        for (int i = 8; i < 16; ++i) note(DRUMS, bar_row + i, "C-3", SNARE, SET_VOLUME, 0x18 + (i - 8) * 5);
    }
    // A roll from quiet to loud over a whole bar (end of the break).
    void drums_roll(int bar_row) {
        for (int i = 0; i < 16; i += (i < 8 ? 2 : 1)) note(DRUMS, bar_row + i, "C-3", SNARE, SET_VOLUME, 0x08 + i * 3);
    }
    void hats(int bar_row, int volume) {
        for (int i = 2; i < 16; i += 4) note(DRUMS, bar_row + i, "C-3", HAT, SET_VOLUME, volume);
    }

    // ---- bass ----

    void bass_whole(int bar_row, const Chord& c, int volume) {
        note(BASSLINE, bar_row, c.bass, BASS, SET_VOLUME, volume);
    }
    void bass_eighths(int bar_row, const Chord& c) {
        for (int i = 0; i < 16; i += 2) note(BASSLINE, bar_row + i, i == 6 || i == 14 ? c.bass_octave : c.bass, BASS);
    }
    // Syncopated groove of the main sections.
    void bass_groove(int bar_row, const Chord& c) {
        note(BASSLINE, bar_row + 0, c.bass, BASS);
        note(BASSLINE, bar_row + 3, c.bass, BASS, SET_VOLUME, 0x28);
        note(BASSLINE, bar_row + 6, c.bass_octave, BASS);
        note(BASSLINE, bar_row + 8, c.bass, BASS);
        note(BASSLINE, bar_row + 10, c.bass_fifth, BASS, SET_VOLUME, 0x30);
        note(BASSLINE, bar_row + 12, c.bass_octave, BASS);
        note(BASSLINE, bar_row + 14, c.bass, BASS, SET_VOLUME, 0x30);
    }

    // ---- chords ----

    void plucks(int bar_row, const Chord& c, int volume) {
        for (int i = 0; i < 8; ++i)
            note(CHORDS, bar_row + i * 2, c.broken[i], PLUCK, SET_VOLUME, i % 2 ? volume * 3 / 4 : volume);
    }
    // The pad holds one note and the arpeggio effect on every row turns it into the chord.
    void pad(int bar_row, const Chord& c) {
        note(CHORDS, bar_row, c.pad_root, CHORD, ARPEGGIO, c.pad_arpeggio);
        for (int i = 1; i < 16; ++i) effect(CHORDS, bar_row + i, ARPEGGIO, c.pad_arpeggio);
    }

    // ---- lead ----

    // Notes of at least six rows get a gentle vibrato after their first two rows; a gap
    // before the next note is silenced.
    void melody(std::initializer_list<Tone> tones, int volume = 0) {
        for (const Tone& t : tones) {
            if (volume) note(MELODY, t.row, t.note, LEAD, SET_VOLUME, volume);
            else note(MELODY, t.row, t.note, LEAD);
            if (t.length >= 6)
                for (int r = t.row + 2; r < t.row + t.length && r < MOD_ROWS; ++r) effect(MELODY, r, VIBRATO, 0x43);
            int end = t.row + t.length;
            if (end < MOD_ROWS && free(MELODY, end)) effect(MELODY, end, SET_VOLUME, 0);
        }
    }
};

inline void four_bars(PatternWriter& w, const Chord* chords, void (PatternWriter::*part)(int, const Chord&)) {
    for (int b = 0; b < 4; ++b) (w.*part)(b * 16, chords[b]);
}

inline const Chord PROGRESSION[4] = {AM, FM, CM, GM};
inline const Chord BREAK_PROGRESSION[4] = {FM, GM, EM, AM};

// The melodies, one per pattern of the main sections.
inline void melody_a(PatternWriter& w) {
    w.melody({{0, "E-3", 4}, {4, "D-3", 2}, {6, "C-3", 2}, {8, "D-3", 4}, {12, "E-3", 4},
              {16, "F-3", 6}, {22, "E-3", 2}, {24, "C-3", 6}, {30, "A-2", 2},
              {32, "G-2", 4}, {36, "C-3", 4}, {40, "E-3", 4}, {44, "G-3", 4},
              {48, "D-3", 8}, {56, "B-2", 4}, {60, "D-3", 4}});
}
inline void melody_b(PatternWriter& w) {
    w.melody({{0, "A-3", 6}, {6, "G-3", 2}, {8, "E-3", 4}, {12, "C-3", 4},
              {16, "C-3", 4}, {20, "F-3", 4}, {24, "A-3", 4}, {28, "G-3", 4},
              {32, "E-3", 6}, {38, "D-3", 2}, {40, "C-3", 4}, {44, "E-3", 2}, {46, "G-3", 2},
              {48, "D-3", 4}, {52, "B-2", 4}, {56, "G-2", 4}, {60, "B-2", 4}});
}
// The second time round the melody climbs higher in its last two bars.
inline void melody_a2(PatternWriter& w) {
    w.melody({{0, "E-3", 4}, {4, "D-3", 2}, {6, "C-3", 2}, {8, "D-3", 4}, {12, "E-3", 4},
              {16, "F-3", 6}, {22, "E-3", 2}, {24, "C-3", 6}, {30, "A-2", 2},
              {32, "C-3", 2}, {34, "E-3", 2}, {36, "G-3", 4}, {40, "A-3", 4}, {44, "G-3", 4},
              {48, "B-3", 6}, {54, "A-3", 2}, {56, "G-3", 4}, {60, "F-3", 2}, {62, "D-3", 2}});
}

// Pattern numbers in the order they are built.
enum PatternName : int { INTRO1, INTRO2, BUILD1, BUILD2, MAIN_A, MAIN_B, BREAKDOWN, MAIN_A2, OUTRO1, OUTRO2 };

inline std::vector<Pattern> production_patterns() {
    std::vector<Pattern> out;
    {  // intro 1: plucked chords fading in over a soft bass drone
        PatternWriter w;
        for (int b = 0; b < 4; ++b) {
            w.plucks(b * 16, PROGRESSION[b], 0x14 + b * 8);
            w.bass_whole(b * 16, PROGRESSION[b], 0x18 + b * 4);
        }
        w.effect(DRUMS, 0, SET_SPEED, 6);
        w.effect(MELODY, 0, SET_SPEED, 125);
        out.push_back(w.pattern);
    }
    {  // intro 2: hats and a steady bass join
        PatternWriter w;
        for (int b = 0; b < 4; ++b) {
            w.plucks(b * 16, PROGRESSION[b], 0x34);
            w.bass_whole(b * 16, PROGRESSION[b], 0x30);
            w.hats(b * 16, 0x18 + b * 4);
        }
        w.note(DRUMS, 60, "C-3", KICK, SET_VOLUME, 0x30);
        out.push_back(w.pattern);
    }
    {  // build 1: four to the floor, eighth-note bass, the pad
        PatternWriter w;
        for (int b = 0; b < 4; ++b) w.drums_floor(b * 16, false);
        four_bars(w, PROGRESSION, &PatternWriter::bass_eighths);
        four_bars(w, PROGRESSION, &PatternWriter::pad);
        out.push_back(w.pattern);
    }
    {  // build 2: the snare comes in, a fill leads into the main part; the lead hints the tune
        PatternWriter w;
        for (int b = 0; b < 3; ++b) w.drums_floor(b * 16, b >= 1);
        w.drums_fill(48);
        four_bars(w, PROGRESSION, &PatternWriter::bass_eighths);
        four_bars(w, PROGRESSION, &PatternWriter::pad);
        w.melody({{32, "E-3", 8}, {40, "G-3", 8}, {48, "D-3", 8}, {56, "B-2", 8}}, 0x20);
        out.push_back(w.pattern);
    }
    {  // main A
        PatternWriter w;
        for (int b = 0; b < 4; ++b) w.drums_beat(b * 16, b == 1 || b == 3);
        four_bars(w, PROGRESSION, &PatternWriter::bass_groove);
        four_bars(w, PROGRESSION, &PatternWriter::pad);
        melody_a(w);
        out.push_back(w.pattern);
    }
    {  // main B: the answering phrase, a fill at its end
        PatternWriter w;
        for (int b = 0; b < 3; ++b) w.drums_beat(b * 16, b == 1);
        w.drums_fill(48);
        four_bars(w, PROGRESSION, &PatternWriter::bass_groove);
        four_bars(w, PROGRESSION, &PatternWriter::pad);
        melody_b(w);
        out.push_back(w.pattern);
    }
    {  // break: drums drop out, plucks and long bass notes, a slow lead line, a roll back in
        PatternWriter w;
        for (int b = 0; b < 4; ++b) {
            w.plucks(b * 16, BREAK_PROGRESSION[b], 0x30);
            w.bass_whole(b * 16, BREAK_PROGRESSION[b], 0x38);
        }
        for (int b = 1; b < 3; ++b) w.hats(b * 16, 0x14);
        w.drums_roll(48);
        w.melody({{0, "A-2", 8}, {8, "C-3", 8}, {16, "B-2", 8}, {24, "D-3", 8}, {32, "B-2", 12}, {44, "G-2", 4},
                  {48, "A-2", 16}});
        out.push_back(w.pattern);
    }
    {  // main A, second time: the melody climbs
        PatternWriter w;
        for (int b = 0; b < 4; ++b) w.drums_beat(b * 16, b % 2 == 1);
        four_bars(w, PROGRESSION, &PatternWriter::bass_groove);
        four_bars(w, PROGRESSION, &PatternWriter::pad);
        melody_a2(w);
        out.push_back(w.pattern);
    }
    {  // outro 1: back to plucks, kick on the beat, the melody's first phrase quietly
        PatternWriter w;
        for (int b = 0; b < 4; ++b) {
            w.plucks(b * 16, PROGRESSION[b], 0x30);
            w.bass_whole(b * 16, PROGRESSION[b], 0x30);
            w.note(DRUMS, b * 16, "C-3", KICK, SET_VOLUME, 0x30);
            w.note(DRUMS, b * 16 + 8, "C-3", KICK, SET_VOLUME, 0x28);
            w.hats(b * 16, 0x14);
        }
        w.melody({{0, "E-3", 4}, {4, "D-3", 2}, {6, "C-3", 2}, {8, "D-3", 4}, {12, "E-3", 4},
                  {16, "F-3", 6}, {22, "E-3", 2}, {24, "C-3", 8}},
                 0x24);
        out.push_back(w.pattern);
    }
    {  // outro 2: the progression once more, thinning out, ending on A minor and fading
        PatternWriter w;
        const Chord last[4] = {AM, FM, GM, AM};
        for (int b = 0; b < 3; ++b) {
            w.plucks(b * 16, last[b], 0x28 - b * 6);
            w.bass_whole(b * 16, last[b], 0x28);
        }
        w.note(DRUMS, 0, "C-3", KICK, SET_VOLUME, 0x28);
        w.note(DRUMS, 48, "C-3", KICK, SET_VOLUME, 0x30);
        w.note(CHORDS, 48, "A-1", PLUCK, SET_VOLUME, 0x30);
        w.note(BASSLINE, 48, "A-1", BASS, SET_VOLUME, 0x30);
        w.note(MELODY, 48, "E-3", LEAD, SET_VOLUME, 0x20);
        // A slide on every other row: about 2.5 volume steps a row, gone by the last row.
        for (int r = 50; r < 64; r += 2) {
            w.effect(BASSLINE, r, VOLUME_SLIDE, 0x01);
            w.effect(MELODY, r, VOLUME_SLIDE, 0x01);
        }
        w.melody({{32, "C-3", 8}, {40, "B-2", 8}}, 0x18);
        out.push_back(w.pattern);
    }
    return out;
}

inline const std::vector<int>& production_orders() {
    // The climbing tune comes round once more after the answer, before the outro.
    static const std::vector<int> orders = {INTRO1, INTRO2,    BUILD1,  BUILD2, MAIN_A,  MAIN_B, MAIN_A,
                                            BREAKDOWN, MAIN_A2, MAIN_B, MAIN_A2, OUTRO1, OUTRO2};
    return orders;
}

inline Module production_module() {
    return {"tulvaris theme", production_instruments(), production_patterns(), production_orders()};
}

}  // namespace assets
