// The base of the 3D plug-ins: morphers, particle groups, emitters, hair and iso surfaces.
#pragma once

#include <cstdint>

class zoSCENE;

class zoPLUGIN {
public:
    // How a render plug-in combines with its mesh: 0 instead of the mesh, 1 before it, 2 after it.
    std::int32_t render_mode = 0;

    virtual ~zoPLUGIN() = default;
    virtual bool advance(float /*time*/) { return true; }
    virtual void setup(zoSCENE* /*scene*/) {}
    virtual void post_draw() {}
};
