/*
 * Keeps a cache of Direct3D 9 device state and copies much of it into shader constant registers.
 * The cache covers render, sampler and texture-stage states, transforms, lights, material, fog,
 * viewport, scissor, shaders and stream bindings. Most setters compare the request with the cached
 * value and return early when it matches. Otherwise they draw the pending vertex batch and model
 * with the old state, send the new state, record it and raise settingsChanged. ApplyAll raises
 * force, which turns off those comparisons and flushes so the whole cache is sent again. Without a
 * device most setters return at once, some with 0 and some with -1.
 */
#include "Direct3D9/D3D9RenderState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base.h"
#include "Direct3D9/D3D9Batch.h"
#include "Direct3D9/D3D9Blend.h"
#include "Direct3D9/D3D9Caps.h"
#include "Direct3D9/D3D9Device.h"
#include "Direct3D9/D3D9Setup.h"
#include "Direct3D9/D3D9Shader.h"
#include "Direct3D9/D3D9ShaderConstant.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/ShaderHandles.h"
#include "Log.h"
#include "Model/ModelHooks.h"

using namespace platform;

// The single cache that every function here reads and writes through Cache().
D3D9RenderStateCache D3D9RenderState{};

namespace {

D3D9RenderStateCache& Cache() { return D3D9RenderState; }
// Only ApplyAll raises force, and it holds it for the whole resend.
bool Forced() { return D3D9RenderState.force != 0; }
bool NoDevice() { return D3D9_HasDevice() == 0; }

// Draws what is pending with the state it was made for.
void FlushPending() {
  Graphics_Hardware_FlushVertexBatch(0);
  MDL_FlushPendingDraw();
}
// While forcing, the cached state is sent again unchanged, so pending work is left in place.
void FlushUnlessForced() {
  if (!Forced()) FlushPending();
}

// Scissor and viewport changes call this before they reach the device, so sceneOpen is 0
// afterwards.
void EndOpenScene() {
  if (D3D9Globals.sceneOpen == 0) return;
  D3D9Dev_EndScene();
  D3D9Globals.sceneOpen = 0;
}

// The setters' return convention: D3D_OK becomes 0 and every other HRESULT becomes -1.
int Result(HRESULT result) { return result == D3D_OK ? 0 : -1; }

// Every shader constant write goes through the library constant set. It takes a register type, a
// first register, and a count of registers of that type.
void Constants(int type, int first, const void* values, int count) {
  Graphics_D3D9_SetLibraryConstants(type, first, values, count);
}
void Float4(int type, int reg, float x, float y, float z, float w) {
  const float values[4] = {x, y, z, w};
  Constants(type, reg, values, 1);
}
// Bool registers take BOOL values, so the flag becomes TRUE or FALSE before it is sent.
void Bool(int type, int reg, bool value) {
  const BOOL values[1] = {value ? TRUE : FALSE};
  Constants(type, reg, values, 1);
}

// A render state through the common pattern: compared, flushed, sent, cached.
int SetCachedState(int* cached, int value, D3DRENDERSTATETYPE state, DWORD sent, int noDevice,
                   bool failReported) {
  if (NoDevice()) return noDevice;
  if (*cached == value && !Forced()) return 0;
  FlushUnlessForced();
  const HRESULT result = D3D9Dev_SetRenderState(state, sent);
  *cached = value;
  Cache().settingsChanged = 1;
  return failReported ? Result(result) : 0;
}

// Multiplies two colours channel by channel, for a light's ambient times the material's ambient.
D3DCOLORVALUE Times(const D3DCOLORVALUE& a, const D3DCOLORVALUE& b) {
  return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

// Row vectors: the point with the translation row, the direction without.
D3DVECTOR TransformPoint(const D3DVECTOR& v, const float m[4][4]) {
  // Example: take the identity matrix with m[3] = {5, 0, 0, 1}. The point (1, 2, 3) becomes (6, 2,
  // 3), while TransformDirection leaves (1, 2, 3) as it is.
  return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0] + m[3][0],
          v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1] + m[3][1],
          v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2] + m[3][2]};
}
D3DVECTOR TransformDirection(const D3DVECTOR& v, const float m[4][4]) {
  return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0],
          v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
          v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
}

// Writes m transposed, row-major, into out, so each group of four floats is one column of m. Four
// registers sent from out therefore hold m's columns.
void Transposed(const float m[4][4], float out[16]) {
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) out[row * 4 + column] = m[column][row];
  }
}

// The seven registers the shaders read of a light.
void LightRegisters(const D3DLIGHT9& light, float out[7][4]) {
  // Position and direction pass through the current view matrix, so the registers hold view-space
  // values.
  const D3DVECTOR position = TransformPoint(light.Position, GraphicsDrawState.viewF.m);
  const D3DVECTOR direction = TransformDirection(light.Direction, GraphicsDrawState.viewF.m);
  float sinTheta = 0.0f;
  float cosTheta = 0.0f;
  float sinPhi = 0.0f;
  float cosPhi = 0.0f;
  // The half angles give cosTheta at the inner cone edge and cosPhi at the outer edge.
  SinCosFloat(light.Theta / 2.0f, &sinTheta, &cosTheta);
  SinCosFloat(light.Phi / 2.0f, &sinPhi, &cosPhi);
  const float spread = cosTheta - cosPhi;
  // The cone spread can be almost zero when the inner and outer angles nearly match. In that case
  // 100000 is used instead of a division. Example: Theta pi/2 and Phi pi give cosTheta 0.7071 and
  // cosPhi 0, so the reciprocal is about 1.414.
  const float reciprocal = std::fabs(spread) < 1e-7f ? 100000.0f : 1.0f / spread;
  // Register layout: position, direction, diffuse, specular, ambient. Then range squared, falloff
  // and attenuations 0 and 1. Last, attenuation 2, the outer cosine and the spread reciprocal.
  const float rows[7][4] = {
      {position.x, position.y, position.z, 1.0f},
      {direction.x, direction.y, direction.z, 0.0f},
      {light.Diffuse.r, light.Diffuse.g, light.Diffuse.b, light.Diffuse.a},
      {light.Specular.r, light.Specular.g, light.Specular.b, light.Specular.a},
      {light.Ambient.r, light.Ambient.g, light.Ambient.b, light.Ambient.a},
      {light.Range * light.Range, light.Falloff, light.Attenuation0, light.Attenuation1},
      {light.Attenuation2, cosPhi, reciprocal, 0.0f},
  };
  std::memcpy(out, rows, sizeof rows);
}

