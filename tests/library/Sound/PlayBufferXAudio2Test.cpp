// Play buffers on the XAudio2 back end, opened over the recording fake of
// XAudio2, its voices and X3DAudio, with the test clock frozen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "Memory.h"
#include "Sound/PlayBuffer.h"
#include "Sound/SoundUpkeep.h"
#include "Sound/XAudio2Voice.h"
#include "platform/TestClock.h"
#include "tests/library/Sound/SoundOutputTestSupport.h"
#include "tests/library/Sound/SoundSystemTestSupport.h"
#include "tests/library/Sound/SoundTestSupport.h"
#include "tests/library/Sound/XAudio2Fake.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::FloatNear;
using ::testing::IsEmpty;
using ::testing::Pointwise;
using namespace platform;
using namespace sound_output_test;
using sound_test::Locked;
using sound_test::PcmFormat;
using xaudio2_fake::FakeSourceVoice;
using xaudio2_fake::FakeSubmixVoice;

class XAudio2PlayBuffer : public SoundOutputTest {
 protected:
  void SetUp() override {
    SoundOutputTest::SetUp();
    // The clock is frozen, so the 3-second reverb tail is timed only by TestClockAdvance.
    TestClockFreeze();
    xaudio2_fake::ResetWorld();
    // The XAudio2 version is chosen by Version27, which the version 2.7 fixture overrides.
    if (Version27()) {
      xaudio2_fake::RegisterVersion27();
    } else {
      xaudio2_fake::RegisterVersion28();
    }
    SetAudioEngineNoDevice(true);
    gSoundOutputState.useXAudio2 = 1;
    ASSERT_EQ(StartSoundOutput(), 0);
    // Asserted after the start, so each test runs with the XAudio2 path still selected.
    ASSERT_EQ(gSoundOutputState.useXAudio2, 1);
    // Calls made while starting are dropped, so tests see only their own.
    Fake().calls.clear();
    // The baseline is taken after the start, so TearDown counts only blocks made by a test.
    allocations_ = GetTrackedAllocCount();
  }
  void TearDown() override {
    // Every buffer still valid is terminated before the checks that no voice, effect or sample
    // block is left.
    for (PlayBuffer& buffer : buffers_) {
      if (buffer.valid != 0) PlayBufferTerminate(&buffer);
    }
    EXPECT_EQ(Fake().LiveVoices(), 0);
    EXPECT_EQ(Fake().liveEffects, 0);
    EXPECT_EQ(GetTrackedAllocCount(), allocations_) << "sample blocks left behind";
    TestClockRelease();
    SoundOutputTest::TearDown();
    xaudio2_fake::UnregisterAll();
  }
  virtual bool Version27() const { return false; }

  static xaudio2_fake::World& Fake() { return xaudio2_fake::TheWorld(); }
  // The fake's voices stand behind the buffer's source and submix voices, so the casts reach their
  // records.
  static FakeSourceVoice& Voice(PlayBuffer* buffer) { return *static_cast<FakeSourceVoice*>(buffer->sourceVoice); }
  static FakeSubmixVoice& Submix(PlayBuffer* buffer) { return *static_cast<FakeSubmixVoice*>(buffer->submixVoice); }

  PlayBuffer* Create(int bits, int channels, uint32_t frames, int is3D = 0) {
    // A deque keeps earlier elements in place on emplace_back, so pointers already handed out stay
    // valid.
    PlayBuffer* buffer = &buffers_.emplace_back();
    const WAVEFORMATEX format = PcmFormat(bits, channels, 44100);
    // The size in bytes is the frame count times the format's block align.
    EXPECT_EQ(PlayBufferCreate(buffer, frames * format.nBlockAlign, &format, nullptr, is3D), 0);
    return buffer;
  }
  PlayBuffer* Duplicate(PlayBuffer* source, int is3D) {
    PlayBuffer* buffer = &buffers_.emplace_back();
    EXPECT_EQ(PlayBufferDuplicate(buffer, source, is3D), 0);
    return buffer;
  }

  // The calls since the last look, then forgotten.
  static std::vector<std::string> TakeCalls() {
    std::vector<std::string> calls;
    // The swap empties the fake's log, so the next call sees only newer calls.
    calls.swap(Fake().calls);
    return calls;
  }

  // One processing pass of the voice asking for bytes.
  static void Pass(PlayBuffer* buffer, uint32_t bytes) { Voice(buffer).callback->OnVoiceProcessingPassStart(bytes); }

  static std::vector<int16_t> Samples(const XAUDIO2_BUFFER& submitted) {
    // AudioBytes over 2 gives the count of 16-bit samples.
    std::vector<int16_t> samples(submitted.AudioBytes / 2);
    std::memcpy(samples.data(), submitted.pAudioData, samples.size() * 2);
    return samples;
  }

