// The DirectMusic start: absent on Linux, and against fakes of its loader,
// performance and DirectMusic object registered in the COM class table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/audio/DirectMusic.h"
#include "platform/com/ComClasses.h"
#include "tests/library/Sound/SoundOutputTestSupport.h"

namespace {

using ::testing::ElementsAre;
using namespace sound_output_test;
using namespace platform;

// Each fake's constructor adds one and its destructor removes one, so the zero check in TearDown
// fails if the start or the shutdown keeps any reference.
int gLive = 0;  // fake objects not yet released

// The loader's only overridden method, ReleaseObjectByUnknown, always reports success.
struct FakeLoader final : ComObject<IDirectMusicLoader8> {
  FakeLoader() : ComObject(IID_IDirectMusicLoader8) { ++gLive; }
  ~FakeLoader() override { --gLive; }
  HRESULT ReleaseObjectByUnknown(IUnknown*) override { return S_OK; }
};

struct FakePerformance final : ComObject<IDirectMusicPerformance8> {
  FakePerformance() : ComObject(IID_IDirectMusicPerformance8) { ++gLive; }
  ~FakePerformance() override { --gLive; }
  // Stores the path type, channel count and sample rate the start asks for in statics that outlive
  // the instance, and hands back no DirectSound object, so the start gets a null there.
  HRESULT InitAudio(IDirectMusic**, IDirectSound** directSound, HWND, DWORD pathType, DWORD channels, DWORD,
                    DMUS_AUDIOPARAMS* parameters) override {
    path = pathType;
    performanceChannels = channels;
    rate = parameters->dwSampleRate;
    *directSound = nullptr;
    return S_OK;
  }
  // S_FALSE reports that no segment is playing.
  HRESULT IsPlaying(IDirectMusicSegment8*, IUnknown*) override { return S_FALSE; }
  HRESULT StopEx(IUnknown*, int64_t, DWORD) override { return S_OK; }
  // Stop and CloseDown count their calls so the test can see how often the shutdown reaches them.
  HRESULT Stop(IDirectMusicSegment8*, IUnknown*, int32_t, DWORD) override {
    ++stops;
    return S_OK;
  }
  HRESULT CloseDown() override {
    ++closeDowns;
    return S_OK;
  }
  // These are static so their values survive the fake's destruction; only closeDowns is reset by
  // the test, before each shutdown.
  static inline DWORD path = 0;
  static inline DWORD performanceChannels = 0;
  static inline DWORD rate = 0;
  static inline int stops = 0;
  static inline int closeDowns = 0;
};

struct FakeMusic final : ComObject<IDirectMusic8> {
  FakeMusic() : ComObject(IID_IDirectMusic8) { ++gLive; }
  ~FakeMusic() override { --gLive; }
  // The older IDirectMusic identity is answered with this same object, with a reference added as
  // QueryInterface requires; every other IID goes to the base.
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (IsEqualGUID(iid, IID_IDirectMusic)) {
      AddRef();
      *object = static_cast<IDirectMusic*>(this);
      return S_OK;
    }
    return ComObject::QueryInterface(iid, object);
  }
  // Two ports: index 0 is an output-class port, index 1 has class 0, and index 2 or more ends the
  // listing with S_FALSE; the copy includes the terminating null (length + 1).
  HRESULT EnumPort(DWORD index, DMUS_PORTCAPS* caps) override {
    if (index >= 2) return S_FALSE;
    const char16_t* name = index == 0 ? u"Fake Synth" : u"Fake In";
    std::char_traits<char16_t>::copy(caps->wszDescription, name, std::char_traits<char16_t>::length(name) + 1);
    caps->dwClass = index == 0 ? DMUS_PC_OUTPUTCLASS : 0;
    return S_OK;
  }
};

// Registers a factory that ignores the requested IID, makes a new Fake and hands it out as
// Interface; the caller receives the new object's first reference.
template <typename Fake, typename Interface>
void RegisterFake(REFCLSID classId) {
  RegisterComClass(classId, [](IUnknown*, REFIID, void** object) {
    *object = static_cast<Interface*>(new Fake);
    return S_OK;
  });
}

class DirectMusicStart : public SoundOutputTest {
 protected:
  // The output is shut down first, then all three registrations are dropped so later tests start
  // without DirectMusic, and only then is the live count checked.
  void TearDown() override {
    SoundOutputTest::TearDown();
    for (const CLSID& classId : {CLSID_DirectMusicLoader, CLSID_DirectMusicPerformance, CLSID_DirectMusic}) {
      UnregisterComClass(classId);
    }
    EXPECT_EQ(gLive, 0);
  }
};

