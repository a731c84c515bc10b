#include "raster/noise.h"

zoNOISE g_noise;
zoRANDOM g_random;
