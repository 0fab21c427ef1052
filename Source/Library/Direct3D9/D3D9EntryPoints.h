// The Direct3D 9 backend's small state-passing entry points, the default
// device state after start-up and restores, and the filling of the front
// end's table with every operation of the backend.
#pragma once

#include <cstdint>

#include "Matrix.h"

struct D3D9BackendTable;
struct GraphRecord;

int Graphics_D3D9_ApplyDrawColor();
int Graphics_D3D9_ApplyAddColor();
// -1 without a device or for an empty draw area.
int Graphics_D3D9_ApplyDrawArea();
// With neither flag nothing happens; the 2D or 3D projection goes to the
// device and, transposed, to vertex-shader registers 2 to 5.
int Graphics_D3D9_ApplyProjection(int flag, int ignored, int flag2);
int Graphics_D3D9_ApplyProjectionMatrix();
// Passes the front end's fog switch on when the device state differs. 0.
int Graphics_D3D9_ApplyFogEnableSetting();
int Graphics_D3D9_SetBlendImage(GraphRecord* blend, int kind, const int* parameters);
int Graphics_D3D9_ApplyShadowMapParams();
int Graphics_D3D9_ApplyShadowMapTextures();
// 300, 200 or 0.
int Graphics_D3D9_GetShaderModelLevel();
// The FVF (or the 2D shader and declaration) of a 2D vertex kind 0..9.
int Graphics_D3D9_SetVertexFormatForKind(int kind);
void Graphics_D3D9_RenderState_Initialize();
// -1 without a device.
int Graphics_D3D9_ReapplyDrawState();

// Every operation of the backend, the mask layer's steps and the
// DirectDraw members. 0.
int Graphics_D3D9_FillBackendTable(D3D9BackendTable* table);
