// Every platform test runs without a screen or a sound card: SDL's dummy drivers.
#pragma once

#include <cstdlib>

namespace fixtures {

struct DummyDrivers {
    DummyDrivers() {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
    }
};
inline DummyDrivers dummy_drivers;

}  // namespace fixtures
