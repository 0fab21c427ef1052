// The transform chain of the front end: world, view, projection and viewport
// matrices, their product, its inverse and the view frustum; the projection
// built from the camera settings; the switch between 2D and 3D drawing on the
// hardware path.
#pragma once

#include "Matrix.h"

// Recomputes the combined matrix, its float copy and the frustum when the
// combined matrix is out of date.
void Graphics_Transform_UpdateCombinedMatrices();
// Rebuilds the projection from the camera settings.
void Graphics_Camera_UpdateProjection();
int Graphics_Transform_SetProjectionMatrix(const double m[16]);
// Loads straight into the device for the model code and flags the library's
// own matrix for loading again before the next 3D draw. 0.
int Graphics_Draw_SetWorldMatrixDirect(const float m[16]);
int Graphics_Draw_SetTextureTransformDirect(int use, const float m[16], int sampler);
int Graphics_Draw_Enter2DMode();
int Graphics_Draw_Enter3DMode(int keepWorld);
// Passes the fog switch to the device when the device's differs. 0.
int Graphics_Draw_ApplyFogEnable();
// Draw area, camera and projection for the current draw target. 0.
int Graphics_Camera_ResetForDrawTarget(int graph);
void Graphics_Camera_UpdateAnglesFromView();
Vec3Double WorldToScreenPos(double x, double y, double z);
// (-1, -1, -1) when the combined matrix cannot be inverted.
Vec3Double ScreenToWorldPos(double x, double y, double z);
// 1 when the box lies wholly outside the frustum of the last update, else 0.
int IsBoxOutsideViewFrustum(const float corners[8][3]);
// Advances the movies shown by graphs in the shader texture slots. 0.
int Graphics_DrawSetting_RefreshShaderTextureMovies();
