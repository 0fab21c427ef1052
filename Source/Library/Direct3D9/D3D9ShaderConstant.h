// The Direct3D 9 shader-constant set: four use areas per constant type, each
// register owned by the highest enabled area that uses it, and only owners'
// values sent to the device. Filters and models overwrite registers for a
// while and give them back without knowing what was there.
#pragma once

#include <cstdint>

constexpr int D3D9ConstantTypes = 6;  // vertex F, I, B, pixel F, I, B
constexpr int D3D9ConstantAreas = 4;
constexpr int D3D9ConstantMaxRanges = 256;
constexpr uint8_t D3D9ConstantNoOwner = 255;

enum D3D9ConstantType : int {
  D3D9Const_VertexFloat = 0,
  D3D9Const_VertexInt = 1,
  D3D9Const_VertexBool = 2,
  D3D9Const_PixelFloat = 3,
  D3D9Const_PixelInt = 4,
  D3D9Const_PixelBool = 5,
};

struct D3D9ShaderConstantRange {
  uint16_t first;
  uint16_t end;  // exclusive
};

struct D3D9ShaderConstantArea {
  // Sorted, disjoint and never touching.
  D3D9ShaderConstantRange ranges[D3D9ConstantMaxRanges];
  int rangeCount;
  int registerCount;
  int registerSize;  // bytes
  uint8_t values[4096];
};

struct D3D9ShaderConstantSet {
  int areaEnabled[D3D9ConstantAreas];
  uint32_t enabledMask;
  D3D9ShaderConstantArea areas[D3D9ConstantTypes][D3D9ConstantAreas];
  uint8_t used[D3D9ConstantTypes][D3D9ConstantAreas][256];
  D3D9ShaderConstantArea applied[D3D9ConstantTypes];  // only the values are used
  uint8_t owner[D3D9ConstantTypes][256];
};

// The backend's one set.
extern D3D9ShaderConstantSet D3D9ShaderConstants;

int Graphics_D3D9_ShaderConstSet_Initialize(D3D9ShaderConstantSet* set);
// Stores count registers in the area and sends what it owns. 0.
int Graphics_D3D9_ShaderConstSet_SetArea(D3D9ShaderConstantSet* set, int type, int area,
                                         int first, const void* values, int count, int addToUse);
// Gives the registers back to the next lower area that used them. 0.
int Graphics_D3D9_ShaderConstSet_ResetArea(D3D9ShaderConstantSet* set, int type, int area,
                                           int first, int count);
// Switches areas and re-sends every register whose owner changed. 0; -1
// without a device.
int Graphics_D3D9_ShaderConstSet_EnableAreas(D3D9ShaderConstantSet* set, uint32_t mask);
// Adds or removes [first, first + count). 0; -1 when an add needs more
// ranges than the area holds.
int Graphics_D3D9_ShaderConstSet_UpdateUseRanges(D3D9ShaderConstantArea* area, int add, int first,
                                                 int count);
// Sends a run (values null: gathered from the owners) and records it as
// applied; the device call only while programmable shaders are in use. 0;
// -1 without a device.
int Graphics_D3D9_ShaderConstSet_SendRange(D3D9ShaderConstantSet* set, int type, int first,
                                           const void* values, int count);

// The forms start-up uses, on the backend's set.
int Graphics_D3D9_ShaderConstSet_Initialize();
int Graphics_D3D9_ShaderConstSet_EnableAreas(int areas);
// Area 0, added to the use ranges: the library's own device state.
int Graphics_D3D9_SetLibraryConstants(int type, int first, const void* values, int count);
