/*
 * Defines recording bodies, through a macro expanded for the D3D9 prefix, for beginning a model
 * draw and for drawing a mesh. Each body passes its name, a handle and its arguments as text to
 * Note. Note runs the test's hook first, if one is set, then appends the call to CallLog and
 * answers 0. The hook lives in a function-local static, so it exists before any test sets it.
 */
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
  // The index is the mesh's pointer distance from the start of its model's meshes array, reached
  // through the mesh's frame; a mesh at meshes + 3 gives 3.
  return static_cast<int>(mesh - mesh->frame->model->meshes);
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
  }

RECORDED_MODEL_BODIES(D3D9)
