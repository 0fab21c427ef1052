// What every graph filter pass on the Direct3D 11 backend stands on: the
// filter shaders made from the backend's filter archive, the cache of work
// graphs that passes render through, the filter constant buffer (pixel slot
// 3) and the one stretch copy that draws a pass.
#pragma once

#include <cstdint>

struct GraphFilterJob;

// Floats of the filter constant buffer (1,280 bytes).
constexpr int D3D11FilterConstantFloats = 320;

// A shader handle made from the archive's file of that ASCII name, or -1
// when the archive is not open, the file is missing or the device refuses
// the code. pixel: 1 for a pixel shader.
int Graphics_D3D11_CreateFilterShader(const char* name, int pixel);

// A drawable work graph of at least width x height (each rounded up to a
// power of two) for the channel count (0: the usual four) in slot 0 or 1,
// kept and reused while it lives. -1 (logged) when it cannot be made.
int Graphics_D3D11_GetFilterWorkTexture(int channelCount, int width, int height, int slot);

// The system-memory copy of the filter constant buffer (320 floats), or
// null without a device.
float* Graphics_D3D11_FilterConstants();
// Marks the copy changed and sends it to the device. 0.
int Graphics_D3D11_UploadFilterConstants();

// Draws one pass of the job: its pass source rectangle into the pass
// output at the destination point (sizes divided by scale), through the
// pixel shader, with the filter constants on pixel slot 3. The second
// texture is the job's blend graph for a blend, else extraGraph (-1 none;
// extraView 1 takes the graph's depth view); the third is thirdGraph (-1
// none) with thirdTexture handed to the copy. vertices: four of 21 floats
// (x, y, z, w, colour, eight coordinate pairs) or null. 0, or -1 for a bad
// handle or a shader handle without a shader.
int Graphics_D3D11_DrawFilterPass(int shader, GraphFilterJob* job, int sampling, int scale,
                                  int extraGraph, int extraView, const float* vertices,
                                  int thirdGraph, int thirdTexture);

// Point-copies rows y2 - 1 to y2, columns x1 to x2 of the pass source into
// the pass output from the bottom of the blurred block (destination y plus
// the height) down to the output texture's bottom, when the block stops
// short of it. 0, or -1 for a bad handle.
int Graphics_D3D11_ExtendFilterLastRow(GraphFilterJob* job);

// Floats in one resampling vertex.
constexpr int D3D11ResampleVertexFloats = 21;
// The four resampling vertices for an output of width x height from a
// source texture of textureWidth x textureHeight: positions (0, 0), (W, 0),
// (0, H), (W, H), z 0.2, w 1, and per vertex the corner's coordinate over
// the whole source shifted by each tap (column x row, rows outer) in texels.
void Graphics_D3D11_MakeResampleVertices(float vertices[4][D3D11ResampleVertexFloats], int width,
                                         int height, float textureWidth, float textureHeight,
                                         const float* columns, int columnCount, const float* rows,
                                         int rowCount);

// The ambient occlusion's 64 sample vectors (x, y, z, 1.0): z >= 0, vector i
// of length 0.1 + 0.9 x (i / 64)^2.
const float (&Graphics_D3D11_SSAOKernel())[64][4];
