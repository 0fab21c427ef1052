// The model shader package's functors on the Direct3D 11 stand-in: the vertex
// families skin by the local-world palette (or take the world rows), go
// through view and projection, light per vertex as the fixed-function
// pipeline does (the common constants' lights and material), fog by the
// family's fog mode and widen the toon outline; the pixel families modulate
// the first texture by the lit colour, add the specular, fade by the factor
// alpha, fog and test alpha. Not for the library.
#pragma once

#include "platform/d3d/ShaderFunctors.h"

namespace platform {

// Null for a blob of another package or an entry past the package.
VertexFunctor ModelVertexFunctor(const ShaderBlob& blob);
PixelFunctor ModelPixelFunctor(const ShaderBlob& blob);

}  // namespace platform
