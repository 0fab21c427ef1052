#include "RecordingModelBackend.h"

#include <utility>
#include <vector>

#include "CallLog.h"
#include "Model/ModelBackend.h"

namespace {

std::function<void(const std::string&, int)>& Hook() {
  static std::function<void(const std::string&, int)> hook;
  return hook;
}

int Note(const std::string& name, int handle, std::vector<std::string> arguments) {
  if (Hook()) Hook()(name, handle);
  LogCall(name, std::move(arguments));
  return 0;
}

int MeshIndex(const ModelMesh* mesh) {
  return static_cast<int>(mesh - mesh->frame->model->meshes);
}

// Lists by their index in their mesh.
int ListIndex(const ModelBaseTriangleList* list) {
  return static_cast<int>(list - list->mesh->firstTriangleList);
}

std::string Text(int value) { return std::to_string(value); }

}  // namespace

void SetRecordingModelBackendHook(std::function<void(const std::string&, int)> hook) {
  Hook() = std::move(hook);
}

#define RECORDED_MODEL_BODIES(PREFIX)                                                         \
  int MDL_##PREFIX##_BeginModelDraw(Model* model) {                                          \
    return Note("MDL_" #PREFIX "_BeginModelDraw", model->header.handle,                       \
                {Text(model->header.handle)});                                                \
  }                                                                                           \
  int MDL_##PREFIX##_DrawMesh(ModelMesh* mesh, int triangleList) {                           \
    return Note("MDL_" #PREFIX "_DrawMesh", 0, {Text(MeshIndex(mesh)), Text(triangleList)});  \
  }                                                                                           \
  int MDL_##PREFIX##_UpdateShapeVertices(int model) {                                        \
    return Note("MDL_" #PREFIX "_UpdateShapeVertices", model, {Text(model)});                 \
  }                                                                                           \
  int MDL_##PREFIX##_SetupModelBaseVertexBuffers(int modelBase, int keep, int asyncThread) { \
    return Note("MDL_" #PREFIX "_SetupModelBaseVertexBuffers", modelBase,                     \
                {Text(modelBase), Text(keep), Text(asyncThread)});                            \
  }                                                                                           \
  int MDL_##PREFIX##_SetupModelVertexBuffers(int model, int asyncThread) {                   \
    return Note("MDL_" #PREFIX "_SetupModelVertexBuffers", model,                             \
                {Text(model), Text(asyncThread)});                                            \
  }                                                                                           \
  int MDL_##PREFIX##_ReleaseTriangleListBuffers(ModelBaseTriangleList* list) {               \
    return Note("MDL_" #PREFIX "_ReleaseTriangleListBuffers", 0, {Text(ListIndex(list))});    \
  }                                                                                           \
  int MDL_##PREFIX##_ReleaseModelBaseVertexBuffers(int modelBase) {                          \
    return Note("MDL_" #PREFIX "_ReleaseModelBaseVertexBuffers", modelBase,                   \
                {Text(modelBase)});                                                           \
  }                                                                                           \
  int MDL_##PREFIX##_ReleaseModelVertexBuffers(int model) {                                  \
    return Note("MDL_" #PREFIX "_ReleaseModelVertexBuffers", model, {Text(model)});           \
  }

RECORDED_MODEL_BODIES(D3D9)
