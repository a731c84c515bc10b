// The script compiler: reads the production's script once at start-up, creates and sets up
// every effect, loads the named envelopes and builds the timeline.
#pragma once

#include <cstdint>

class zoDEMO;

// Loads the member named by demo.script_name (inflating it when demo.script_compressed) and compiles it.
void compile_script(zoDEMO& demo);
// Compiles a script text held in memory.
void compile_script_text(zoDEMO& demo, const char* text, std::int32_t length);
