// Mutated shader code through the Direct3D 9 backend's shader creation on the
// stand-in: the code is copied into a shader handle and its constant table is
// kept only when it lies inside the code, so nothing may read past the size
// given. The device itself reads shader code without a length, as the
// platform does: the input sits in a zero-padded buffer as long as any blob
// can claim to be.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "D3D9FuzzRig.h"
#include "Direct3D9/D3D9Device.h"
#include "Direct3D9/D3D9DeviceObjects.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/Graphs.h"
#include "Graphics/ShaderHandles.h"
#include "Handle.h"
#include "platform/d3d/DeviceObservation.h"
#include "platform/d3d9/D3D9.h"

namespace {

using namespace platform;

// The longest blob a header can claim: a full comment and 16 full elements.
constexpr size_t kLongestBlob = 4 + 4 + 0xFFFF * 4 + 10 + 16 * 34;

// Shader handles, released through the backend's table when deleted.
struct Rig : D3D9FuzzRig {
  Rig() {
    GraphicsBackendKind = 1;
    const GraphicsHandleTypeInfo info = Graphics_Image_GetHandleTypeInfo(HandleTypeShader);
    RegisterHandleType(HandleTypeShader, info.dataSize, 64, info.initRoutine,
                       info.terminateRoutine, info.dumpRoutine, u"Shader");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  static std::vector<uint8_t> padded(kLongestBlob + 8, 0);
  if (rig.device == nullptr || size > kLongestBlob) return 0;
  std::fill(padded.begin(), padded.end(), 0);
  if (size > 0) std::memcpy(padded.data(), data, size);
  for (int kind : {0, 1, 2}) {
    const int handle = AllocHandle(HandleTypeShader, 0, -1);
    if (handle == -1) return 0;
    if (Graphics_D3D9_CreateShader(handle, kind, padded.data(), static_cast<int>(size), 0, 0) == 0) {
      // What was kept points inside the handle's own copy of the code.
      const ShaderRecord* record = Graphics_Shader_LookupShaderRecord(handle, 0);
      const auto* part = static_cast<const D3D9ShaderPart*>(record->backend);
      if (part->constants != nullptr && part->constantCount > 0) {
        const auto* copy = static_cast<const uint8_t*>(record->code);
        volatile uint8_t last = part->constants[static_cast<size_t>(part->constantCount) * 20 - 1];
        (void)last;
        if (part->constants < copy || part->constants + part->constantCount * 20 > copy + size) {
          __builtin_trap();
        }
      }
    }
    FreeHandle(handle, 0, nullptr);
  }
  TakeD3DStandInErrors();
  return 0;
}
