// The graphics front end's view of the active drawing backend.
#pragma once

// The DirectDraw object of the Direct3D 9 and software paths; null when none
// exists (never while Direct3D 11 runs).
void* GetDirectDrawObject();
