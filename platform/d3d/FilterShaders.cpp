/*
 * Turns a pixel-stage filter blob into a functor, and returns null for any other stage, any other
 * family or an unknown kind. Channel-mix blobs below slot 512 use the packaged channel mix, with
 * the slot as detail; filter-pixel blobs split their slot into a kind and a detail. Each call
 * wraps the bindings and pixel in a FilterPixel and fills output 0.
 */
#include "platform/d3d/FilterShaders.h"

#include "platform/d3d/FilterShaderInputs.h"

namespace platform {

PixelFunctor FilterPixelFunctor(const ShaderBlob& blob) {
  if (blob.stage != BlobStage::Pixel) return nullptr;
  const bool d3d9 = blob.api == 9;
  const bool premultiplied = blob.variant != 0;
  FilterFunction function = nullptr;
  int detail = 0;
  if (blob.family == BlobFamily::FilterChannelMix) {
    if (blob.slot >= 512) return nullptr;
    function = PackagedChannelMix;
    detail = blob.slot;
  } else if (blob.family == BlobFamily::FilterPixel) {
    const FilterShaderKind kind = FilterShaderKindOf(blob.slot);
    detail = FilterShaderDetailOf(blob.slot);
    // When several families know the kind, the last one in this list wins.
    for (FilterFunction found : {ColourFilterFunction(kind), BlendFilterFunction(kind),
                                 SamplingFilterFunction(kind), OcclusionFilterFunction(kind)}) {
      if (found != nullptr) function = found;
    }
  }
  if (function == nullptr) return nullptr;
  return [function, detail, premultiplied, d3d9](const ShaderBindings& bindings,
                                                 const PixelContext& pixel,
                                                 std::array<Vec4, 8>* outputs) {
    const FilterPixel in{bindings, pixel, d3d9};
    return function(in, detail, premultiplied, &(*outputs)[0]);
  };
}

}  // namespace platform
