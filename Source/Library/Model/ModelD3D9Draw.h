// Drawing model meshes on Direct3D 9: the per-model set-up, each triangle
// list through a model shader from the shared buffers or through fixed
// function from a CPU copy (skinned and, for toon materials, lit on the
// CPU), pack-drawn copies, and the toon outline pass.
#pragma once

#include <cstdint>

#include "Model/ModelRecords.h"

// The list's fixed-function copy: one record per list vertex of (coordinate
// sets + 2) x 16 bytes, sets = the mesh's sets + 2 (at least 3 for toon
// materials, whose lighting writes sets 1 and 2). 1 when it exists, 0 when
// memory runs out or the mesh has more sets than fixed function takes.
int MDL_D3D9_MakeSoftwareVertexBuffer(ModelBaseTriangleList* list);
// Vertex count + 1 records of 16 bytes, used from the first 16-byte boundary.
int MDL_D3D9_MakeOutlineVertexBuffer(ModelBaseTriangleList* list);
// XYZ | NORMAL | DIFFUSE | SPECULAR with the copy's four-float sets.
uint32_t MDL_D3D9_SoftwareVertexFVF(const ModelBaseTriangleList* list);
// Lights the copy's vertices for the mesh's toon material from the lights
// and material the state cache holds; world: a float 4 x 4 or null.
void MDL_D3D9_LightToonVertices(ModelBaseTriangleList* list, int renormalize, const float* world);
// The colour at maximum brightness with the same hue: the largest channel
// becomes 1; nearly black or grey gives (1, 1, 1).
void ScaleRGBToMaxBrightnessFloat(float red, float green, float blue, float* outRed,
                                  float* outGreen, float* outBlue);
