// Draws of the Direct3D 9 stand-in on the shared rasteriser.
#include "platform/d3d9/D3D9Objects.h"

namespace platform {

void RasteriseD3D9(const D3D9DeviceState&, const D3D9DrawInput&, const D3D9VertexFetch&) {
  NoteD3DStandInError("IDirect3DDevice9::Draw", "drawing is not built yet");
}

}  // namespace platform
