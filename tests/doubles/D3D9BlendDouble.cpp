// Double of the Direct3D 9 blend application and the 2D draw-settings
// texture setter that the render-state cache's re-send calls: each call is
// logged.
#include <string>

#include "CallLog.h"
#include "Direct3D9/D3D9RenderState.h"

int Graphics_D3D9_RenderState_ApplyBlendAndTextures(const void*, int keepStageOps,
                                                    int resolveHandles, int allowShader) {
  LogCall("Graphics_D3D9_RenderState_ApplyBlendAndTextures",
          {std::to_string(keepStageOps), std::to_string(resolveHandles),
           std::to_string(allowShader)});
  return 0;
}

int Graphics_D3D9_DrawState_BindTexture(platform::IDirect3DBaseTexture9*) {
  LogCall("Graphics_D3D9_DrawState_BindTexture");
  return 0;
}

platform::IDirect3DBaseTexture9* Graphics_D3D9_DrawState_CurrentTexture() { return nullptr; }
