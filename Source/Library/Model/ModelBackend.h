// The model layer's backend operations. Each dispatcher calls the running
// backend's body (Direct3D 9 for kind 1, Direct3D 11 for kind 2); on any
// other kind it does nothing and answers 0.
#pragma once

#include "Model/ModelRecords.h"

int MDL_BeginModelDraw(Model* model);
// triangleList -1: every list of the mesh.
int MDL_DrawMesh(ModelMesh* mesh, int triangleList);
int MDL_EndModelDraw();
int MDL_UpdateShapeVertices(int model);
int MDL_SetupModelBaseVertexBuffers(int modelBase, int keep, int asyncThread);
int MDL_SetupModelVertexBuffers(int model, int asyncThread);
int MDL_TerminateModelBaseBackend(ModelBase* base);
int MDL_ReleaseTriangleListBuffers(ModelBaseTriangleList* list);
int MDL_ReleaseModelBaseVertexBuffers(int modelBase);
int MDL_ReleaseModelVertexBuffers(int model);
int MDL_TerminateBackend();

// The Direct3D 9 bodies.
int MDL_D3D9_BeginModelDraw(Model* model);
int MDL_D3D9_DrawMesh(ModelMesh* mesh, int triangleList);
int MDL_D3D9_UpdateShapeVertices(int model);
int MDL_D3D9_SetupModelBaseVertexBuffers(int modelBase, int keep, int asyncThread);
int MDL_D3D9_SetupModelVertexBuffers(int model, int asyncThread);
int MDL_D3D9_ReleaseTriangleListBuffers(ModelBaseTriangleList* list);
int MDL_D3D9_ReleaseModelBaseVertexBuffers(int modelBase);
int MDL_D3D9_ReleaseModelVertexBuffers(int model);

// The Direct3D 11 bodies.
int MDL_D3D11_BeginModelDraw(Model* model);
int MDL_D3D11_DrawMesh(ModelMesh* mesh, int triangleList);
int MDL_D3D11_EndModelDraw();
int MDL_D3D11_UpdateShapeVertices(int model);
int MDL_D3D11_SetupModelBaseVertexBuffers(int modelBase, int keep, int asyncThread);
int MDL_D3D11_SetupModelVertexBuffers(int model, int asyncThread);
int MDL_D3D11_ReleaseTriangleListBuffers(ModelBaseTriangleList* list);
int MDL_D3D11_ReleaseModelBaseVertexBuffers(int modelBase);
int MDL_D3D11_ReleaseModelVertexBuffers(int model);
int MDL_D3D11_TerminateBackend();
