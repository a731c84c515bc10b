#include "effects/twist.h"

efuTWIST::efuTWIST(const char* name) : zoEFFECT(name) {}