// Vertex c10 holds end/span and -1/span, so linear fog is end/span minus distance/span, followed
// by the density and e. Example: start 10 and end 110 give c10 = (1.1, -0.01, density, e), and
// distance 60 gives 0.5. Equal start and end make span 0, so the first two values become infinite
// or NaN.
void WriteFogConstants() {
  const D3D9RenderStateCache& cache = Cache();
  const float span = cache.fogEnd - cache.fogStart;
  Float4(D3D9Const_VertexFloat, 10, cache.fogEnd / span, -1.0f / span, cache.fogDensity,
         2.7182817f);
}

// Three registers: diffuse, specular, then the power followed by the first three extra words read
// as floats. They go to vertex c11..c13 and pixel c2..c4.
void WriteMaterialConstants() {
  const D3D9RenderStateCache& cache = Cache();
  const D3DMATERIAL9& material = cache.material;
  float values[3][4] = {
      {material.Diffuse.r, material.Diffuse.g, material.Diffuse.b, material.Diffuse.a},
      {material.Specular.r, material.Specular.g, material.Specular.b, material.Specular.a},
      {material.Power, 0.0f, 0.0f, 0.0f}};
  std::memcpy(&values[2][1], cache.materialExtra, 3 * sizeof(float));
  Constants(D3D9Const_VertexFloat, 11, values, 3);
  Constants(D3D9Const_PixelFloat, 2, values, 3);
}

// Number of stages the device can blend, kept between 0 and the cache size D3D9CacheStages.
int TextureStageCount() {
  return std::clamp(D3D9DeviceCaps.maxTextureBlendStages, 0, D3D9CacheStages);
}

// One coordinate's address mode of one sampler or, for -1, of all 16.
int SetAddressModes(int mode, int sampler, const bool coordinates[3]) {
  D3D9RenderStateCache& cache = Cache();
  int* tables[3] = {cache.addressU, cache.addressV, cache.addressW};
  const D3DSAMPLERSTATETYPE states[3] = {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW};
  // Without a device the call returns 0. A sampler above 15 returns -1. Any negative sampler
  // stands for all 16.
  if (NoDevice()) return 0;
  if (sampler > 15) return -1;
  const int first = sampler < 0 ? 0 : sampler;
  const int last = sampler < 0 ? 15 : sampler;
  // differs starts true while forcing. Otherwise it becomes true when any selected coordinate of
  // any sampler in range holds another mode.
  bool differs = Forced();
  for (int s = first; s <= last; ++s) {
    for (int c = 0; c < 3; ++c) differs = differs || (coordinates[c] && tables[c][s] != mode);
  }
  if (!differs) return 0;
  FlushUnlessForced();
  cache.settingsChanged = 1;
  int result = 0;
  // Once anything differs, every selected coordinate of every sampler in range is sent again,
  // including those already at mode. Example: SetTextureAddressU(3, -1) rewrites U on all 16
  // samplers and leaves V and W alone.
  for (int s = first; s <= last; ++s) {
    for (int c = 0; c < 3; ++c) {
      if (!coordinates[c]) continue;
      tables[c][s] = mode;
      const HRESULT sent = D3D9Dev_SetSamplerState(static_cast<DWORD>(s), states[c],
                                                   static_cast<DWORD>(mode));
      // Only a failure on the first sampler of the range is reported as -1. Failures on later
      // samplers do not change the result.
      if (s == first && result == 0 && sent != D3D_OK) result = -1;
    }
  }
  return result;
}

}  // namespace

// 0 turns culling off, 2 culls clockwise, and any other value culls counter-clockwise. The cache
// keeps the caller's number, not the D3DCULL value.
int Graphics_D3D9_RenderState_SetCulling(int cullMode) {
  const DWORD sent = cullMode == 0 ? D3DCULL_NONE : cullMode == 2 ? D3DCULL_CW : D3DCULL_CCW;
  return SetCachedState(&Cache().cullMode, cullMode, D3DRS_CULLMODE, sent, 0, false);
}

// The int bias is cast to DWORD unchanged. No device gives -1, and device errors still give 0.
int Graphics_D3D9_RenderState_SetDepthBias(int bias) {
  return SetCachedState(&Cache().depthBias, bias, D3DRS_DEPTHBIAS, static_cast<DWORD>(bias), -1,
                        false);
}

int Graphics_D3D9_RenderState_SetFillMode(int fillMode) {
  return SetCachedState(&Cache().fillMode, fillMode, D3DRS_FILLMODE,
                        static_cast<DWORD>(fillMode), -1, false);
}

// Unlike the SetCachedState setters, this one returns the device error.
int Graphics_D3D9_RenderState_SetShadeMode(int shadeMode) {
  D3D9RenderStateCache& cache = Cache();
  if (NoDevice()) return 0;
  if (cache.shadeMode == shadeMode && !Forced()) return 0;
  cache.shadeMode = shadeMode;
  cache.settingsChanged = 1;
  FlushUnlessForced();
  return Result(D3D9Dev_SetRenderState(D3DRS_SHADEMODE, static_cast<DWORD>(shadeMode)));
}

// Specular reports a device failure as -1, while no device gives 0.
int Graphics_D3D9_RenderState_SetSpecular(int flag) {
  return SetCachedState(&Cache().specularEnable, flag, D3DRS_SPECULARENABLE,
                        static_cast<DWORD>(flag), 0, true);
}

// Only 1 enables the depth test; any other value, D3DZB_USEW's 2 included, is sent as 0. The cache
// still keeps the value passed.
int Graphics_D3D9_RenderState_SetDepthTest(int zEnable) {
  return SetCachedState(&Cache().zEnable, zEnable, D3DRS_ZENABLE, zEnable == 1 ? 1 : 0, -1, false);
}

int Graphics_D3D9_RenderState_SetZFunc(int compare) {
  return SetCachedState(&Cache().zFunc, compare, D3DRS_ZFUNC, static_cast<DWORD>(compare), -1,
                        false);
}

int Graphics_D3D9_RenderState_SetZWriteEnable(int flag) {
  return SetCachedState(&Cache().zWriteEnable, flag, D3DRS_ZWRITEENABLE, static_cast<DWORD>(flag),
                        -1, false);
}

// Sends the state before caching it and does not flush. The shader index is refreshed once the
// cache holds the new flag.
int Graphics_D3D9_RenderState_SetLighting(int flag) {
  D3D9RenderStateCache& cache = Cache();
  if (NoDevice()) return 0;
  if (cache.lighting == flag && !Forced()) return 0;
  const HRESULT result = D3D9Dev_SetRenderState(D3DRS_LIGHTING, static_cast<DWORD>(flag));
  cache.lighting = flag;
  cache.settingsChanged = 1;
  Graphics_D3D9_RefreshShaderIndex();
  return Result(result);
}