  std::deque<PlayBuffer> buffers_;
  int allocations_ = 0;
};

TEST_F(XAudio2PlayBuffer, MonoBufferPlaysAsStereoFromItsMirroredWorkArea) {
  PlayBuffer* buffer = Create(16, 1, 1000);
  FakeSourceVoice& voice = Voice(buffer);
  // A mono buffer gets a two-channel voice: 4-byte frames, 44,100 × 4 bytes a second.
  EXPECT_EQ(voice.format.nChannels, 2);
  EXPECT_EQ(voice.format.nBlockAlign, 4);
  EXPECT_EQ(voice.format.nAvgBytesPerSec, 44100u * 4);
  EXPECT_EQ(voice.format.wBitsPerSample, 16);
  EXPECT_EQ(voice.flags, 0u);
  EXPECT_EQ(voice.maxFrequencyRatio, 2.0f);
  EXPECT_FALSE(voice.hadEffectChain);
  ASSERT_EQ(voice.sends.size(), 1u);
  // Without 3D there is one unfiltered send, straight to the mastering voice.
  EXPECT_EQ(voice.sends[0].pOutputVoice, &Fake().mastering);
  EXPECT_EQ(voice.sends[0].Flags, 0u);
  ASSERT_NE(buffer->voiceCallback, nullptr);
  EXPECT_EQ(voice.callback, buffer->voiceCallback);
  // The callback points back at its buffer, which is how voice events reach the record.
  EXPECT_EQ(buffer->voiceCallback->buffer, buffer);
  EXPECT_EQ(buffer->voiceChannelCount, 2u);
  // The work area holds the stereo form the voice reads.
  ASSERT_NE(buffer->block->workArea, nullptr);
  EXPECT_EQ(PlayBufferIsPresentWin(buffer), 1);

  // Written across the end: the last ten frames and the first ten.
  Locked locked;
  // 40 bytes from byte 1980 of 2000: 20 bytes up to the end and 20 from the start.
  ASSERT_EQ(sound_test::Lock(buffer, 990 * 2, 20 * 2, &locked), 0);
  ASSERT_EQ(locked.size1, 20u);
  ASSERT_EQ(locked.part2, buffer->block->data);
  ASSERT_EQ(locked.size2, 20u);
  for (int16_t i = 0; i < 10; ++i) {
    static_cast<int16_t*>(locked.part1)[i] = static_cast<int16_t>(1 + i);
    static_cast<int16_t*>(locked.part2)[i] = static_cast<int16_t>(11 + i);
  }
  // After the unlock each written sample is in the work area twice, as the submissions below show.
  ASSERT_EQ(sound_test::Unlock(buffer, locked), 0);

  // 1980 bytes of 16-bit mono is frame 990.
  ASSERT_EQ(PlayBufferSetPosition(buffer, 990 * 2), 0);
  ASSERT_EQ(PlayBufferPlay(buffer, 1), 0);
  // 80 bytes is 20 stereo frames, but only 10 remain before the end, so the pass makes two
  // submissions.
  Pass(buffer, 20 * 4);
  ASSERT_EQ(voice.submissions.size(), 2u);
  const auto* work = static_cast<const BYTE*>(buffer->block->workArea);
  // Frame 990 of the work area's 4-byte frames lies at byte 3960.
  EXPECT_EQ(voice.submissions[0].pAudioData, work + 990 * 4);
  EXPECT_THAT(Samples(voice.submissions[0]), ElementsAre(1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10));
  EXPECT_EQ(voice.submissions[1].pAudioData, work);
  const std::vector<int16_t> wrapped = Samples(voice.submissions[1]);
  // Only the first 20 samples, the ten frames written at the start, are compared.
  EXPECT_THAT(std::vector<int16_t>(wrapped.begin(), wrapped.begin() + 20),
              ElementsAre(11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18, 19, 19, 20, 20));
}