TEST_F(DirectMusicStart, WithoutDirectMusicTheChoiceGoesOn) {
  // With nothing registered, mode 2 still lets the start succeed: the test expects the log to open
  // with the four lines below in order, and the mode to be reset to 0.
  gSoundOutputState.directMusicMode = 2;
  ASSERT_EQ(StartSoundOutput(), 0);
  const std::vector<std::string> logged = LoggedTexts();
  ASSERT_GE(logged.size(), 4u);
  EXPECT_THAT(std::vector<std::string>(logged.begin(), logged.begin() + 4),
              ElementsAre("DirectSound8 の初期化を行います\n", "DirectMusicLoader8 オブジェクトの作成に失敗しました\n",
                          "前バージョンでの初期化処理に移ります\n", "WASAPI の初期化を行います\n"));
  EXPECT_EQ(gSoundOutputState.directMusicMode, 0);

  // A loader without a performance is released again.
  ShutdownSoundOutput();
  // With only a loader registered, the performance cannot be made; the start still returns 0, the
  // loader pointer is cleared and the loader fake is destroyed.
  RegisterFake<FakeLoader, IDirectMusicLoader8>(CLSID_DirectMusicLoader);
  gSoundOutputState.directMusicMode = 1;
  ClearLoggedTexts();
  ASSERT_EQ(StartSoundOutput(), 0);
  EXPECT_EQ(LoggedTexts()[1], "DirectMusicPerformance オブジェクトの作成に失敗しました\n");
  EXPECT_EQ(gSoundOutputState.directMusicLoader, nullptr);
  EXPECT_EQ(gLive, 0);
}

TEST_F(DirectMusicStart, OpensThroughThePerformanceAndListsThePorts) {
  RegisterFake<FakeLoader, IDirectMusicLoader8>(CLSID_DirectMusicLoader);
  RegisterFake<FakePerformance, IDirectMusicPerformance8>(CLSID_DirectMusicPerformance);
  RegisterFake<FakeMusic, IDirectMusic8>(CLSID_DirectMusic);
  struct Case {
    int mode;
    DWORD path;
  };
  // Mode 1 must ask for the shared stereo-plus-reverb path and mode 2 for dynamic stereo; both
  // must use 64 channels at 44100 Hz and turn useXAudio2 off.
  for (const Case& entry : {Case{1, DMUS_APATH_SHARED_STEREOPLUSREVERB}, Case{2, DMUS_APATH_DYNAMIC_STEREO}}) {
    SCOPED_TRACE(entry.mode);
    gSoundOutputState.directMusicMode = entry.mode;
    gSoundOutputState.useXAudio2 = 1;
    ClearLoggedTexts();
    ASSERT_EQ(StartSoundOutput(), 0);
    EXPECT_THAT(LoggedTexts(), ElementsAre("DirectSound8 の初期化を行います\n", "Output port  Device0:Fake Synth \n",
                                           "Input port  Device1:Fake In \n"));
    EXPECT_EQ(IsSoundOutputStarted(), 1);
    EXPECT_EQ(gSoundOutputState.useXAudio2, 0);
    EXPECT_EQ(FakePerformance::path, entry.path);
    EXPECT_EQ(FakePerformance::performanceChannels, 64u);
    EXPECT_EQ(FakePerformance::rate, 44100u);
    // Only the loader and the performance stay.
    EXPECT_EQ(gLive, 2);
    // Reset per case because the static still holds the count from the previous iteration.
    FakePerformance::closeDowns = 0;
    ASSERT_EQ(ShutdownSoundOutput(), 0);
    EXPECT_EQ(FakePerformance::closeDowns, 1);
    EXPECT_EQ(gLive, 0);
  }
}

// The loader and performance are made but no DirectMusic object is registered: the start must
// return -1, stay unstarted and release both fakes.
TEST_F(DirectMusicStart, MissingDirectMusicObjectEndsTheStart) {
  RegisterFake<FakeLoader, IDirectMusicLoader8>(CLSID_DirectMusicLoader);
  RegisterFake<FakePerformance, IDirectMusicPerformance8>(CLSID_DirectMusicPerformance);
  gSoundOutputState.directMusicMode = 1;
  EXPECT_EQ(StartSoundOutput(), -1);
  EXPECT_TRUE(Logged("DirectMusic オブジェクトの取得に失敗しました\n"));
  EXPECT_EQ(IsSoundOutputStarted(), 0);
  EXPECT_EQ(gLive, 0);
  // Mode set back to 0 so the fixture's shutdown and later tests do not ask for DirectMusic.
  gSoundOutputState.directMusicMode = 0;
}

}  // namespace