namespace {

// Diffuse or specular from the vertex colour: the material source state and
// vertex c43, which holds both flags.
int SetVertexColourSource(int* cached, int flag, D3DRENDERSTATETYPE state, DWORD source) {
  D3D9RenderStateCache& cache = Cache();
  if (NoDevice()) return 0;
  if (*cached == flag && !Forced()) return 0;
  FlushUnlessForced();
  // Source 1 is D3DMCS_COLOR1 and 2 is D3DMCS_COLOR2. A zero flag sends 0, D3DMCS_MATERIAL, so the
  // colour comes from the material.
  const HRESULT result = D3D9Dev_SetRenderState(state, flag != 0 ? source : 0);
  *cached = flag;
  cache.settingsChanged = 1;
  // c43 is rebuilt from both cached flags after this one is stored, so it always holds the current
  // pair. Example: with only vertex diffuse on it is (1, 0, 0, 0).
  Float4(D3D9Const_VertexFloat, 43, cache.useVertexDiffuse != 0 ? 1.0f : 0.0f,
         cache.useVertexSpecular != 0 ? 1.0f : 0.0f, 0.0f, 0.0f);
  return Result(result);
}

}  // namespace

int Graphics_D3D9_RenderState_SetUseVertexDiffuse(int flag) {
  return SetVertexColourSource(&Cache().useVertexDiffuse, flag, D3DRS_DIFFUSEMATERIALSOURCE, 1);
}

int Graphics_D3D9_RenderState_SetUseVertexSpecular(int flag) {
  return SetVertexColourSource(&Cache().useVertexSpecular, flag, D3DRS_SPECULARMATERIALSOURCE, 2);
}

// No comparison: ambient always flushes and is sent again. The colour is ARGB; 0x80FF4000 becomes
// (1.0, 0.251, 0.0, 0.502) as red, green, blue, alpha.
int Graphics_D3D9_RenderState_SetAmbient(uint32_t color) {
  D3D9RenderStateCache& cache = Cache();
  if (NoDevice()) return 0;
  FlushPending();
  cache.ambient[0] = static_cast<float>((color >> 16) & 0xFF) / 255.0f;
  cache.ambient[1] = static_cast<float>((color >> 8) & 0xFF) / 255.0f;
  cache.ambient[2] = static_cast<float>(color & 0xFF) / 255.0f;
  cache.ambient[3] = static_cast<float>(color >> 24) / 255.0f;
  // The ambient registers hold products with the material, so they are rebuilt whenever the scene
  // ambient changes.
  Graphics_D3D9_RenderState_RefreshLightAmbientConstants();
  const HRESULT result = D3D9Dev_SetRenderState(D3DRS_AMBIENT, color);
  cache.settingsChanged = 1;
  return Result(result);
}

int Graphics_D3D9_RenderState_SetFogEnable(int flag) {
  D3D9RenderStateCache& cache = Cache();
  if (NoDevice()) return 0;
  if (cache.fogEnable == flag && !Forced()) return 0;
  FlushPending();
  cache.fogEnable = flag;
  // Vertex b3 follows the flag. The shader index is refreshed before the device state is sent.
  Bool(D3D9Const_VertexBool, 3, flag != 0);
  Graphics_D3D9_RefreshShaderIndex();
  const HRESULT result = D3D9Dev_SetRenderState(D3DRS_FOGENABLE, static_cast<DWORD>(flag));
  cache.settingsChanged = 1;
  return Result(result);
}

int Graphics_D3D9_RenderState_SetFogVertexMode(int mode) {
  D3D9RenderStateCache& cache = Cache();
  if (NoDevice()) return 0;
  if (cache.fogVertexMode == mode && !Forced()) return 0;
  FlushPending();
  cache.fogVertexMode = mode;
  if (ShaderAvailable != 0) {
    // One bool per mode: b0 for 3, b1 for 1, b2 for 2, and b3 for any non-zero mode. Example: mode
    // 3, D3DFOG_LINEAR, gives (TRUE, FALSE, FALSE, TRUE).
    const BOOL modes[4] = {mode == 3, mode == 1, mode == 2, mode != 0};
    Constants(D3D9Const_VertexBool, 0, modes, 4);
  }
  Graphics_D3D9_RefreshShaderIndex();
  return Result(D3D9Dev_SetRenderState(D3DRS_FOGVERTEXMODE, static_cast<DWORD>(mode)));
}

// The whole 32-bit value is compared, alpha included, but pixel c8 always gets alpha 1.
int Graphics_D3D9_RenderState_SetFogColor(uint32_t color) {
  D3D9RenderStateCache& cache = Cache();
  if (NoDevice()) return 0;
  if (cache.fogColor == color && !Forced()) return 0;
  FlushPending();
  cache.fogColor = color;
  Float4(D3D9Const_PixelFloat, 8, static_cast<float>((color >> 16) & 0xFF) / 255.0f,
         static_cast<float>((color >> 8) & 0xFF) / 255.0f, static_cast<float>(color & 0xFF) / 255.0f,
         1.0f);
  return Result(D3D9Dev_SetRenderState(D3DRS_FOGCOLOR, color));
}

// Start and end are compared and sent separately, and each refreshes c10 from the cache. When both
// change, the second write holds both new values. The flush runs even when neither changes, and
// the result is always 0.
int Graphics_D3D9_RenderState_SetFogStartEnd(float start, float end) {
  D3D9RenderStateCache& cache = Cache();
  if (NoDevice()) return 0;
  FlushPending();
  const bool forced = cache.force == 1;
  DWORD bits = 0;
  if (cache.fogStart != start || forced) {
    cache.fogStart = start;
    // memcpy copies the float's bits into the DWORD the render state takes, e.g. 1.0f becomes
    // 0x3F800000.
    std::memcpy(&bits, &start, sizeof bits);
    D3D9Dev_SetRenderState(D3DRS_FOGSTART, bits);
    WriteFogConstants();
    cache.settingsChanged = 1;
  }
  if (cache.fogEnd != end || forced) {
    cache.fogEnd = end;
    std::memcpy(&bits, &end, sizeof bits);
    D3D9Dev_SetRenderState(D3DRS_FOGEND, bits);
    WriteFogConstants();
    cache.settingsChanged = 1;
  }
  return 0;
}

