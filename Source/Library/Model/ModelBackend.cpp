/*
 * Each operation reads GraphicsBackendKind at call time and forwards its arguments unchanged to
 * the matching backend body, passing that body's return value back. Kinds other than 1 and 2 get 0
 * with nothing done. Callers therefore use one set of entry points whichever backend runs, and a
 * change of the kind between calls sends later calls to the other backend.
 */
#include "Model/ModelBackend.h"

#include "Graphics/GraphicsBackend.h"

int MDL_BeginModelDraw(Model* model) {
  switch (GraphicsBackendKind) {
    case 1: return MDL_D3D9_BeginModelDraw(model);
    case 2: return MDL_D3D11_BeginModelDraw(model);
    default: return 0;
  }
}

int MDL_DrawMesh(ModelMesh* mesh, int triangleList) {
  switch (GraphicsBackendKind) {
    case 1: return MDL_D3D9_DrawMesh(mesh, triangleList);
    case 2: return MDL_D3D11_DrawMesh(mesh, triangleList);
    default: return 0;
  }
}

// Only Direct3D 11 has an end step, so under Direct3D 9 this returns 0 at once.
int MDL_EndModelDraw() {
  return GraphicsBackendKind == 2 ? MDL_D3D11_EndModelDraw() : 0;
}

int MDL_UpdateShapeVertices(int model) {
  switch (GraphicsBackendKind) {
    case 1: return MDL_D3D9_UpdateShapeVertices(model);
    case 2: return MDL_D3D11_UpdateShapeVertices(model);
    default: return 0;
  }
}

// keep and asyncThread pass through untouched; what they mean is up to the backend body.
int MDL_SetupModelBaseVertexBuffers(int modelBase, int keep, int asyncThread) {
  switch (GraphicsBackendKind) {
    case 1: return MDL_D3D9_SetupModelBaseVertexBuffers(modelBase, keep, asyncThread);
    case 2: return MDL_D3D11_SetupModelBaseVertexBuffers(modelBase, keep, asyncThread);
    default: return 0;
  }
}

int MDL_SetupModelVertexBuffers(int model, int asyncThread) {
  switch (GraphicsBackendKind) {
    case 1: return MDL_D3D9_SetupModelVertexBuffers(model, asyncThread);
    case 2: return MDL_D3D11_SetupModelVertexBuffers(model, asyncThread);
    default: return 0;
  }
}

// Neither backend keeps anything of its own per base.
int MDL_TerminateModelBaseBackend(ModelBase*) { return 0; }

int MDL_ReleaseTriangleListBuffers(ModelBaseTriangleList* list) {
  switch (GraphicsBackendKind) {
    case 1: return MDL_D3D9_ReleaseTriangleListBuffers(list);
    case 2: return MDL_D3D11_ReleaseTriangleListBuffers(list);
    default: return 0;
  }
}

int MDL_ReleaseModelBaseVertexBuffers(int modelBase) {
  switch (GraphicsBackendKind) {
    case 1: return MDL_D3D9_ReleaseModelBaseVertexBuffers(modelBase);
    case 2: return MDL_D3D11_ReleaseModelBaseVertexBuffers(modelBase);
    default: return 0;
  }
}

int MDL_ReleaseModelVertexBuffers(int model) {
  switch (GraphicsBackendKind) {
    case 1: return MDL_D3D9_ReleaseModelVertexBuffers(model);
    case 2: return MDL_D3D11_ReleaseModelVertexBuffers(model);
    default: return 0;
  }
}

// Only the Direct3D 11 side holds backend-wide state to free (its work buffer), so kind 1 also
// gets 0 here.
int MDL_TerminateBackend() {
  return GraphicsBackendKind == 2 ? MDL_D3D11_TerminateBackend() : 0;
}
