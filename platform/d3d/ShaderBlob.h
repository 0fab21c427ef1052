// Our own compiled-shader format. No shader compiler or bytecode runner
// exists here, so a "compiled" shader names what it does instead of holding
// code: its stage, the API it was made for, the package and entry it came
// from, its family and slot within the family, the blend variant and the
// inputs it declares. The stand-in devices map each blob to a C++ functor of
// its family (ShaderFunctors.h); any other bytes are refused.
//
// Layout, little-endian:
//   "RZSB"
//   optional comment block: FE FF, u16 length in 4-byte words, the words
//   u8 stage, u8 api (9 or 11), u8 package, u8 family, u16 entry, u16 slot,
//   u8 variant, u8 signature count (at most 16), then per element:
//   u8 name length (1 to 31), the name, u8 semantic index, u8 components (1 to 4)
// and nothing after the last element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class BlobStage : uint8_t { Vertex = 0, Pixel = 1, Geometry = 2 };

// Which package a built-in blob belongs to; 0 for blobs made elsewhere
// (tests, user shaders).
enum class BlobPackage : uint8_t {
  None = 0,
  D3D9Shader2D = 1,
  D3D9Numbered = 2,
  D3D9FilterArchive = 3,
  D3D11Base = 4,
  D3D11FilterBlend = 5,
  D3D11FilterArchive = 6,
  D3D11Shader3D = 7,
  D3D11Model = 8,
  Live2DD3D9 = 9,
  Live2DD3D11 = 10,
};

// What a blob does; the functor registry keys on (api, family).
enum class BlobFamily : uint8_t {
  Vertex2D = 1,          // D3D11 vertex kinds 0-7 (slot = kind); D3D9 2D vertex shader
  PixelUntextured = 2,   // slot = variant x 2 + full compare (D3D9: variant x 2 + alpha channel)
  PixelTextured = 3,     // slot = the textured set's index
  PixelMask = 4,         // slot 0 plain, 1 reverse
  PixelMaskChannel = 5,  // slot = channel 0-3 (alpha, red, green, blue) + 4 x reverse
  VertexTransfer = 6,    // slot 0 two coordinates, 1 eight coordinates
  PixelTransfer = 7,
  Vertex3D = 8,          // the generic 3D and model pair
  Pixel3D = 9,
  Unread = 10,           // members no draw binds: the Live2D archives' contents
  Test = 11,             // blobs tests make for their own functors
  FilterPixel = 12,      // the image filters' archive members (FilterShaderCatalogue.h)
  FilterChannelMix = 13, // the packaged channel mixes, slot = entry
  // The Direct3D 9 model shaders, which no package holds: vertex slot = the
  // light-type combination of lights 0 to 2 (0 to 19) + 20 for the outline;
  // one pixel shader (ModelShaderFunctors.h).
  ModelVertex9 = 14,
  ModelPixel9 = 15,
};

struct BlobSignatureElement {
  std::string semantic;  // "POSITION", "COLOR", "TEXCOORD" ...
  uint8_t index = 0;
  uint8_t components = 4;
  bool operator==(const BlobSignatureElement&) const = default;
};

struct ShaderBlob {
  BlobStage stage = BlobStage::Vertex;
  uint8_t api = 11;
  BlobPackage package = BlobPackage::None;
  BlobFamily family = BlobFamily::Test;
  uint16_t entry = 0;
  uint16_t slot = 0;
  uint8_t variant = 0;
  std::vector<BlobSignatureElement> signature;
  std::vector<uint8_t> comment;  // the comment block's words, empty for none
};

constexpr size_t kBlobMaxSignature = 16;
constexpr size_t kBlobMaxSemantic = 31;

// The bytes of a blob. Signature elements beyond the limits are cut; a
// comment is padded to whole words.
std::vector<uint8_t> EncodeShaderBlob(const ShaderBlob& blob);
// False, with `blob` untouched, for anything that is not exactly one blob.
bool ParseShaderBlob(const void* bytes, size_t size, ShaderBlob* blob);

}  // namespace platform
