// Software triangles with corners, texel coordinates, sources, blend images,
// draw areas and blend state from the input, drawn into a small destination:
// every write must stay in the destination and every read in the source
// view and blend image, which the sanitizers check.
#include <cstddef>
#include <cstdint>

#include "SoftRender/MemImg.h"
#include "SoftRender/MemImgDrawState.h"
#include "SoftRender/Triangle.h"
#include "fuzz/ByteSource.h"
#include "fuzz/MemImgFuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int tables = BuildMemImgTables();
  (void)tables;
  FuzzByteSource in(data, size);
  const uint8_t setup = in.Byte();
  MEMIMG dest{}, whole{}, view{}, blend{};
  if (!MakeFuzzDest(in, setup, &dest)) return 0;
  const int kind = dest.base->pixelKind;
  const bool textured = (setup & 2) != 0 && MakeFuzzSource(in, kind, &whole, &view);
  if ((setup & 4) != 0 &&
      MakeMemImg(&blend, 1 + in.Byte() % 24, 1 + in.Byte() % 24, MEMIMG_KIND_GRAY8) == 0) {
    FillMemImgFrom(in, blend);
    SetMemImgBlendImageParams(in.Byte(), in.Byte());
  }
  for (int triangle = 0; triangle < 4; ++triangle) {
    SetMemImgDrawArea({in.Signed(30), in.Signed(30), in.Signed(30), in.Signed(30)});
    const int modes[] = {0, 1, 2, 3, 4, 10, 11, 5, -1};
    SetMemImgBlendMode(modes[in.Byte() % 9], in.Byte());
    SetMemImgDrawBright(in.Word());
    MemImgVertex corners[3];
    for (MemImgVertex& corner : corners) {
      corner = {FuzzCoordinate(in), FuzzCoordinate(in), FuzzCoordinate(in), FuzzCoordinate(in)};
    }
    DrawMemImgTriangle(&dest, textured ? &view : nullptr, corners, in.Byte() & 1,
                       IsMemImgValid(&blend) ? &blend : nullptr, in.Word());
  }
  ReleaseMemImg(&blend);
  ReleaseMemImg(&view);
  ReleaseMemImg(&whole);
  ReleaseMemImg(&dest);
  return 0;
}