TEST_F(XAudio2PlayBuffer, PlayPositionsFollowTheVoiceAndANonLoopingBufferStopsAtItsEnd) {
  PlayBuffer* buffer = Create(16, 2, 1000);
  FakeSourceVoice& voice = Voice(buffer);
  TakeCalls();
  EXPECT_EQ(PlayBufferIsPlaying(buffer), 0);
  ASSERT_EQ(PlayBufferPlay(buffer, 0), 0);
  // The play starts the voice with flags 0.
  EXPECT_THAT(TakeCalls(), ElementsAre("source0.Start 0"));
  EXPECT_TRUE(voice.running);
  EXPECT_EQ(PlayBufferIsPlaying(buffer), 1);

  // Submitting 735 frames does not move the play position; only a finished buffer does.
  Pass(buffer, 735 * 4);
  uint32_t play = 1;
  uint32_t write = 1;
  // Nothing has been played out yet.
  ASSERT_EQ(PlayBufferGetPosition(buffer, &play, &write), 0);
  EXPECT_EQ(play, 0u);
  // The end of the last submission moves the play position to its end: 735 frames of 4 bytes.
  voice.callback->OnBufferEnd(voice.submissions.back().pContext);
  ASSERT_EQ(PlayBufferGetPosition(buffer, &play, &write), 0);
  EXPECT_EQ(play, 735u * 4);
  EXPECT_EQ(write, 735u * 4);

  // A new position empties the voice; the next pass goes on from there.
  ASSERT_EQ(PlayBufferSetPosition(buffer, 900 * 4), 0);
  EXPECT_THAT(TakeCalls(), ElementsAre("source0.FlushSourceBuffers"));
  EXPECT_THAT(voice.submissions, IsEmpty());
  ASSERT_EQ(PlayBufferGetPosition(buffer, &play, nullptr), 0);
  EXPECT_EQ(play, 900u * 4);
  // 4000 is the byte size and is refused.
  EXPECT_EQ(PlayBufferSetPosition(buffer, 1000 * 4), -1);
  // From frame 900 only 100 frames remain, so the submission is exactly 400 bytes.
  Pass(buffer, 100 * 4);
  ASSERT_EQ(voice.submissions.size(), 1u);
  EXPECT_EQ(voice.submissions[0].AudioBytes, 100u * 4);
  EXPECT_EQ(PlayBufferIsPlaying(buffer), 1);
  // The next pass finds nothing left of a buffer that does not loop, so it stops both the buffer
  // and the voice.
  Pass(buffer, 735 * 4);
  EXPECT_EQ(PlayBufferIsPlaying(buffer), 0);
  EXPECT_FALSE(voice.running);
}

TEST_F(XAudio2PlayBuffer, FrequencyBecomesTheVoicesRatioUpToTwice) {
  struct Case {
    int frequency;
    int answered;
    float asked;
    float held;
  };
  // The asked ratio is the frequency over 44,100; the fake holds at most 2, as the voice was
  // created with, yet the buffer still answers the frequency it was given. 0 returns to ratio 1
  // and the format's rate.
  const Case cases[] = {
      {22050, 22050, 0.5f, 0.5f},
      {88200, 88200, 2.0f, 2.0f},
      {100000, 100000, 100000.0f / 44100.0f, 2.0f},
      {0, 44100, 1.0f, 1.0f},
  };
  PlayBuffer* buffer = Create(16, 2, 100);
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.frequency);
    ASSERT_EQ(PlayBufferSetFrequency(buffer, entry.frequency), 0);
    EXPECT_FLOAT_EQ(Voice(buffer).askedRatio, entry.asked);
    EXPECT_FLOAT_EQ(Voice(buffer).frequencyRatio, entry.held);
    int frequency = 0;
    ASSERT_EQ(PlayBufferGetFrequency(buffer, &frequency), 0);
    EXPECT_EQ(frequency, entry.answered);
  }
}

TEST_F(XAudio2PlayBuffer, VolumesAndPanBecomeOneGainPerVoiceChannel) {
  struct Case {
    const char* name;
    int channels;
    int is3D;
    std::vector<int> volumes;
    int pan;
    std::vector<float> gains;
  };
  // A gain is 10^(volume/2000), and a pan lowers the opposite side by the same rule: -2000 on the
  // right with pan -2000 gives 0.1 × 0.1. -10000 gives 0.00001 here, not 0. The 3D voice's single
  // gain of 0.1 comes from its volume alone.
  const Case cases[] = {
      {"mono on both sides", 1, 0, {-2000}, 0, {0.1f, 0.1f}},
      {"pan left lowers the right", 2, 0, {0, -2000}, -2000, {1.0f, 0.01f}},
      {"pan right lowers the left", 2, 0, {0, 0}, 4000, {0.01f, 1.0f}},
      {"only channel 0 goes silent", 2, 0, {-10000, 0}, 0, {0.00001f, 1.0f}},
      {"more than two channels take no pan", 3, 0, {0, -10000, 0}, 5000, {1.0f, 0.00001f, 1.0f}},
      {"a 3D mono voice has one channel", 1, 1, {-2000}, -2000, {0.1f}},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    PlayBuffer* buffer = Create(16, entry.channels, 100, entry.is3D);
    for (size_t i = 0; i < entry.volumes.size(); ++i) {
      ASSERT_EQ(PlayBufferSetVolume(buffer, static_cast<int>(i), entry.volumes[i]), 0);
    }
    ASSERT_EQ(PlayBufferSetPan(buffer, entry.pan), 0);
    EXPECT_THAT(Voice(buffer).channelVolumes, Pointwise(FloatNear(1e-6f), entry.gains));
    // Terminated in the loop so each case's voice is gone; TearDown skips records already invalid.
    PlayBufferTerminate(buffer);
  }
}

