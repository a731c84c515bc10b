#include "effects/sprite.h"

efuSPRITE::efuSPRITE(const char* name) : zoEFFECT(name) {}
