/*
 * Describes the script's vocabulary outside the effects as constant data. Each command row joins a
 * word and its code to a parameter array from the unnamed namespace and a sentence of help, so a
 * parameter is worded once and can serve several rows. The section table has its length fixed by
 * SECTION_COUNT, while the two command tables are declared without a length and close with
 * end_of_commands(). All three tables are constinit, so they are ready before any code runs at
 * start-up.
 */
#include "script/sections.h"

#include "platform/audio.h"

namespace {

// Written out field by field because, unlike the text_param rows, it also gives the word position
// and the list position|time.
constexpr Param k_scriptmode[] = {{"mode", PARAM_TEXT, "word", "how the times of the [script] lines that follow are written",
                                     false, 0, 0, "position", "position|time"}};
// Shared by setmodule in both command tables, so a change here changes the help of [system] and
// [audio] together.
constexpr Param k_music[] = {text_param("file", "music file", "a tracker module, or an MP3 (a name ending in .mp3), read from disk rather than from the data file", NAMES_MUSIC)};
constexpr Param k_path[] = {text_param("directory", "directory", "a folder searched for files the data file does not hold", NAMES_DIRECTORY)};
constexpr Param k_lensmaterial[] = {text_param("file", "picture file", "the picture of one lens-flare material", NAMES_FILE)};
// The order here is the order of the words on the script line. The material counts
// add_lensmaterial lines from 0, so the second one loaded is 1.
constexpr Param k_lensflare[] = {int_param("material", "lens material", "material number, from 0 in add_lensmaterial order"),
                                   float_param("red", "factor", "red colour factor"),
                                   float_param("green", "factor", "green colour factor"),
                                   float_param("blue", "factor", "blue colour factor"),
                                   float_param("size", "pixels", "size of the flare"),
                                   float_param("position", "line position", "place on the line through the light and the centre")};

// Serves five [audio] rows; its wording must stay true for all of them.
constexpr Param k_int_value[] = {int_param("value", "integer", "kept, no effect on playback")};
constexpr Param k_float_value[] = {float_param("value", "seconds", "kept, no effect on playback")};
constexpr Param k_use_patterns[] = {{"on", PARAM_INT, "flag", "non-zero: times are order and row of a module; 0: times are minutes:seconds of the music",
                                       false, 0, 0, "1"}};
constexpr Param k_patterns[] = {{"count", PARAM_INT, "orders", "the orders an MP3's emulated order:row position spans", false, 0, 0, "64"}};

}  // namespace

// Rows stand in the order of the SECTION_ constants, so a row's index equals its id. One row too
// many fails to compile, but a forgotten one would leave a last entry with a null word.
constinit const SectionWord script_sections[SECTION_COUNT] = {
    {"demo", SECTION_DEMO, "NAME = CLASS", "Declares the effects, one per line; all declarations belong in one [demo] section."},
    {"system", SECTION_SYSTEM, "COMMAND PARAMETERS", "Time mode, music file, search paths and the lens flares of 3D players."},
    {"audio", SECTION_AUDIO, "KEY VALUE", "Settings of the music player."},
    {"script", SECTION_SCRIPT, "TIME EFFECT COMMAND PARAMETERS, or TIME quit",
     "The timeline, in time order: a line waits until the music reaches its time, and every later line waits behind it. "
     "In position mode TIME is two numbers, order and row; in time mode one word, minutes:seconds.fraction."},
    {"envelopes", SECTION_ENVELOPES, "NAME = FILE", "Loads the envelope files that fades and paths name."},
    {"macros", SECTION_MACROS, "NAME = WORD", "Every later word equal to NAME is replaced by WORD (at most 31 characters each)."},
};

// New commands go above end_of_commands(), since the header's declaration gives readers no length.
constinit const Command system_commands[] = {
    command("set_scriptmode", SYSTEM_SET_SCRIPTMODE, k_scriptmode, "Chooses how the times of the [script] lines that follow are written."),
    command("setmodule", SYSTEM_SETMODULE, k_music, "Names the music file."),
    command("addpath", SYSTEM_ADDPATH, k_path, "Adds a search folder for files."),
    command("add_lensmaterial", SYSTEM_ADD_LENSMATERIAL, k_lensmaterial, "Loads a lens-flare material; materials are numbered from 0."),
    command("add_lensflare", SYSTEM_ADD_LENSFLARE, k_lensflare, "Adds a secondary flare to the row the 3D players draw for lights with lens flares."),
    end_of_commands(),
};

// The codes are not unique: length and hquality both carry AUDIO_KEY_IGNORED, so a row is
// identified by its word, not its code.
constinit const Command audio_commands[] = {
    command("setmodule", AUDIO_KEY_MUSIC, k_music, "Names the music file, as in [system]."),
    command("mixbuflen", AUDIO_MIXBUFLEN, k_int_value, "Accepted for old scripts; no effect on playback."),
    command("use_patterns", AUDIO_USE_PATTERNS, k_use_patterns, "Chooses the clock: 1 order and row (position mode, modules), 0 the music's time (time mode)."),
    command("patterns", AUDIO_PATTERNS, k_patterns, "The number of orders an MP3's emulated position counts in position mode."),
    command("length", AUDIO_KEY_IGNORED, k_float_value, "Accepted for old scripts; no effect."),
    command("mixrate", AUDIO_MIXRATE, k_int_value, "Accepted for old scripts; no effect on playback."),
    command("hquality", AUDIO_KEY_IGNORED, k_int_value, "Accepted for old scripts; no effect."),
    command("antialiase", AUDIO_ANTIALIASE, k_int_value, "Accepted for old scripts; no effect on playback."),
    command("volume", AUDIO_VOLUME, k_int_value, "Accepted for old scripts; no effect on playback."),
    end_of_commands(),
};