TEST_F(XAudio2PlayBuffer, ThreeDBufferSendsThroughASubmixVoiceWithTheReverb) {
  PlayBuffer* buffer = Create(16, 1, 1000, 1);
  // Reverb, submix and parameters come before the source voice, and the effect is disabled at
  // once.
  EXPECT_THAT(TakeCalls(), ElementsAre("CreateAudioReverb", "CreateSubmixVoice", "submix0.SetEffectParameters 0 56",
                                       "submix0.DisableEffect 0", "CreateSourceVoice"));
  FakeSubmixVoice& submix = Submix(buffer);
  EXPECT_EQ(submix.channels, 1u);
  EXPECT_EQ(submix.rate, 44100u);
  EXPECT_EQ(submix.flags, 0u);
  EXPECT_EQ(submix.stage, 0u);
  EXPECT_FALSE(submix.hadSends);
  ASSERT_EQ(submix.effects.size(), 1u);
  EXPECT_EQ(submix.effects[0].pEffect, buffer->reverbEffect);
  // The effect is created enabled, then disabled by the call logged above until a play.
  EXPECT_EQ(submix.effects[0].InitialState, TRUE);
  EXPECT_EQ(submix.effects[0].OutputChannels, 1u);
  // Forest, kept in the record.
  ASSERT_EQ(submix.effectParameters.size(), 56u);
  EXPECT_EQ(std::memcmp(submix.effectParameters.data(), &gSoundOutputState.reverbPresets[0], 56), 0);
  EXPECT_EQ(std::memcmp(&buffer->reverbParameters, &gSoundOutputState.reverbPresets[0], 56), 0);

  // A 3D mono buffer stays mono; both sends are filtered.
  FakeSourceVoice& voice = Voice(buffer);
  EXPECT_EQ(voice.format.nChannels, 1);
  EXPECT_EQ(buffer->voiceChannelCount, 1u);
  // A 3D mono buffer is read directly, so no work area is made.
  EXPECT_EQ(buffer->block->workArea, nullptr);
  ASSERT_EQ(voice.sends.size(), 2u);
  EXPECT_EQ(voice.sends[0].Flags, XAUDIO2_SEND_USEFILTER);
  EXPECT_EQ(voice.sends[0].pOutputVoice, &Fake().mastering);
  EXPECT_EQ(voice.sends[1].Flags, XAUDIO2_SEND_USEFILTER);
  EXPECT_EQ(voice.sends[1].pOutputVoice, &submix);

  // The emitter X3DAudio hears.
  const X3DAUDIO_EMITTER& emitter = buffer->emitter;
  EXPECT_EQ(emitter.pCone, &buffer->emitterCone);
  EXPECT_EQ(buffer->emitterCone.OuterVolume, 1.0f);
  EXPECT_EQ(buffer->emitterCone.OuterLPF, 1.0f);
  EXPECT_EQ(buffer->emitterCone.OuterReverb, 1.0f);
  EXPECT_EQ(emitter.OrientFront.z, 1.0f);
  EXPECT_EQ(emitter.OrientTop.y, 1.0f);
  EXPECT_EQ(emitter.InnerRadius, 2.0f);
  EXPECT_FLOAT_EQ(emitter.InnerRadiusAngle, X3DAUDIO_PI / 4);
  EXPECT_EQ(emitter.ChannelCount, 1u);
  EXPECT_EQ(emitter.ChannelRadius, 0.1f);
  EXPECT_EQ(emitter.pChannelAzimuths, buffer->channelAzimuths);
  // The curve distance scaler and radius3D are both 14.
  EXPECT_EQ(emitter.CurveDistanceScaler, 14.0f);
  EXPECT_EQ(emitter.DopplerScaler, 1.0f);
  ASSERT_EQ(emitter.pReverbCurve->PointCount, 3u);
  EXPECT_EQ(emitter.pReverbCurve->pPoints[1].Distance, 0.75f);
  EXPECT_EQ(emitter.pReverbCurve->pPoints[1].DSPSetting, 1.0f);
  EXPECT_EQ(emitter.pLFECurve->pPoints[1].Distance, 0.25f);
  // Only the reverb and low-frequency curves are set; the direct low-pass curve stays null.
  EXPECT_EQ(emitter.pLPFDirectCurve, nullptr);
  EXPECT_EQ(buffer->radius3D, 14.0f);
  EXPECT_EQ(buffer->innerRadius3D, 2.0f);

  // The reverb plays with the buffer; a stop turns it off only when asked.
  ASSERT_EQ(PlayBufferPlay(buffer, 0), 0);
  ASSERT_EQ(PlayBufferStop(buffer, 1), 0);
  ASSERT_EQ(PlayBufferPlay(buffer, 0), 0);
  ASSERT_EQ(PlayBufferStop(buffer, 0), 0);
  // Stop with 1 disables the effect; stop with 0 leaves it enabled.
  EXPECT_THAT(TakeCalls(), ElementsAre("source0.Start 0", "submix0.EnableEffect 0", "source0.Stop 0",
                                       "submix0.DisableEffect 0", "source0.Start 0", "submix0.EnableEffect 0",
                                       "source0.Stop 0"));

  // The effect goes once the voice that used it is gone.
  ASSERT_EQ(PlayBufferTerminate(buffer), 0);
  // The source voice goes first, then the submix, then the reverb effect.
  EXPECT_THAT(TakeCalls(), ElementsAre("source0.DestroyVoice", "submix0.DestroyVoice", "reverb deleted"));
  EXPECT_EQ(PlayBufferIsPresentWin(buffer), 0);
}

