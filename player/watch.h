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

// The player (program; null: this program) run with --check on the production (compile the
// script, load everything), beside the player that goes on playing.
class WatchCheck {
public:
    WatchCheck() = default;
    ~WatchCheck();
    WatchCheck(const WatchCheck&) = delete;
    WatchCheck& operator=(const WatchCheck&) = delete;

    // Starts a check (a running one is stopped first); false when it cannot run.
    bool start(const char* program, const char* data, const char* music);
    bool running() const { return pid_ > 0; }
    // Whether the check has ended (with wait: once it has); then ok says whether the production
    // loads, and otherwise message holds what it said of the error.
    bool ended(bool wait, bool* ok, std::string* message);
    // Ends a running check at once.
    void stop();

private:
    int pid_ = -1;
    int fd_ = -1;
    std::string said_;
};

// A check run to its end: true when the production loads; otherwise message holds what it said
// of the error.
bool watch_check(const char* program, const char* data, const char* music, std::string* message);
