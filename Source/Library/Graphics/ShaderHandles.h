// Shader, constant-buffer, vertex/index-buffer and shadow-map handles, and
// the table of the 3D pipeline's lights.
#pragma once

#include <cstdint>

#include "Graphics/Graphs.h"
#include "Handle.h"
#include "Matrix.h"

// What a light hands to the device.
struct LightParams {
  int32_t type;  // 1 point, 2 spot, 3 directional
  float diffuse[4];
  float specular[4];
  float ambient[4];
  float position[3];
  float direction[3];
  float range;
  float falloff;
  float attenuation[3];
  float theta;
  float phi;
};

constexpr int kShadowMapUseSlots = 3;

struct LightRecord {
  int32_t check;
  int32_t handle;
  LightParams params;
  int32_t deviceIndex;
  int32_t enabled;
  int32_t changed;
  // Per shadow-map use slot: 1 when the slot's map shadows this light.
  int32_t shadowMapUse[kShadowMapUseSlots];
};

constexpr int kLightSlots = 4096;
constexpr int kMaxDeviceLights = 256;

struct LightTable {
  LightRecord* slots[kLightSlots];
  int32_t count;
  int32_t highest;  // one past the highest used slot
  int32_t nextCheck;
  int32_t enabledSlots[kMaxDeviceLights];
  int32_t deviceCount;
  int32_t highestDeviceIndex;
  int32_t changed;
  int32_t forceResend;
  int32_t defaultLight;  // -1 when none
};
extern LightTable Lights;

// Room the backends keep inside each handle's data.
constexpr int kBackendPartBytes = 256;

struct ShaderRecord {
  HandleHeader header;
  void* code;  // private copy, or null
  int32_t kind;  // 0 vertex, 1 pixel, 2 geometry
  void* backend;
  alignas(16) unsigned char backendStorage[kBackendPartBytes];
};

struct ShaderConstantBufferRecord {
  HandleHeader header;
  void* backend;
  alignas(16) unsigned char backendStorage[kBackendPartBytes];
};

struct VertexBufferRecord {
  HandleHeader header;
  int32_t elementSize;
  int32_t elementCount;
  void* data;
  void* backend;
  alignas(16) unsigned char backendStorage[kBackendPartBytes];
};

struct ShadowMapRecord {
  HandleHeader header;
  int* deleteNotify;
  // The map's size, depth bits (16, or 32 for float precision), float-format
  // request, and the image format kind its textures were made with.
  int32_t width;
  int32_t height;
  int32_t depthBits;
  int32_t floatFlag;
  int32_t formatKind;
  int32_t areaInUse;
  float area[8][3];
  float defaultArea[8][3];
  int32_t textures[2];
  int32_t drawing;
  Matrix4 view;
  Matrix4 projection;
  Matrix4 viewProjection;
  Matrix4 rotation;
  Vec3 lightDirection;  // as the caller gave it, not normalised
  int32_t blurParam;    // Gauss strength applied when drawing ends; 0 for none
  float depthBias;
  float secondBias;
  float gradientBias;
  float factors[2];
  void* backend;
  alignas(16) unsigned char backendStorage[kBackendPartBytes];
};

// The registration of types 12, 15, 16, 18 and 19.
GraphicsHandleTypeInfo Graphics_Shader_GetHandleTypeInfo(int type);

int Graphics_Shader_MakeHandle(int kind, const void* code, int size, int copyFlag, int async,
                               int insideLoader);
int CreatePixelShaderFromMemImage(const void* code, int size);
ShaderRecord* Graphics_Shader_LookupShaderRecord(int handle, int fromLoader);
ShadowMapRecord* Graphics_ShadowMap_LookupRecord(int handle, int fromLoader);
// A vertex (type 15) or index (type 16) buffer's record, its pending load
// finished unless fromLoader is set; null for anything else.
VertexBufferRecord* Graphics_Buffer_LookupRecord(int handle, int type, int fromLoader);
int Graphics_ShadowMap_RefreshMatrix(ShadowMapRecord* shadowMap);

int Graphics_Light_Create();
int Graphics_Light_ApplyEnabledLights();
int CreateDirectionalLight(float dx, float dy, float dz);
int DeleteLight(int light);
// The light's record, or null.
LightRecord* Graphics_Light_Lookup(int light);
// The shadow factor of the light handed to the device at `order` for the map
// in shadow-map use slot `slot`: 0.0 when it is one of the first three lights
// and the slot's map does not shadow it, else 1.0.
float Graphics_Light_ShadowFactor(int order, int slot);
