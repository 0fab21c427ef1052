// The mixer's generated loops against one plain loop that follows the mixing
// rules frame by frame, on random buffers and block sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "Sound/Mixer.h"
#include "Sound/PlayBuffer.h"
#include "tests/library/Sound/SoundTestSupport.h"

namespace {

using namespace sound_test;

// Per-buffer state for the reference mixer. length counts frames, position is the whole frame
// being read, fine is the position with its fraction (used only while resampling), and playing
// drops to false when non-looping data runs out.
struct ReferenceBuffer {
  std::vector<uint8_t> bytes;
  platform::WAVEFORMATEX format;
  uint32_t length;
  bool loop;
  float volume;
  float pan;
  int frequency;
  uint32_t position;
  double fine;
  bool resampling;
  bool playing;
};

// Returns one channel of one frame as a signed 16-bit value. Mono data reads its single channel
// for both sides. The stride is nBlockAlign and only channels 0 and 1 are addressed, so any
// channels after the second are skipped.
int ReferenceSample(const ReferenceBuffer& b, uint32_t frame, int channel) {
  const int bytes = b.format.wBitsPerSample / 8;
  const uint8_t* p = b.bytes.data() + size_t(frame) * b.format.nBlockAlign +
                     (b.format.nChannels >= 2 ? channel * bytes : 0);
  switch (b.format.wBitsPerSample) {
    case 8:
      // Unsigned 8-bit is stretched over the full range, for example 128 * 257 - 32768 = 128 and
      // 255 * 257 - 32768 = 32767.
      return p[0] * 257 - 32768;
    case 16:
      return int16_t(p[0] | p[1] << 8);
    default:
      // The default case is 24-bit. It drops the low byte and keeps the upper two, so 0x123456
      // reads as 0x1234.
      return int16_t(p[1] | p[2] << 8);
  }
}

struct ReferenceMixer {
  std::vector<ReferenceBuffer> buffers;  // in list order: the last one played first
  MixLimiter limiter{0, 1.0f, 0, 22050};
  uint32_t outputRate = 44100;

  template <typename T>
  static void Add(T& element, double value, float gain, bool scaled, bool interpolated) {
    if constexpr (std::is_same_v<T, float>) {
      element += static_cast<float>(value) * gain;
    } else if (!scaled) {
      element += static_cast<int32_t>(value);
    } else if (interpolated) {
      element += static_cast<int32_t>(value * gain);
    } else {
      element += static_cast<int32_t>(static_cast<float>(value) * gain);
    }
  }

  template <typename T>
  std::vector<T> Mix(uint32_t frames) {
    constexpr bool isFloat = std::is_same_v<T, float>;
    std::vector<T> acc(size_t(frames) * 2, T{});
    for (ReferenceBuffer& b : buffers) {
      if (!b.playing) continue;
      // A buffer started again after it finished is stopped here without adding anything, and its
      // position is clamped to length.
      if (b.position >= b.length) {
        b.position = b.length;
        b.playing = false;
        continue;
      }
      float left = b.volume;
      float right = b.volume;
      if (b.pan > 0) left = b.volume * (1 - b.pan);
      if (b.pan < 0) right = b.volume * (1 + b.pan);
      if (isFloat) {
        left *= 1.0f / 32768.0f;
        right *= 1.0f / 32768.0f;
      }
      // At unity volume with a centred pan, integer output adds raw samples. Float output is
      // always scaled because its gain includes 1/32768.
      const bool scaled = b.volume != 1.0f || b.pan != 0.0f || isFloat;
      // Resampling turns on the first time the rates differ and seeds fine from position. Nothing
      // here turns it off again.
      if (!b.resampling && b.format.nSamplesPerSec != outputRate) {
        b.resampling = true;
        b.fine = b.position;
      }
      // step counts source frames per output frame: 22050 Hz data gives 0.5. A frequency setting
      // replaces the data's own rate, so 44100 Hz data at 11025 gives 1 * 11025 / 44100 = 0.25. A
      // frequency of 0 keeps step as it is.
      double step = double(b.format.nSamplesPerSec) / outputRate;
      if (b.frequency > 0) step = step * (b.frequency / double(b.format.nSamplesPerSec));
      double fraction = b.fine - b.position;
      // The loop stops as soon as a non-looping buffer ends, so the rest of the block gets nothing
      // from it.
      for (uint32_t i = 0; i < frames && b.playing; ++i) {
        for (int channel = 0; channel < 2; ++channel) {
          const float gain = channel == 0 ? left : right;
          const int c = ReferenceSample(b, b.position, channel);
          if (!b.resampling) {
            Add(acc[i * 2 + channel], c, gain, scaled, false);
            continue;
          }
          // At the last frame the next sample is frame 0 when looping and silence otherwise. With
          // c = 4000 and fraction 0.5 the tail gives 2000.
          int n = 0;
          if (b.position + 1 < b.length) {
            n = ReferenceSample(b, b.position + 1, channel);
          } else if (b.loop) {
            n = ReferenceSample(b, 0, channel);
          }
          // Linear interpolation: c = 1000, n = 2000 and fraction 0.5 give 1500.
          Add(acc[i * 2 + channel], (n - c) * fraction + c, gain, scaled, true);
        }
        if (!b.resampling) {
          if (++b.position == b.length) {
            if (b.loop) {
              b.position = 0;
            } else {
              b.playing = false;
            }
          }
          continue;
        }
        // A step above 1 can cross several frames in one output frame, and a loop may wrap more
        // than once. The end of non-looping data zeroes the fraction, so fine ends up equal to
        // length.
        fraction += step;
        while (fraction >= 1.0) {
          fraction -= 1.0;
          if (++b.position == b.length) {
            if (!b.loop) {
              b.playing = false;
              fraction = 0;
              break;
            }
            b.position = 0;
          }
        }
      }
      // Saves the sub-frame progress so the next block continues seamlessly.
      b.fine = b.position + fraction;
    }
    Limit(acc, frames);
    return acc;
  }