TEST_F(XAudio2PlayBuffer, AFailedCreationReleasesWhatItMade) {
  struct Case {
    const char* name;
    int is3D;
    void (*refuse)(xaudio2_fake::World&);
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"no reverb effect", 1, [](xaudio2_fake::World& w) { w.refuseReverb = true; }, {"CreateAudioReverb"}},
      {"no submix voice", 1, [](xaudio2_fake::World& w) { w.refuseSubmixVoice = true; },
       {"CreateAudioReverb", "CreateSubmixVoice", "reverb deleted"}},
      {"no 3D source voice", 1, [](xaudio2_fake::World& w) { w.refuseSourceVoice = true; },
       {"CreateAudioReverb", "CreateSubmixVoice", "submix0.SetEffectParameters 0 56", "submix0.DisableEffect 0",
        "CreateSourceVoice", "submix0.DestroyVoice", "reverb deleted"}},
      {"no source voice", 0, [](xaudio2_fake::World& w) { w.refuseSourceVoice = true; }, {"CreateSourceVoice"}},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    // The world is reset each case, so a refusal flag never carries into the next.
    xaudio2_fake::ResetWorld();
    entry.refuse(Fake());
    PlayBuffer buffer{};
    const WAVEFORMATEX format = PcmFormat(16, 1, 44100);
    // Whatever was made before the refusal is released, in reverse order of creation, as the
    // logged calls show.
    EXPECT_EQ(PlayBufferCreate(&buffer, 200, &format, nullptr, entry.is3D), -1);
    EXPECT_EQ(TakeCalls(), entry.calls);
    EXPECT_EQ(buffer.valid, 0);
    EXPECT_EQ(buffer.block, nullptr);
    EXPECT_EQ(buffer.voiceCallback, nullptr);
    EXPECT_EQ(Fake().LiveVoices(), 0);
    EXPECT_EQ(Fake().liveEffects, 0);
  }
  // A block align that does not fit the samples never reaches the platform.
  xaudio2_fake::ResetWorld();
  PlayBuffer buffer{};
  const WAVEFORMATEX skewed = PcmFormat(16, 2, 44100, 2);
  // 16-bit stereo needs a block align of 4, so 2 is refused before any platform call.
  EXPECT_EQ(PlayBufferCreate(&buffer, 200, &skewed, nullptr, 0), -1);
  EXPECT_THAT(TakeCalls(), IsEmpty());
}

TEST_F(XAudio2PlayBuffer, TheReverbStaysOnForThreeSecondsAfterAStop) {
  PlayBuffer* buffer = Create(16, 1, 1000, 1);
  // A buffer that never played has no reverb to cycle.
  EXPECT_EQ(PlayBufferCycleWin(buffer), -1);  // never played
  ASSERT_EQ(PlayBufferPlay(buffer, 0), 0);
  EXPECT_EQ(PlayBufferCycleWin(buffer), 0);
  // Stopped by its end: the voice callback does not turn the reverb off.
  ASSERT_EQ(PlayBufferStop(buffer, 0), 0);
  TakeCalls();
  // The first cycle after the stop starts the tail.
  EXPECT_EQ(PlayBufferCycleWin(buffer), 0);  // the tail starts now
  TestClockAdvance(2999);
  EXPECT_EQ(PlayBufferCycleWin(buffer), 0);
  EXPECT_THAT(TakeCalls(), IsEmpty());
  // At 3000 ms after the tail started, the effect is disabled once and the off state resets.
  TestClockAdvance(1);
  EXPECT_EQ(PlayBufferCycleWin(buffer), -1);
  EXPECT_THAT(TakeCalls(), ElementsAre("submix0.DisableEffect 0"));
  EXPECT_EQ(buffer->reverbOffState, 0);
  EXPECT_EQ(PlayBufferCycleWin(buffer), -1);

  // Buffers without reverb have no tail.
  PlayBuffer* flat = Create(16, 1, 1000);
  ASSERT_EQ(PlayBufferPlay(flat, 0), 0);
  ASSERT_EQ(PlayBufferStop(flat, 0), 0);
  // A buffer without reverb answers -1 right after its stop.
  EXPECT_EQ(PlayBufferCycleWin(flat), -1);
}

