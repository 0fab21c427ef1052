// The model layer's substitute textures: the opaque white and black graphs of
// untextured materials, the default toon ramp and the gradation. Each handle is
// watched, so it falls back to -1 when its graph is deleted (device loss
// deletes them) and the next use makes it again.
#pragma once

#include <cstddef>
#include <cstdint>

// which -1: the default toon ramp; -2: the gradation; else -1.
int MDL_GetDefaultToonTexture(int which);
// 256 x 8, pixel (x, y) grey level x. The graph, or -1.
int MDL_CreateGradationGraph();
// Makes the white and black graphs. 0, or -1 when either failed.
int MDL_SetupNoTextureGraphs();

// The built-in run-length TGA files.
enum class ModelBuiltInImage { White, Black, ToonRamp };
const uint8_t* MDL_BuiltInImage(ModelBuiltInImage which, size_t* size);
