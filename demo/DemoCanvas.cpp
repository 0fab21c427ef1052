/*
 * Keeps the image as a row-major vector of 0xAARRGGBB words, indexed y * width + x. Every shape
 * routine ends in Plot, which clips to the bounds and blends source-over, so later drawing covers
 * earlier drawing; Paste alone writes pixels outright. Png unpacks the words into the encoder's
 * samples.
 */
#include "demo/DemoCanvas.h"

#include <algorithm>
#include <cstdlib>

#include "tests/fixtures/CodecImageWriters.h"

namespace {

// Shift 24 gives alpha, 16 red, 8 green and 0 blue.
uint32_t Channel(uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }

}  // namespace

uint32_t MixColour(uint32_t a, uint32_t b, double t) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    // Alpha is mixed too, then rounded and clamped: 0x00 to 0xFF at t = 0.5 gives 128.
    const double value = Channel(a, shift) + (static_cast<double>(Channel(b, shift)) - Channel(a, shift)) * t;
    out |= static_cast<uint32_t>(std::clamp(value + 0.5, 0.0, 255.0)) << shift;
  }
  return out;
}

DemoCanvas::DemoCanvas(int width, int height, uint32_t argb)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, argb) {}

uint32_t DemoCanvas::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return pixels_[static_cast<size_t>(y) * width_ + x];
}

void DemoCanvas::Plot(int x, int y, uint32_t argb) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint32_t& pixel = pixels_[static_cast<size_t>(y) * width_ + x];
  // Straight-alpha source-over: outAlpha = a + b(1 − a), and each colour is weighted by its alpha
  // and divided by outAlpha. Half-transparent white (alpha 128) on opaque black gives alpha 255
  // and channels 128.
  const double alpha = Channel(argb, 24) / 255.0;
  const double below = Channel(pixel, 24) / 255.0;
  const double outAlpha = alpha + below * (1 - alpha);
  // Both pixels are transparent, so this skips the division by zero.
  if (outAlpha <= 0) {
    pixel = 0;
    return;
  }
  uint32_t out = static_cast<uint32_t>(outAlpha * 255 + 0.5) << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const double value =
        (Channel(argb, shift) * alpha + Channel(pixel, shift) * below * (1 - alpha)) / outAlpha;
    out |= static_cast<uint32_t>(std::clamp(value + 0.5, 0.0, 255.0)) << shift;
  }
  pixel = out;
}

void DemoCanvas::FillRect(int x, int y, int width, int height, uint32_t argb) {
  // A zero or negative width or height draws nothing.
  for (int row = y; row < y + height; ++row) {
    for (int column = x; column < x + width; ++column) Plot(column, row, argb);
  }
}

void DemoCanvas::FrameRect(int x, int y, int width, int height, uint32_t argb) {
  // The sides skip the top and bottom rows so that no corner is blended twice.
  FillRect(x, y, width, 1, argb);
  FillRect(x, y + height - 1, width, 1, argb);
  FillRect(x, y + 1, 1, height - 2, argb);
  FillRect(x + width - 1, y + 1, 1, height - 2, argb);
}

void DemoCanvas::FillDisc(int centreX, int centreY, int radius, uint32_t argb) {
  for (int dy = -radius; dy <= radius; ++dy) {
    for (int dx = -radius; dx <= radius; ++dx) {
      if (dx * dx + dy * dy <= radius * radius) Plot(centreX + dx, centreY + dy, argb);
    }
  }
}

void DemoCanvas::FillDiscWrapped(int centreX, int centreY, int radius, uint32_t argb) {
  for (int dy = -radius; dy <= radius; ++dy) {
    for (int dx = -radius; dx <= radius; ++dx) {
      if (dx * dx + dy * dy > radius * radius) continue;
      // The double modulo maps negatives into range: with width 64, x = −3 gives 61.
      Plot(((centreX + dx) % width_ + width_) % width_, ((centreY + dy) % height_ + height_) % height_, argb);
    }
  }
}

void DemoCanvas::Line(int x0, int y0, int x1, int y1, uint32_t argb) {
  // Takes one step per pixel of the longer span and rounds each point: (0,0) to (4,2) plots (0,0),
  // (1,1), (2,1), (3,2), (4,2).
  const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
  for (int step = 0; step <= steps; ++step) {
    const double t = steps == 0 ? 0 : static_cast<double>(step) / steps;
    Plot(x0 + static_cast<int>((x1 - x0) * t + 0.5), y0 + static_cast<int>((y1 - y0) * t + 0.5), argb);
  }
}

void DemoCanvas::VerticalGradient(int x, int y, int width, int height, uint32_t top, uint32_t bottom) {
  for (int row = 0; row < height; ++row) {
    // t runs from 0 on the first row to 1 on the last; a one-row gradient is all `top`.
    const double t = height > 1 ? static_cast<double>(row) / (height - 1) : 0;
    FillRect(x, y + row, width, 1, MixColour(top, bottom, t));
  }
}

void DemoCanvas::Paste(const DemoCanvas& source, int x, int y) {
  for (int row = 0; row < source.height_; ++row) {
    for (int column = 0; column < source.width_; ++column) {
      const int tx = x + column;
      const int ty = y + row;
      // Clipped, not blended: the source alpha replaces the destination's.
      if (tx < 0 || ty < 0 || tx >= width_ || ty >= height_) continue;
      pixels_[static_cast<size_t>(ty) * width_ + tx] = source.At(column, row);
    }
  }
}

std::vector<uint8_t> DemoCanvas::Png() const {
  codec_fixtures::PngSpec spec;
  spec.width = static_cast<uint32_t>(width_);
  spec.height = static_cast<uint32_t>(height_);
  // Colour type 6 is PNG RGBA, so each word is written as red, green, blue, alpha.
  spec.colorType = 6;
  spec.samples.reserve(pixels_.size() * 4);
  for (uint32_t pixel : pixels_) {
    spec.samples.push_back(static_cast<uint16_t>(Channel(pixel, 16)));
    spec.samples.push_back(static_cast<uint16_t>(Channel(pixel, 8)));
    spec.samples.push_back(static_cast<uint16_t>(Channel(pixel, 0)));
    spec.samples.push_back(static_cast<uint16_t>(Channel(pixel, 24)));
  }
  return codec_fixtures::WritePng(spec);
}
