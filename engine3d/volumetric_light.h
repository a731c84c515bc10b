// Volumetric lights: every frame each marked spot light in view gets a small depth map of the
// scene seen from the light.
#pragma once

class zoSCENE;
class zoCAMERA;

// The depth maps of this frame's volumetric lights; the clipper is handed back to the camera.
void scene_render_volumes(zoSCENE* scene, zoCAMERA* camera);
