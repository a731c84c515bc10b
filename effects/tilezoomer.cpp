#include "effects/tilezoomer.h"

efuTILEZOOMER::efuTILEZOOMER(const char* name) : zoEFFECT(name) {}
