#include "engine3d/volumetric_light.h"

#include "engine3d/scene.h"

// The maps are not drawn yet: nothing reads them, and the frame itself does not change.
void scene_render_volumes(zoSCENE*, zoCAMERA*) {}
