// The pixman peer of the texture upload benchmarks: a size x size ARGB
// picture converted into the texture's layout, then, for a chain of levels,
// halved level by level with a bilinear 0.5 scale.
#pragma once

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <vector>

#include "bench/AlphaContent.h"

inline void PixmanUploadLevels(benchmark::State& state, pixman_format_code_t format, int size,
                               int levels) {
  std::vector<uint32_t> picture = MakeAlphaContent(size, size);
  std::vector<uint32_t> scratch[2] = {std::vector<uint32_t>(size * size),
                                      std::vector<uint32_t>(size * size)};
  pixman_image_t* source =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, size, size, picture.data(), size * 4);
  pixman_transform_t half;
  pixman_transform_init_scale(&half, pixman_double_to_fixed(2.0), pixman_double_to_fixed(2.0));
  for (auto _ : state) {
    pixman_image_t* previous =
        pixman_image_create_bits(format, size, size, scratch[0].data(), size * 4);
    pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, previous, 0, 0, 0, 0, 0, 0, size,
                             size);
    int side = size;
    for (int level = 1; level < levels; ++level) {
      side = side > 1 ? side / 2 : 1;
      pixman_image_t* next =
          pixman_image_create_bits(format, side, side, scratch[level % 2].data(), side * 4);
      pixman_image_set_transform(previous, &half);
      pixman_image_set_filter(previous, PIXMAN_FILTER_BILINEAR, nullptr, 0);
      pixman_image_composite32(PIXMAN_OP_SRC, previous, nullptr, next, 0, 0, 0, 0, 0, 0, side, side);
      pixman_image_unref(previous);
      previous = next;
    }
    pixman_image_unref(previous);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(source);
}
