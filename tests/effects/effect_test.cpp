/*
 * Checks the effect base class through a probe that counts its stage calls and logs its draws.
 * Commands go in through run() and frames through frame(), and the tests then compare state, draw
 * order, counters and animated values. Time is set by hand: tick_count at 60 ticks a second drives
 * the effect clock, while frame_count decides whether parameters and images are brought up to date
 * again. Both are globals, so the fixture resets them along with the log and the registry before
 * each test.
 */
#include <gtest/gtest.h>

#include <string>

#include "effects/effect.h"
#include "effects/registry.h"
#include "engine3d/motion.h"
#include "runtime/demo.h"

namespace {

// Names of the drawn probes in drawing order, each followed by a space; tests clear it between
// frames to look at one frame alone.
std::string g_log;

struct Probe : zoEFFECT {
    explicit Probe(const char* n) : zoEFFECT(n) {}
    // Runs of each stage, which show whether the base class called a stage again or left it out.
    int preloads = 0, loads = 0, inits = 0, deinits = 0;
    int own_preload() override { return ++preloads; }
    int own_load() override { return ++loads; }
    int own_init() override { return ++inits; }
    void own_deinit() override { ++deinits; }
    void draw() override { g_log += std::string(name) + " "; }
    const Command* own_commands() override {
        // The entry with a null name ends the table, and static storage keeps the returned pointer
        // valid after the call.
        static const Command own[] = {{"wobble", 100, 2, param_types(PARAM_FLOAT, PARAM_TEXT)}, {nullptr, 0, 0, 0}};
        return own;
    }
    std::int32_t own_code = 0;
    std::int32_t own_command(std::int32_t code, const CommandArgs&) override { return own_code = code; }
};

class Effect : public testing::Test {
protected:
    void SetUp() override {
        g_registry.destroy_all(false);
        g_log.clear();
        tick_count = 0;
        tick_rate = 60.0f;
        frame_count = 0;
        effect_reset_frame_counters();
    }
    void TearDown() override { g_registry.destroy_all(false); }

