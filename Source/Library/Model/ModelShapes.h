// Shape (morph) deformation shared by both backends: a mesh's deformed
// vertices reset to the base positions and normals, and each shape of a
// frame added at its rate.
#pragma once

#include "Model/ModelRecords.h"

// Deformed entry k = base position (and, with normals, base normal).
void MDL_ResetDeformedVertices(ModelMesh* mesh, int withNormals);
// Adds every shape of the frame whose rate is at least 1e-7 to the deformed
// vertices of its target meshes.
void MDL_ApplyFrameShapes(Model* model, int frameIndex, int withNormals);

// The shape update of a backend: when the model's shapes changed, resets the
// deformed vertices of the changed frames' shape meshes, applies the shapes
// (unless shapes are off) and hands each such mesh to `writeMesh`: frame by
// frame, or with `applyAllFirst` only once every changed frame's shapes are
// in (a shape may move a mesh of another frame). 0.
int MDL_UpdateShapes(int modelHandle, int withNormals, int applyAllFirst,
                     void (*writeMesh)(Model* model, const ModelMesh& mesh));
