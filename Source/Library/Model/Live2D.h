// The Live2D layer, as library start-up and shut-down and graphics shut-down
// reach it.
#pragma once

// Deletes every Live2D model handle.
int Live2D_DeleteAllModels();
// Registers handle type 20 "Live2DModel" and loads the outside core. 0 or -1.
int Live2D_StartUp();
// Deletes every Live2D model and unloads the core. 0.
int Live2D_ShutDown();