int Graphics_D3D9_RenderState_SetFogDensity(float density) {
  D3D9RenderStateCache& cache = Cache();
  if (NoDevice()) return 0;
  if (cache.fogDensity == density && !Forced()) return 0;  // NaN never equal
  FlushPending();
  cache.fogDensity = density;
  WriteFogConstants();
  DWORD bits = 0;
  std::memcpy(&bits, &density, sizeof bits);
  const HRESULT result = D3D9Dev_SetRenderState(D3DRS_FOGDENSITY, bits);
  cache.settingsChanged = 1;
  return Result(result);
}

// For each enabled light, its ambient times the material ambient replaces the ambient row of that
// light's register blocks. That is vertex c18+7i and pixel c11+3i for lights 0..3, and pixel
// c36+7i for lights 0..5.
int Graphics_D3D9_RenderState_RefreshLightAmbientConstants() {
  const D3D9RenderStateCache& cache = Cache();
  const D3DCOLORVALUE& materialAmbient = cache.material.Ambient;
  // Stops at highestLight. Disabled lights keep whatever values were last written to their
  // registers.
  for (int i = 0; i <= cache.highestLight && i < D3D9CacheLights; ++i) {
    if (cache.lightEnabled[i] == 0) continue;
    const D3DCOLORVALUE product = Times(cache.lights[i].Ambient, materialAmbient);
    if (i < 4) {
      Constants(D3D9Const_VertexFloat, 18 + 7 * i, &product, 1);
      Constants(D3D9Const_PixelFloat, 11 + 3 * i, &product, 1);
    }
    if (i < 6) Constants(D3D9Const_PixelFloat, 36 + 7 * i, &product, 1);
  }
  const D3DCOLORVALUE& emissive = cache.material.Emissive;
  // Scene ambient times material ambient plus emissive, channel by channel, goes to vertex c1 and
  // pixel c1. Example: 0.2 × 0.5 + 0.1 = 0.2.
  const float global[4] = {cache.ambient[0] * materialAmbient.r + emissive.r,
                           cache.ambient[1] * materialAmbient.g + emissive.g,
                           cache.ambient[2] * materialAmbient.b + emissive.b,
                           cache.ambient[3] * materialAmbient.a + emissive.a};
  Constants(D3D9Const_VertexFloat, 1, global, 1);
  Constants(D3D9Const_PixelFloat, 1, global, 1);
  return 0;
}

int Graphics_D3D9_RenderState_SetLightEnable(int index, int flag) {
  D3D9RenderStateCache& cache = Cache();
  if (NoDevice()) return 0;
  FlushPending();
  // An index out of range skips the cache and the constants but still reaches the device call.
  if (index >= 0 && index < D3D9CacheLights) {
    cache.lightEnabled[index] = flag;
    // Only a flag of exactly 1 can raise highestLight. Disabling the highest light walks down to
    // the next enabled one, stopping at 0. Example: with lights 1 and 3 on, disabling 3 steps
    // through 2 and stops at 1.
    if (flag == 1) {
      cache.highestLight = std::max(cache.highestLight, index);
    } else if (index == cache.highestLight) {
      int highest = index;
      while (highest > 0 && cache.lightEnabled[highest] == 0) --highest;
      cache.highestLight = highest;
    }
    Graphics_D3D9_RenderState_RefreshLightAmbientConstants();
    // Vertex b4+3i switches light i on for the shaders, for the first four lights only.
    if (ShaderAvailable != 0 && index < 4) Bool(D3D9Const_VertexBool, 4 + 3 * index, flag != 0);
  }
  Graphics_D3D9_RefreshShaderIndex();
  return Result(D3D9Dev_LightEnable(static_cast<DWORD>(index), flag != 0 ? TRUE : FALSE));
}

int Graphics_D3D9_RenderState_SetLightState(int index, const D3DLIGHT9* light) {
  D3D9RenderStateCache& cache = Cache();
  if (NoDevice()) return 0;
  FlushPending();
  // The light is cached for any index within D3D9CacheLights, but registers are written only for
  // 0..5.
  if (index >= 0 && index < D3D9CacheLights) cache.lights[index] = *light;
  if (index >= 0 && index < 6) {
    float registers[7][4];
    LightRegisters(*light, registers);
    if (index < 4) {
      // Lights 0..3 also fill the vertex block at c14+7i and their diffuse, specular and ambient
      // rows at pixel c9+3i. Every light 0..5 fills pixel c32+7i.
      Constants(D3D9Const_VertexFloat, 14 + 7 * index, registers, 7);
      Constants(D3D9Const_PixelFloat, 9 + 3 * index, registers[2], 3);
    }
    Constants(D3D9Const_PixelFloat, 32 + 7 * index, registers, 7);
    // The raw ambient just written is replaced by its product with the material ambient, for
    // enabled lights up to highestLight.
    Graphics_D3D9_RenderState_RefreshLightAmbientConstants();
    if (index < 4) {
      // b5+3i marks lights that have a position, point or spot, and b6+3i marks spot lights.
      // Directional lights clear both.
      Bool(D3D9Const_VertexBool, 5 + 3 * index,
           light->Type == D3DLIGHT_POINT || light->Type == D3DLIGHT_SPOT);
      Bool(D3D9Const_VertexBool, 6 + 3 * index, light->Type == D3DLIGHT_SPOT);
    }
  }
  Graphics_D3D9_RefreshShaderIndex();
  return Result(D3D9Dev_SetLight(static_cast<DWORD>(index), light));
}

int Graphics_D3D9_RenderState_ApplyMaterial(const D3DMATERIAL9* material) {
  D3D9RenderStateCache& cache = Cache();
  if (NoDevice()) return 0;
  // A copy: the flush below may draw a pending model, which rewrites the words.
  uint32_t extra[4];
  std::memcpy(extra, GraphicsDrawState.materialExtra, sizeof extra);
  // The material is compared byte by byte, so 0.0 and -0.0 differ, while NaNs with identical bits
  // match.
  const bool extraEqual = std::memcmp(extra, cache.materialExtra, sizeof extra) == 0;
  // While forcing there is no comparison and no flush.
  if (!Forced()) {
    if (extraEqual && std::memcmp(material, &cache.material, sizeof *material) == 0) return 0;
    FlushPending();
  }
  cache.material = *material;
  std::memcpy(cache.materialExtra, extra, sizeof extra);
  // The constants are written from the cache, so the cache must hold the new material first.
  WriteMaterialConstants();
  Graphics_D3D9_RenderState_RefreshLightAmbientConstants();
  cache.settingsChanged = 1;
  return Result(D3D9Dev_SetMaterial(material));
}

