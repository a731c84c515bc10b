/*
 * Holds the single noise state, which starts at KEY.
 */
#include "raster/noise.h"

zoNOISE g_noise;
