// Drawing a model's meshes on Direct3D 11: the per-model state, each
// triangle list's shaders, buffers and matrices, the pack-drawn copies, the
// toon outline pass and the skinning of free-bone lists on the CPU.
#pragma once

#include "Model/ModelRecords.h"

int MDL_D3D11_SetRigidWorldMatrix(const Matrix4x3T* matrix);
int MDL_D3D11_SetupBoneMatrices(const ModelFrame* frame, const ModelBaseTriangleList* list);
// 0, or -1 when the skinned copy cannot be allocated (nothing uploaded).
int MDL_D3D11_SkinFreeBoneVertices(ModelBaseTriangleList* list, const ModelFrame* frame,
                                   const ModelTriangleList* slot);
// The outline width that keeps the outline at least its dot width wide on
// screen at the frame's origin.
float MDL_D3D11_OutlineScreenWidth(const ModelMesh* mesh);
