// The words of the script outside the effects: the section names, the [system] commands and
// the [audio] keys, declared as tables the compiler reads, the reference prints and the
// checker validates against.
#pragma once

#include <cstdint>

#include "runtime/command.h"

enum : std::int32_t {
    SECTION_DEMO,
    SECTION_SYSTEM,
    SECTION_AUDIO,
    SECTION_SCRIPT,
    SECTION_ENVELOPES,
    SECTION_MACROS,
    SECTION_COUNT
};

struct SectionWord {
    const char* word;
    std::int32_t id;
    const char* line;      // the form of one line
    const char* sentence;
};
extern const SectionWord script_sections[SECTION_COUNT];

// [system] commands.
enum : std::int32_t {
    SYSTEM_SET_SCRIPTMODE = 1,
    SYSTEM_SETMODULE = 2,
    SYSTEM_ADDPATH = 3,
    SYSTEM_ADD_LENSMATERIAL = 4,
    SYSTEM_ADD_LENSFLARE = 5,
};
extern const Command system_commands[];

// [audio] keys: the code is the audio parameter the key sets, or one of these.
enum : std::int32_t { AUDIO_KEY_IGNORED = -1, AUDIO_KEY_MUSIC = -2 };
extern const Command audio_commands[];