// Not cached and not flushed. The matrix goes to the device and, transposed, to vertex c6..c9.
int Graphics_D3D9_RenderState_ApplyViewMatrix(const D3DMATRIX* matrix) {
  if (NoDevice()) return 0;
  D3D9Dev_SetTransform(D3DTS_VIEW, matrix);
  float transposed[16];
  Transposed(matrix->m, transposed);
  Constants(D3D9Const_VertexFloat, 6, transposed, 4);
  const D3D9RenderStateCache& cache = Cache();
  // Position and direction rows of lights 0..5 are rewritten from the cached lights, whether
  // enabled or not. Their colour rows stay as they were.
  for (int i = 0; i < 6; ++i) {
    const D3DVECTOR position = TransformPoint(cache.lights[i].Position, GraphicsDrawState.viewF.m);
    const D3DVECTOR direction = TransformDirection(cache.lights[i].Direction, matrix->m);
    const float registers[2][4] = {{position.x, position.y, position.z, 1.0f},
                                   {direction.x, direction.y, direction.z, 0.0f}};
    if (i < 4) Constants(D3D9Const_VertexFloat, 14 + 7 * i, registers, 2);
    Constants(D3D9Const_PixelFloat, 32 + 7 * i, registers, 2);
  }
  return 0;
}

// Sent to the device and, transposed, to vertex c94..c97, with no comparison, flush or caching.
int Graphics_D3D9_RenderState_ApplyWorldMatrix(const D3DMATRIX* matrix) {
  if (NoDevice()) return 0;
  D3D9Dev_SetTransform(D3DTS_WORLD, matrix);
  float transposed[16];
  Transposed(matrix->m, transposed);
  Constants(D3D9Const_VertexFloat, 94, transposed, 4);
  return 0;
}

