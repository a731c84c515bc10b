#include "effects/bumpforce.h"

efuGBFORCE::efuGBFORCE(const char* name) : zoEFFECT(name) {}