  template <typename T>
  static T Times(T value, float gain) {
    if constexpr (std::is_same_v<T, float>) {
      return value * gain;
    } else {
      return static_cast<int32_t>(static_cast<float>(value) * gain);
    }
  }

  template <typename T>
  void Limit(std::vector<T>& acc, uint32_t frames) {
    constexpr bool isFloat = std::is_same_v<T, float>;
    const T upper = isFloat ? T(1) : T(32767);
    const T lower = isFloat ? T(-1) : T(-32768);
    for (uint32_t i = 0; i < frames; ++i) {
      T& L = acc[i * 2];
      T& R = acc[i * 2 + 1];
      float g = 1;
      T l = L;
      T r = R;
      if (limiter.active) {
        g = ((1 - limiter.gain) * limiter.framesSinceClip) / float(limiter.releaseFrames) + limiter.gain;
        l = Times(L, g);
        r = Times(R, g);
      }
      bool clip = false;
      if (l > upper) {
        limiter.gain = float(upper) / float(L);
        clip = true;
      } else if (l < lower) {
        limiter.gain = float(lower) / float(L);
        clip = true;
      }
      if (clip) {
        g = limiter.gain;
        r = Times(R, g);
        limiter.active = 1;
        limiter.framesSinceClip = 0;
      }
      if (r > upper || r < lower) {
        limiter.gain = float(r > upper ? upper : lower) / float(R);
        g = limiter.gain;
        limiter.active = 1;
        limiter.framesSinceClip = 0;
      } else if (!limiter.active) {
        // When the limiter is idle and nothing clips, the frame is left untouched.
        continue;
      }
      L = Times(L, g);
      R = Times(R, g);
      // The clipping frame leaves framesSinceClip at 1. Once the count reaches releaseFrames the
      // limiter goes idle and later frames pass unchanged.
      if (++limiter.framesSinceClip == limiter.releaseFrames) {
        limiter.active = 0;
        limiter.framesSinceClip = 0;
      }
    }
  }
};

class MixerReference : public LibraryMixingTest {};

// Runs 48 scenarios, alternating 16-bit integer output (even) and float output (odd). Each
// scenario plays one to six random buffers and mixes eight random blocks, comparing output bytes,
// positions and playing flags after every block.
TEST_F(MixerReference, GeneratedLoopsMatchThePlainLoop) {
  // The fixed seed makes every scenario reproducible.
  std::mt19937 random(12345);
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  const int rates[] = {11025, 22050, 44100, 48000};
  for (int scenario = 0; scenario < 48; ++scenario) {
    SCOPED_TRACE(scenario);
    const bool isFloat = scenario % 2 == 1;
    SetMixOutput(isFloat ? 32 : 16, isFloat ? 32 : 16, 2, 44100, isFloat);
    ASSERT_EQ(InitMixBuffer(isFloat ? 1 : 0, 64), 0);
    // A 2000-frame release, shorter than the up to 7200 frames mixed, lets the limiter both engage
    // and finish releasing within one scenario.
    gMixLimiter = MixLimiter{0, 1.0f, 0, 2000};
    ReferenceMixer reference;
    reference.limiter = gMixLimiter;
    std::vector<PlayBuffer*> played;
    const int count = pick(1, 6);
    for (int k = 0; k < count; ++k) {
      const int bits = std::vector<int>{8, 16, 24}[pick(0, 2)];
      const int channels = pick(1, 3);
      const platform::WAVEFORMATEX format = PcmFormat(bits, channels, rates[pick(0, 3)]);
      std::vector<uint8_t> bytes(size_t(pick(1, 2500)) * format.nBlockAlign);
      // Loud enough, with several buffers, to drive the limiter now and then.
      for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(pick(0, 255));
      PlayBuffer* buffer = MakeBuffer(format, bytes);
      if (pick(0, 1) == 1) PlayBufferSetVolume(buffer, 0, pick(0, 1) == 1 ? 0 : -pick(0, 3000));
      if (pick(0, 1) == 1) PlayBufferSetPan(buffer, pick(-10000, 10000));
      if (pick(0, 3) == 0) PlayBufferSetFrequency(buffer, pick(8000, 96000));
      const bool loop = pick(0, 1) == 1;
      ASSERT_EQ(PlayBufferPlay(buffer, loop ? 1 : 0), 0);
      played.push_back(buffer);
      // Inserted at the front to mirror the list order. The reference takes length, volume, pan,
      // frequency and resampling from the library's buffer, so it uses the same derived factors.
      reference.buffers.insert(reference.buffers.begin(),
                               ReferenceBuffer{bytes, format, buffer->sampleCount, loop, buffer->volumeFactor,
                                               buffer->panFactor, buffer->frequency, 0, 0.0,
                                               buffer->resampling != 0, true});
    }
    for (int block = 0; block < 8; ++block) {
      const uint32_t frames = static_cast<uint32_t>(pick(1, 900));
      // The 0xAA fill exposes unwritten bytes. Eight bytes per frame fits float stereo.
      std::vector<uint8_t> out(size_t(frames) * 8, 0xAA);
      // Bytes per frame: 4 for 16-bit stereo, 8 for float stereo. The right pointer sits half a
      // frame after the left.
      const int step = isFloat ? 8 : 4;
      ASSERT_EQ(MixPlayBuffers(out.data(), out.data() + step / 2, step, frames), 0);
      std::vector<uint8_t> expected(out.size(), 0xAA);
      if (isFloat) {
        const std::vector<float> acc = reference.Mix<float>(frames);
        std::memcpy(expected.data(), acc.data(), expected.size());
      } else {
        const std::vector<int32_t> acc = reference.Mix<int32_t>(frames);
        // Each accumulated value is narrowed to 16 bits and copied in host byte order.
        for (size_t i = 0; i < acc.size(); ++i) {
          const auto value = static_cast<int16_t>(acc[i]);
          std::memcpy(expected.data() + i * 2, &value, 2);
        }
        // 16-bit output uses only 4 bytes per frame, so both buffers are trimmed before the
        // comparison.
        expected.resize(size_t(frames) * 4);
        out.resize(size_t(frames) * 4);
      }
      ASSERT_EQ(out, expected) << "block " << block << " of " << frames << " frames";
      for (size_t k = 0; k < played.size(); ++k) {
        // played is in play order while reference.buffers is reversed, so the index is mirrored.
        const ReferenceBuffer& b = reference.buffers[played.size() - 1 - k];
        ASSERT_EQ(played[k]->position, b.position) << k;
        ASSERT_EQ(played[k]->playing, b.playing ? 1 : 0) << k;
      }
    }
    EXPECT_EQ(gMixLimiter.active, reference.limiter.active);
    // Terminating every buffer leaves the next scenario with an empty mix.
    for (PlayBuffer* buffer : played) PlayBufferTerminate(buffer);
  }
}

}  // namespace
