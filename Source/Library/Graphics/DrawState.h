// The draw state: the one block of live settings every drawing call reads,
// its reset, and the setters that change it for the software renderer and the
// hardware backends.
#pragma once

#include <cstdint>

#include "Matrix.h"

// Draw target values besides graph handles.
constexpr int TARGET_BACK_SCREEN = -2;
constexpr int TARGET_FRONT_SCREEN = -4;
// Further screen values, accepted everywhere and treated as the screen.
constexpr int TARGET_SCREEN_OTHER = -3;
constexpr int TARGET_SCREEN_ALT = -16;

constexpr int kDrawSamplerCount = 16;
constexpr int kRenderTargetSlotCount = 8;
constexpr int kShaderTextureSlotCount = 16;
constexpr int kBlendModeCount = 38;

// One render-target slot; slot 0 is the draw target.
struct RenderTargetSlot {
  int target;
  int surface;
  int mip;
};

// The material of the 3D calls.
struct DrawMaterial {
  float diffuse[4];
  float specular[4];
  float ambient[4];
  float emissive[4];
  float power;
};

// What shadow-map drawing replaced, put back when it ends.
struct ShadowMapSavedState {
  RenderTargetSlot targets[kRenderTargetSlotCount];
  int maskOn;
  int fogEnabled;
  Vec3Double cameraPosition;
  Vec3Double cameraTarget;
  Vec3Double cameraUp;
  Matrix4Double view;
  double screenCenterX;
  double screenCenterY;
  int projectionKind;
  double fieldOfView;
  double orthoHeight;
  double nearZ;
  double farZ;
  double dotAspect;
  Matrix4Double projection;
};

