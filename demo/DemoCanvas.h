// A small RGBA drawing surface for the demo's generated images: rectangles,
// discs, gradients and lines in 0xAARRGGBB, saved as PNG.
#pragma once

#include <cstdint>
#include <vector>

class DemoCanvas {
 public:
  DemoCanvas(int width, int height, uint32_t argb = 0);

  int Width() const { return width_; }
  int Height() const { return height_; }
  uint32_t At(int x, int y) const;
  // Drawing blends by the colour's alpha; points outside are skipped.
  void Plot(int x, int y, uint32_t argb);
  void FillRect(int x, int y, int width, int height, uint32_t argb);
  void FrameRect(int x, int y, int width, int height, uint32_t argb);
  void FillDisc(int centreX, int centreY, int radius, uint32_t argb);
  // A disc that runs over an edge comes back in at the opposite one, so that
  // the image tiles without a seam (panoramas and fogs repeat it).
  void FillDiscWrapped(int centreX, int centreY, int radius, uint32_t argb);
  void Line(int x0, int y0, int x1, int y1, uint32_t argb);
  // From `top` at the first row to `bottom` at the last, over the rectangle.
  void VerticalGradient(int x, int y, int width, int height, uint32_t top, uint32_t bottom);
  // Copies another canvas in, without blending.
  void Paste(const DemoCanvas& source, int x, int y);

  std::vector<uint8_t> Png() const;

 private:
  int width_;
  int height_;
  std::vector<uint32_t> pixels_;
};

// The colour a fraction t (0 to 1) of the way from a to b, per channel.
uint32_t MixColour(uint32_t a, uint32_t b, double t);
