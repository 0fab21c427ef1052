// Expanding the built-in shader packages, shared by both hardware backends,
// and the numbering of light-type combinations their shader tables use.
#pragma once

#include <cstdint>

#include "Graphics/ShaderVariant.h"

// The package's text is decoded in place once per program run; the LZ
// stream is then expanded into a new TrackedAlloc block that the caller
// frees. The block, with its size in *size, or null.
void* ExpandShaderCodePackage(ShaderCodePackage& package, int64_t* size);

// Numbers the non-increasing sequences of `slots` digits in `base` in
// lexicographic order, at the index that reads the digits first slot most
// significant; every other entry is 0.
void NumberOrderedTypeSequences(uint16_t* table, int slots, int base);