struct DrawState {
  int blendMode;   // 0..37
  int blendParam;  // 0..255
  int textureFilterMode;  // 0 nearest, 1 bilinear, 2 anisotropic
  int maxAnisotropy;
  int alphaTestMode;  // -1: the backend's default rule
  int alphaTestRef;
  // The custom blend description: enable, then source and destination factor
  // and operation of colour, then of alpha. Nothing sets them: all 0.
  int blendCustom[7];
  // Switches the backends' blend and pixel-shader choice reads; nothing sets
  // them, so they stay 0.
  int keepDestAlpha;
  int colorSwitch;
  int paramInBlendMode0;  // mode 0 draws with the parameter as alpha
  int blendGraph;  // -1: none
  int blendGraphBorderParam;
  int blendGraphBorderRange;
  // Where the blend graph lies: mode 1 fixes it to the screen at (x, y), any
  // other mode attaches it to the drawn graph, offset by (x, y).
  int blendGraphX;
  int blendGraphY;
  int blendGraphPositionMode;
  uint32_t colorScale;  // 0x00RRGGBB
  int addRed;
  int addGreen;
  int addBlue;
  float addRedF;  // the ints / 255
  float addGreenF;
  float addBlueF;
  int fogEnabled;
  int deviceFogEnabled;  // what the device was last given
  int fogMode;
  uint32_t fogColor;
  float fogStart;
  float fogEnd;
  int addressU[kDrawSamplerCount];  // 1 wrap, 2 mirror, 3 clamp, 4 border
  int addressV[kDrawSamplerCount];
  int addressW[kDrawSamplerCount];
  int depth2DUse;
  int depth2DWrite;
  int depth2DCompare;
  int depth2DBias;
  int depth3DUse;
  int depth3DWrite;
  int depth3DCompare;
  int depth3DBias;
  int fillMode = 3;  // solid, also in a block never reset
  int depthTest3D;
  int cullMode;  // 0 none, 1 counter-clockwise, 2 clockwise, 3 the default
  float z2D;  // the z of 2D vertices
  int lightingOff;
  int textDrawing;  // raised by the string core while it measures or draws
  int depthBufferGraph;  // -1: the back screen's
  // Render-target slots; slot 0 is the draw target.
  RenderTargetSlot targets[kRenderTargetSlotCount];
  int targetCount;  // slots in use
  // User shaders: pixel, vertex and geometry (0: none).
  int userShaders[3];
  int shaderTextures[kShaderTextureSlotCount];  // graph or shadow-map handles, 0 none
  int shadowMapSlots[3];
  int shadowMapSlotsUsed;
  // Shadow-map drawing: the map being prepared or drawn (-1 none).
  int shadowMap;
  int shadowMapPreparing;
  int shadowMapDrawing;
  ShadowMapSavedState shadowMapSaved;
  // Texture transform.
  int textureTransformUse;
  int textureTransformSampler;
  Matrix4 textureTransform;
  // Matrices: double with float copies.
  Matrix4Double world;
  Matrix4Double view;
  Matrix4Double projection;
  Matrix4Double viewport;
  Matrix4 worldF;
  Matrix4 viewF;
  Matrix4 projectionF;
  Matrix4 viewportF;
  Matrix4Double projectionSource;  // the user matrix for projection kind 2
  // world x view x projection x viewport, its inverse and the frustum.
  Matrix4Double combined;
  Matrix4 combinedF;
  int combinedValid;
  Matrix4Double inverse;
  Matrix4 inverseF;
  int inverseValid;
  Vec3Double frustumCorners[8];
  PlaneDouble frustumPlanes[6];  // left, right, bottom, top, near, far
  // Camera and projection.
  int projectionKind;  // 0 perspective, 1 orthographic, 2 user matrix
  double fieldOfView;
  double orthoHeight;
  double nearZ;
  double farZ;
  double dotAspect;
  double targetScale;
  Vec3Double cameraPosition;
  Vec3Double cameraTarget;
  Vec3Double cameraUp;
  Matrix4Double cameraView;
  double screenCenterX;
  double screenCenterY;
  double cameraAngleH;
  double cameraAngleV;
  double cameraAngleT;
  // Device flags of the hardware path.
  int in2DMode;
  int worldLoaded;
  int viewLoaded;
  int projectionLoaded;
  int textureTransformLoaded;
  int ready3D;
  int worldDirty;
  int viewDirty;
  // The draw area's viewport matrix and inverse, and the 2D projection.
  Matrix4Double areaViewport;
  Matrix4Double areaViewportInverse;
  Matrix4 areaViewportF;
  Matrix4 areaViewportInverseF;
  Matrix4 projection2D;
  int projection2DStale;
  DrawMaterial material;
  int materialChanged;  // the backends apply the material at the next set-up
  // Four words the backends send after the power with every material; the
  // model layer writes its materials' further values here.
  uint32_t materialExtra[4];
  // Material sources: 0 takes the vertex colour, anything else the material.
  int materialSourceDiffuse;
  int materialSourceSpecular;
  int specularOff;
  int settingsChanged;
  // Device draws in this frame; the flip moves the count to the last frame's.
  int drawCallCount;
  int lastFrameDrawCallCount;
  int modelSetting;  // kept across a reset for the model layer
  // Beside the block: kept across a reset.
  int requestedArea[4];  // what the caller last asked for
  int drawArea[4];  // left, top, right, bottom, clipped to the target
  int drawAreaEmpty;
  int targetWidth;
  int targetHeight;
};
extern DrawState GraphicsDrawState;

// How a hardware backend blends drawn S into target D for a blend mode.
enum class BlendFactor : uint8_t {
  Zero,
  One,
  SrcColor,
  InvSrcColor,
  SrcAlpha,
  InvSrcAlpha,
  DestColor,
  InvDestColor,
  DestAlpha,
  InvDestAlpha,
};
enum class BlendOp : uint8_t { None, Add, RevSubtract };
struct BlendModeInfo {
  BlendOp op;  // None: no blending, S replaces D
  BlendFactor src;
  BlendFactor dest;
  int separateAlpha;  // the alpha channel uses the three fields below
  BlendOp alphaOp;
  BlendFactor alphaSrc;
  BlendFactor alphaDest;
  int variant;  // the pixel-shader variant
  int custom;   // mode 32: the backend's custom factors when it holds them
  int emulated;  // mode 3: D - S.Sa, emulated when the device cannot subtract
};
// The row of a blend mode 0..37; null for another value.
const BlendModeInfo* GetBlendModeInfo(int mode);