int Graphics_D3D9_RenderState_SetTextureTransform(int use, const D3DMATRIX* matrix, int stage) {
  D3D9RenderStateCache& cache = Cache();
  constexpr DWORD kCount3 = 3;
  if (NoDevice()) return 0;
  // A negative stage sets stages 0..3 together without comparing. use 1 sends D3DTTFF_COUNT3 (3)
  // and the matrix, and any other value disables. The matrix is read even when disabling, so it
  // must point at a valid matrix.
  if (stage < 0) {
    FlushPending();
    for (int s = 0; s < 4; ++s) {
      D3D9Dev_SetTextureStageState(static_cast<DWORD>(s), D3DTSS_TEXTURETRANSFORMFLAGS,
                                   use == 1 ? kCount3 : D3DTTFF_DISABLE);
      if (use == 1) D3D9Dev_SetTransform(D3DTS_TEXTURE0 + static_cast<DWORD>(s), matrix);
      cache.textureTransformUse[s] = use;
      cache.textureTransform[s] = *matrix;
    }
    return 0;
  }
  // Stages beyond what the device blends are ignored, and switching off a stage that is already
  // off does nothing.
  if (stage >= TextureStageCount()) return 0;
  if (cache.textureTransformUse[stage] == 0 && use == 0) return 0;
  FlushPending();
  const DWORD index = static_cast<DWORD>(stage);
  if (use == 1) {
    // The flags state is sent only when the stage goes from off to on; a stage already on just
    // receives the new matrix.
    if (cache.textureTransformUse[stage] == 0) {
      D3D9Dev_SetTextureStageState(index, D3DTSS_TEXTURETRANSFORMFLAGS, kCount3);
    }
    D3D9Dev_SetTransform(D3DTS_TEXTURE0 + index, matrix);
  } else {
    D3D9Dev_SetTextureStageState(index, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  }
  cache.textureTransformUse[stage] = use;
  cache.textureTransform[stage] = *matrix;
  return 0;
}

int Graphics_D3D9_RenderState_SetDrawMode(int mode) {
  D3D9RenderStateCache& cache = Cache();
  if (NoDevice()) return -1;
  if (cache.drawMode == mode && !Forced()) return 0;
  FlushUnlessForced();
  DWORD filters[3];
  // Mode 0 sets all filters to point, mode 1 to linear, and mode 2 to anisotropic minification
  // with linear magnification and mip. Other modes return -1 after the flush and leave the cache
  // and the device unchanged.
  switch (mode) {
    case 0: filters[0] = filters[1] = filters[2] = D3DTEXF_POINT; break;
    case 1: filters[0] = filters[1] = filters[2] = D3DTEXF_LINEAR; break;
    case 2:
      filters[0] = D3DTEXF_LINEAR;
      filters[1] = D3DTEXF_ANISOTROPIC;
      filters[2] = D3DTEXF_LINEAR;
      break;
    default: return -1;
  }
  for (int s = 0; s < D3D9CacheStages; ++s) {
    int* cached[3] = {&cache.magFilter[s], &cache.minFilter[s], &cache.mipFilter[s]};
    const D3DSAMPLERSTATETYPE states[3] = {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER};
    for (int k = 0; k < 3; ++k) {
      // Each filter of each sampler is compared on its own, so calls go only to differing ones.
      if (*cached[k] == static_cast<int>(filters[k]) && !Forced()) continue;
      D3D9Dev_SetSamplerState(static_cast<DWORD>(s), states[k], filters[k]);
      *cached[k] = static_cast<int>(filters[k]);
    }
  }
  cache.drawMode = mode;
  cache.settingsChanged = 1;
  return 0;
}

int Graphics_D3D9_RenderState_SetSamplerFilter(int sampler, int kind, int value) {
  D3D9RenderStateCache& cache = Cache();
  if (NoDevice()) return 0;
  if (sampler < 0 || sampler > 15) return 0;
  // drawMode becomes 3 so that a later SetDrawMode of 0, 1 or 2 no longer matches and rewrites
  // every sampler. This happens even when kind is unknown or the value is unchanged. No flush is
  // done and force is not checked.
  cache.drawMode = 3;
  cache.settingsChanged = 1;
  int* cached = kind == 16 ? &cache.magFilter[sampler]
                : kind == 17 ? &cache.minFilter[sampler]
                : kind == 18 ? &cache.mipFilter[sampler]
                             : nullptr;
  if (cached == nullptr || *cached == value) return 0;
  const D3DSAMPLERSTATETYPE state =
      kind == 16 ? D3DSAMP_MAGFILTER : kind == 17 ? D3DSAMP_MINFILTER : D3DSAMP_MIPFILTER;
  D3D9Dev_SetSamplerState(static_cast<DWORD>(sampler), state, static_cast<DWORD>(value));
  *cached = value;
  return 0;
}

int Graphics_D3D9_RenderState_SetAnisotropy(int value, int sampler) {
  D3D9RenderStateCache& cache = Cache();
  if (NoDevice()) return 0;
  const int maximum = std::max(1, static_cast<int>(D3D9DeviceCaps.caps.MaxAnisotropy));
  // A device cap below 1 counts as 1. Example: a request of 16 on a device reporting 8 sends 8.
  value = std::clamp(value, 1, maximum);
  if (sampler >= 0) {
    if (sampler >= D3D9CacheStages) return 0;
    if (cache.anisotropy[sampler] == value && !Forced()) return 0;
    D3D9Dev_SetSamplerState(static_cast<DWORD>(sampler), D3DSAMP_MAXANISOTROPY,
                            static_cast<DWORD>(value));
    cache.anisotropy[sampler] = value;
    // A single sampler is not flushed. Setting anisotropyAll to -1, a value never reached after
    // clamping, keeps the next all-sampler call from being skipped as a match.
    cache.anisotropyAll = -1;
    cache.settingsChanged = 1;
    return 0;
  }
  if (cache.anisotropyAll == value && !Forced()) return 0;
  FlushPending();
  // The all-sampler path covers stagesInUse samplers, at least 4 and at most the cache size.
  // Example: stagesInUse 2 gives 4.
  const int samplers = std::min(std::max(cache.stagesInUse, 4), D3D9CacheStages);
  for (int s = 0; s < samplers; ++s) {
    // Samplers that already match are skipped, even while forcing.
    if (cache.anisotropy[s] == value) continue;
    D3D9Dev_SetSamplerState(static_cast<DWORD>(s), D3DSAMP_MAXANISOTROPY,
                            static_cast<DWORD>(value));
    cache.anisotropy[s] = value;
  }
  cache.anisotropyAll = value;
  cache.settingsChanged = 1;
  return 0;
}

// Sets U, V and W together. The -1 sampler convention and the result come from SetAddressModes.
int Graphics_D3D9_RenderState_SetTextureAddress(int mode, int sampler) {
  const bool all[3] = {true, true, true};
  return SetAddressModes(mode, sampler, all);
}
int Graphics_D3D9_RenderState_SetTextureAddressU(int mode, int sampler) {
  const bool u[3] = {true, false, false};
  return SetAddressModes(mode, sampler, u);
}
int Graphics_D3D9_RenderState_SetTextureAddressV(int mode, int sampler) {
  const bool v[3] = {false, true, false};
  return SetAddressModes(mode, sampler, v);
}
int Graphics_D3D9_RenderState_SetTextureAddressW(int mode, int sampler) {
  const bool w[3] = {false, false, true};
  return SetAddressModes(mode, sampler, w);
}
int Graphics_D3D9_RenderState_SetTextureAddressUVW(int modeU, int modeV, int modeW, int sampler) {
  // Three separate calls, each compared and flushed on its own. Only W's result is returned.
  Graphics_D3D9_RenderState_SetTextureAddressU(modeU, sampler);
  Graphics_D3D9_RenderState_SetTextureAddressV(modeV, sampler);
  return Graphics_D3D9_RenderState_SetTextureAddressW(modeW, sampler);
}

int Graphics_D3D9_RenderState_ResetTexCoordIndices() {
  D3D9RenderStateCache& cache = Cache();
  if (NoDevice()) return 0;
  for (int s = 0; s < TextureStageCount(); ++s) {
    // Points each usable stage at the coordinate set with its own number.
    if (cache.stages[s].texCoordIndex == s && !Forced()) continue;
    D3D9Dev_SetTextureStageState(static_cast<DWORD>(s), D3DTSS_TEXCOORDINDEX, static_cast<DWORD>(s));
    cache.stages[s].texCoordIndex = s;
  }
  return 0;
}

// Rewrites only the cache, with no device call, to the default stage setup. Stage 0 modulates
// texture colour and takes texture alpha, and the other stages are disabled.
void Graphics_D3D9_RenderState_AssumeDefaultStages() {
  D3D9RenderStateCache& cache = Cache();
  for (int s = 0; s < D3D9CacheStages; ++s) {
    D3D9StageCache& stage = cache.stages[s];
    stage.texCoordIndex = s;
    stage.resultTemp = 0;
    stage.colorOp = static_cast<uint16_t>(s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE);
    stage.colorArg1 = D3DTA_TEXTURE;
    stage.colorArg2 = D3DTA_CURRENT;
    stage.alphaOp = static_cast<uint16_t>(s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE);
    stage.alphaArg1 = D3DTA_TEXTURE;
    stage.alphaArg2 = D3DTA_CURRENT;
  }
}

int Graphics_D3D9_RenderState_SetBaseState() {
  D3D9RenderStateCache& cache = Cache();
  if (NoDevice()) return -1;
  FlushUnlessForced();
  // Always sent: samplers 0..3 get their cached U and V modes, and stages 0..3 get coordinate sets
  // 0, 1, 1, 0.
  for (DWORD s = 0; s < 4; ++s) {
    D3D9Dev_SetSamplerState(s, D3DSAMP_ADDRESSU, static_cast<DWORD>(cache.addressU[s]));
    D3D9Dev_SetSamplerState(s, D3DSAMP_ADDRESSV, static_cast<DWORD>(cache.addressV[s]));
  }
  const int texCoords[4] = {0, 1, 1, 0};
  for (int s = 0; s < 4; ++s) {
    D3D9Dev_SetTextureStageState(static_cast<DWORD>(s), D3DTSS_TEXCOORDINDEX,
                                 static_cast<DWORD>(texCoords[s]));
    cache.stages[s].texCoordIndex = texCoords[s];
  }
  // When tssArgTemp is set, every stage's result argument returns to D3DTA_CURRENT.
  if (D3D9DeviceCaps.tssArgTemp != 0) {
    for (int s = 0; s < 4; ++s) {
      D3D9Dev_SetTextureStageState(static_cast<DWORD>(s), D3DTSS_RESULTARG, D3DTA_CURRENT);
      cache.stages[s].resultTemp = 0;
    }
  }
  D3D9Dev_SetRenderState(D3DRS_SHADEMODE, static_cast<DWORD>(cache.shadeMode));
  D3D9Dev_SetRenderState(D3DRS_LIGHTING, static_cast<DWORD>(cache.lighting));
  // Culling is sent as none without touching cullMode. ApplyAll sends cullMode again after this
  // call.
  D3D9Dev_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  D3D9Dev_SetRenderState(D3DRS_DITHERENABLE, 0);
  Float4(D3D9Const_VertexFloat, 0, 0.0f, 1.0f, 0.0f, 0.0f);
  Float4(D3D9Const_PixelFloat, 0, 0.0f, 0.5f, 1.0f, 2.0f);
  // keepStandard2D is 0, so standard 2D shaders are cleared too.
  Graphics_D3D9_RenderState_ClearVertexShader(0);
  Graphics_D3D9_RenderState_ClearPixelShader(0);
  // The stream bindings are forgotten, so the next bind of a buffer sends it again.
  cache.vertexBuffer = nullptr;
  cache.vertexStride = 0;
  cache.indexBuffer = nullptr;
  return 0;
}

int Graphics_D3D9_RenderState_SetScissorRect(const RECT* rect) {
  D3D9RenderStateCache& cache = Cache();
  if (NoDevice()) return -1;
  const RECT& old = cache.scissor;
  if (!Forced() && old.left == rect->left && old.top == rect->top && old.right == rect->right &&
      old.bottom == rect->bottom) {
    return 0;
  }
  FlushUnlessForced();
  // The open scene ends before the scissor changes; the device result is not checked.
  EndOpenScene();
  D3D9Dev_SetScissorRect(rect);
  cache.scissor = *rect;
  cache.settingsChanged = 1;
  return 0;
}

int Graphics_D3D9_RenderState_SetViewport(const D3DVIEWPORT9* viewport) {
  D3D9RenderStateCache& cache = Cache();
  if (NoDevice()) return -1;
  const D3DVIEWPORT9& old = cache.viewport;
  // Only position and size are compared, so a change in MinZ or MaxZ alone is not sent.
  if (!Forced() && old.X == viewport->X && old.Y == viewport->Y && old.Width == viewport->Width &&
      old.Height == viewport->Height) {
    return 0;
  }
  FlushUnlessForced();
  EndOpenScene();
  const HRESULT result = D3D9Dev_SetViewport(viewport);
  // On failure the cached viewport stays as it was, and the HRESULT is logged in hex.
  if (result != D3D_OK) {
    // The formatting writer ends the line.
    LogFormatUtf16(u"ビューポートのセットに失敗しました ErrorCode %x", static_cast<unsigned>(result));
    return -1;
  }
  cache.viewport = *viewport;
  cache.settingsChanged = 1;
  return 0;
}

int Graphics_D3D9_RenderState_SetViewportRect(int left, int top, int right, int bottom) {
  D3DVIEWPORT9 viewport{};
  viewport.X = static_cast<DWORD>(left);
  viewport.Y = static_cast<DWORD>(top);
  // Example: left 0 and right 640 give width 640. A right edge below the left wraps to a huge
  // DWORD.
  viewport.Width = static_cast<DWORD>(right - left);
  viewport.Height = static_cast<DWORD>(bottom - top);
  viewport.MinZ = 0.0f;
  viewport.MaxZ = 1.0f;
  return Graphics_D3D9_RenderState_SetViewport(&viewport);
}

int Graphics_D3D9_RenderState_BindRenderTarget(IDirect3DSurface9* surface, int index) {
  D3D9RenderStateCache& cache = Cache();
  if (NoDevice()) return -1;
  // Only render target indices 0 through 7 are accepted.
  if (index < 0 || index > 7) return -1;
  if (cache.renderTargets[index] == surface && !Forced()) return 0;
  FlushUnlessForced();
  const HRESULT result = D3D9Dev_SetRenderTarget(static_cast<DWORD>(index), surface);
  // The cache takes the surface even when the device refused it.
  cache.renderTargets[index] = surface;
  cache.settingsChanged = 1;
  // Direct3D resets the viewport when target 0 changes, so a full-surface viewport is set to
  // match.
  if (index == 0 && surface != nullptr) {
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    Graphics_D3D9_RenderState_SetViewportRect(0, 0, static_cast<int>(desc.Width),
                                              static_cast<int>(desc.Height));
  }
  return Result(result);
}

int Graphics_D3D9_RenderState_BindVertexShader(IDirect3DVertexShader9* shader, int standard2D) {
  D3D9RenderStateCache& cache = Cache();
  // The comparison comes before the device check, so a match returns 0 even without a device. No
  // flush is done.
  if (cache.vertexShader == shader && cache.standard2DVertexShader == standard2D && !Forced()) {
    return 0;
  }
  if (NoDevice()) return -1;
  D3D9Dev_SetVertexShader(shader);
  cache.vertexShader = shader;
  cache.standard2DVertexShader = standard2D;
  cache.settingsChanged = 1;
  return 0;
}

int Graphics_D3D9_RenderState_BindPixelShader(IDirect3DPixelShader9* shader, int standard2D) {
  D3D9RenderStateCache& cache = Cache();
  if (cache.pixelShader == shader && cache.standard2DPixelShader == standard2D && !Forced()) {
    return 0;
  }
  if (NoDevice()) return -1;
  D3D9Dev_SetPixelShader(shader);
  cache.pixelShader = shader;
  cache.standard2DPixelShader = standard2D;
  // Binding a standard 2D pixel shader leaves settingsChanged untouched.
  if (standard2D == 0) cache.settingsChanged = 1;
  return 0;
}

namespace {

// The shader object of a user Shader handle of the kind, or null.
void* UserShaderObject(int handle, int kind) {
  // The record's backend storage begins with the Direct3D shader pointer, which is read as a
  // void*.
  ShaderRecord* record = Graphics_Shader_LookupShaderRecord(handle, 0);
  if (record == nullptr || record->kind != kind || record->backend == nullptr) return nullptr;
  return *static_cast<void**>(record->backend);
}

}  // namespace

int Graphics_D3D9_BindUserVertexShader(int shader) {
  // -1 for a handle that is unknown, of the other kind, or without backend storage.
  void* object = UserShaderObject(shader, 0);
  if (object == nullptr) return -1;
  return Graphics_D3D9_RenderState_BindVertexShader(static_cast<IDirect3DVertexShader9*>(object), 0);
}

int Graphics_D3D9_BindUserPixelShader(int shader) {
  void* object = UserShaderObject(shader, 1);
  if (object == nullptr) return -1;
  return Graphics_D3D9_RenderState_BindPixelShader(static_cast<IDirect3DPixelShader9*>(object), 0);
}

int Graphics_D3D9_RenderState_ClearVertexShader(int keepStandard2D) {
  D3D9RenderStateCache& cache = Cache();
  if (NoDevice()) return -1;
  if (!Forced()) {
    // A non-zero keepStandard2D keeps a bound standard 2D shader.
    if (keepStandard2D != 0 && cache.standard2DVertexShader != 0) return 0;
    if (cache.vertexShader == nullptr && cache.vertexDeclaration == nullptr) return 0;
  }
  // Shader and declaration are each sent as null only when set or when forcing. fvf is cleared in
  // the cache with no device call.
  if (cache.vertexShader != nullptr || Forced()) D3D9Dev_SetVertexShader(nullptr);
  if (cache.vertexDeclaration != nullptr || Forced()) D3D9Dev_SetVertexDeclaration(nullptr);
  cache.vertexShader = nullptr;
  cache.vertexDeclaration = nullptr;
  cache.standard2DVertexShader = 0;
  cache.fvf = 0;
  cache.settingsChanged = 1;
  return 0;
}

int Graphics_D3D9_RenderState_ClearPixelShader(int keepStandard2D) {
  D3D9RenderStateCache& cache = Cache();
  if (NoDevice()) return -1;
  if (!Forced()) {
    if (keepStandard2D != 0 && cache.standard2DPixelShader != 0) return 0;
    if (cache.pixelShader == nullptr) return 0;
  }
  D3D9Dev_SetPixelShader(nullptr);
  cache.pixelShader = nullptr;
  cache.standard2DPixelShader = 0;
  cache.settingsChanged = 1;
  return 0;
}

int Graphics_D3D9_RenderState_SetVertexFVF(uint32_t fvf) {
  D3D9RenderStateCache& cache = Cache();
  if (NoDevice()) return -1;
  // Any declaration is dropped first. A zero fvf clears the cached fvf without calling SetFVF.
  if (cache.vertexDeclaration != nullptr || Forced()) {
    D3D9Dev_SetVertexDeclaration(nullptr);
    cache.vertexDeclaration = nullptr;
  }
  cache.fvf = 0;
  cache.settingsChanged = 1;
  if (fvf != 0 || Forced()) {
    D3D9Dev_SetFVF(fvf);
    cache.fvf = fvf;
  }
  return 0;
}

int Graphics_D3D9_RenderState_BindVertexDeclObject(IDirect3DVertexDeclaration9* declaration) {
  D3D9RenderStateCache& cache = Cache();
  if (NoDevice()) return -1;
  // fvf is always cleared, and settingsChanged is raised even when the declaration was already
  // bound.
  if (cache.vertexDeclaration != declaration || Forced()) {
    D3D9Dev_SetVertexDeclaration(declaration);
    cache.vertexDeclaration = declaration;
  }
  cache.fvf = 0;
  cache.settingsChanged = 1;
  return 0;
}

int Graphics_D3D9_RenderState_BindVertexDecl(int kind, int variant, int subVariant) {
  // Nine sub-variants per variant and three variants per kind. Example: kind 1, variant 2,
  // sub-variant 4 gives 49.
  const int index = kind * 27 + variant * 9 + subVariant;
  if (NoDevice()) return -1;
  if (index < 0 || index >= D3D9ModelDeclarations) return -1;
  return Graphics_D3D9_RenderState_BindVertexDeclObject(D3D9VertexDeclarations.model[index]);
}

int Graphics_D3D9_RenderState_BindVertexBuffer(IDirect3DVertexBuffer9* buffer, int stride) {
  D3D9RenderStateCache& cache = Cache();
  if (NoDevice()) return -1;
  if (cache.vertexBuffer == buffer && cache.vertexStride == stride && !Forced()) return 0;
  // A null buffer is cached but not sent, and the offset is always 0.
  if (buffer != nullptr) D3D9Dev_SetStreamSource(0, buffer, 0, static_cast<UINT>(stride));
  cache.vertexBuffer = buffer;
  cache.vertexStride = stride;
  return 0;
}

int Graphics_D3D9_RenderState_BindIndexBuffer(IDirect3DIndexBuffer9* buffer) {
  D3D9RenderStateCache& cache = Cache();
  if (NoDevice()) return -1;
  if (cache.indexBuffer == buffer && !Forced()) return 0;
  // A null index buffer is cached but not sent.
  if (buffer != nullptr) D3D9Dev_SetIndices(buffer);
  cache.indexBuffer = buffer;
  return 0;
}

int Graphics_D3D9_RenderState_ApplyAll() {
  D3D9RenderStateCache& cache = Cache();
  if (NoDevice()) return 0;
  // With force raised, every setter below skips its comparison and its flush.
  cache.force = 1;
  cache.settingsChanged = 1;
  Graphics_D3D9_RenderState_SetFogEnable(cache.fogEnable);
  // Copies are passed so that no argument aliases the cache field the setter overwrites.
  const D3DVIEWPORT9 viewport = cache.viewport;
  if (viewport.Width != 0 && viewport.Height != 0) Graphics_D3D9_RenderState_SetViewport(&viewport);
  const RECT scissor = cache.scissor;
  Graphics_D3D9_RenderState_SetScissorRect(&scissor);
  Graphics_D3D9_DrawState_BindTexture(Graphics_D3D9_DrawState_CurrentTexture());
  // Base state runs before cull mode because it sends culling as none.
  Graphics_D3D9_RenderState_SetBaseState();
  Graphics_D3D9_RenderState_SetDrawMode(cache.drawMode);
  Graphics_D3D9_RenderState_ApplyBlendAndTextures(nullptr, 0, 1, 0);
  Graphics_D3D9_RenderState_ApplyBlendAndTextures(nullptr, 0, 1, 1);
  Graphics_D3D9_RenderState_SetDepthTest(cache.zEnable);
  Graphics_D3D9_RenderState_SetZWriteEnable(cache.zWriteEnable);
  Graphics_D3D9_RenderState_SetZFunc(cache.zFunc);
  Graphics_D3D9_RenderState_SetDepthBias(cache.depthBias);
  Graphics_D3D9_RenderState_SetFillMode(cache.fillMode);
  Graphics_D3D9_RenderState_SetCulling(cache.cullMode);
  Graphics_D3D9_RenderState_SetShadeMode(cache.shadeMode);
  const D3DMATERIAL9 material = cache.material;
  Graphics_D3D9_RenderState_ApplyMaterial(&material);
  Graphics_D3D9_RenderState_SetSpecular(cache.specularEnable);
  Graphics_D3D9_RenderState_SetUseVertexDiffuse(cache.useVertexDiffuse);
  Graphics_D3D9_RenderState_SetUseVertexSpecular(cache.useVertexSpecular);
  D3D9ShaderConstantSet& set = D3D9ShaderConstants;
  // Each type's applied values are sent again from a 4096-byte copy, from register 0 over
  // registerCount registers.
  uint8_t copy[4096];
  for (int type = 0; type < D3D9ConstantTypes; ++type) {
    const D3D9ShaderConstantArea& applied = set.applied[type];
    std::memcpy(copy, applied.values, sizeof copy);
    Graphics_D3D9_ShaderConstSet_SendRange(&set, type, 0, copy, applied.registerCount);
  }
  // Setters compare and flush again once force is back to 0.
  cache.force = 0;
  return 0;
}
