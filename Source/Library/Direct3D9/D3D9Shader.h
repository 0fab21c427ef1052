// The Direct3D 9 backend's shaders: the built-in packages expanded, the 2D
// and mask shaders made from the 2D archive, the model-shader selection
// indices kept current from lights, fog and shadow maps, and the vertex
// declarations of every vertex layout the backend draws.
#pragma once

#include <cstdint>

#include "Archive.h"
#include "platform/d3d9/D3D9.h"

constexpr int D3D9NumberedEntries = 512;
constexpr int D3D9ModelDeclarations = 54;
constexpr int D3D9FixedDeclarations = 12;

struct D3D9ShaderPackageState {
  int initialized;
  void* block2D;
  void* numberedBlock;
  void* filterBlock;
  ArchiveState archive2D;
  ArchiveState filterArchive;  // the image filters' shader files
  const uint8_t* numberedCode[D3D9NumberedEntries];  // null: no entry
  int numberedSize[D3D9NumberedEntries];
};
extern D3D9ShaderPackageState D3D9ShaderPackages;

// The light-type combination numbers (types 0 none, 1 point, 2 spot, 3
// directional): six types base 4, three types base 4, three classes base 3.
struct D3D9LightCombinationTables {
  uint16_t sixLights[4096];
  uint16_t threeLights[64];
  uint16_t lightClasses[27];
};
extern D3D9LightCombinationTables D3D9LightCombinations;

struct D3D9BuiltinShaders {
  platform::IDirect3DVertexShader9* vertex2D;
  platform::IDirect3DPixelShader9* untextured[7][2];  // [type][alpha channel]
  // [blend][type][ignore colour][ignore texture alpha][alpha channel]
  platform::IDirect3DPixelShader9* textured[4][7][2][2][2];
  platform::IDirect3DPixelShader9* mask;
  platform::IDirect3DPixelShader9* maskChannel[4];  // alpha, red, green, blue
  platform::IDirect3DPixelShader9* maskChannelReverse[4];
};
extern D3D9BuiltinShaders D3D9Shaders;

// A model shader made on first use from its code; without code it stays null.
struct D3D9ModelVertexSlot {
  platform::IDirect3DVertexShader9* shader;
  const void* code;
};
struct D3D9ModelPixelSlot {
  platform::IDirect3DPixelShader9* shader;
  const void* code;
};
struct D3D9ModelShaderTables {
  D3D9ModelVertexSlot lit[20];  // by light number; 0 unlit
  D3D9ModelVertexSlot skinned[3];
  D3D9ModelVertexSlot skinnedFog[3][4];
  D3D9ModelVertexSlot lightVertex[48];  // shader model 3.0: fog + 24 x shadow
  D3D9ModelPixelSlot main[10];  // by class number
  D3D9ModelPixelSlot second[10];
  D3D9ModelPixelSlot third;
  D3D9ModelPixelSlot special[6];
  D3D9ModelPixelSlot lightPixel[84][2];  // six-light number, shadow
};
extern D3D9ModelShaderTables D3D9ModelShaders;

struct D3D9ShaderIndexState {
  int vertexShader;
  int pixelShader;
  int vertexShaderLight;
  int pixelShaderLight;
  int moreThanThreeLights;
};
extern D3D9ShaderIndexState D3D9ShaderIndex;

struct D3D9VertexDeclarationSet {
  // (kind x 3 + variant) x 9 + extra texture sets.
  platform::IDirect3DVertexDeclaration9* model[D3D9ModelDeclarations];
  platform::IDirect3DVertexDeclaration9* fixed[D3D9FixedDeclarations];
};
extern D3D9VertexDeclarationSet D3D9VertexDeclarations;

// 1 when the packages are ready, 0 on failure (nothing kept).
int Graphics_D3D9_ShaderPackages_Initialize();
// 1.
int Graphics_D3D9_ShaderPackages_Release();
// Decides whether programmable shaders are used and makes the built-in
// ones; always writes the c0 constants. 1.
int Graphics_D3D9_CreateBuiltinShaders();
// 0.
int Graphics_D3D9_ReleaseShaders();
void Graphics_D3D9_RefreshShaderIndex();
// 1 when the needed model shaders are bound, else 0. -1 for an index: none.
int Graphics_D3D9_SetupModelShader(int vertexIndex, int vertexLightIndex, int pixelIndex,
                                   int pixelLightIndex);
// 0.
int Graphics_D3D9_CreateVertexDeclarations();
int Graphics_D3D9_ReleaseVertexDeclarations();
