// The effect registry: identifiers 2 to 255 and names for every effect instance, command
// dispatch from the timeline, and the operations on the active (drawn) list.
#pragma once

#include <cstdint>

#include "runtime/timeline.h"

class zoEFFECT;

constexpr int REGISTRY_SLOTS = 256;
constexpr int REGISTRY_FIRST_ID = 2;

class EffectRegistry {
public:
    struct Entry {
        const char* name;  // the effect's own name (not owned here)
        std::int32_t spare;
        zoEFFECT* effect;  // owned
    };

    std::int32_t register_effect(zoEFFECT* effect, const char* name);
    zoEFFECT* find_effect(const char* name) const;
    void dispatch_command(std::int32_t id, std::int32_t code, const Word* params);
    zoEFFECT* effect(std::int32_t id) const { return id >= 0 && id < count ? entries[id].effect : nullptr; }
    // Deletes every effect in identifier order; with trace, prints each one's memory use.
    void destroy_all(bool trace);

    Entry entries[REGISTRY_SLOTS] = {};
    std::int32_t count = REGISTRY_FIRST_ID;
};

// Constant-initialised and trivially destroyed, so it outlives every other static object.
extern EffectRegistry g_registry;

// The active list, headed by g_demo.active_list.
void list_unlink(zoEFFECT* e);
void list_append(zoEFFECT* e);
void list_insert_after(zoEFFECT* e, const char* name);
void list_insert_before(zoEFFECT* e, const char* name);
void list_make_child(zoEFFECT* e, const char* name);
