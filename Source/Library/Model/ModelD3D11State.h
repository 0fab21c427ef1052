// A model mesh's material, blend and texture state on Direct3D 11, set in
// the device-state cache once per mesh before its triangle lists are drawn,
// and the toon outline pass's own material and width.
#pragma once

#include "Model/ModelRecords.h"
#include "platform/d3d11/D3D11.h"

// False when the mesh is invisible (nothing is touched then).
bool MDL_D3D11_SetupMeshDrawState(ModelMesh* mesh);
void MDL_D3D11_SetupOutlineDrawState(ModelMesh* mesh, float outlineWidth);
// Texture views 0 to 10 with their samplers; the binding's result.
int MDL_D3D11_SetupMeshTextures(ModelMesh* mesh);

// Null when the graph cannot be looked up.
platform::ID3D11ShaderResourceView* MDL_D3D11_GetGraphTextureView(int graph);
platform::ID3D11ShaderResourceView* MDL_D3D11_GetWhiteTextureView();
platform::ID3D11ShaderResourceView* MDL_D3D11_GetModelTextureView(const ModelTexture* texture);