// Resets every draw setting to its default. 0.
int Graphics_DrawState_Reset();
// Clears the rectangle (left, top, right, bottom) of the draw target, or all
// of it for null. 0.
int ClearDrawTargetRect(const int* rect);
int SetDrawClipRect(int left, int top, int right, int bottom);
// The draw area: left, top, right, bottom. 0.
int GetDrawClipRect(int rect[4]);
int SetBlendMode(int mode, int param);
// Null pointers are skipped. 0.
int GetCurrentBlendMode(int* mode, int* param);
int SetDrawColorScale(int red, int green, int blue);
// The colour scale's three bytes; null pointers are skipped. 0.
int GetDrawColorScale(int* red, int* green, int* blue);
int SetAlphaTestMode(int mode, int reference);
int SetTextureFilterMode(int mode);
int SetDrawAdditiveColor(int red, int green, int blue);
// The additive colour; null pointers are skipped. 0.
int GetDrawAddColorRGB(int* red, int* green, int* blue);
int SetFogActive(int on);
int SetDepthTestEnabled(int on);
int SetLightingEnabled(int on);
// Sampler 0..15, or -1 for all.
int SetSamplerAddressMode(int modeU, int modeV, int sampler);
// Graph 0 or less: none. 0, or -1 for a bad handle.
int SelectBlendGraph(int graph, int borderParam, int borderRange);
// Flushes batched vertices and a pending model draw. 0.
int Graphics_Draw_FlushPending();
// 1 when the blend graph is fixed to the screen, 0 when it moves with the graph.
int Graphics_DrawState_BlendFixedToScreen();
// Blend-texture coordinates of a vertex written at (x, y) that lies at
// (graphX, graphY) within the drawn graph, measured from (originX, originY)
// of the blend tile and scaled by the blend texture's reciprocal size: from
// the written position less the blend-graph position when the blend graph is
// fixed to the screen, else from the place in the graph plus that position.
void Graphics_DrawState_BlendCoords(float x, float y, float graphX, float graphY, float originX,
                                    float originY, float reciprocalWidth, float reciprocalHeight,
                                    float* u, float* v);
struct GraphRecord;
// -1 when the software renderer's blend graph is missing or smaller than the
// graph; 0 otherwise and always on a hardware backend.
int Graphics_Image_CheckBlendGraphSize(const GraphRecord* graph);
// A render-target slot (0 is the draw target): its target, surface index and
// mip level; null pointers are skipped. 0, -1 for a slot outside 0..7.
int GetRenderTargetSlot(int slot, int* target, int* surface, int* mip);
// The number of render-target slots in use (1 for the draw target alone).
int GetRenderTargetCount();
// Sets render-target slot n (0 is the draw target). 0 or -1.
int SetRenderTargetSlot(int slot, int target, int surface, int mip);
// The size of a graph, shadow map or screen value; -1 for anything else.
int GetGraphDimensions(int handle, int* width, int* height);
// Makes a graph or a screen value the draw target. 0 or -1.
int SetDrawTarget(int target);

// What the graph, shader and light handles need of the live draw settings.
// 1 when lighting is on.
int Graphics_DrawState_IsLightingOn();
// Flags the settings the backends cache as changed.
void Graphics_DrawState_FlagSettingsChanged();
// Clears the current user-shader settings that hold the shader.
void Graphics_DrawState_ForgetUserShader(int shader);
// Clears the shadow-map use slots that hold the map; the number cleared.
int Graphics_DrawState_ForgetShadowMap(int shadowMap);
// The depth buffer goes back to the back screen's when it was the graph's.
void Graphics_DrawState_ForgetDepthBufferGraph(int graph);

// Matrices and camera.
int Graphics_Transform_SetWorldMatrix(const Matrix4Double* matrix);
int Graphics_Transform_SetWorldMatrixF(const Matrix4* matrix);
int Graphics_Transform_SetViewMatrix(const Matrix4Double* matrix);
int Graphics_Transform_SetViewMatrixF(const Matrix4* matrix);
int Graphics_Transform_SetViewportMatrix(const Matrix4Double* matrix);
int Graphics_Camera_SetUserProjectionMatrix(const Matrix4Double* matrix);
int Graphics_Camera_SetPositionTargetUp(const Vec3* eye, const Vec3* target, const Vec3* up);
int Graphics_Camera_SetPositionTargetUpD(const Vec3Double* eye, const Vec3Double* target,
                                         const Vec3Double* up);
int Graphics_Camera_SetScreenCenterD(double x, double y);
int Graphics_ShadowMap_SetLightDirection(int shadowMap, float x, float y, float z);
int Graphics_ShadowMap_EndDraw();
// Table sine and cosine within +-10 radians, exact beyond.
void FastSinCos(float angle, float* sine, float* cosine);
