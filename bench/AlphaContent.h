// What the software renderer's alpha-blend benchmarks share: random colours
// with alpha spread over 0..255 and runs of 0 and 255 as sprites have them,
// and pixman's side, which takes them premultiplied.
#pragma once

#include <pixman.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

inline std::vector<uint32_t> MakeAlphaContent(int width, int height) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  std::mt19937 random(640480);
  for (uint32_t& pixel : pixels) {
    const uint32_t pick = random() % 4;
    const uint32_t alpha = pick == 0 ? 0 : pick == 1 ? 255 : random() & 0xFF;
    pixel = (alpha << 24) | (random() & 0xFFFFFF);
  }
  return pixels;
}

inline std::vector<uint32_t> Premultiplied(const std::vector<uint32_t>& pixels) {
  std::vector<uint32_t> out(pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint32_t a = pixels[i] >> 24;
    uint32_t value = a << 24;
    for (int shift = 0; shift < 24; shift += 8) {
      value |= (((pixels[i] >> shift) & 0xFF) * a / 255) << shift;
    }
    out[i] = value;
  }
  return out;
}

// pixman's images for an OVER through a solid 50% mask: the content
// premultiplied, and an X8R8G8B8 destination filled like ours.
struct PixmanOverHalf {
  std::vector<uint32_t> premultiplied;
  std::vector<uint32_t> destPixels;
  pixman_image_t* source;
  pixman_image_t* mask;
  pixman_image_t* dest;
  PixmanOverHalf(const std::vector<uint32_t>& pixels, int width, int height, int destWidth,
                 int destHeight, uint32_t fill)
      : premultiplied(Premultiplied(pixels)),
        destPixels(static_cast<size_t>(destWidth) * destHeight, fill) {
    source =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, premultiplied.data(), width * 4);
    const pixman_color_t half{0, 0, 0, 0x8000};
    mask = pixman_image_create_solid_fill(&half);
    dest = pixman_image_create_bits(PIXMAN_x8r8g8b8, destWidth, destHeight, destPixels.data(),
                                    destWidth * 4);
  }
  PixmanOverHalf(const PixmanOverHalf&) = delete;
  PixmanOverHalf& operator=(const PixmanOverHalf&) = delete;
  ~PixmanOverHalf() {
    pixman_image_unref(dest);
    pixman_image_unref(mask);
    pixman_image_unref(source);
  }
  // Sampled nearest through the transform from destination to source.
  void Transform(const pixman_transform_t& transform) {
    pixman_image_set_transform(source, &transform);
    pixman_image_set_filter(source, PIXMAN_FILTER_NEAREST, nullptr, 0);
  }
  void Draw(int x, int y, int width, int height) {
    pixman_image_composite32(PIXMAN_OP_OVER, source, mask, dest, x, y, 0, 0, x, y, width, height);
  }
};
