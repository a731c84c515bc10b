#include "effects/player3d.h"

efu3DPLAYER::efu3DPLAYER(const char* name) : zoEFFECT(name) {}
