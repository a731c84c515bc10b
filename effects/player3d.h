// The 3D player effect.
#pragma once

#include "effects/effect.h"

// Registers and takes the common commands; its own drawing and commands are not built yet.
class efu3DPLAYER : public zoEFFECT {
public:
    explicit efu3DPLAYER(const char* name);
};
