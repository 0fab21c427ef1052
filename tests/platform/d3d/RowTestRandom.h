// Random draws for the row tests: numbers, and texture coordinates that land
// on texel edges and centres, just beside them, anywhere, or on one of the
// test's own broken values.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

class RowTestRandom {
 public:
  RowTestRandom(unsigned seed, std::vector<float> odd) : engine_(seed), odd_(std::move(odd)) {}
  int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine_); }
  float Float(float low, float high) { return std::uniform_real_distribution<float>(low, high)(engine_); }
  bool Chance(int percent) { return Int(0, 99) < percent; }
  uint8_t Byte() { return static_cast<uint8_t>(Int(0, 255)); }

  float Coordinate(int size) {
    switch (Int(0, 9)) {
      case 0: return odd_[static_cast<size_t>(Int(0, static_cast<int>(odd_.size()) - 1))];
      case 1:
      case 2:
      case 3: {
        const float edge = static_cast<float>(Int(-2 * size, 3 * size)) / static_cast<float>(size);
        return Chance(50) ? edge : std::nextafter(edge, Chance(50) ? 10.0f : -10.0f);
      }
      case 4: return (static_cast<float>(Int(-size, 2 * size)) + 0.5f) / static_cast<float>(size);
      default: return Float(-2.5f, 3.5f);
    }
  }

 private:
  std::mt19937 engine_;
  std::vector<float> odd_;
};
