// Reloading on save: what tells that the production changed, and a trial run of the changed
// production in a process of its own, so that an error in it cannot end the player.
#pragma once

#include <cstdint>
#include <string>

// Changes when the data file, or any file below a production folder, changes (names, sizes and
// modification times); 0 when there is nothing to read.
std::uint64_t watch_signature(const char* data);

// Seconds since the newest of those files was written.
double watch_age_of_change(const char* data);

// Runs the player (program; null: this program) with --check on the production (compile the
// script, load everything). True when that went well; otherwise message holds what it said of
// the error.
bool watch_check(const char* program, const char* data, const char* music, std::string* message);
