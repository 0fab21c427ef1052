// Shader constants of the Direct3D 11 backend: each constant buffer is a
// device buffer plus a copy in memory that the backend writes field by
// field; the copy goes to the device in one update only when it changed.
// Seven built-in buffers carry the fixed-function emulation; their layouts
// are given float by float below.
#pragma once

#include <cstdint>

#include "Matrix.h"
#include "platform/d3d11/D3D11.h"

struct D3D11LightRecord;
struct D3D11MaterialRecord;

// One block: this header, then the copy (size bytes, zero at creation).
struct D3D11ConstantBuffer {
  int32_t size;  // a multiple of 16
  platform::ID3D11Buffer* buffer;
  void* data;                 // the copy, right after the header
  int32_t changed;            // the copy differs from the device buffer
  D3D11ConstantBuffer* next;  // the live list, newest first
  D3D11ConstantBuffer* prev;
};

// The built-in buffers, made by device start-up in this order.
struct D3D11BuiltinConstantBuffers {
  D3D11ConstantBuffer* common;       // vertex and pixel slot 0: lights, material, fog
  D3D11ConstantBuffer* transform;    // vertex slot 1: matrices, vertex-colour switches
  D3D11ConstantBuffer* extraVertex;  // vertex slot 2: shadow-map matrices, texture transform
  D3D11ConstantBuffer* localWorld;   // vertex slot 3: 54 skinning matrices
  D3D11ConstantBuffer* pixelBase;    // pixel slot 1: factor colour, alpha test, 2D switches
  D3D11ConstantBuffer* pixelShadow;  // pixel slot 2: shadow-map parameters
  D3D11ConstantBuffer* pixelFilter;  // pixel slot 3: 80 float4 of the image filters
};
extern D3D11BuiltinConstantBuffers D3D11Constants;

// The record, or null (logged) for a size that is not a positive multiple of
// 16, no memory or no buffer. With asyncThread set the device buffer is made
// on the main thread.
D3D11ConstantBuffer* Graphics_D3D11_ConstantBuffer_Create(int size, int asyncThread);
// Unbinds it from the device-state cache's records, releases and frees it. 0.
int Graphics_D3D11_ConstantBuffer_Delete(D3D11ConstantBuffer* record);
// Sends the copy when it changed. 0.
int Graphics_D3D11_ConstantBuffer_Upload(D3D11ConstantBuffer* record);
// The live list's length.
int Graphics_D3D11_ConstantBuffer_Count();
// Binds records to pixel slots first .. first + count - 1 through the cache;
// -1 past slot 13.
int Graphics_D3D11_RenderState_BindPSConstantBuffers(int first, int count,
                                                     D3D11ConstantBuffer* const* records);

// The seven built-in buffers (768, 256, 288, 2592, 80, 96, 1280 bytes). On a
// failure those made are deleted: -1.
int Graphics_D3D11_CreateBuiltinConstantBuffers();
int Graphics_D3D11_DeleteBuiltinConstantBuffers();

// Recomputations from the device-state cache's records.
// Fog factors from start, end and density. 0.
int Graphics_D3D11_UpdateFogConstants();
// Light ambient x material ambient of every enabled light up to the highest,
// and global ambient x material ambient + emissive. 0.
int Graphics_D3D11_UpdateLightConstants();
// The texture transform's first two columns. 0.
int Graphics_D3D11_UpdateTextureTransformConstants();

