// A headless capture of a production, run in this process the way the player's capture runs
// it (virtual clock, music position from the module at the frame's time, fixed seed), keeping
// every fps-th frame: one frame a second of music.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "player/demo.h"
#include "tests/golden/frames.h"

namespace platform {
class AudioSink;
}

namespace golden {

struct CaptureSettings {
    std::string dir;  // the production's loose files, the script and the music among them
    std::string data_file;  // a packed data file in dir to play instead of the loose files
    int fps = 60;
    std::uint32_t seed = 1;
    int every = 60;  // frames between kept frames
    bool plain_blend = false;  // the plain table blend engine, else the packed one (where it runs)
    // Called for every presented frame, kept or not (the production benchmark times them).
    std::function<void(std::int32_t frame)> on_frame;
    // Called once loading and preparation are done, just before the first frame.
    std::function<void()> on_loaded;
    // A start point ("ORDER:ROW", seconds): the run replays up to there at 60 frames a second
    // as the player does, keeps the frame there and stops; replay_seconds says how long it took.
    std::string start;
    double* replay_seconds = nullptr;
    // The replay runs the frames long before the start without their pixels, drawing the last
    // `drawn` of them, as the player's seek does, and where that cannot be exact replays again
    // as the player does; -1 draws every frame. drawn_at_last says how many frames the kept
    // frame was reached with (-1 all).
    int drawn = REPLAY_DRAWN[0];
    int* drawn_at_last = nullptr;
    // How many replays that took, counted up.
    int* replays = nullptr;
    // Stops after this many frames (-1: at the quit).
    int max_frames = -1;
    // Called with every presented frame's picture (the capture benchmark writes them).
    std::function<void(const zoBITMAP& frame, std::int32_t number)> on_picture;
    // Receives the sound of the frames captured, exactly as long as they are.
    platform::AudioSink* sound = nullptr;
};

// Plays the production from the start to "quit" and returns the kept frames.
Shots capture_production(const CaptureSettings& settings);

}  // namespace golden
