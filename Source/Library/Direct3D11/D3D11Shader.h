// The Direct3D 11 backend's shaders: the built-in packages expanded into
// code entries, the shader objects made from them (the 2D sets at start-up,
// the 3D sets on first use), the input layouts of the vertex kinds, the
// choice of shaders and blend key for every standard 2D and fixed-function
// 3D draw, and the library's user shader handles.
#pragma once

#include <cstdint>

#include "Archive.h"
#include "platform/d3d11/D3D11.h"

struct ShaderRecord;
struct ShaderConstantBufferRecord;

// One entry of an expanded package: its code inside the package's block.
struct D3D11ShaderCode {
  const void* code;
  int size;  // 0: the entry has no code
};

constexpr int D3D11BaseEntryCount = 259;
constexpr int D3D11FilterBlendEntryCount = 512;
constexpr int D3D11Shader3DEntryCount = 2822;
constexpr int D3D11ModelEntryCount = 2476;

// The expanded packages. The text of each is decoded once per program run;
// the blocks live until the graphics shut-down frees them.
struct D3D11ShaderPackageSet {
  int baseDone;
  void* baseBlock;
  D3D11ShaderCode base[D3D11BaseEntryCount];
  void* filterBlendBlock;
  D3D11ShaderCode filterBlend[D3D11FilterBlendEntryCount];
  void* filterArchiveBlock;
  ArchiveState filterArchive;  // the image filters' shader files, by name
  int shader3DDone;
  void* shader3DBlock;
  D3D11ShaderCode shader3D[D3D11Shader3DEntryCount];
  int modelDone;
  void* modelBlock;
  D3D11ShaderCode model[D3D11ModelEntryCount];
};
extern D3D11ShaderPackageSet D3D11ShaderPackages;

// The light combination numbers: six light types (slot 0 most significant,
// base 4), three light types, three light classes (base 3).
struct D3D11LightCombinationTables {
  uint16_t sixLights[4096];
  uint16_t threeLights[64];
  uint16_t lightClasses[27];
};
extern D3D11LightCombinationTables D3D11LightCombinations;

// The blend table, one row per blend mode: variant, blend enable, source,
// destination, operation, source alpha, destination alpha, alpha operation,
// write mask, alpha-use flag (Direct3D 11 factors and operations).
constexpr int D3D11BlendModeCount = 38;
extern const int D3D11BlendTable[D3D11BlendModeCount][10];

// A vertex kind's layout record: the shader it belongs to, the stride and
// its elements, ended by one without a semantic name.
struct D3D11VertexKindLayout {
  const char* shaderName;
  int stride;
  platform::D3D11_INPUT_ELEMENT_DESC elements[12];
};
// The eight kinds; colour elements switch to B8G8R8A8 for BGRA vertex
// colours when the layouts are made, and stay switched.
extern D3D11VertexKindLayout D3D11VertexKindLayouts[8];

struct D3D11ShaderObjects {
  // Base package.
  platform::ID3D11VertexShader* vertex2D[8];
  platform::ID3D11PixelShader* untextured[14];
  platform::ID3D11PixelShader* textured[224];
  platform::ID3D11PixelShader* mask;
  platform::ID3D11PixelShader* reverseMask;
  platform::ID3D11PixelShader* maskSet[4];
  platform::ID3D11PixelShader* reverseMaskSet[4];
  platform::ID3D11VertexShader* transferVertex;
  platform::ID3D11VertexShader* transferVertex8;
  platform::ID3D11PixelShader* transferPixel;
  // 3D package, made on first use.
  platform::ID3D11VertexShader* perPixelVertex[8];
  platform::ID3D11PixelShader* perPixelPixel[2352];
  platform::ID3D11VertexShader* shadowMapVertex[2];
  platform::ID3D11VertexShader* noLightingVertex[4];
  platform::ID3D11VertexShader* perVertexVertex[160];
  platform::ID3D11PixelShader* shadowMapPixel[2];
  platform::ID3D11PixelShader* noLightingPixel[14];
  platform::ID3D11PixelShader* perVertexPixel[280];
  // Model vertex shaders that give the model layouts' signatures.
  platform::ID3D11VertexShader* modelLayoutVertex[6];
  // Input layouts.
  platform::ID3D11InputLayout* vertexKind[8];
  platform::ID3D11InputLayout* transfer;
  platform::ID3D11InputLayout* transfer8;
  platform::ID3D11InputLayout* model[6];  // skinning + vertex type x 3
};
extern D3D11ShaderObjects D3D11Shaders;

// Start-up and shut-down.
int Graphics_D3D11_BuiltinShaders_Create();
int Graphics_D3D11_BuiltinShaders_Release();
// 1 when the base and filter packages are expanded (or were), else 0.
int Graphics_D3D11_BasePackages_Expand();
int Graphics_D3D11_BasePackages_Free();
// Frees the 3D and model blocks and clears their done flags. 0.
int Graphics_D3D11_ShaderPackages_Free3D();
int Graphics_D3D11_VertexKindLayouts_Create();
int Graphics_D3D11_VertexKindLayouts_Release();
int Graphics_D3D11_ModelLayouts_Release();

// Per draw.
int Graphics_D3D11_SetupStandard2DDraw();
// Binds the fixed-function 3D shaders: 1, or 0 when one could not be made.
int Graphics_D3D11_Shader_Normal3DDraw_Setup();
int Graphics_D3D11_Shader3D_SetupPackage();
int Graphics_D3D11_SetupModelShaderPackage();
int Graphics_D3D11_InputLayout_Model_Create(int vertexType, int skinning);
int Graphics_D3D11_IsAlphaTestActive(int alphaTest, int function);
int Graphics_D3D11_CreateVertexShaderSet(const D3D11ShaderCode* codes,
                                         platform::ID3D11VertexShader** shaders, int count);
// 200, 400 or 500 by the device's feature level; 0 for another.
int Graphics_D3D11_GetShaderModelVersion();

// User shader handles (kind 0 vertex, 1 pixel, 2 geometry). The code is
// copied into the handle; with freeCode the caller's block is freed, also on
// failure.
int Graphics_D3D11_CreateShader(int shader, int kind, const void* code, int size, int freeCode,
                                int async);
int Graphics_D3D11_ReleaseShader(ShaderRecord* shader);
// Makes the handle's shader object again from its kept code (after a new
// device); failures leave it without one. 0 or -1.
int Graphics_D3D11_RecreateUserShaderObject(ShaderRecord* shader);
int Graphics_D3D11_BindUserVertexShader(int shader);
int Graphics_D3D11_BindUserPixelShader(int shader);
int Graphics_D3D11_BindUserGeometryShader(int shader);
int Graphics_D3D11_ReleaseUserConstantBuffer(ShaderConstantBufferRecord* buffer);
// The pixel shader object of a pixel shader handle's record, else null.
platform::ID3D11PixelShader* Graphics_D3D11_PixelShaderObject(ShaderRecord* shader);
