// The ground reaching the top.
#pragma once

#include "player/demo.h"
