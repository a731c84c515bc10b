/*
 * Defines the single noise state that its users share and advance.
 */
#include "raster/noise.h"

Noise g_noise;
