// The model shaders on Direct3D 11: the pair of built-in shaders that draws
// one triangle list, chosen from its vertex kind, its material, the alpha
// test and the lighting, fog and shadow-map state, made from the model
// package on first use, and the input layout of its vertex format.
#pragma once

#include "Model/ModelRecords.h"
#include "platform/d3d11/D3D11.h"

// The model package's families in package order, each a run of entries.
enum class ModelShaderFamily : int {
  Unselected = 0,
  PerPixelVertex,
  PerPixelToon1,
  PerPixelToon2,
  PerPixelNormal,
  OtherShadings,
  ShadowMapOutlineVertex,
  OutlineVertex,
  ShadowMapVertex,
  UnlitVertex,
  PerVertexVertex,
  ShadowMapToon1,
  ShadowMapToon2,
  ShadowMapNormal,
  UnlitToon1,
  UnlitToon2,
  UnlitNormal,
  PerVertexToon1,
  PerVertexToon2,
  PerVertexNormal,
  Count
};

// The package entry of a family's slot.
int MDL_D3D11_ModelShaderEntry(ModelShaderFamily family, int slot);

// The shader objects made so far, by package entry (null until first use).
struct ModelShaderTables {
  platform::ID3D11VertexShader* vertex[2476];
  platform::ID3D11PixelShader* pixel[2476];
};
extern ModelShaderTables ModelD3D11Shaders;

// 1 when a pair and the input layout were bound, 0 when the list cannot be
// drawn. kind: 0 rigid, 1 four-bone, 2 eight-bone, 3 free-bone (as rigid).
int MDL_D3D11_ShaderSetup(ModelMesh* mesh, int kind, int outline);
// Releases every model shader object (with the other built-in shaders). 0.
int MDL_D3D11_ReleaseModelShaders();
