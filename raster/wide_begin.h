// Opens a region of functions compiled for the processor's 256-bit lanes (AVX2), to be called
// only after a run-time check that the processor has them; raster/wide_end.h closes it. x86 only.
// No include guard: a file may open and close more than one region.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
// 256-bit values pass only between functions of the region.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
