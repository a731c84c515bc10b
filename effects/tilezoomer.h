// The tile zoomer effect.
#pragma once

#include "effects/effect.h"

// Registers and takes the common commands; its own drawing and commands are not built yet.
class efuTILEZOOMER : public zoEFFECT {
public:
    explicit efuTILEZOOMER(const char* name);
};
