#include "effects/forcefield.h"

efuFORCEFIELD::efuFORCEFIELD(const char* name) : zoEFFECT(name) {}
