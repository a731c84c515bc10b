// Whether every effect class the sample production uses takes its own commands yet: until it
// does, the whole script does not compile and the tests that play it wait.
#pragma once

#include <string>

#include "effects/classes.h"
#include "effects/effect.h"
#include "effects/registry.h"
#include "script/compiler.h"

inline bool production_classes_ready(std::string* missing = nullptr) {
    const struct {
        const char* class_word;
        const char* command;  // null: the class takes an image line instead
    } probes[] = {{"picture", "set_fps"},     {"text", "set_font"},     {"filter", "type_distort"},
                  {"sprite", "type_add"},     {"forcefield", "add_epoint"}, {"twist", "set_origo"},
                  {"bumpgrid", "set_origo"},  {"bumpforce", "set_loc"}, {"tilezoomer", nullptr}};
    bool ready = true;
    for (const auto& p : probes) {
        std::string name = std::string("probe ") + p.class_word;
        zoEFFECT* e = create_effect(p.class_word, name.c_str());
        bool has = false;
        if (p.command) {
            has = e->find_command(p.command) != nullptr;
        } else {
            has = e->set_image(0, "probe.png");
        }
        if (!has && missing) *missing += std::string(missing->empty() ? "" : ", ") + p.class_word;
        ready = ready && has;
    }
    g_registry.destroy_all(false);
    return ready;
}
