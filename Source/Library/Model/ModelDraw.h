// Drawing one model: meshes sorted into the opaque, semi-transparent and
// draw-last groups and handed to the backend; the draw-material values that
// frames and meshes inherit through the frame tree; the semi-transparency of
// a mesh.
#pragma once

#include "Model/ModelRecords.h"

// 0, or -1 when the layer is not started or the work buffer cannot grow.
int MDL_DrawModelNow(Model* model);
// 1 semi-transparent, 0 opaque, -1 for a bad handle or index. Cached in the mesh.
int MDL_GetMeshSemiTransState(int model, int meshIndex);
// With a frame: refreshes its subtree when its bits are set. With only a
// mesh: refreshes the mesh from its frame. 0.
int MDL_RefreshDrawMaterial(ModelFrame* frame, ModelMesh* mesh);
// The toon outline width that keeps the outline at least the material's
// minimum screen width (1.125 dots when unset) wide at the frame's origin.
float MDL_OutlineScreenWidth(const ModelMesh* mesh);
