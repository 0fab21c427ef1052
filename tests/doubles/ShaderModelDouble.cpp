// Double of the graphics front end's shader-model query.
#include "ShaderModelDouble.h"

#include <atomic>

#include "Graphics/ShaderModel.h"

namespace {
std::atomic<int> level{0};
}  // namespace

void SetShaderModelLevelDouble(int value) { level = value; }

int GetShaderModelLevel() { return level; }
