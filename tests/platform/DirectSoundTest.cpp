/*
 * Tests a DirectSound object that plays nothing: its timing comes from a test clock, which SetUp
 * freezes and only TestClockAdvance moves, so play cursors come out as exact frame counts. Each
 * test gets a fresh object from CreateDirectSoundObject and must call Initialize before it creates
 * buffers. It must also release every buffer it makes, since TearDown expects the object's last
 * Release to return 0 and no buffers to be live. Create builds the description for
 * CreateSoundBuffer, Secondary asks for every control, and Cursor and Status read a buffer's
 * position and state.
 */
#include "platform/audio/DirectSound.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/TestClock.h"

namespace platform {
namespace {

WAVEFORMATEX Pcm(WORD channels, WORD bits, DWORD rate) {
  // Bytes per frame: two 16-bit channels give 4, so the average rate is 44100 * 4 = 176400 bytes a
  // second.
  const WORD blockAlign = static_cast<WORD>(channels * bits / 8);
  return WAVEFORMATEX{WAVE_FORMAT_PCM, channels, rate, rate * blockAlign, blockAlign, bits, 0};
}

class SilentDirectSound : public ::testing::Test {
 protected:
  void SetUp() override {
    // With the clock frozen first, no time passes between calls unless a test advances it.
    TestClockFreeze();
    void* object = nullptr;
    ASSERT_EQ(CreateDirectSoundObject(IID_IDirectSound, &object), S_OK);
    sound_ = static_cast<IDirectSound*>(object);
  }
  void TearDown() override {
    // The fixture's reference must be the last one, so a leaked QueryInterface reference or buffer
    // fails here. The refused-flag setting outlives the test, so it is reset.
    EXPECT_EQ(sound_->Release(), 0u);
    EXPECT_EQ(GetDirectSoundLiveBufferCount(), 0);
    SetDirectSoundRefusedBufferFlags(0);
    TestClockRelease();
  }

  void Initialise() { ASSERT_EQ(sound_->Initialize(nullptr), DS_OK); }

  // The buffer pointer is passed through as it is, so tests can check what a failed
  // CreateSoundBuffer leaves in it.
  HRESULT Create(DWORD flags, DWORD bytes, WAVEFORMATEX* format, IDirectSoundBuffer** buffer) {
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = flags;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = format;
    return sound_->CreateSoundBuffer(&desc, buffer, nullptr);
  }

  // A secondary buffer with every control.
  IDirectSoundBuffer* Secondary(WAVEFORMATEX format, DWORD bytes) {
    IDirectSoundBuffer* buffer = nullptr;
    EXPECT_EQ(Create(DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS |
                         DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_STATIC,
                     bytes, &format, &buffer),
              DS_OK);
    return buffer;
  }

  static DWORD Cursor(IDirectSoundBuffer* buffer) {
    // Both are preset to 1, so a result of 0 shows the call wrote them; a silent buffer keeps its
    // write cursor at its play cursor.
    DWORD play = 1;
    DWORD write = 1;
    EXPECT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(write, play);
    return play;
  }

  static DWORD Status(IDirectSoundBuffer* buffer) {
    // Preset, so a status of 0 is known to come from GetStatus.
    DWORD status = 99;
    EXPECT_EQ(buffer->GetStatus(&status), DS_OK);
    return status;
  }

