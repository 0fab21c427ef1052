// Stream sounds under test: the sound system over the paused audio engine,
// where each step mixes one block by hand and then runs the refill, so the
// mixed output is an exact, timing-free record of what the ring played.
// Sources are 11,025 Hz mono 16-bit sounds whose sample i is base + i; at
// that rate every fourth output frame is a source sample unchanged.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Sound/StreamSound.h"
#include "tests/library/Sound/SoundSystemTestSupport.h"

namespace stream_sound_test {

using sound_system_test::Bytes;

constexpr int kRate = 11025;
// Output frames per source frame.
constexpr int kStride = 44100 / kRate;
// Source frames mixed per step: well below the normal step of 1,378.
constexpr int kBlock = 256;

// Sample i of a source is base + i (mod 65536, as a signed 16-bit value).
inline int IndexValue(int base, int64_t index) {
  return static_cast<int16_t>(static_cast<uint16_t>(base + index));
}

inline std::vector<int32_t> IndexSamples(int base, int frames) {
  std::vector<int32_t> samples(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) samples[static_cast<size_t>(i)] = IndexValue(base, i);
  return samples;
}

inline Bytes IndexWave(int base, int frames, std::vector<WaveChunk> beforeData = {}) {
  return sound_system_test::Wave16(IndexSamples(base, frames), 1, kRate, std::move(beforeData));
}

// The values base + from ... base + to - 1.
inline std::vector<int> Span(int base, int64_t from, int64_t to) {
  std::vector<int> values;
  for (int64_t i = from; i < to; ++i) values.push_back(IndexValue(base, i));
  return values;
}

inline std::vector<int> Zeros(size_t count) { return std::vector<int>(count, 0); }

// The pieces one after another.
inline std::vector<int> Join(std::initializer_list<std::vector<int>> pieces) {
  std::vector<int> all;
  for (const std::vector<int>& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
  return all;
}

inline void Append(std::vector<int>& to, const std::vector<int>& piece) { to.insert(to.end(), piece.begin(), piece.end()); }

// The first count values, padded with silence.
inline std::vector<int> Head(std::vector<int> values, size_t count) {
  values.resize(count, 0);
  return values;
}

// A loop played for ever: head once, then the body again and again, count values.
inline std::vector<int> Looping(const std::vector<int>& head, const std::vector<int>& body, size_t count) {
  std::vector<int> values = head;
  while (values.size() < count) Append(values, body);
  values.resize(count);
  return values;
}

class StreamSoundTest : public sound_system_test::SoundSystemTest {
 protected:
  // The last count texts logged (the decoders tried before may log their own).
  static std::vector<std::string> LastLogged(size_t count) {
    const std::vector<std::string>& texts = LoggedTexts();
    return std::vector<std::string>(texts.end() - std::min(count, texts.size()), texts.end());
  }

  // Source frames of mixed output, every kStride-th output frame.
  static std::vector<int> MixFrames(int frames) {
    const std::vector<int> out = Mix(static_cast<unsigned>(frames * kStride));
    std::vector<int> picked;
    for (size_t i = 0; i < out.size(); i += kStride) picked.push_back(out[i]);
    return picked;
  }

  // Steps of one mixed block and one refill of the stream, frames in all.
  static std::vector<int> Play(int sound, int frames, int block = kBlock) {
    std::vector<int> played;
    for (int done = 0; done < frames; done += block) {
      Append(played, MixFrames(std::min(block, frames - done)));
      RefillStreamSound(sound, 0);
    }
    return played;
  }

  // A stream sound kept in memory from the image (storage type 2), not primed.
  static int StreamOf(const Bytes& image, int repeatCount = 0) {
    const int sound = CreateSoundHandle(0, 0, 0);
    if (Add(sound, image, repeatCount) != 0) return -1;
    return sound;
  }

  static int Add(int sound, const Bytes& image, int repeatCount = 0, int type = SoundStorageCompressed) {
    LoadSoundParams params;
    FillLoadSoundParams(&params);
    return AddStreamSoundImage(&params, image.data(), static_cast<int>(image.size()), repeatCount, sound, type, -1,
                               0);
  }

  // The ring's bytes from offset on.
  static std::vector<uint8_t> RingBytes(int sound, uint32_t offset, uint32_t count) {
    const auto* data = static_cast<const uint8_t*>(Record(sound)->buffers[0].block->data);
    return std::vector<uint8_t>(data + offset, data + offset + count);
  }
};

}  // namespace stream_sound_test
