// Deleting models and bases, and the releases a deletion runs: attached
// animations, collision blocks and reference meshes.
#pragma once

#include "Model/ModelRecords.h"

// The handle layer's terminate callbacks. A base answers 1 while it is still
// referenced, which keeps its handle; otherwise 0.
int MDL_TerminateModelBase(ModelBase* base);
int MDL_TerminateModel(Model* model);
// 0; -1 when the layer is not started, for a bad handle or an index outside
// the attach capacity.
int MDL_DetachAnimation(int model, int attachIndex);
// frame -1 and mesh -1: the model's block; a frame with mesh -1: the frame's;
// frame -1 with a mesh: the mesh's. 0 or -1.
int MDL_ReleaseCollisionInfo(int model, int frame, int mesh);
// As above, then one of the node's four blocks by the two flags.
int MDL_ReleaseReferenceMesh(int model, int frame, int transform, int positionOnly, int mesh);