  IDirectSound* sound_ = nullptr;
};

TEST_F(SilentDirectSound, ObjectIsUsableOnlyOnceInitialised) {
  DSCAPS caps{};
  caps.dwSize = sizeof(caps);
  // Before Initialize, every call that needs a device reports DSERR_UNINITIALIZED.
  EXPECT_EQ(sound_->GetCaps(&caps), DSERR_UNINITIALIZED);
  EXPECT_EQ(sound_->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DSERR_UNINITIALIZED);
  IDirectSoundBuffer* buffer = nullptr;
  EXPECT_EQ(Create(DSBCAPS_PRIMARYBUFFER, 0, nullptr, &buffer), DSERR_UNINITIALIZED);

  const GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // Any GUID other than null finds no driver and leaves the object uninitialised, so the
  // Initialise after it still succeeds.
  EXPECT_EQ(sound_->Initialize(&other), DSERR_NODRIVER);
  Initialise();
  EXPECT_EQ(sound_->Initialize(nullptr), DSERR_ALREADYINITIALIZED);
  EXPECT_EQ(sound_->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
  EXPECT_EQ(sound_->SetCooperativeLevel(nullptr, 9), DSERR_INVALIDPARAM);
}

TEST_F(SilentDirectSound, InterfacesAndReferences) {
  void* object = nullptr;
  // QueryInterface for IUnknown hands back the same pointer and adds a reference, which the
  // Release returning 1 then drops.
  EXPECT_EQ(sound_->QueryInterface(IID_IUnknown, &object), S_OK);
  EXPECT_EQ(object, static_cast<void*>(sound_));
  EXPECT_EQ(sound_->Release(), 1u);
  // The object is not a buffer, and the failed call nulls the out pointer.
  EXPECT_EQ(sound_->QueryInterface(IID_IDirectSoundBuffer, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CreateDirectSoundObject(IID_IDirectSoundBuffer, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);

  Initialise();
  IDirectSoundBuffer* buffer = Secondary(Pcm(2, 16, 44100), 400);
  EXPECT_EQ(GetDirectSoundLiveBufferCount(), 1);
  // The buffer's QueryInterface adds a reference, so two Releases bring it to 0, and the
  // live-buffer count drops with the last one.
  EXPECT_EQ(buffer->QueryInterface(IID_IDirectSoundBuffer, &object), S_OK);
  EXPECT_EQ(buffer->Release(), 1u);
  EXPECT_EQ(buffer->Release(), 0u);
  EXPECT_EQ(GetDirectSoundLiveBufferCount(), 0);
}

TEST_F(SilentDirectSound, FixedStereoSixteenBitCapabilities) {
  Initialise();
  DSCAPS caps{};
  // A dwSize of 0 is refused; it must hold the structure's size.
  EXPECT_EQ(sound_->GetCaps(&caps), DSERR_INVALIDPARAM);
  caps.dwSize = sizeof(caps);
  ASSERT_EQ(sound_->GetCaps(&caps), DS_OK);
  // Stereo and mono, 16-bit and 8-bit, are all claimed for both primary and secondary buffers.
  for (DWORD flag : {DSCAPS_PRIMARYSTEREO, DSCAPS_PRIMARY16BIT, DSCAPS_SECONDARYSTEREO, DSCAPS_SECONDARY16BIT,
                     DSCAPS_PRIMARYMONO, DSCAPS_SECONDARY8BIT}) {
    EXPECT_NE(caps.dwFlags & flag, 0u) << flag;
  }
  EXPECT_EQ(caps.dwMinSecondarySampleRate, DSBFREQUENCY_MIN);
  EXPECT_EQ(caps.dwMaxSecondarySampleRate, DSBFREQUENCY_MAX);
  EXPECT_EQ(caps.dwTotalHwMemBytes, 0u);
}

TEST_F(SilentDirectSound, PrimaryBufferTakesAFormatAndNoData) {
  Initialise();
  IDirectSoundBuffer* primary = nullptr;
  WAVEFORMATEX format = Pcm(2, 16, 44100);
  // A primary buffer takes neither a byte count nor a format, and either one makes the description
  // invalid.
  EXPECT_EQ(Create(DSBCAPS_PRIMARYBUFFER, 400, nullptr, &primary), DSERR_INVALIDPARAM);
  EXPECT_EQ(Create(DSBCAPS_PRIMARYBUFFER, 0, &format, &primary), DSERR_INVALIDPARAM);
  ASSERT_EQ(Create(DSBCAPS_PRIMARYBUFFER, 0, nullptr, &primary), DS_OK);
  // The primary's format is set after creation: 16-bit stereo is taken and 24-bit is refused.
  EXPECT_EQ(primary->SetFormat(&format), DS_OK);
  const WAVEFORMATEX deep = Pcm(2, 24, 44100);
  EXPECT_EQ(primary->SetFormat(&deep), DSERR_BADFORMAT);
  void* part = nullptr;
  DWORD size = 0;
  // The primary buffer has no data to lock.
  EXPECT_EQ(primary->Lock(0, 4, &part, &size, nullptr, nullptr, 0), DSERR_INVALIDCALL);
  EXPECT_EQ(primary->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  EXPECT_EQ(Status(primary), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  EXPECT_EQ(primary->Stop(), DS_OK);
  primary->Release();

  IDirectSoundBuffer* secondary = Secondary(format, 400);
  // SetFormat is refused on secondary buffers.
  EXPECT_EQ(secondary->SetFormat(&format), DSERR_INVALIDCALL);
  secondary->Release();
}

TEST_F(SilentDirectSound, SecondaryCreationChecksItsDescription) {
  Initialise();
  // Preset non-null, so the first failure can be seen to null it.
  IDirectSoundBuffer* buffer = reinterpret_cast<IDirectSoundBuffer*>(1);
  WAVEFORMATEX good = Pcm(2, 16, 44100);
  WAVEFORMATEX badAlign = good;
  // Two 16-bit channels make a 4-byte frame, so a block alignment of 3 makes the format bad.
  badAlign.nBlockAlign = 3;
  // 50 Hz is below the lowest sample rate a buffer takes.
  WAVEFORMATEX slow = Pcm(1, 16, 50);
  EXPECT_EQ(Create(DSBCAPS_CTRLVOLUME, 400, nullptr, &buffer), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(Create(DSBCAPS_CTRLVOLUME, 400, &badAlign, &buffer), DSERR_BADFORMAT);
  EXPECT_EQ(Create(DSBCAPS_CTRLVOLUME, 400, &slow, &buffer), DSERR_BADFORMAT);
  // 3 bytes is not a whole 4-byte frame.
  EXPECT_EQ(Create(DSBCAPS_CTRLVOLUME, 3, &good, &buffer), DSERR_INVALIDPARAM);
  DSBUFFERDESC desc{};
  // A size of 12 is smaller than the description, so it is refused.
  desc.dwSize = 12;
  desc.dwBufferBytes = 400;
  desc.lpwfxFormat = &good;
  EXPECT_EQ(sound_->CreateSoundBuffer(&desc, &buffer, nullptr), DSERR_INVALIDPARAM);
  desc.dwSize = sizeof(desc);
  // Any outer unknown for aggregation is refused.
  EXPECT_EQ(sound_->CreateSoundBuffer(&desc, &buffer, reinterpret_cast<IUnknown*>(sound_)), DSERR_NOAGGREGATION);
  // From here, any buffer that asks for frequency control is refused whole with
  // DSERR_CONTROLUNAVAIL, even alongside other controls; TearDown resets this.
  SetDirectSoundRefusedBufferFlags(DSBCAPS_CTRLFREQUENCY);
  EXPECT_EQ(Create(DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN, 400, &good, &buffer), DSERR_CONTROLUNAVAIL);
  ASSERT_EQ(Create(DSBCAPS_CTRLPAN, 400, &good, &buffer), DS_OK);
  DWORD frequency = 0;
  // Controls not asked for at creation answer DSERR_CONTROLUNAVAIL, while pan, which was asked
  // for, works.
  EXPECT_EQ(buffer->GetFrequency(&frequency), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(buffer->SetVolume(0), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(buffer->SetPan(-10000), DS_OK);
  buffer->Release();
}

TEST_F(SilentDirectSound, LockSplitsTheRing) {
  Initialise();
  IDirectSoundBuffer* buffer = Secondary(Pcm(2, 16, 44100), 400);
  void* part1 = nullptr;
  void* part2 = nullptr;
  DWORD size1 = 0;
  DWORD size2 = 0;
  // DSBLOCK_ENTIREBUFFER locks all 400 bytes in one part, whatever the offset and size say.
  ASSERT_EQ(buffer->Lock(0, 400, &part1, &size1, &part2, &size2, DSBLOCK_ENTIREBUFFER), DS_OK);
  EXPECT_EQ(size1, 400u);
  EXPECT_EQ(part2, nullptr);
  EXPECT_EQ(size2, 0u);
  std::memset(part1, 0x11, size1);
  // The buffer's base address, used to check where the wrapped parts of the next lock land.
  auto* start = static_cast<BYTE*>(part1);
  ASSERT_EQ(buffer->Unlock(part1, size1, nullptr, 0), DS_OK);

  // 360 + 80 runs past 400, so the lock splits into 40 bytes at the end and 40 from the start; the
  // start still holds the 0x11 written before.
  ASSERT_EQ(buffer->Lock(360, 80, &part1, &size1, &part2, &size2, 0), DS_OK);
  EXPECT_EQ(part1, start + 360);
  EXPECT_EQ(size1, 40u);
  EXPECT_EQ(part2, start);
  EXPECT_EQ(size2, 40u);
  EXPECT_EQ(start[0], 0x11);
  EXPECT_EQ(buffer->Unlock(part1, size1, part2, size2), DS_OK);
  // A lock that wraps needs pointers for the second part.
  EXPECT_EQ(buffer->Lock(360, 80, &part1, &size1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
  // Offset 400 is one past the last byte; a size of 0 and a size larger than the buffer are
  // refused too.
  EXPECT_EQ(buffer->Lock(400, 4, &part1, &size1, &part2, &size2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer->Lock(0, 0, &part1, &size1, &part2, &size2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer->Lock(0, 401, &part1, &size1, &part2, &size2, 0), DSERR_INVALIDPARAM);
  BYTE elsewhere[4] = {};
  // Unlock refuses a pointer from outside the buffer, and a range that runs past the end, as 396 +
  // 8 does against 400.
  EXPECT_EQ(buffer->Unlock(elsewhere, 4, nullptr, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer->Unlock(start + 396, 8, nullptr, 0), DSERR_INVALIDPARAM);
  buffer->Release();
}

TEST_F(SilentDirectSound, CursorMovesWithTheClockAtTheBuffersFrequency) {
  Initialise();
  IDirectSoundBuffer* buffer = Secondary(Pcm(2, 16, 44100), 44100 * 4);  // one second
  // Time that passes before Play does not move the cursor.
  TestClockAdvance(500);
  EXPECT_EQ(Cursor(buffer), 0u);
  EXPECT_EQ(Status(buffer), 0u);
  ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  EXPECT_EQ(Status(buffer), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  TestClockAdvance(100);
  // 100 ms at 44100 Hz is 4410 frames, or 17640 bytes.
  EXPECT_EQ(Cursor(buffer), 4410u * 4);
  // Twice the speed from here, from where the cursor is.
  ASSERT_EQ(buffer->SetFrequency(88200), DS_OK);
  DWORD frequency = 0;
  ASSERT_EQ(buffer->GetFrequency(&frequency), DS_OK);
  EXPECT_EQ(frequency, 88200u);
  // 500 ms at 88200 Hz is 44100 frames; 4410 + 44100 wraps past the 44100-frame buffer back to
  // 4410, as the expected value spells out.
  TestClockAdvance(500);
  EXPECT_EQ(Cursor(buffer), (4410u + 44100u - 44100u) * 4);
  TestClockAdvance(1);
  // 1 ms at 88200 Hz is 88.2 frames, and only whole frames count, so 88.
  EXPECT_EQ(Cursor(buffer), (4410u + 88u) * 4);
  // DSBFREQUENCY_ORIGINAL goes back to the format's own rate.
  ASSERT_EQ(buffer->SetFrequency(DSBFREQUENCY_ORIGINAL), DS_OK);
  ASSERT_EQ(buffer->GetFrequency(&frequency), DS_OK);
  EXPECT_EQ(frequency, 44100u);
  // 99 Hz and 200001 Hz both fall outside the accepted range.
  EXPECT_EQ(buffer->SetFrequency(99), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer->SetFrequency(200001), DSERR_INVALIDPARAM);
  // Positions land on whole frames; past the end is refused.
  ASSERT_EQ(buffer->SetCurrentPosition(1003), DS_OK);
  // 1003 is not on a frame edge, so it is rounded down to frame 250, which is byte 1000.
  EXPECT_EQ(Cursor(buffer), 1000u);
  // This equals the buffer's size, so it lies past the end.
  EXPECT_EQ(buffer->SetCurrentPosition(44100 * 4), DSERR_INVALIDPARAM);
  ASSERT_EQ(buffer->Stop(), DS_OK);
  TestClockAdvance(100);
  // A stopped buffer's cursor holds while the clock runs.
  EXPECT_EQ(Cursor(buffer), 1000u);
  EXPECT_EQ(Status(buffer), 0u);
  buffer->Release();
}

TEST_F(SilentDirectSound, BufferThatDoesNotLoopStopsAndRewinds) {
  Initialise();
  // One 8-bit channel is 1 byte a frame, so 2205 frames at 22050 Hz last 100 ms.
  IDirectSoundBuffer* buffer = Secondary(Pcm(1, 8, 22050), 2205);  // 100 ms
  ASSERT_EQ(buffer->SetCurrentPosition(1000), DS_OK);
  ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
  EXPECT_EQ(Status(buffer), DSBSTATUS_PLAYING);
  TestClockAdvance(54);
  // 54 ms at 22050 Hz is 1190.7 frames, so 1190, and 1000 + 1190 = 2190 is still short of 2205.
  EXPECT_EQ(Cursor(buffer), 1000u + 1190u);
  TestClockAdvance(1);
  // At 55 ms the cursor would reach 1000 + 1212 = 2212, past the end, so the buffer has stopped
  // and rewound to 0.
  EXPECT_EQ(Status(buffer), 0u);
  EXPECT_EQ(Cursor(buffer), 0u);
  // Played again, it starts over.
  ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
  TestClockAdvance(10);
  // 10 ms at 22050 Hz is 220.5 frames, so 220, counted from 0.
  EXPECT_EQ(Cursor(buffer), 220u);
  buffer->Release();
}

TEST_F(SilentDirectSound, VolumeAndPanKeepWhatWasSent) {
  Initialise();
  IDirectSoundBuffer* buffer = Secondary(Pcm(1, 16, 44100), 400);
  LONG value = 1;
  ASSERT_EQ(buffer->GetVolume(&value), DS_OK);
  // A new buffer's volume starts at 0.
  EXPECT_EQ(value, 0);
  EXPECT_EQ(buffer->SetVolume(-2500), DS_OK);
  // 1 and -10001 are refused, and the last accepted value, -2500, stays.
  EXPECT_EQ(buffer->SetVolume(1), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer->SetVolume(-10001), DSERR_INVALIDPARAM);
  ASSERT_EQ(buffer->GetVolume(&value), DS_OK);
  EXPECT_EQ(value, -2500);
  EXPECT_EQ(buffer->SetPan(10000), DS_OK);
  // 10001 is refused, and the last accepted pan, 10000, is kept.
  EXPECT_EQ(buffer->SetPan(10001), DSERR_INVALIDPARAM);
  ASSERT_EQ(buffer->GetPan(&value), DS_OK);
  EXPECT_EQ(value, 10000);
  buffer->Release();
}

}  // namespace
}  // namespace platform
