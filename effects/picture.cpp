#include "effects/picture.h"

efuPICTURE::efuPICTURE(const char* name) : zoEFFECT(name) {}