// Float positions in the built-in layouts. Fields marked int hold a 32-bit
// integer stored unchanged.
namespace D3D11Layout {
// Common constants (192 floats).
constexpr int kLightBlockFloats = 28;
constexpr int LightBlock(int slot) { return kLightBlockFloats * slot; }
constexpr int kMaterialDiffuse = 168;
constexpr int kMaterialSpecular = 172;
constexpr int kAmbientEmissive = 176;  // global ambient x material ambient + emissive
constexpr int kMaterialPower = 180;
constexpr int kMaterialSourceWords = 181;  // three ints
constexpr int kFogEndFactor = 184;         // end / (end - start)
constexpr int kFogScale = 185;             // -1 / (end - start)
constexpr int kFogDensity = 186;
constexpr int kFogE = 187;
constexpr int kFogColor = 188;  // red, green, blue as byte / 255, then 1.0
// A light block (28 floats).
constexpr int kLightType = 0;      // int
constexpr int kLightPosition = 4;  // in view space
constexpr int kLightRangeSquared = 7;
constexpr int kLightDirection = 8;  // in view space
constexpr int kLightFalloff = 11;
constexpr int kLightDiffuse = 12;
constexpr int kLightCosHalfPhi = 15;
constexpr int kLightSpecular = 16;
constexpr int kLightSpotScale = 19;  // 1 / (cos(theta / 2) - cos(phi / 2))
constexpr int kLightAmbient = 20;
constexpr int kLightAttenuation = 24;
// Transform constants (64 floats).
constexpr int kScreenToClip = 0;  // transposed
constexpr int kProjection = 16;   // transposed
constexpr int kView = 32;         // the first three columns as rows
constexpr int kWorld = 44;        // likewise
constexpr int kDrawScalar = 56;   // four copies
constexpr int kUseVertexDiffuse = 60;
constexpr int kUseVertexSpecular = 61;
constexpr int kSpecularOn = 62;
// Extra vertex constants (72 floats).
constexpr int ShadowMapMatrix(int slot) { return 16 * slot; }  // transposed
constexpr int kTextureTransform = 48;  // first column, then second, as rows of four
// Local-world matrices (648 floats): 54 of 3 rows of 4.
constexpr int kLocalWorldMatrices = 54;
// Pixel base constants (20 floats).
constexpr int kFactorColor = 0;
constexpr int kAlphaMultiply = 4;
constexpr int kAlphaReference = 5;  // reference / 255
constexpr int kAlphaFunction = 8;   // int, library codes 1-8
constexpr int kIntegerSwitch = 9;   // int
constexpr int kColorSwitch = 12;    // three floats
constexpr int kAlphaSwitch = 15;
constexpr int kAddColor = 16;  // red, green, blue / 255, then 0.0
// Pixel shadow constants (24 floats): 8 per shadow-map slot.
constexpr int ShadowParameters(int slot) { return 8 * slot; }        // two parameters
constexpr int ShadowLightFactors(int slot) { return 8 * slot + 2; }  // three lights
// Pixel filter constants: 80 float4.
constexpr int kFilterValues = 80;
}  // namespace D3D11Layout

// Writers of the layouts' computed fields; each writes floats only.
// A light block from a light's parameters and the view matrix.
void Graphics_D3D11_WriteLightConstants(float* block, const D3D11LightRecord& light,
                                        const Matrix4& view);
// Re-expresses a block's position and direction with a new view matrix.
void Graphics_D3D11_WriteLightPlacement(float* block, const D3D11LightRecord& light,
                                        const Matrix4& view);
// Material diffuse, specular, power (raised to 1e-11) and three source words.
void Graphics_D3D11_WriteMaterialConstants(float* common, const D3D11MaterialRecord& material,
                                           const int sourceWords[4]);
void Graphics_D3D11_WriteFogColor(float* common, uint32_t color);
// 16 floats: row r = column r of the matrix.
void Graphics_D3D11_WriteTransposed(float* at, const Matrix4& matrix);
// 12 floats: the matrix's first three columns as rows.
void Graphics_D3D11_WriteColumns3(float* at, const Matrix4& matrix);
// A shadow-map slot's matrix transposed, or four rows of (0, 0, 0, -1) for none.
void Graphics_D3D11_WriteShadowMapMatrix(float* extraVertex, int slot, const Matrix4* matrix);
// An int stored unchanged in a float position.
void Graphics_D3D11_WriteInt(float* at, int value);