TEST_F(XAudio2PlayBuffer, X3DAudioPlacesAPlayingBufferAtOnceAndAStoppedOneAtItsNextRefresh) {
  PlayBuffer* buffer = Create(16, 2, 1000, 1);
  // Refreshed first so the next refresh sees only the move.
  ASSERT_EQ(PlayBufferRefresh3D(buffer, 0), 0);  // what a play's preparation does
  TakeCalls();
  Fake().x3dCalls.clear();
  FakeSourceVoice& voice = Voice(buffer);
  voice.matrices.clear();
  voice.filters.clear();
  const float moved[3] = {3.0f, 0.0f, 4.0f};
  ASSERT_EQ(PlayBufferSet3DPosition(buffer, moved), 0);
  // Stopped, the move only updates the emitter; X3DAudio is not called.
  EXPECT_THAT(Fake().x3dCalls, IsEmpty());
  EXPECT_EQ(buffer->emitter.Position.z, 4.0f);
  ASSERT_EQ(PlayBufferRefresh3D(buffer, 0), 0);
  EXPECT_THAT(TakeCalls(), ElementsAre("X3DAudioCalculate", "source0.SetFrequencyRatio", "source0.SetOutputMatrix",
                                       "source0.SetOutputMatrix", "source0.SetOutputFilterParameters",
                                       "source0.SetOutputFilterParameters"));
  ASSERT_EQ(Fake().x3dCalls.size(), 1u);
  const xaudio2_fake::X3DCall& call = Fake().x3dCalls[0];
  // The mastering voice has a low-frequency speaker.
  EXPECT_EQ(call.flags, X3DAUDIO_CALCULATE_MATRIX | X3DAUDIO_CALCULATE_LPF_DIRECT | X3DAUDIO_CALCULATE_LPF_REVERB |
                            X3DAUDIO_CALCULATE_REVERB | X3DAUDIO_CALCULATE_DOPPLER |
                            X3DAUDIO_CALCULATE_REDIRECT_TO_LFE);
  EXPECT_EQ(call.sourceChannels, 2u);
  // Two source channels and three mastering channels.
  EXPECT_EQ(call.destinationChannels, 3u);
  EXPECT_EQ(call.emitter.Position.x, 3.0f);
  EXPECT_EQ(call.emitter.ChannelCount, 2u);
  // The platform listener keeps its defaults.
  EXPECT_EQ(call.listener.OrientFront.z, 1.0f);
  EXPECT_EQ(call.listener.OrientTop.y, 1.0f);
  EXPECT_EQ(call.listener.Position.x, 0.0f);
  EXPECT_FLOAT_EQ(call.listenerCone.InnerAngle, X3DAUDIO_PI * 5 / 6);
  EXPECT_FLOAT_EQ(call.listenerCone.OuterAngle, X3DAUDIO_PI * 11 / 6);
  EXPECT_EQ(call.listenerCone.OuterVolume, 0.75f);
  EXPECT_EQ(call.listenerCone.OuterLPF, 0.25f);
  EXPECT_EQ(call.listenerCone.InnerReverb, 0.708f);

  // The Doppler factor from the calculation becomes the voice's frequency ratio.
  EXPECT_EQ(voice.askedRatio, xaudio2_fake::kDopplerFactor);
  ASSERT_EQ(voice.matrices.size(), 2u);
  EXPECT_EQ(voice.matrices[0].destination, &Fake().mastering);
  EXPECT_EQ(voice.matrices[0].sourceChannels, 2u);
  EXPECT_EQ(voice.matrices[0].destinationChannels, 3u);
  std::vector<float> answer;
  // 2 source × 3 destination channels give six levels.
  for (UINT32 i = 0; i < 6; ++i) answer.push_back(xaudio2_fake::MatrixAnswer(i));
  EXPECT_EQ(voice.matrices[0].levels, answer);
  EXPECT_EQ(voice.matrices[1].destination, &Submix(buffer));
  EXPECT_EQ(voice.matrices[1].destinationChannels, 2u);
  // 2 × 2 channels to the submix, each at the reverb level.
  EXPECT_THAT(voice.matrices[1].levels, ElementsAreArray(std::vector<float>(4, xaudio2_fake::kReverbLevel)));
  ASSERT_EQ(voice.filters.size(), 2u);
  EXPECT_EQ(voice.filters[0].destination, &Fake().mastering);
  EXPECT_EQ(voice.filters[0].parameters.Type, LowPassFilter);
  // The low-pass coefficient of 0.5, and 0.25 for the reverb send, becomes a filter frequency of 2
  // sin(pi/6 × coefficient).
  EXPECT_FLOAT_EQ(voice.filters[0].parameters.Frequency, 2.0f * std::sin(X3DAUDIO_PI / 6 * 0.5f));
  EXPECT_EQ(voice.filters[0].parameters.OneOverQ, 1.0f);
  EXPECT_EQ(voice.filters[1].destination, &Submix(buffer));
  EXPECT_FLOAT_EQ(voice.filters[1].parameters.Frequency, 2.0f * std::sin(X3DAUDIO_PI / 6 * 0.25f));

  // While it plays every change is placed at once; a change below 0.001 is none.
  ASSERT_EQ(PlayBufferPlay(buffer, 1), 0);
  const float velocity[3] = {1.0f, 0.0f, 0.0f};
  ASSERT_EQ(PlayBufferSet3DVelocity(buffer, velocity), 0);
  ASSERT_EQ(PlayBufferSet3DRadius(buffer, 20.0f), 0);
  const float nearlyMoved[3] = {3.0005f, 0.0f, 4.0f};
  ASSERT_EQ(PlayBufferSet3DPosition(buffer, nearlyMoved), 0);
  // Three calculations: the refresh above, the velocity and the radius; neither the play nor the
  // move below 0.001 adds one.
  ASSERT_EQ(Fake().x3dCalls.size(), 3u);
  EXPECT_EQ(Fake().x3dCalls[1].emitter.Velocity.x, 1.0f);
  EXPECT_EQ(Fake().x3dCalls[2].emitter.CurveDistanceScaler, 20.0f);
}

