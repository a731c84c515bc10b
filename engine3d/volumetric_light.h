// Volumetric lights: every frame each marked spot light in view gets a small depth map of the
// scene seen from the light. Nothing is drawn into the frame from the maps.
//
// Map entries are 32 bits, 0xFFFFFFFF where nothing was drawn, else the nearest depth as
// z x 0x3F0000 / outer range (the light's outer range at 63 x 65536). The light view looks along
// the light's +z axis with near distance 1 and the camera's far distance; a polygon is drawn only
// when it faces the light (or is double-sided) and lies wholly inside that view.
// (zoMESH::render_light_map and the light's destructor live here too.)
#pragma once

class zoSCENE;
class zoCAMERA;

// The depth maps of this frame's volumetric lights; the clipper is handed back to the camera.
void scene_render_volumes(zoSCENE* scene, zoCAMERA* camera);
// Scale of the x and y rows of a light view for a cone of this angle (degrees).
float volume_projection_scale(float cone_angle);
