/*
 * Logs each model drawing, termination and vertex-buffer call in CallLog through Note. Note then
 * runs the test's hook, if one is set, with the operation's name and a handle. The hook and the
 * result MDL_TerminateModelBase answers are function-local statics set by
 * SetModelRecordsDoubleHook and SetModelBaseTerminateResult. Both stay in force until a test sets
 * them again.
 */
#include "ModelRecordsDouble.h"

#include <utility>

#include "CallLog.h"
#include "Model/ModelRecords.h"

namespace {

std::function<void(const std::string&, int)>& Hook() {
  static std::function<void(const std::string&, int)> hook;
  return hook;
}

int& BaseTerminateResult() {
  static int result = 0;
  return result;
}

void Note(const std::string& name, int handle, std::vector<std::string> arguments) {
  LogCall(name, std::move(arguments));
  // The hook runs after the log entry, so a hook that reads CallLog already sees this call.
  if (Hook()) Hook()(name, handle);
}

}  // namespace

void SetModelRecordsDoubleHook(std::function<void(const std::string&, int)> hook) {
  Hook() = std::move(hook);
}

void SetModelBaseTerminateResult(int result) { BaseTerminateResult() = result; }

int MDL_DrawModelNow(Model* model) {
  // A null model reaches the hook as handle 0, and the call is logged with no arguments.
  Note("MDL_DrawModelNow", model != nullptr ? model->header.handle : 0, {});
  return 0;
}

int MDL_TerminateModelBase(ModelBase* base) {
  Note("MDL_TerminateModelBase", base->header.handle, {std::to_string(base->header.handle)});
  return BaseTerminateResult();
}

int MDL_TerminateModel(Model* model) {
  Note("MDL_TerminateModel", model->header.handle, {std::to_string(model->header.handle)});
  return 0;
}

int MDL_SetupModelBaseVertexBuffers(int modelBase, int keep, int asyncThread) {
  Note("MDL_SetupModelBaseVertexBuffers", modelBase,
       {std::to_string(modelBase), std::to_string(keep), std::to_string(asyncThread)});
  return 0;
}

int MDL_ReleaseModelBaseVertexBuffers(int modelBase) {
  Note("MDL_ReleaseModelBaseVertexBuffers", modelBase, {std::to_string(modelBase)});
  return 0;
}

int MDL_ReleaseModelVertexBuffers(int model) {
  Note("MDL_ReleaseModelVertexBuffers", model, {std::to_string(model)});
  return 0;
}

int MDL_TerminateBackend() {
  // The backend call has no handle, so the hook sees 0.
  Note("MDL_TerminateBackend", 0, {});
  return 0;
}
