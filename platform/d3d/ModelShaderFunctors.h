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

// The Direct3D 9 model families read the registers the backend writes: the
// world or bone rows from c94 (three a bone, blend indices giving the offset,
// no weights meaning c94 alone), the view's transpose in c6 to c9, the
// projection's in c2 to c5, lights 0 to 2 in c14 + 7 i, the material in c11
// to c13, the ambient term in c1, the colour sources in c43, the outline
// width in c42 and the texture-coordinate rows in c88 and c89; the pixel
// shader modulates stage 0, takes the second toon kind's colour, ramp (stage
// 3) and specular where a toon ramp is bound without the brightness volume
// (stage 6), fades by the factor (c5) and fogs to c8.
//
// Null for a blob of another package or an entry past the package.
VertexFunctor ModelVertexFunctor(const ShaderBlob& blob);
PixelFunctor ModelPixelFunctor(const ShaderBlob& blob);

}  // namespace platform
