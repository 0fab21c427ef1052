// The Live2D layer, as graphics shut-down reaches it.
#pragma once

// Deletes every Live2D model handle.
int Live2D_DeleteAllModels();
