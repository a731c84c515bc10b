// Every file of the tutorial production (demo/tutorial/): a few of the sample production's
// pictures, font and envelopes, two texts of its own and its music, an MP3.
#pragma once

#include <string>
#include <vector>

#include "tools/assets/catalogue.h"
#include "tools/assets/tune.h"

namespace assets {

inline const char* TUTORIAL_TITLE = "tulvaris$a tutorial";
inline const char* TUTORIAL_CREDITS =
    "a small show\n"
    "\n"
    "six effect classes\n"
    "one mp3\n"
    "\n"
    "now write yours\n";

// The music, beside the data file rather than in it.
inline constexpr const char* TUTORIAL_MUSIC = "tune.mp3";

inline std::vector<Asset> tutorial_assets() {
    const char* shared[] = {"black.png",  "sunset.bmp",  "plasma.png",     "copper.bmp",  "logo.png",
                            "logo_alpha.png", "orb.png", "font.png",       "tiles.png",   "cells.png",
                            "metal.png",  "light_blue.jpg", "fadein.env",  "pulse.env",
                            "flash.env",  "orbit.env",   "wobble.env"};
    std::vector<Asset> all = production_assets(), list;
    for (const char* name : shared)
        for (const Asset& a : all)
            if (a.name == name) list.push_back(a);
    list.push_back({"hello.txt", Kind::TEXT, "static text", [] { return text_bytes(TUTORIAL_TITLE); }});
    list.push_back({"credits.txt", Kind::TEXT, "scroller text", [] { return text_bytes(TUTORIAL_CREDITS); }});
    list.push_back({TUTORIAL_MUSIC, Kind::MUSIC, "music, 32 s MP3", [] { return tune_mp3(); }});
    return list;
}

}  // namespace assets
