#include "effects/registry.h"

#include <cstdio>

#include "effects/effect.h"
#include "runtime/demo.h"
#include "runtime/fatal.h"
#include "runtime/names.h"

constinit EffectRegistry g_registry;

namespace {

const char* const PREFIX = "zoDEMO : ";

zoEFFECT* find_target(zoEFFECT* e, const char* name) {
    zoEFFECT* t = g_registry.find_effect(name);
    if (!t) fatal_error_ex(PREFIX, "Undefined Effect - ", name);
    // Linking an effect next to itself would make it its own neighbour and loop the list.
    if (t == e) fatal_error_ex(PREFIX, "Effect cannot be linked to itself - ", name);
    return t;
}

}  // namespace

std::int32_t EffectRegistry::register_effect(zoEFFECT* effect, const char* name) {
    if (count >= REGISTRY_SLOTS) fatal_error(PREFIX, "too many effects registered.");
    for (std::int32_t i = 0; i < count; ++i)
        if (entries[i].name && name_equal(entries[i].name, name)) fatal_error(PREFIX, "name conflict in registry.");
    entries[count] = {name, 0, effect};
    return count++;
}

zoEFFECT* EffectRegistry::find_effect(const char* name) const {
    for (std::int32_t i = REGISTRY_FIRST_ID; i < count; ++i)
        if (entries[i].name && name_equal(entries[i].name, name)) return entries[i].effect;
    return nullptr;
}

void EffectRegistry::dispatch_command(std::int32_t id, std::int32_t code, const Word* params) {
    if (id == 0) return;
    if (id < 0 || id >= count) fatal_error(PREFIX, "illegal id in script.");
    if (entries[id].effect) entries[id].effect->execute_command(code, params);
}

void EffectRegistry::destroy_all(bool trace) {
    std::int64_t total_preload = 0, total_load = 0;
    // Detach everything first: an effect's destructor must not touch neighbours deleted before it.
    for (std::int32_t i = 0; i < count; ++i) {
        if (zoEFFECT* e = entries[i].effect) {
            e->previous = e->next = e->parent = e->child = nullptr;
            e->state &= std::uint8_t(~EFFECT_ACTIVATED);
        }
    }
    g_demo.active_list = nullptr;
    for (std::int32_t i = 0; i < count; ++i) {
        zoEFFECT* e = entries[i].effect;
        if (!e) continue;
        if (trace) {
            std::printf("\xFE deleting %s \tmemuse: preload %d/%d \t load %d/%d\n", e->name, e->preload_memory,
                        e->preload_need, e->load_memory, e->load_need);
            total_preload += e->preload_memory;
            total_load += e->load_memory;
        }
        entries[i] = {nullptr, 0, nullptr};
        delete e;
    }
    if (trace) std::printf("total: %lld : %lld\n", static_cast<long long>(total_preload), static_cast<long long>(total_load));
    count = REGISTRY_FIRST_ID;
}

void list_unlink(zoEFFECT* e) {
    if (g_demo.active_list == e) g_demo.active_list = e->next;
    if (e->next) e->next->previous = e->previous;
    if (e->previous) e->previous->next = e->next;
    if (e->parent) {
        // A member above e in the chain would still draw e as its child, and e may now be linked
        // where that member's drawing reaches it again: the chain is cut there too.
        zoEFFECT* member = e->parent->child;
        for (std::int32_t n = 0; member && member != e && n < REGISTRY_SLOTS; member = member->child, ++n)
            if (member->child == e) {
                member->child = nullptr;
                break;
            }
        e->parent->child = nullptr;
    }
    e->previous = e->next = e->parent = nullptr;
}

void list_append(zoEFFECT* e) {
    if (!g_demo.active_list) {
        list_unlink(e);
        e->next = nullptr;
        g_demo.active_list = e;
        return;
    }
    zoEFFECT* last = g_demo.active_list;
    while (last->next) last = last->next;
    if (last == e) return;
    list_unlink(e);  // leaves last in place: it is not e
    last->next = e;
    e->previous = last;
}

void list_insert_after(zoEFFECT* e, const char* name) {
    zoEFFECT* t = find_target(e, name);
    list_unlink(e);
    e->previous = t;
    e->next = t->next;
    t->next = e;
    if (e->next) e->next->previous = e;
}

void list_insert_before(zoEFFECT* e, const char* name) {
    zoEFFECT* t = find_target(e, name);
    list_unlink(e);
    e->previous = t->previous;
    e->next = t;
    t->previous = e;
    if (e->previous) e->previous->next = e;
    if (g_demo.active_list == t) g_demo.active_list = e;
}

void list_make_child(zoEFFECT* e, const char* name) {
    zoEFFECT* t = find_target(e, name);
    // Members of a chain name its root as parent, so e may still sit further down t's chain:
    // taken out of it first, e cannot become its own descendant.
    for (zoEFFECT** link = &t->child; *link; link = &(*link)->child)
        if (*link == e) {
            *link = e->child;
            break;
        }
    list_unlink(e);
    if (e->child) e->child->parent = nullptr;
    e->parent = t;
    e->child = t->child;
    t->child = e;
}
