// The effect classes a script can name, one place that knows them all.
#pragma once

class zoEFFECT;

// Constructs the effect class a script class word names ("picture", "3dplayer", ...), or null.
zoEFFECT* create_effect(const char* class_word, const char* name);
