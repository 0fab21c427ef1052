// Block-compressed images as a DDS file delivers them, decoded and then worked
// on by the base-image operations with random coordinates; and video frames
// of each layout, sized as their decoders expect.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Image/BaseImageOps.h"
#include "Image/BlockDecode.h"
#include "Image/ColorConvert.h"
#include "Memory.h"
#include "fuzz/ByteSource.h"

namespace {

// A DXT image with every face and level the record claims, filled from the input.
bool MakeCompressed(FuzzByteSource& in, BASEIMAGE* image) {
  std::memset(image, 0, sizeof(*image));
  MakeColorFormatARGB8(&image->format);
  image->format.kind = static_cast<uint8_t>(in.Byte() % 8);
  image->width = 1 + in.Byte() % 40;
  image->height = 1 + in.Byte() % 40;
  image->mipCount = in.Byte() % 8;
  image->cubeFlag = (in.Byte() & 1) ? 6 : 0;
  if (image->format.kind == 0) image->pitch = image->width * 4;
  // Bytes of one face, levels included; a zero or negative size gives up before anything is
  // allocated.
  const int64_t face = GetBaseImageDataSize(image);
  if (face <= 0) return false;
  // For example a face of 1000 bytes with the cube flag set gives a block of 6000 bytes.
  const size_t bytes = static_cast<size_t>(face) * (image->cubeFlag ? 6 : 1);
  image->pixels = TrackedAlloc(bytes, __FILE__, __LINE__);
  if (image->pixels == nullptr) return false;
  // Past the end of the input the source yields zeros, so short inputs still fill the whole block.
  in.Fill(static_cast<uint8_t*>(image->pixels), bytes);
  return true;
}

void WorkOnImage(FuzzByteSource& in, BASEIMAGE* image) {
  int r, g, b, a;
  // Coordinates from -48 to 48 fall both inside and outside images of at most 40 by 40.
  GetBaseImagePixel(image, in.Signed(48), in.Signed(48), &r, &g, &b, &a);
  SetBaseImagePixel(image, in.Signed(48), in.Signed(48), in.Byte(), in.Byte(), in.Byte(),
                    in.Byte());
  if (image->width > 0 && image->height > 0) {
    // The guard keeps the modulo from dividing by zero; the result is always inside the image.
    GetBaseImagePixelARGB8(image, in.Byte() % image->width, in.Byte() % image->height);
  }
  FillBaseImageRect(image, in.Signed(48), in.Signed(48), in.Signed(48), in.Signed(48), 1, 2, 3, 4);
  // The radius may be negative or zero as well as positive.
  DrawCircleOnBaseImage(image, in.Signed(60), in.Signed(60), in.Signed(40), 5, 6, 7, 8,
                        in.Byte() & 1);
  ClearBaseImageRect(image, in.Signed(48), in.Signed(48), in.Signed(48), in.Signed(48));
  if (in.Byte() & 1) FlipBaseImageHorizontal(image);
  if (in.Byte() & 1) FlipBaseImageVertical(image);

  BASEIMAGE target;
  const int width = 1 + in.Byte() % 32;
  const int height = 1 + in.Byte() % 32;
  // Only the chosen branch runs, so the palette call alone takes one more byte from the input.
  const int made = (in.Byte() & 1) ? MakeBaseImageRGB8(width, height, &target)
                                   : MakeBaseImagePAL8(width, height, &target, in.Byte() & 1);
  // Zero is success; only then is there a target to blit into and release.
  if (made == 0) {
    BlitBaseImage(in.Signed(48), in.Signed(48), in.Signed(48), in.Signed(48), in.Signed(48),
                  in.Signed(48), image, &target);
    ReleaseBaseImage(&target);
  }
  ConvertBaseImageToPremultipliedAlpha(image);
}

void DecodeFrame(FuzzByteSource& in) {
  const int layout = in.Byte() % 6;
  // Zero sizes are allowed here, and the decoders below get them as they are.
  const int width = in.Byte() % 20;
  const int height = in.Byte() % 12;
  // Bytes each layout reads: planar luma plus chroma, or two bytes a pixel.
  size_t bytes;
  switch (layout) {
    case 0:
      // With width 5 and height 3: 15 luma bytes plus 2 times 3 chroma bytes, 21 in all.
      bytes = static_cast<size_t>(width) * height + static_cast<size_t>(width / 2) * height;
      break;
    case 1:
      // With width 5 and height 3: 15 plus 5 times 1, 20 bytes.
      bytes = static_cast<size_t>(width) * height + static_cast<size_t>(width) * (height / 2);
      break;
    case 2:
      // With width 5 and height 3: 15 plus 2 times 2 times 1, 19 bytes.
      bytes =
          static_cast<size_t>(width) * height + 2 * static_cast<size_t>(width / 2) * (height / 2);
      break;
    default:
      bytes = static_cast<size_t>(width) * 2 * height;
      break;
  }
  // The frame is exactly as long as the layout needs, so a read past it leaves the block.
  std::vector<uint8_t> frame(bytes);
  in.Fill(frame.data(), frame.size());
  BASEIMAGE image;
  // The target is at least 1 by 1 even when the frame's width or height is zero.
  if (MakeBaseImageXRGB8(width > 0 ? width : 1, height > 0 ? height : 1, &image) != 0) return;
  // The extra byte keeps both planes non-empty when width or height is zero.
  std::vector<uint8_t> luma(static_cast<size_t>(width) * height + 1);
  std::vector<uint8_t> chroma(static_cast<size_t>(width) * height + 1);
  using Decode = int (*)(const uint8_t*, int, int, BASEIMAGE*);
  using Split = int (*)(const uint8_t*, int, int, uint8_t*, uint8_t*);
  // The order matches the layout numbers of the switch above: NV11, NV12 and YV12 for cases 0 to
  // 2, packed layouts after them.
  const Decode decoders[] = {DecodeNV11ToBaseImage, DecodeNV12ToBaseImage, DecodeYV12ToBaseImage,
                             DecodeYUY2ToBaseImage, DecodeUYVYToBaseImage, DecodeYVYUToBaseImage};
  const Split splitters[] = {SplitNV11ToPlanes, SplitNV12ToPlanes, SplitYV12ToPlanes,
                             SplitYUY2ToPlanes, SplitUYVYToPlanes, SplitYVYUToPlanes};
  decoders[layout](frame.data(), width, height, &image);
  splitters[layout](frame.data(), width, height, luma.data(), chroma.data());
  ReleaseBaseImage(&image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzByteSource in(data, size);
  // The first byte picks between the video frame path and the block-compressed path.
  if (in.Byte() & 1) {
    DecodeFrame(in);
    return 0;
  }
  BASEIMAGE image;
  if (!MakeCompressed(in, &image)) {
    // The image is released even when building it failed part-way.
    ReleaseBaseImage(&image);
    return 0;
  }
  // Without decoding, the operations below work on the image still in its compressed kind.
  if (in.Byte() & 1) {
    DecodeDXTBaseImage(&image, 1);
  }
  WorkOnImage(in, &image);
  ReleaseBaseImage(&image);
  return 0;
}
