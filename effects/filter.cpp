#include "effects/filter.h"

efuFILTER::efuFILTER(const char* name) : zoEFFECT(name) {}
