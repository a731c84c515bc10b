// The twist effect.
#pragma once

#include "effects/effect.h"

// Registers and takes the common commands; its own drawing and commands are not built yet.
class efuTWIST : public zoEFFECT {
public:
    explicit efuTWIST(const char* name);
};
