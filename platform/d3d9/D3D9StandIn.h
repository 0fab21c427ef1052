// What tests reach of the Direct3D 9 stand-in beyond the platform's
// interfaces: read-back of a surface or texture level, and the switch that
// loses the devices.
#pragma once

#include "platform/d3d/LevelReadBack.h"
#include "platform/d3d9/D3D9.h"

namespace platform {

// A surface as RGBA8 rows from the top. False for a foreign surface or a
// format without a read-back.
bool ReadD3D9SurfaceRGBA8(IDirect3DSurface9* surface, Rgba8Image* image);
// One level of one face of a texture, the sub-levels the card makes for
// itself included; a volume level's slices lie one below the other. False
// for a foreign texture, a level it lacks or a format without a read-back.
bool ReadD3D9TextureLevelRGBA8(IDirect3DBaseTexture9* texture, UINT face, UINT level,
                               Rgba8Image* image);

// Starts the count of creation tries per vertex-processing flag afresh, so
// the profile's createResults apply from their first entry again.
void ResetD3D9CreateTries();

// Loses every device that exists now: Present fails with D3DERR_DEVICELOST
// and TestCooperativeLevel answers it. Devices made later are not lost.
void LoseD3D9Devices();
// From now the lost devices may be reset: TestCooperativeLevel answers
// D3DERR_DEVICENOTRESET and Reset brings them back.
void LetLostD3D9DevicesReset();

}  // namespace platform
