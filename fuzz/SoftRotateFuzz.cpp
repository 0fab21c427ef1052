// Rotated and scaled drawing with centres, angles, scales, mirrors, sources,
// blend images, draw areas and blend state from the input, drawn into a
// small destination, and quadrilaterals with corners anywhere: every write
// must stay in the destination and every read in the source view and blend
// image, which the sanitizers check.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "SoftRender/MemImg.h"
#include "SoftRender/MemImgDrawState.h"
#include "SoftRender/Quad.h"
#include "SoftRender/Rotate.h"
#include "fuzz/ByteSource.h"
#include "fuzz/MemImgFuzzInput.h"

namespace {

// A float: mostly a plain size or angle, sometimes any bit pattern (NaN,
// infinities, the tiniest and the largest values included).
float FuzzNumber(FuzzByteSource& in, float range) {
  if (in.Byte() < 200) return static_cast<float>(in.Signed(127)) * range / 127.0f;
  const uint32_t bits = in.Word();
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int tables = BuildMemImgTables();
  (void)tables;
  FuzzByteSource in(data, size);
  const uint8_t setup = in.Byte();
  MEMIMG dest{}, whole{}, view{}, blend{};
  if (!MakeFuzzDest(in, setup, &dest)) return 0;
  const int kind = dest.base->pixelKind;
  if (!MakeFuzzSource(in, kind, &whole, &view)) {
    ReleaseMemImg(&whole);
    ReleaseMemImg(&dest);
    return 0;
  }
  if ((setup & 2) != 0 &&
      MakeMemImg(&blend, 1 + in.Byte() % 24, 1 + in.Byte() % 24, MEMIMG_KIND_GRAY8) == 0) {
    FillMemImgFrom(in, blend);
    SetMemImgBlendImageParams(in.Byte(), in.Byte());
  }
  const MEMIMG* blendImage = IsMemImgValid(&blend) ? &blend : nullptr;
  for (int draw = 0; draw < 4; ++draw) {
    SetMemImgDrawArea({in.Signed(30), in.Signed(30), in.Signed(30), in.Signed(30)});
    const int modes[] = {0, 1, 2, 3, 4, 10, 11, 5, -1};
    SetMemImgBlendMode(modes[in.Byte() % 9], in.Byte());
    SetMemImgDrawBright(in.Word());
    const uint8_t flags = in.Byte();
    if ((flags & 0x80) != 0) {
      QuadCorners corners;
      for (QuadPoint& point : corners.points) point = {FuzzCoordinate(in), FuzzCoordinate(in)};
      DrawMemImgQuad(&dest, &view, corners, flags & 1, blendImage);
      continue;
    }
    const int centreX = FuzzCoordinate(in), centreY = FuzzCoordinate(in);
    const float angle = FuzzNumber(in, 7.0f);
    const float scaleX = FuzzNumber(in, 4.0f);
    const float scaleY = (flags & 0x40) != 0 ? FuzzNumber(in, 4.0f) : scaleX;
    DrawMemImgRotated(&dest, &view, centreX, centreY, angle, scaleX, scaleY, flags & 1,
                      (flags >> 1) & 1, (flags >> 2) & 1, blendImage);
  }
  ReleaseMemImg(&blend);
  ReleaseMemImg(&view);
  ReleaseMemImg(&whole);
  ReleaseMemImg(&dest);
  return 0;
}
