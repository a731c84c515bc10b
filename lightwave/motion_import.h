// Motion blocks ("ObjectMotion" and its kin) and envelope blocks ("(envelope)") of the scene text.
#pragma once

#include "engine3d/motion.h"

class LwWords;

// Reads a motion block after its keyword into `out` (its keys are replaced): positions are
// multiplied by scale, heading, pitch and bank turned from degrees into radians.
void lws_read_motion(LwWords& in, float scale, motion* out);
// Reads an envelope block after the word "(envelope)"; every value is multiplied by factor.
// The caller owns the new motion (motion_free, then delete).
motion* lws_read_envelope(LwWords& in, float factor);
