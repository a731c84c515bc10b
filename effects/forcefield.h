// The forcefield effect.
#pragma once

#include "effects/effect.h"

// Registers and takes the common commands; its own drawing and commands are not built yet.
class efuFORCEFIELD : public zoEFFECT {
public:
    explicit efuFORCEFIELD(const char* name);
};
