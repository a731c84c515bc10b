// Every effect class a script can declare, in the order of their class words.
#pragma once

#include "effects/effect.h"

constexpr int EFFECT_CLASS_COUNT = 10;
extern const EffectClass* const effect_classes[EFFECT_CLASS_COUNT];

// The command a class takes under a word: one of its common commands, else one of its own.
const Command* find_class_command(const EffectClass& kind, const char* word);

// The class a class word names (case-insensitive), or null.
const EffectClass* find_effect_class(const char* word);
// Constructs the effect class a script class word names ("picture", "3dplayer", ...), or null.
zoEFFECT* create_effect(const char* class_word, const char* name);
