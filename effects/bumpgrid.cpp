#include "effects/bumpgrid.h"

efuBUMPGRID::efuBUMPGRID(const char* name) : zoEFFECT(name) {}
