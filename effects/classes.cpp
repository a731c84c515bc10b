/*
 * Looks up effect classes and their commands by the words of a script. Class words are searched in
 * one table of descriptions, and the create function of the entry found builds the effect.
 */
#include "effects/classes.h"

#include "effects/bumpforce.h"
#include "effects/bumpgrid.h"
#include "effects/filter.h"
#include "effects/forcefield.h"
#include "effects/picture.h"
#include "effects/player3d.h"
#include "effects/sprite.h"
#include "effects/textwriter.h"
#include "effects/tilezoomer.h"
#include "effects/twist.h"
#include "runtime/names.h"

// The number of entries must equal EFFECT_CLASS_COUNT: a missing one would leave a null pointer
// that find_effect_class reads through.
constinit const EffectClass* const effect_classes[EFFECT_CLASS_COUNT] = {
    &player3d_class,   &picture_class,  &filter_class,   &sprite_class,    &forcefield_class,
    &twist_class,      &tilezoomer_class, &bumpgrid_class, &bumpforce_class, &textwriter_class,
};

const Command* find_class_command(const EffectClass& kind, const char* word) {
    // The code of a common command is also its bit number in kind.common; a command whose bit is
    // clear is passed over, and the word may still match the class's own table.
    for (const Command& c : common_commands)
        if ((kind.common >> c.code & 1) && name_equal(c.name, word)) return &c;
    return find_in_table(kind.commands, word);
}

const EffectClass* find_effect_class(const char* word) {
    for (const EffectClass* c : effect_classes)
        if (name_equal(c->word, word)) return c;
    return nullptr;
}

zoEFFECT* create_effect(const char* class_word, const char* name) {
    const EffectClass* c = find_effect_class(class_word);
    return c ? c->create(name) : nullptr;
}
