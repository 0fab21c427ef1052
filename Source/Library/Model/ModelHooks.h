// The model layer's hooks: the only ways in from the library's start-up and
// shut-down, the graphics front end and the Direct3D backends.
#pragma once

// Registers the model handle types once a hardware backend runs. 0.
int MDL_StartUp();
// Deletes every model and base and ends the layer. 0.
int MDL_ShutDown();
// Draws the model whose drawing was deferred, if any, emptying the slot
// first. 0, or the draw's result.
int MDL_FlushPendingDraw();
// 0; -1 when the type is not registered.
int MDL_DeleteAllModels();
int MDL_DeleteAllModelBases();
// Draws what is batched and pending, then makes every base's vertex buffers
// again. 0; -1 before start-up.
int MDL_RebuildAllVertexBuffers(int asyncThread);
// Draws what is batched and pending, then releases the vertex buffers of
// every base and model. 0.
int MDL_ReleaseAllVertexBuffers();
