/*
 * Builds an effect object from the class word of a script. The word is compared with one known
 * word after another, and the first match decides the constructor; the zoEFFECT constructor then
 * enters the new object in g_registry under its name.
 */
#include "effects/catalogue.h"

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

// An unknown word gives null, which the caller has to check. The name is passed on untested, as
// zoEFFECT turns a null name into an empty one.
zoEFFECT* create_effect(const char* class_word, const char* name) {
    if (name_equal(class_word, "3dplayer")) return new efu3DPLAYER(name);
    if (name_equal(class_word, "picture")) return new efuPICTURE(name);
    if (name_equal(class_word, "filter")) return new efuFILTER(name);
    if (name_equal(class_word, "sprite")) return new efuSPRITE(name);
    if (name_equal(class_word, "forcefield")) return new efuFORCEFIELD(name);
    if (name_equal(class_word, "twist")) return new efuTWIST(name);
    if (name_equal(class_word, "tilezoomer")) return new efuTILEZOOMER(name);
    if (name_equal(class_word, "bumpgrid")) return new efuBUMPGRID(name);
    if (name_equal(class_word, "bumpforce")) return new efuGBFORCE(name);
    if (name_equal(class_word, "text")) return new efuTEXTWRITER(name);
    return nullptr;
}