    static std::int32_t run(zoEFFECT* e, std::int32_t code, std::initializer_list<Word> params = {}) {
        Word words[8] = {};
        int i = 0;
        for (Word w : params) words[i++] = w;
        return e->execute_command(code, words);
    }
    // Runs a frame from e onwards, whether or not e is on the active list. The counters restart
    // first, so afterwards they describe this frame alone.
    static void frame(zoEFFECT* e) {
        effect_reset_frame_counters();
        e->execute_command(CMD_FRAME, nullptr);
        ++frame_count;
    }
};

TEST_F(Effect, FindsCommonThenOwnCommands) {
    Probe& p = *new Probe("p");
    for (const Command& c : common_commands) {
        const Command* found = p.find_command(c.name);
        ASSERT_NE(found, nullptr) << c.name;
        EXPECT_EQ(found->code, c.code);
    }
    // The types field holds two bits for each parameter, the first one lowest: the float and text
    // of wobble give PARAM_FLOAT | PARAM_TEXT << 2. The mixed case of some names shows that the
    // lookup ignores case.
    const struct {
        const char* name;
        std::int32_t code, count, types;
    } rows[] = {
        {"ACTIVATE", 1, 0, 0},
        {"next_to", 26, 1, PARAM_TEXT},
        {"fade_gamma", 18, 4, PARAM_ENVELOPE | PARAM_INT << 2 | PARAM_FLOAT << 4 | PARAM_FLOAT << 6},
        {"set_zmotion", 21, 4, PARAM_ENVELOPE | PARAM_INT << 2 | PARAM_FLOAT << 4 | PARAM_FLOAT << 6},
        {"set_viewport", 32, 4, 0},
        {"set_color", 15, 3, 0},
        {"Wobble", 100, 2, PARAM_FLOAT | PARAM_TEXT << 2},
    };
    for (const auto& r : rows) {
        const Command* c = p.find_command(r.name);
        ASSERT_NE(c, nullptr) << r.name;
        EXPECT_EQ(c->code, r.code) << r.name;
        EXPECT_EQ(c->count, r.count) << r.name;
        EXPECT_EQ(c->types, r.types) << r.name;
    }
    // The frame command is run by its code and cannot be found by name; a mere prefix of a name
    // does not match either.
    EXPECT_EQ(p.find_command("frame"), nullptr);
    EXPECT_EQ(p.find_command("wobbl"), nullptr);
    run(&p, 100);
    EXPECT_EQ(p.own_code, 100);
}

TEST_F(Effect, SettersAndStages) {
    Probe* p = new Probe("p");
    run(p, CMD_MEM_PRELOAD, {12});
    run(p, CMD_MEM_LOAD, {34});
    // Parameter 1 asks for the size set above without running the stage; 0 runs it, and a repeat
    // does nothing until a deinit.
    EXPECT_EQ(run(p, CMD_PRELOAD, {1}), 12);
    EXPECT_EQ(run(p, CMD_LOAD, {1}), 34);
    EXPECT_EQ(p->preloads, 0);
    run(p, CMD_PRELOAD, {0});
    run(p, CMD_PRELOAD, {0});
    EXPECT_EQ(p->preloads, 1);
    EXPECT_EQ(run(p, CMD_INIT, {1}), 0);
    EXPECT_EQ(p->inits, 0);
    // Init first runs the load that is still due, but not the preload already done.
    run(p, CMD_INIT, {0});
    EXPECT_EQ(p->loads, 1);
    EXPECT_EQ(p->inits, 1);
    EXPECT_TRUE(p->has_state(EFFECT_PRELOADED | EFFECT_LOADED | EFFECT_INITIALISED));
    run(p, CMD_ACTIVATE);
    // Deinit also takes the effect off the active list and clears its whole state.
    run(p, CMD_DEINIT);
    EXPECT_EQ(p->state, 0);
    EXPECT_EQ(p->deinits, 1);
    EXPECT_EQ(g_demo.active_list, nullptr);
    frame(p);  // the stages run again on the next use
    EXPECT_EQ(p->preloads, 2);
    EXPECT_EQ(p->loads, 2);
    EXPECT_EQ(p->inits, 2);

    // The three components are stored in reverse order, the first in colour[2], and 0x1FF ends up
    // as 0xFF.
    run(p, CMD_SET_COLOR, {0x1FF, 0x80, 3});
    EXPECT_EQ(p->colour[2], 0xFF);
    EXPECT_EQ(p->colour[1], 0x80);
    EXPECT_EQ(p->colour[0], 3);
    run(p, CMD_SET_CLEAR, {5});
    EXPECT_TRUE(p->state & EFFECT_CLEAR);
    run(p, CMD_SET_CLEAR, {0});
    EXPECT_FALSE(p->state & EFFECT_CLEAR);
    // The setting is stored inverted: optimising means that children are not kept.
    run(p, CMD_SET_OPTIMIZE, {0});
    EXPECT_EQ(p->keep_children, 1);
    run(p, CMD_SET_OPTIMIZE, {1});
    EXPECT_EQ(p->keep_children, 0);
    run(p, CMD_SET_VIEWPORT, {10, 20, 30, 40});
    EXPECT_EQ(p->viewport.x0, 10);
    EXPECT_EQ(p->viewport.y0, 20);
    EXPECT_EQ(p->viewport.x1, 30);
    EXPECT_EQ(p->viewport.y1, 40);
    run(p, CMD_SET_TEXTURE_SIZE, {128, 32});
    EXPECT_EQ(p->texture_width, 128);
    EXPECT_EQ(p->texture_height, 32);
    run(p, CMD_SET_OUTPUTMODE, {1});
    EXPECT_EQ(p->output_mode, OUTPUT_IMAGE);
}

TEST_F(Effect, DeathCases) {
    Probe* p = new Probe("logo");
    // EXPECT_EXIT runs its statement in a child process, so nothing the statement changes reaches
    // p here. The patterns follow the messages exactly, which join the effect's name on without a
    // space in several places.
    EXPECT_EXIT(run(p, CMD_DEACTIVATE), testing::ExitedWithCode(255), "zoEFFECT : Effect was not activatedlogo");
    EXPECT_EXIT(run(p, CMD_TOP), testing::ExitedWithCode(255), "zoEFFECT : Effect was not activatedlogo");
    EXPECT_EXIT(run(p, CMD_SET_OUTPUTMODE, {3}), testing::ExitedWithCode(255), "zoEFFECT : logoinvalid outputmode\\.");
    EXPECT_EXIT(run(p, CMD_SET_OUTPUTMODE, {-1}), testing::ExitedWithCode(255), "logoinvalid outputmode\\.");
    // Mode 2 is in range, unlike 3 and -1, but this effect has no support for it and gets a
    // different message.
    EXPECT_EXIT(run(p, CMD_SET_OUTPUTMODE, {2}), testing::ExitedWithCode(255),
                "zoEFFECT : logo Doesn't support redirection to textures\\.");
    EXPECT_EXIT(p->texture_output(), testing::ExitedWithCode(255), "zoEFFECT : logo No redirection to texture\\.");
    EXPECT_EXIT(p->image_output(), testing::ExitedWithCode(255),
                "zoEFFECT : logoNot expected to supply textureimages\\.");
    // This activation happens in the test process itself, so that the next one, in the child, is
    // the second.
    run(p, CMD_ACTIVATE);
    EXPECT_EXIT(run(p, CMD_ACTIVATE), testing::ExitedWithCode(255), "zoEFFECT : Effect already activatedlogo");
    // Both settings are accepted without a mask; its absence is only noticed when the frame is
    // drawn.
    run(p, CMD_SET_LAYERTYPE, {4});
    run(p, CMD_SET_ALPHA, {128});
    EXPECT_EXIT(frame(p), testing::ExitedWithCode(255), "zoEFFECT : missing masklogo");
}

TEST_F(Effect, DrawModes) {
    Probe& p = *new Probe("p");
    // Type 0 ignores alpha, while the other types listed are skipped at alpha 0. Type 1 is a
    // cross-fade, so at 255 nothing below would show and it can draw directly; type 2 adds to the
    // frame and needs its layer even at 255.
    const struct {
        std::int32_t layer_type, alpha, mode;
    } rows[] = {{0, 0, DRAW_DIRECT}, {0, 128, DRAW_DIRECT}, {1, 255, DRAW_DIRECT}, {1, 0, DRAW_SKIP},
                {1, 128, DRAW_LAYER}, {2, 255, DRAW_LAYER}, {2, 0, DRAW_SKIP},   {16, 1, DRAW_LAYER}};
    for (const auto& r : rows) {
        p.layer_type = r.layer_type;
        p.alpha = r.alpha;
        EXPECT_EQ(p.draw_mode(), r.mode) << r.layer_type << " " << r.alpha;
    }
}

// The protocol through the list: what is drawn, in which order, and how it is counted.
TEST_F(Effect, RenderProtocol) {
    Probe* a = new Probe("a");
    Probe* b = new Probe("b");
    Probe* c = new Probe("c");
    run(a, CMD_ACTIVATE);
    run(b, CMD_ACTIVATE);
    // Attaching c to a by name is enough to get it initialised and drawn: it follows its parent
    // and comes before b, the next in the list.
    run(c, CMD_CHILD_TO, {Word("a")});
    frame(a);
    EXPECT_EQ(g_log, "a c b ");
    EXPECT_EQ(g_direct_draws, 3);
    EXPECT_TRUE(c->has_state(EFFECT_INITIALISED | EFFECT_ACTIVATED));

    // An invisible parent skips its children too...
    g_log.clear();
    run(a, CMD_SET_LAYERTYPE, {2});
    run(a, CMD_SET_ALPHA, {0});
    frame(a);
    EXPECT_EQ(g_log, "b ");
    // ...unless it keeps them: they are drawn in a layer of their own.
    g_log.clear();
    run(a, CMD_SET_OPTIMIZE, {0});
    frame(a);
    EXPECT_EQ(g_log, "c b ");
    // A visible layer: drawn through the layer, then its child, then the next.
    g_log.clear();
    run(a, CMD_SET_ALPHA, {100});
    frame(a);
    EXPECT_EQ(g_log, "a c b ");
    // The counts cover this frame only: a went through its layer, c and b were drawn directly.
    EXPECT_EQ(g_layer_draws, 1);
    EXPECT_EQ(g_direct_draws, 2);
    EXPECT_EQ(a->drew_directly, 1);
    run(a, CMD_CHILD_TO, {Word("b")});  // a leaves the list; c stays its child
    EXPECT_EQ(g_demo.active_list, b);
}

TEST_F(Effect, ParametersUpdateOncePerFrame) {
    Probe* p = new Probe("p");
    motion env;
    motion_alloc_keys(&env, 2);
    env.keys[1].frame = 10;
    env.keys[1].values[0] = 100.0f;
    env.keys[1].linear = 1;
    run(p, CMD_INIT, {0});
    // The parameters are the envelope, its end behaviour, the speed and the noise. Tick 120 is 2
    // s, which speed 2 turns into envelope time 4, so alpha is 100 * 4 / 10 = 40.
    run(p, CMD_FADE_ALPHA, {Word(&env), MOTION_STOP, word_from_float(2.0f), word_from_float(0.0f)});
    tick_count = 120;  // two seconds: envelope time 4 of 10
    frame(p);
    EXPECT_EQ(p->alpha, 40);
    tick_count = 150;
    // Takes back the increment made by frame(), since updates depend on frame_count and not on the
    // ticks.
    --frame_count;  // the same frame again: no update
    frame(p);
    EXPECT_EQ(p->alpha, 40);
    frame(p);  // 2.5 s: envelope time 5
    EXPECT_EQ(p->alpha, 50);
    tick_count = 600;  // past the end: stops at 100
    frame(p);
    EXPECT_EQ(p->alpha, 100);
    EXPECT_EQ(env.running, 0);
    run(p, CMD_SET_ALPHA, {7});  // ends the fade
    frame(p);
    EXPECT_EQ(p->alpha, 7);
    motion_free(&env);
}

TEST_F(Effect, FadesWithNoiseAndClamps) {
    Probe* p = new Probe("p");
    motion env;
    motion_alloc_keys(&env, 2);
    env.keys[0].values[0] = 300.0f;
    env.keys[1].frame = 10;
    // The value falls by 35 per unit of envelope time, from 300 to -50, and so leaves the range
    // 0..255 at both ends.
    env.keys[1].values[0] = -50.0f;
    env.keys[1].linear = 1;
    run(p, CMD_INIT, {0});
    tick_count = 60;  // the fade starts at effect time 1
    run(p, CMD_FADE_BETA, {Word(&env), MOTION_REPEAT, word_from_float(1.0f), word_from_float(10.0f)});
    EXPECT_EQ(env.end_behaviour, MOTION_STOP);  // written only at evaluation
    EXPECT_FLOAT_EQ(p->animated[1].fade_start, 1.0f);
    // Same envelope, start and speed but no noise, so zmotion shows the exact value to which beta
    // adds its noise.
    run(p, CMD_SET_ZMOTION, {Word(&env), MOTION_STOP, word_from_float(1.0f), word_from_float(0.0f)});

    random_seed(12345);
    // Repeats the generator's first step after seeding: r is 21468, noise is -11300 / 65536 or
    // about -0.172, and beta is 195 - 1.72, cut to 193.
    std::uint32_t r = (12345u * 1103515245u + 12345u) >> 16 & 0x7FFF;
    float noise = (float(r) - 32768.0f) / 65536.0f;
    tick_count = 60 + 3 * 60;  // envelope time 3: 300 - 105 = 195
    frame(p);
    EXPECT_EQ(env.end_behaviour, MOTION_STOP);  // zmotion evaluated last with its own behaviour
    EXPECT_EQ(p->beta, std::int32_t(195.0f + noise * 10.0f));
    EXPECT_FLOAT_EQ(p->zmotion, 195.0f);
    tick_count = 60 + 60 / 2;  // envelope time 0.5: 282.5, clamped
    frame(p);
    EXPECT_EQ(p->beta, 255);
    // Unlike beta, zmotion is not held to 255; the last case shows that it does stop at 0.
    EXPECT_FLOAT_EQ(p->zmotion, 282.5f);
    tick_count = 60 + 9 * 60;  // envelope time 9: -15, clamped
    frame(p);
    EXPECT_EQ(p->beta, 0);
    EXPECT_FLOAT_EQ(p->zmotion, 0.0f);
    motion_free(&env);
}

TEST_F(Effect, ClockOfAnUninitialisedEffectIsZero) {
    Probe* p = new Probe("p");
    tick_count = 500;
    // Setting alpha serves here only as a command that refreshes the effect clock.
    run(p, CMD_SET_ALPHA, {1});
    EXPECT_EQ(p->effect_time, 0.0f);
    run(p, CMD_INIT, {0});
    tick_count = 530;
    run(p, CMD_SET_ALPHA, {1});
    EXPECT_FLOAT_EQ(p->effect_time, 0.5f);
    EXPECT_FLOAT_EQ(g_effect_time, 0.5f);
    // The step is the time since the previous reading, which was 0.
    EXPECT_FLOAT_EQ(g_effect_time_step, 0.5f);
    // Reset makes tick 530 the new zero, so tick 536 reads 6 / 60 = 0.1 s.
    run(p, CMD_RESET);
    tick_count = 536;
    run(p, CMD_SET_ALPHA, {1});
    EXPECT_FLOAT_EQ(p->effect_time, 0.1f);
}

TEST_F(Effect, ImageOutputOncePerFrame) {
    Probe* p = new Probe("p");
    run(p, CMD_SET_OUTPUTMODE, {1});
    run(p, CMD_SET_TEXTURE_SIZE, {16, 8});
    zoBITMAP* first = p->image_output();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(p->image_output(), first);
    EXPECT_EQ(g_log, "p ");
    // The image is reused while frame_count stands still; moving it on makes the next request draw
    // again.
    ++frame_count;
    p->image_output();
    EXPECT_EQ(g_log, "p p ");
}

}  // namespace