TEST_F(XAudio2PlayBuffer, DuplicatesShareTheSamplesAndSoundAsTheirSource) {
  PlayBuffer* source = Create(16, 1, 100);
  ASSERT_EQ(PlayBufferSetVolume(source, 0, -2000), 0);
  ASSERT_EQ(PlayBufferSetFrequency(source, 22050), 0);
  PlayBuffer* copy = Duplicate(source, 0);
  EXPECT_EQ(copy->block, source->block);
  EXPECT_EQ(source->block->referenceCount, 2);
  // The copy takes the source's gains of 0.1 and its ratio of 0.5.
  EXPECT_THAT(Voice(copy).channelVolumes, Pointwise(FloatNear(1e-6f), std::vector<float>{0.1f, 0.1f}));
  EXPECT_EQ(Voice(copy).frequencyRatio, 0.5f);
  EXPECT_EQ(copy->frequency, 22050);

  // A 3D copy reads the mono samples themselves, not the stereo work area.
  PlayBuffer* placed = Duplicate(source, 1);
  EXPECT_EQ(placed->block, source->block);
  EXPECT_EQ(placed->voiceChannelCount, 1u);
  ASSERT_EQ(PlayBufferPlay(placed, 0), 0);
  // 10 mono frames of 2 bytes.
  Pass(placed, 10 * 2);
  ASSERT_EQ(Voice(placed).submissions.size(), 1u);
  EXPECT_EQ(Voice(placed).submissions[0].pAudioData, source->block->data);

  // The samples outlive the first buffer.
  ASSERT_EQ(PlayBufferTerminate(source), 0);
  // The copy and the 3D copy still hold the block.
  EXPECT_EQ(copy->block->referenceCount, 2);

  // A stereo-played copy of a 3D mono buffer gets a mirrored block of its own.
  const std::vector<uint8_t> mono = sound_test::EncodeSamples(16, {5, -6, 7});
  PlayBuffer* original = Create(16, 1, 3, 1);
  sound_test::Fill(original, mono);
  PlayBuffer* flat = Duplicate(original, 0);
  ASSERT_NE(flat->block, original->block);
  ASSERT_NE(flat->block->workArea, nullptr);
  const auto* work = static_cast<const int16_t*>(flat->block->workArea);
  EXPECT_THAT(std::vector<int16_t>(work, work + 6), ElementsAre(5, 5, -6, -6, 7, 7));
}

class XAudio2PlayBuffer27 : public XAudio2PlayBuffer {
 protected:
  bool Version27() const override { return true; }
};

TEST_F(XAudio2PlayBuffer27, TheReverbComesThroughComWithTheShorterParameters) {
  ASSERT_NE(gSoundOutputState.xaudio2v27, nullptr);
  PlayBuffer* buffer = Create(16, 2, 100, 1);
  // Under version 2.7 the reverb comes from CoCreateInstance and its parameters are 52 bytes.
  EXPECT_THAT(TakeCalls(), ElementsAre("CoCreateInstance AudioReverb", "CreateSubmixVoice",
                                       "submix0.SetEffectParameters 0 52", "submix0.DisableEffect 0",
                                       "CreateSourceVoice"));
  EXPECT_EQ(Voice(buffer).sends[0].pOutputVoice, &Fake().mastering);
  ASSERT_EQ(PlayBufferRefresh3D(buffer, 1), 0);
  ASSERT_EQ(Fake().x3dCalls.size(), 1u);
  // Two speakers and no low-frequency one.
  EXPECT_EQ(Fake().x3dCalls[0].destinationChannels, 2u);
  EXPECT_EQ(Fake().x3dCalls[0].flags & X3DAUDIO_CALCULATE_REDIRECT_TO_LFE, 0u);
}

