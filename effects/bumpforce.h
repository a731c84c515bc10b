// The bump force effect.
#pragma once

#include "effects/effect.h"

// Registers and takes the common commands; its own drawing and commands are not built yet.
class efuGBFORCE : public zoEFFECT {
public:
    explicit efuGBFORCE(const char* name);
};
