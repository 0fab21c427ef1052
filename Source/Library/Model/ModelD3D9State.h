// A model mesh's device state on Direct3D 9, set before its triangle lists
// are drawn: material, culling, the blend description, the model shader
// indices, and the texture stages of the material (programmable or fixed
// function) or of the toon outline.
#pragma once

#include "Direct3D9/D3D9Blend.h"
#include "Model/ModelRecords.h"

// The four model shader indices a mesh draw starts from and adds to.
struct ModelD3D9ShaderIndices {
  int vertex;
  int pixel;
  int vertexLight;
  int pixelLight;
};

// An empty description: no stages, every stage field left as it is.
void MDL_D3D9_ClearDescription(TextureStageBlendDesc* description);

// 1 to draw, 0 when the mesh's diffuse alpha is at most 1e-7 (nothing drawn).
int MDL_D3D9_SetupMeshDrawState(ModelD3D9ShaderIndices* indices,
                                TextureStageBlendDesc* description, ModelMesh* mesh,
                                int* specular);
void MDL_D3D9_SetupMaterialTextures(ModelBase* base, TextureStageBlendDesc* description,
                                    ModelMesh* mesh, int programmable, int specular);
void MDL_D3D9_SetupOutlineTextures(ModelBase* base, TextureStageBlendDesc* description,
                                   ModelMesh* mesh, int programmable);
void MDL_D3D9_SetupOutlineDrawState(TextureStageBlendDesc* description, ModelMesh* mesh,
                                    float outlineWidth);

// The mesh's blend mode (0 while a shadow map is drawn) and parameter.
int MDL_D3D9_MeshBlendMode(const ModelMesh* mesh);
int MDL_D3D9_MeshBlendParam(const ModelMesh* mesh);
