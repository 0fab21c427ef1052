// Double of the Direct3D 9 render-state cache, shader-constant set and
// built-in shaders that start-up and shut-down call: each call is logged.
#include <string>

#include "CallLog.h"
#include "Direct3D9/D3D9StartUp.h"

int Graphics_D3D9_RenderState_ApplyAll() {
  LogCall("Graphics_D3D9_RenderState_ApplyAll");
  return 0;
}
int Graphics_D3D9_ShaderConstSet_Initialize() {
  LogCall("Graphics_D3D9_ShaderConstSet_Initialize");
  return 0;
}
int Graphics_D3D9_ShaderConstSet_EnableAreas(int areas) {
  LogCall("Graphics_D3D9_ShaderConstSet_EnableAreas", {std::to_string(areas)});
  return 0;
}
int Graphics_D3D9_CreateBuiltinShaders() {
  LogCall("Graphics_D3D9_CreateBuiltinShaders");
  return 0;
}
int Graphics_D3D9_CreateVertexDeclarations() {
  LogCall("Graphics_D3D9_CreateVertexDeclarations");
  return 0;
}
int Graphics_D3D9_ReleaseVertexDeclarations() {
  LogCall("Graphics_D3D9_ReleaseVertexDeclarations");
  return 0;
}
int Graphics_D3D9_ReleaseShaders() {
  LogCall("Graphics_D3D9_ReleaseShaders");
  return 0;
}
int Graphics_D3D9_ShaderPackages_Release() {
  LogCall("Graphics_D3D9_ShaderPackages_Release");
  return 0;
}
