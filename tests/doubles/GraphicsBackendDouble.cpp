#include "GraphicsBackendDouble.h"

#include <atomic>

#include "Graphics/GraphicsBackend.h"

namespace {
std::atomic<void*> directDraw{nullptr};
}  // namespace

void SetDirectDrawObjectDouble(void* object) { directDraw = object; }

void* GetDirectDrawObject() { return directDraw; }
