// The shared scratch area: one block that callers use between two calls of their own.
#pragma once

#include <cstdint>

void* temp_init(std::int32_t bytes);  // 0 means 0x80000; later calls keep the first area
void* temp_get(std::int32_t bytes);   // fatal when the area is smaller than asked
void* temp_area();
std::int32_t temp_size();
void temp_release();

constexpr std::int32_t TEMP_DEFAULT_SIZE = 0x80000;
