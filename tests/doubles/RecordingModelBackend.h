// The Direct3D 9 model bodies, recording: each call goes into the call log as
// "MDL_D3D9_DrawMesh(3,-1)" and the like (meshes by their index in their
// model, models by handle) and may run a test's hook first.
#pragma once

#include <functional>
#include <string>

// Called with the body's name and the handle it was given (0 for none).
void SetRecordingModelBackendHook(std::function<void(const std::string& name, int handle)> hook);
