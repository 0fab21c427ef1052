// The image filters' pixel functors: one per family of filter shader, each
// reading the float registers (Direct3D 9, from c0) or constant buffer 3
// (Direct3D 11) and the textures the filter bodies bind (slot 0 the pass
// source at coordinate set 0, slot 1 the blend or extra graph at set 1,
// slot 2 the occlusion's random vectors), and computing what the software
// filter of the same type computes, in the same integer steps where it has
// them, so the hardware and software results agree.
#pragma once

#include "platform/d3d/ShaderBlob.h"
#include "platform/d3d/ShaderFunctors.h"

namespace platform {

// Null for a blob that is no filter shader or names no known one.
PixelFunctor FilterPixelFunctor(const ShaderBlob& blob);

}  // namespace platform
