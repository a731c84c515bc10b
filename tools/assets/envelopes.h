// The production's envelope files. Frames are envelope time units; the script's fade speed
// says how many of them pass per second.
#pragma once

#include <string>
#include <vector>

#include "tools/writers/lwen.h"

namespace assets {

using namespace writers;

struct Envelope {
    std::string name;  // member name
    std::vector<EnvelopeKey> keys;
};

// The envelopes the script fades with; 100 frames make one unit of the fade's speed.
inline std::vector<Envelope> production_envelopes() {
    auto smooth = [](double v, int f) { return EnvelopeKey{v, f, 0, 0, 0, 0}; };
    auto eased = [](double v, int f) { return EnvelopeKey{v, f, 0, 1, 0, 0}; };
    auto line = [](double v, int f) { return EnvelopeKey{v, f, 1, 0, 0, 0}; };
    return {
        {"fadein.env", {eased(0, 0), eased(255, 100)}},
        {"fadeout.env", {eased(255, 0), eased(0, 100)}},
        {"flash.env", {line(255, 0), eased(0, 100)}},
        {"pulse.env", {eased(40, 0), eased(255, 25), eased(40, 50), eased(255, 75), eased(40, 100)}},
        {"ramp.env", {line(0, 0), line(255, 100)}},
        {"swing.env", {smooth(0, 0), smooth(255, 25), smooth(0, 50), smooth(-255, 75), smooth(0, 100)}},
        {"sweep.env", {smooth(0, 0), EnvelopeKey{320, 100, 0, 0, 0, 0.5}}},
        {"iris.env", {eased(1, 0), EnvelopeKey{12, 100, 0, 0, 0, -0.6}}},
        // Sprite paths: a full swing each way around the sprite's offset.
        {"orbit.env", {smooth(0, 0), smooth(120, 25), smooth(0, 50), smooth(-120, 75), smooth(0, 100)}},
        {"wobble.env", {smooth(0, 0), smooth(60, 25), smooth(0, 50), smooth(-60, 75), smooth(0, 100)}},
        // Strength of a force point: breathes between a nudge and a shove.
        {"push.env", {smooth(0.8, 0), smooth(1.6, 50), smooth(0.8, 100)}},
        // Filter strength falling away: mosaic block size, blur radius.
        {"blocks.env", {eased(40, 0), eased(0, 100)}},
        // Drops in under the logo and bounces to rest at 136. Every key eases (zero tangents), so the
        // curve never leaves its keys' range and a three-line text stays on screen.
        {"bounce.env", {eased(0, 0), eased(136, 30), eased(110, 45), eased(136, 60), eased(126, 72), eased(136, 84),
                        eased(136, 100)}},
    };
}

}  // namespace assets