// The sound layer over XAudio2: its loads, plays, stops and upkeep reach the voices.
class XAudio2SoundLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last argument 0 keeps any value already set.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ResetAudioEngineSwitches();
    SetAudioEngineNoDevice(true);
    ClearOutputSettings();
    gSoundOutputState.useXAudio2 = 1;
    WindowSettings.logicalProcessors = 1;
    pump_test::UseHookedPumpBesideHostWindow();
    TestClockFreeze();
    xaudio2_fake::ResetWorld();
    xaudio2_fake::RegisterVersion28();
    ASSERT_EQ(StartSoundSystem(), 0);
    ASSERT_NE(gSoundOutputState.xaudio2, nullptr);
  }
  void TearDown() override {
    ShutdownSoundSystem();
    // Load settings are reset because a test below turns on create3D.
    gSoundSystem.loadSettings = LoadSoundParams{};
    EXPECT_EQ(xaudio2_fake::TheWorld().LiveVoices(), 0);
    EXPECT_EQ(xaudio2_fake::TheWorld().liveEffects, 0);
    pump_test::RestorePump();
    TestClockRelease();
    ResetAudioEngineSwitches();
    ClearOutputSettings();
    xaudio2_fake::UnregisterAll();
  }
  static FakeSourceVoice& Voice(PlayBuffer* buffer) { return *static_cast<FakeSourceVoice*>(buffer->sourceVoice); }
};

TEST_F(XAudio2SoundLayer, ALoadedMonoSoundPlaysItsSamplesOnBothSides) {
  const int sound = sound_system_test::Load(sound_system_test::Wave16({100, -200, 300}));
  ASSERT_NE(sound, -1);
  PlayBuffer* buffer = &LookupSoundHandle(sound)->buffers[0];
  FakeSourceVoice& voice = Voice(buffer);
  // The loaded mono sound gets a two-channel voice.
  EXPECT_EQ(voice.format.nChannels, 2);
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
  EXPECT_TRUE(voice.running);
  // 12 bytes is three stereo frames, exactly the sound.
  voice.callback->OnVoiceProcessingPassStart(3 * 4);
  ASSERT_EQ(voice.submissions.size(), 1u);
  std::vector<int16_t> heard(6);
  std::memcpy(heard.data(), voice.submissions[0].pAudioData, 12);
  EXPECT_THAT(heard, ElementsAre(100, 100, -200, -200, 300, 300));
  ASSERT_EQ(StopSoundHandle(sound, 0), 0);
  EXPECT_FALSE(voice.running);
  FreeHandle(sound, 0, nullptr);
  // Freeing the handle destroys the buffer's voice.
  EXPECT_TRUE(voice.destroyed);
}

TEST_F(XAudio2SoundLayer, AStopped3DSoundLeavesTheCycleListWhenItsReverbTailIsOver) {
  // The sound is loaded as 3D, so its buffer gets a submix voice with reverb.
  gSoundSystem.loadSettings.create3D = 1;
  const int sound = sound_system_test::Load(sound_system_test::Wave16(sound_system_test::Ramp(300)));
  ASSERT_NE(sound, -1);
  SoundHandle* record = LookupSoundHandle(sound);
  PlayBuffer* buffer = &record->buffers[0];
  ASSERT_NE(buffer->submixVoice, nullptr);
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
  EXPECT_EQ(record->inCycleList, 1);
  // Played to its end: the voice callback stops it with the reverb still on.
  buffer->position = buffer->sampleCount;
  Voice(buffer).callback->OnVoiceProcessingPassStart(4);
  EXPECT_EQ(buffer->playing, 0);
  EXPECT_TRUE(static_cast<FakeSubmixVoice*>(buffer->submixVoice)->effectEnabled);
  // The first upkeep pass starts the tail and keeps the sound in the cycle list.
  EXPECT_EQ(ProcessSoundBufferCycles(), 0);
  EXPECT_EQ(record->inCycleList, 1);
  // 3000 ms later the tail is over: the sound leaves the list and the effect is disabled.
  TestClockAdvance(3000);
  EXPECT_EQ(ProcessSoundBufferCycles(), 0);
  EXPECT_EQ(record->inCycleList, 0);
  EXPECT_FALSE(static_cast<FakeSubmixVoice*>(buffer->submixVoice)->effectEnabled);
}

}  // namespace
