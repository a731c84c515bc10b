/*
 * Compiles small script texts and checks what they leave in the global state: effects in
 * g_registry, the timeline and line keys in g_demo, and the settings in g_audio and g_engine.
 * Declarations and set-up sections take effect during compilation, whereas lines under [script]
 * only become records in the timeline. Because the globals outlive a test, the Compiler fixture
 * clears the registry and the script before and after each one. A script error ends the process
 * with code 255, so error cases run in a child process and are matched by their error output.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "effects/effect.h"
#include "effects/registry.h"
#include "engine3d/engine.h"
#include "engine3d/material.h"
#include "engine3d/motion.h"
#include "platform/audio.h"
#include "raster/bitmap.h"
#include "raster/image_bmp.h"
#include "raster/window_raster.h"
#include "runtime/demo.h"
#include "runtime/filesystem.h"
#include "runtime/memory.h"
#include "runtime/temp_area.h"
#include "script/compiler.h"
#include "script/tokenizer.h"

namespace {

// The timeline as plain numbers, up to and including the first all-zero end marker.
std::vector<long> timeline_words() {
    // Stays empty when there is no timeline, that is, when script_start is null.
    std::vector<long> out;
    const Word* w = g_demo.script_start;
    if (!w) return out;
    for (;;) {
        // The marker is one record head of REC_PARAMS zero words. A length of zero alone is not
        // the end, because a quit record has it too: quit at 1:31 is stored as 0, 91, 0, 0, 0.
        bool end = true;
        for (int i = 0; i < REC_PARAMS; ++i) end = end && w[i] == 0;
        // A record with length zero still takes up REC_PARAMS words, so the walk steps over a quit
        // and goes on to the records after it.
        std::int32_t len = w[REC_LENGTH] ? std::int32_t(w[REC_LENGTH]) : REC_PARAMS;
        for (int i = 0; i < len; ++i) out.push_back(long(w[i]));
        if (end) return out;
        w += len;
    }
}

class Compiler : public testing::Test {
protected:
    // Clears first as well, so that a test does not depend on what ran before it in the same
    // process.
    void SetUp() override {
        reset();
        fs_init(nullptr);
    }
    void TearDown() override {
        fs_shutdown();
        reset();
    }
    // Covers effects, script and tick count only. A test that changes g_audio, g_engine or the
    // script name and its compression flag puts those back itself.
    static void reset() {
        g_registry.destroy_all(false);
        g_demo.clear_script();
        tick_count = 0;
    }
    static void compile(const std::string& text) {
        compile_script_text(g_demo, text.data(), std::int32_t(text.size()));
    }
    // Files go to the build directory and are overwritten on the next run. Binary mode keeps
    // compressed bytes unchanged, and the temporary stream closes at the end of its statement, so
    // the file is complete when the path is returned.
    static std::string temp_file(const char* name, const std::string& content) {
        std::string path = std::string(TULVARIS_BINARY_DIR) + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
};

// A line's key as the timeline computes it, also for a major number whose thousands leave int.
TEST_F(Compiler, LineKeysOfHugeTimesMatchTheRecords) {
    // A key is major * 1000 + minor. For the first line the product is 2000000000000, far beyond a
    // 32-bit int; the second gives -1999999997, which still fits.
    compile("[script]\n2000000000 7 quit\n-2000000 3 quit\n");
    ASSERT_EQ(g_demo.line_key_count, 2);
    const Word* r = g_demo.script_start;
    // Both records are quits without parameters, so they lie exactly REC_PARAMS words apart.
    for (int i = 0; i < 2; ++i, r += REC_PARAMS) EXPECT_EQ(g_demo.line_keys[i].key, record_key(r)) << i;
}

TEST_F(Compiler, WorkedExample) {
    compile(
        "[macros]\n"
        "intro = 0:04\n"
        "[demo]\n"
        "logo = picture\n"
        "[system]\n"
        "set_scriptmode time\n"
        "[logo]\n"
        "set_alpha 0\n"
        "[script]\n"
        "0:00 logo activate\n"
        "intro logo set_alpha 255\n"
        "1:30.5 logo deactivate\n"
        "1:31 quit\n");
    zoEFFECT* logo = g_registry.find_effect("logo");
    ASSERT_NE(logo, nullptr);
    // The first declared effect gets number 2, as two registry entries come before it.
    EXPECT_EQ(logo->id, 2);
    // The set-up value. The set_alpha 255 under [script] is only recorded, since compiling does
    // not play the timeline.
    EXPECT_EQ(logo->alpha, 0);
    // Each record holds length, major, minor, effect number and command code, then its parameters.
    // In time mode 1:30.5 becomes 90 seconds and 500 thousandths, and the macro intro gives 4 and
    // 0. The lengths add up to 5 + 6 + 5 + 5 for the records and 5 for the end marker, hence the
    // 26 below.
    EXPECT_EQ(timeline_words(), (std::vector<long>{5, 0, 0, 2, 1, 6, 4, 0, 2, 11, 255, 5, 90, 500, 2, 2, 0, 91, 0,
                                                   0, 0, 0, 0, 0, 0, 0}));
    // ...then the slack.
    const Word* after = g_demo.script_start + 26;
    for (int i = 0; i < TIMELINE_SLACK; ++i) EXPECT_EQ(after[i], 0) << i;
    EXPECT_EQ(g_demo.script_cursor, g_demo.script_start);
}

TEST_F(Compiler, KeysClassesAndCase) {
    compile(
        "[DEMO]   trailing words are ignored\n"
        "a = 3DPlayer\nb = picture\nc = FILTER\nd = sprite\ne = forcefield\nf = twist\n"
        "g = tilezoomer\nh = bumpgrid\ni = bumpforce\nj = text\n"
        "[Script]\n"
        "3 16 a ACTIVATE\n"
        "3 16 j Set_Alpha 10h\n");
    // Ten declared effects and the two entries before them.
    EXPECT_EQ(g_registry.count, 12);
    // Effect a has number 2 and j, the tenth, number 11. The other 11 is the code of set_alpha,
    // and 10h is hexadecimal for 16.
    EXPECT_EQ(timeline_words(), (std::vector<long>{5, 3, 16, 2, 1, 6, 3, 16, 11, 11, 16, 0, 0, 0, 0, 0}));
    // 3 * 1000 + 16.
    EXPECT_EQ(record_key(g_demo.script_start), 3016);
}

TEST_F(Compiler, TimeLiteralsAndParameters) {
    compile(
        "[demo]\nlogo = picture\nback = picture\n"
        "[system]\nset_scriptmode time\n"
        "[script]\n"
        "1:05.25 logo next_to back\n"
        "2 logo set_color 1 2 3\n");
    const Word* r = g_demo.script_start;
    // 1:05.25 is 60 + 5 seconds. The digits after the point are a decimal fraction, so .25 is
    // stored as 250 thousandths and not as 25.
    EXPECT_EQ(r[REC_MAJOR], 65);
    EXPECT_EQ(r[REC_MINOR], 250);
    // Five words of head and one for the name, which is read back through param_text.
    EXPECT_EQ(r[REC_LENGTH], 6);
    EXPECT_STREQ(param_text(r + REC_PARAMS, 0), "back");
    r += r[REC_LENGTH];
    EXPECT_EQ(r[REC_LENGTH], 8);
    // A time without a colon counts as plain seconds in time mode.
    EXPECT_EQ(r[REC_MAJOR], 2);
    EXPECT_EQ(r[REC_PARAMS + 2], 3);
}

TEST_F(Compiler, EnvelopesAndFades) {
    // Two keys, which the key count below confirms.
    std::string env = temp_file("compiler_test.env", "LWEN\n1\n1\n2\n0 0 0 0 0 0\n255 60 1 0 0 0\n");
    compile("[envelopes]\nfade = " + env +
            "\n[demo]\nlogo = picture\n"
            "[logo]\nfade_alpha FADE 2 1.5 -0.25\n"
            "[script]\n0 0 logo set_zmotion fade 1 3 0\n");
    // Declared as fade, used as FADE and looked up as Fade: envelope names ignore letter case.
    motion* m = g_demo.find_envelope("Fade");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->key_count, 2);
    zoEFFECT* logo = g_registry.find_effect("logo");
    // fade_alpha stands in a set-up section and has therefore already filled the slot. Its
    // parameters are, in order, envelope, end behaviour, speed and noise.
    EXPECT_EQ(logo->animated[0].envelope, m);
    EXPECT_EQ(logo->animated[0].end_behaviour, 2);
    EXPECT_FLOAT_EQ(logo->animated[0].speed, 1.5f);
    EXPECT_FLOAT_EQ(logo->animated[0].noise, -0.25f);
    const Word* r = g_demo.script_start;
    EXPECT_EQ(r[REC_CODE], CMD_SET_ZMOTION);
    // The record must lead back to the very same motion object that was loaded under [envelopes],
    // not to a second copy.
    EXPECT_EQ(param_envelope(r + REC_PARAMS, 0), m);
    EXPECT_FLOAT_EQ(param_float(r + REC_PARAMS, 2), 3.0f);
}

TEST_F(Compiler, SystemAndAudioSettings) {
    compile(
        "[system]\nsetmodule tune.xm\naddpath somewhere\n"
        "[audio]\nuse_patterns 0\npatterns 32\nmixbuflen 500\nvolume 20\nlength 1.5\nhquality 1\n"
        "mixrate 44100\nantialiase 1\nsetmodule song.mp3\n");
    // Both sections accept setmodule, and the later one replaces tune.xm.
    EXPECT_STREQ(g_demo.music_file(), "song.mp3");
    EXPECT_EQ(g_audio.use_patterns, 0);
    EXPECT_EQ(g_audio.patterns, 32);
    EXPECT_EQ(g_audio.mixbuflen, 500);
    EXPECT_EQ(g_audio.volume, 20);
    EXPECT_EQ(g_audio.mixrate, 44100);
    EXPECT_EQ(g_audio.antialiase, 1);
    EXPECT_FLOAT_EQ(g_audio.length, 180.0f);  // accepted, not set
    // The fixture does not reset the audio settings, so later tests would otherwise start with
    // these.
    g_audio = zoAUDIO{};
    EXPECT_EQ(g_demo.script_start, nullptr);  // no "script" section, no timeline
}

TEST_F(Compiler, SetupCommandsRunAtOnceInOrder) {
    compile(
        "[demo]\nlogo = picture\n"
        "[logo]\nset_alpha 10\nmem_preload 5\nset_alpha 20\nset_layertype 3\n"
        "[script]\n0 0 logo set_alpha 30\n");
    zoEFFECT* logo = g_registry.find_effect("logo");
    // The second set_alpha wins over the first, which shows that the lines run in file order. The
    // 30 under [script] waits in the timeline.
    EXPECT_EQ(logo->alpha, 20);
    EXPECT_EQ(logo->preload_need, 5);
    EXPECT_EQ(logo->layer_type, 3);
}

TEST_F(Compiler, RepeatedSections) {
    compile(
        "[demo]\nlogo = picture\n"
        "[script]\n0 0 logo activate\n"
        "[demo]\nback = picture\n"
        "[script]\n0 1 back activate\n0 2 quit\n0 3 logo top\n");
    // Effects from the first [demo] section keep their names when a second one is compiled.
    EXPECT_STREQ(g_registry.find_effect("logo")->name, "logo");
    EXPECT_STREQ(g_registry.find_effect("back")->name, "back");
    // A second [script] section continues the same timeline, with a single end marker after the
    // last record. The quit in the middle does not cut off the line that follows it.
    EXPECT_EQ(timeline_words(),
              (std::vector<long>{5, 0, 0, 2, 1, 5, 0, 1, 3, 1, 0, 0, 2, 0, 0, 5, 0, 3, 2, 3, 0, 0, 0, 0, 0}));
}

TEST_F(Compiler, MacrosExpandEveryToken) {
    compile(
        "[macros]\nfx = logo\ncmd = set_alpha\nhalf = 128\n"
        "[demo]\nfx = picture\n"
        "[logo]\ncmd half\n");
    // Macros apply to the declared name, to the command and to its parameter. The effect is
    // created as logo, so the later [logo] header finds it, and the line reads set_alpha 128.
    EXPECT_EQ(g_registry.find_effect("logo")->alpha, 128);
}

TEST_F(Compiler, EmptyTextsLeaveNoTimeline) {
    compile("");
    EXPECT_EQ(g_demo.script_start, nullptr);
    compile("# only a comment\n\n");
    // No empty timeline is built for such texts: the pointer itself stays null, which
    // timeline_words() also relies on.
    EXPECT_EQ(g_demo.script_start, nullptr);
}

// An effect that records the image lines it is offered. The file name is copied into a string, so
// the record does not depend on the caller's buffer, and returning false refuses the number.
struct Gallery : zoEFFECT {
    explicit Gallery(const char* n) : zoEFFECT(n) {}
    std::vector<std::pair<int, std::string>> images;
    bool set_image(std::int32_t number, const char* file) override {
        if (number > 3) return false;
        images.emplace_back(number, file);
        return true;
    }
};

TEST_F(Compiler, ImageAssignments) {
    // Constructing the effect is enough to register it under its name, so the script needs no
    // [demo] line for it. It must live on the heap and is not deleted here, because the registry
    // disposes of its effects.
    Gallery* g = new Gallery("gallery");
    compile("[gallery]\nimage2 = back.png\nIMAGE = front.pcx\n");
    ASSERT_EQ(g->images.size(), 2u);
    EXPECT_EQ(g->images[0], (std::pair<int, std::string>{2, "back.png"}));
    // An image key without digits means number 0. The calls arrive in the order of the lines, not
    // sorted by number.
    EXPECT_EQ(g->images[1], (std::pair<int, std::string>{0, "front.pcx"}));
}

TEST_F(Compiler, ImageLinesLeaveNothingBehindTheEffect) {
    // The effects copy the names they accept: once they are gone, so is every byte of the lines.
    const std::string text = "[demo]\nlogo = picture\nspot = sprite\n[logo]\nimage0 = a.png\nimage0 = b.png\n"
                             "[spot]\nimage2 = shine.bmp\n";
    // A first full round, so that memory which is allocated once and then kept does not count as a
    // loss in the measured round. The second image0 line also makes the effect replace a name it
    // already holds.
    compile(text);
    reset();
    const std::uint32_t before = mem_free_bytes();
    compile(text);
    reset();
    EXPECT_EQ(mem_free_bytes(), before);
}

// A lens material loads its picture as it is added, so a missing one ends the start-up.
TEST_F(Compiler, LensFlares) {
    // The engine keeps working on this raster, so it is deleted at the end of the test while the
    // raster still exists.
    HeadlessRaster raster;
    g_engine = new zoENGINE(&raster);
    temp_init(0);
    zoBITMAP glow(4, 4, BMP_RGB888);
    const std::string glow_file = std::string(TULVARIS_BINARY_DIR) + "/compiler_test_lens.bmp";
    save_bmp(&glow, glow_file.c_str());
    compile("[system]\nadd_lensmaterial " + glow_file + "\nadd_lensflare 0 1 0.5 0.25 32 -1.5\n");
    ASSERT_EQ(g_engine->lens_material_count, 1);
    EXPECT_NE(g_engine->lens_materials[0]->colour_texture, nullptr);
    ASSERT_EQ(g_engine->flare_count, 1);
    EXPECT_FLOAT_EQ(g_engine->flares[0].green, 0.5f);
    EXPECT_FLOAT_EQ(g_engine->flares[0].position, -1.5f);
    // Both exits happen in a child process, so the engine here still holds exactly one material.
    // That is why material 1 is illegal in the next check while 0 was accepted above.
    EXPECT_EXIT(compile("[system]\nadd_lensmaterial no_such_glow.bmp\n"), testing::ExitedWithCode(255),
                "Error while accessing file: no_such_glow.bmp");
    EXPECT_EXIT(compile("[system]\nadd_lensflare 1 1 1 1 1 1\n"), testing::ExitedWithCode(255),
                "zoENGINE : illegal lensflarematerial");
    delete g_engine;
    g_engine = nullptr;
}

// One faulty script with the line, counted from 1, and the text it must be reported with.
struct ScriptError {
    const char* what;
    std::string text;
    int line;
    const char* message;  // empty: the error without text
};

// Compiler already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class CompilerDeath : public Compiler, public testing::WithParamInterface<ScriptError> {};

TEST_P(CompilerDeath, ReportsTextAndLine) {
    const ScriptError& c = GetParam();
    // The header names no source file: the build's own paths are no business of the author.
    std::string expected = "ZO: Fatal Error in file  at line 0\nError in Script at line " + std::to_string(c.line) + "\n" +
                           c.message + "\n";
    // The expected text is a regular expression searched for in the child's error output. Messages
    // with parentheses or question marks must escape them, and a detail line may follow the
    // matched part. An error without text still prints an empty line, which is why one message in
    // the Hints table begins with a line break.
    EXPECT_EXIT(compile(c.text), testing::ExitedWithCode(255), expected) << c.what;
}

const char* const logo_text = "[demo]\nlogo = picture\n";

// Concatenation by append: GCC 12 warns falsely about operator+ on strings here.
std::string cat(std::initializer_list<std::string> parts) {
    std::string s;
    for (const std::string& p : parts) s.append(p);
    return s;
}
std::string with_logo(const char* rest) { return cat({logo_text, rest}); }

INSTANTIATE_TEST_SUITE_P(
    Cases, CompilerDeath,
    testing::Values(
        ScriptError{"first line is no header", "logo = picture\n", 1, ""},
        ScriptError{"header without bracket", "[demo\n", 1, ""},
        ScriptError{"header name too long", cat({"[", std::string(300, 'd'), "]\n"}), 1, ""},
        ScriptError{"unknown header", "# remark\n\n[bogus]\n", 3, "undefined header"},
        ScriptError{"section of an effect not yet declared", cat({"[logo]\n", logo_text}), 1, "undefined header"},
        ScriptError{"unknown class", "[demo]\n# c\nlogo = wobbler\n", 3, "undefined class"},
        ScriptError{"declaration without =", "[demo]\nlogo\n", 2, ""},
        ScriptError{"declaration with another sign", "[demo]\nlogo : picture\n", 2, ""},
        ScriptError{"declaration without class", "[demo]\nlogo =\n", 2, ""},
        ScriptError{"unknown system command", "[system]\nfoo\n", 2, "illegal command"},
        ScriptError{"system command without value", "[system]\nsetmodule\n", 2, "missing parameter"},
        ScriptError{"unknown script mode", "[system]\nset_scriptmode sideways\n", 2, "illegal parameter"},
        ScriptError{"unknown audio command", "[audio]\nbass 3\n", 2, "illegal command"},
        ScriptError{"audio command without value", "[audio]\nvolume\n", 2, "missing parameter"},
        ScriptError{"unknown effect in the script", with_logo("[script]\n0 0 ghost activate\n"), 4, "undefined effect"},
        ScriptError{"a section name is no effect", with_logo("[script]\n0 0 audio activate\n"), 4, "undefined effect"},
        ScriptError{"unknown command in the script", with_logo("[script]\n0 0 logo dance\n"), 4, "illegal command"},
        ScriptError{"missing parameter in the script", with_logo("[script]\n0 0 logo set_alpha\n"), 4,
                    "parameter missing"},
        ScriptError{"unknown envelope", with_logo("[script]\n0 0 logo fade_alpha none 1 1 0\n"), 4, "unknown envelope"},
        ScriptError{"missing minor", with_logo("[script]\n0\n"), 4, ""},
        ScriptError{"missing effect", with_logo("[script]\n0 0\n"), 4, ""},
        ScriptError{"missing command", with_logo("[script]\n0 0 logo\n"), 4, ""},
        ScriptError{"bad integer in the script", with_logo("[script]\n0 0 logo set_alpha 1x\n"), 4,
                    "illegal character in integer"},
        ScriptError{"bad time", with_logo("[system]\nset_scriptmode time\n[script]\n1:2:3 logo activate\n"), 6,
                    "illegal character in time"},
        ScriptError{"envelope file missing", "[envelopes]\nfade = no_such_file.env\n", 2, "cannot find envelope"},
        ScriptError{"envelope without file", "[envelopes]\nfade =\n", 2, "missing parameter"},
        ScriptError{"image number refused", with_logo("[logo]\nimage2 = a.png\n"), 4, "undefined imagenumber"},
        ScriptError{"image without =", with_logo("[logo]\nimage1 a.png\n"), 4, ""},
        ScriptError{"image without file", with_logo("[logo]\nimage1 =\n"), 4, "missing parameter"},
        ScriptError{"unknown set-up command", with_logo("[logo]\nshine 3\n"), 4, "illegal command"},
        ScriptError{"set-up command without parameter", with_logo("[logo]\nset_color 1 2\n"), 4, "parameter missing"},
        ScriptError{"unknown envelope in set-up", with_logo("[logo]\nfade_alpha x 1 1.5 0\n"), 4, "unknown envelope"},
        ScriptError{"macro name too long", cat({"[macros]\n", std::string(32, 'm'), " = x\n"}), 2, "macroname is too long"},
        ScriptError{"macro definition too long", cat({"[macros]\nm = ", std::string(32, 'x'), "\n"}), 2,
                    "macrodef is too long"},
        ScriptError{"macro without =", "[macros]\nm x\n", 2, ""},
        ScriptError{"token too long", with_logo("[logo]\n") + std::string(1024, 'x') + "\n", 4, "token too long"}));

// The detail line under the specified text: the offending word and, for a misspelt name, the
// nearest known one.
INSTANTIATE_TEST_SUITE_P(
    Hints, CompilerDeath,
    testing::Values(
        ScriptError{"misspelt common command", with_logo("[script]\n0 0 logo fade_alpa e 1 1 0\n"), 4,
                    "illegal command\nunknown command 'fade_alpa' \\(did you mean 'fade_alpha'\\?\\)"},
        ScriptError{"misspelt own command", with_logo("[logo]\nset_fsp 25\n"), 4,
                    "illegal command\nunknown command 'set_fsp' \\(did you mean 'set_fps'\\?\\)"},
        ScriptError{"unknown word, nothing near", with_logo("[logo]\nshine 3\n"), 4, "illegal command\nunknown command 'shine'"},
        ScriptError{"filter lacks the common command", "[demo]\nf = filter\n[f]\nset_layertype 1\n", 4,
                    "illegal command\nunknown command 'set_layertype'"},
        ScriptError{"misspelt effect", with_logo("[script]\n0 0 lgo activate\n"), 4,
                    "undefined effect\nunknown effect 'lgo' \\(did you mean 'logo'\\?\\)"},
        ScriptError{"misspelt class", "[demo]\nlogo = pictur\n", 2,
                    "undefined class\nunknown class 'pictur' \\(did you mean 'picture'\\?\\)"},
        ScriptError{"misspelt section", "[sytem]\n", 1, "undefined header\nunknown section 'sytem' \\(did you mean 'system'\\?\\)"},
        ScriptError{"misspelt system command", "[system]\nset_scriptmod time\n", 2,
                    "illegal command\nunknown command 'set_scriptmod' \\(did you mean 'set_scriptmode'\\?\\)"},
        ScriptError{"misspelt audio key", "[audio]\nuse_pattern 0\n", 2,
                    "illegal command\nunknown audio key 'use_pattern' \\(did you mean 'use_patterns'\\?\\)"},
        ScriptError{"image line without =", with_logo("[logo]\nimage0 sky.png\n"), 4, "\nexpected '=' after 'image0'"}));

TEST_F(Compiler, OverfullTablesAreScriptErrors) {
    // The loop runs once more than the table has room for. The child process does the filling, so
    // the table of this process is left as it was.
    EXPECT_EXIT(
        {
            for (int i = 0; i <= DEMO_ENVELOPES; ++i) g_demo.add_envelope(new char[2]{'e', 0}, nullptr);
        },
        testing::ExitedWithCode(255), "too many envelopes");
    std::string macros = "[macros]\n";
    for (int i = 0; i <= zoPARSER::MACRO_COUNT; ++i) {
        macros.append("m").append(std::to_string(i)).append(" = x\n");
    }
    EXPECT_EXIT(compile(macros), testing::ExitedWithCode(255), "Error in Script at line 130\ntoo many macros");
}

std::string deflated(const std::string& text) {
    // compressBound gives the largest size compress can need. The call then stores the true size,
    // to which the string is cut.
    uLongf size = compressBound(uLong(text.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()));
    out.resize(size);
    return out;
}

TEST_F(Compiler, CompressedScriptMustInflate) {
    std::string good = temp_file("compiler_test.good", deflated(cat({logo_text, "[script]\n0 0 logo activate\n"})));
    // script_name only points at the characters, so each path is kept in a named string for as
    // long as it is in use.
    g_demo.script_name = good.c_str();
    compile_script(g_demo);
    EXPECT_EQ(timeline_words(), (std::vector<long>{5, 0, 0, 2, 1, 0, 0, 0, 0, 0}));
    // Removes logo, so that the plain script at the end declares it anew and the last check cannot
    // succeed through this one.
    g_registry.destroy_all(false);

    std::string garbage = temp_file("compiler_test.script", "not a zlib stream");
    g_demo.script_name = garbage.c_str();
    // The pattern leaves room for the directory in front of the file name.
    EXPECT_EXIT(compile_script(g_demo), testing::ExitedWithCode(255), "zoPARSER : .*compiler_test.script does not inflate");
    std::string whole = deflated(cat({logo_text, "[script]\n0 0 logo activate\n"}));
    // A zlib stream ends with a four-byte checksum. Cutting six bytes removes that and the end of
    // the compressed data, so the start is valid but the stream never finishes.
    std::string cut = temp_file("compiler_test.cut", whole.substr(0, whole.size() - 6));
    g_demo.script_name = cut.c_str();
    EXPECT_EXIT(compile_script(g_demo), testing::ExitedWithCode(255), "compiler_test.cut does not inflate");
    // Three million equal characters compress to a small file, so it is the inflated size that
    // exceeds the work area.
    std::string huge = temp_file("compiler_test.huge", deflated(std::string(3'000'000, '#')));
    g_demo.script_name = huge.c_str();
    EXPECT_EXIT(compile_script(g_demo), testing::ExitedWithCode(255), "compiler_test.huge does not fit the work area");
    // With the flag off the file is taken as plain text, and the same call compiles it without
    // inflating.
    g_demo.script_compressed = 0;
    std::string plain = temp_file("compiler_test.plain", logo_text);
    g_demo.script_name = plain.c_str();
    compile_script(g_demo);
    EXPECT_NE(g_registry.find_effect("logo"), nullptr);
    // reset() restores neither of these, and the name would otherwise keep pointing into a string
    // that ends with this test.
    g_demo.script_compressed = 1;
    g_demo.script_name = "script";
}

}  // namespace
