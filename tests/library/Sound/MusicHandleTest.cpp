// Music handles and their platform half: the sequencer path (mode 0) with the
// media control calls recorded or served by the stand-in, and the DirectMusic
// path against a fake performance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Handle.h"
#include "Memory.h"
#include "Sound/MidiOutput.h"
#include "Sound/MusicHandle.h"
#include "Sound/SoundActivation.h"
#include "Sound/SoundOutput.h"
#include "Window/WindowSettings.h"
#include "Windows/ApiTable.h"
#include "platform/Paths.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/Mci.h"
#include "platform/audio/MidiPlayer.h"
#include "tests/fixtures/MidiFileWriter.h"
#include "tests/support/MidiPlayerReset.h"
#include "tests/support/ScratchFolder.h"

namespace {

using namespace platform;

// One recorded media control call. callback and from are filled only for MCI_PLAY with a parameter
// block and stay 0 otherwise.
struct MciCall {
  MCIDEVICEID device;
  UINT message;
  DWORD_PTR flags;
  DWORD_PTR callback;
  DWORD from;
};
// Global because RecordMci is installed as a plain function pointer and cannot carry state; SetUp
// clears it.
std::vector<MciCall> gMciCalls;

// Replaces mciSendCommandW in the API table and answers 0 to every command, so each call the code
// makes counts as succeeded.
MCIERROR RecordMci(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR parameters) {
  MciCall call{device, message, flags, 0, 0};
  if (message == MCI_PLAY && parameters != 0) {
    const auto* play = reinterpret_cast<const MCI_PLAY_PARMS*>(parameters);
    call.callback = play->dwCallback;
    call.from = play->dwFrom;
  }
  gMciCalls.push_back(call);
  return 0;
}

// A performance whose IsPlaying answers are scripted; it records its stops.
class FakePerformance final : public ComObject<IDirectMusicPerformance8> {
 public:
  FakePerformance() : ComObject(IID_IDirectMusicPerformance8) {}
  HRESULT InitAudio(IDirectMusic**, IDirectSound**, HWND, DWORD, DWORD, DWORD, DMUS_AUDIOPARAMS*) override {
    return S_OK;
  }
  // Records which segment was asked about and returns the scripted answer, S_FALSE until a test
  // changes it.
  HRESULT IsPlaying(IDirectMusicSegment8* segment, IUnknown*) override {
    asked = segment;
    return answer;
  }
  // Each stop is appended, so tests see both which object was stopped and how often.
  HRESULT StopEx(IUnknown* object, int64_t, DWORD) override {
    stopped.push_back(object);
    return S_OK;
  }
  HRESULT Stop(IDirectMusicSegment8*, IUnknown*, int32_t, DWORD) override { return S_OK; }
  HRESULT CloseDown() override { return S_OK; }

  HRESULT answer = S_FALSE;
  IDirectMusicSegment8* asked = nullptr;
  std::vector<IUnknown*> stopped;
};

// A segment that records where it was unloaded from and reports its destruction.
class FakeSegment final : public ComObject<IDirectMusicSegment8> {
 public:
  // Increments the caller's counter when destroyed, so a test can see that the segment was
  // deleted.
  explicit FakeSegment(int* released) : ComObject(IID_IUnknown), released_(released) {}
  ~FakeSegment() override { ++*released_; }
  HRESULT Unload(IUnknown* target) override {
    unloadedFrom = target;
    return S_OK;
  }
  IUnknown* unloadedFrom = nullptr;

 private:
  int* released_;
};

// A loader that only records, in call order, the objects released through it.
class FakeLoader final : public ComObject<IDirectMusicLoader8> {
 public:
  FakeLoader() : ComObject(IID_IDirectMusicLoader8) {}
  HRESULT ReleaseObjectByUnknown(IUnknown* object) override {
    releasedObjects.push_back(object);
    return S_OK;
  }
  std::vector<IUnknown*> releasedObjects;
};

// Each test starts in sequencer mode with output started, device id 7, no loop request, no
// temporary file and no background music. Media control calls are recorded in gMciCalls.
class MusicHandles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The final 0 keeps any audio driver already set in the environment; otherwise the audio
    // library gets its dummy driver.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    EnsureApiTableLoaded();
    savedMci_ = gApiTable.mciSendCommandW;
    // The saved pointer is restored in TearDown, and also by the one test that needs the real
    // sequencer.
    gApiTable.mciSendCommandW = reinterpret_cast<FARPROC>(&RecordMci);
    gMciCalls.clear();
    // Handles are built by InitMusicHandle and torn down by FreeMusicHandleData. A failed
    // registration stops the test at once, since nothing below could allocate.
    ASSERT_EQ(RegisterHandleType(HandleTypeMusic, sizeof(MusicHandle), 256, InitMusicHandle, FreeMusicHandleData,
                                 nullptr, u"Music"),
              0);
    SoundOutputState& state = gSoundOutputState;
    state.outputStarted = 1;
    state.directMusicMode = 0;
    state.mciPlaying = 0;
    // Device id 7 is what EndOfPieceReplaysOrCloses expects every recorded call to target.
    state.mciDeviceId = 7;
    state.midiLoopRequest = 0;
    state.temporaryMidiFile = 0;
    state.temporaryMidiPath[0] = u'\0';
    gBackgroundMusic = BackgroundMusic{};
  }
  void TearDown() override {
    SoundOutputState& state = gSoundOutputState;
    state.mciPlaying = 0;
    state.midiLoopRequest = 0;
    UnregisterHandleType(HandleTypeMusic);
    gApiTable.mciSendCommandW = savedMci_;
    // DirectMusic objects that a test stored in the state are released and cleared, so the next
    // test starts in sequencer mode.
    if (state.directMusicPerformance != nullptr) state.directMusicPerformance->Release();
    if (state.directMusicLoader != nullptr) state.directMusicLoader->Release();
    state.directMusicPerformance = nullptr;
    state.directMusicLoader = nullptr;
    state.directMusicMode = 0;
    state.outputStarted = 0;
    ResetMidiPlayer(player_);
    ResetAudioEngineSwitches();
    state.mciDeviceId = 0;
    gBackgroundMusic = BackgroundMusic{};
  }

  // Returns -1 when allocation fails, which CreatedAtFullVolumeAndStopped asserts against.
  static int NewMusic() { return AllocHandle(HandleTypeMusic, 0, -1); }
  static MusicHandle* Record(int music) { return reinterpret_cast<MusicHandle*>(LookupHandleData(music)); }

  FARPROC savedMci_ = nullptr;
  MidiPlayer* player_ = nullptr;  // the MIDI player, once a test started it
};

TEST_F(MusicHandles, CreatedAtFullVolumeAndStopped) {
  const int music = NewMusic();
  ASSERT_NE(music, -1);
  // New handles start at volume 255 and not playing.
  EXPECT_EQ(Record(music)->volume, 255);
  EXPECT_EQ(IsMusicHandlePlaying(music), 0);
  // music + 1 was never allocated, so the query fails with -1.
  EXPECT_EQ(IsMusicHandlePlaying(music + 1), -1);
  // With output not started, the query, the stop and the per-frame processing all return -1, even
  // for a valid handle.
  gSoundOutputState.outputStarted = 0;
  EXPECT_EQ(IsMusicHandlePlaying(music), -1);
  EXPECT_EQ(StopMusicHandle(music), -1);
  EXPECT_EQ(ProcessMusicHandles(), -1);
}

TEST_F(MusicHandles, SequencerAnswerIsTheSameForEveryHandle) {
  const int first = NewMusic();
  const int second = NewMusic();
  // In sequencer mode the answer comes from the shared mciPlaying flag, not from the handle, so
  // both handles report the same.
  gSoundOutputState.mciPlaying = 1;
  EXPECT_EQ(IsMusicHandlePlaying(first), 1);
  EXPECT_EQ(IsMusicHandlePlaying(second), 1);
  gSoundOutputState.mciPlaying = 0;
  EXPECT_EQ(IsMusicHandlePlaying(first), 0);
  EXPECT_EQ(IsMusicHandlePlaying(second), 0);
  gSoundOutputState.directMusicMode = 3;
  EXPECT_EQ(IsMusicHandlePlaying(first), -1);
}

TEST_F(MusicHandles, EndOfPieceReplaysOrCloses) {
  // The main window is checked as the play callback target, and it is cleared again at the end of
  // the test.
  WindowSettings.mainWindow = reinterpret_cast<HWND>(0x1234);
  struct Case {
    const char* name;
    int loop;
    int playing;
    std::vector<UINT> messages;
    int playingAfter;
  };
  // With a loop request, the piece replays from the start with MCI_PLAY even when nothing was
  // playing, and mciPlaying ends at 1. Without one, a playing piece is closed with MCI_CLOSE and a
  // stopped one sends nothing.
  const Case cases[] = {
      {"loop requested", 1, 1, {MCI_PLAY}, 1},
      {"loop requested after a stop", 1, 0, {MCI_PLAY}, 1},
      {"no loop while playing", 0, 1, {MCI_CLOSE}, 0},
      {"nothing playing", 0, 0, {}, 0},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    gMciCalls.clear();
    gSoundOutputState.midiLoopRequest = entry.loop;
    gSoundOutputState.mciPlaying = entry.playing;
    EXPECT_EQ(OnMidiPlayEnd(), 0);
    std::vector<UINT> messages;
    for (const MciCall& call : gMciCalls) {
      messages.push_back(call.message);
      EXPECT_EQ(call.device, 7u);
      if (call.message == MCI_PLAY) {
        // A replay restarts from position 0 with notification requested.
        EXPECT_EQ(call.flags, MCI_NOTIFY | MCI_FROM);
        EXPECT_EQ(call.from, 0u);
        EXPECT_EQ(call.callback, 0x1234u);
      } else {
        EXPECT_EQ(call.flags, 0u);
      }
    }
    // Messages are compared in call order.
    EXPECT_EQ(messages, entry.messages);
    EXPECT_EQ(gSoundOutputState.mciPlaying, entry.playingAfter);
  }
  WindowSettings.mainWindow = nullptr;
}

TEST_F(MusicHandles, StopClearsTheLoopAndClosesTheSequencer) {
  ScratchFolder folder("music_stop");
  const std::filesystem::path file = folder.Write("piece.mid", HeldNoteMidiSong(96));
  const std::u16string wide = Utf8ToUtf16(file.string());
  // The path and its terminator are copied into the state's fixed array, so its length is checked
  // first.
  ASSERT_LT(wide.size(), 260u);
  wide.copy(gSoundOutputState.temporaryMidiPath, wide.size());
  gSoundOutputState.temporaryMidiPath[wide.size()] = u'\0';
  // Marks the path as a temporary file, to be deleted when the piece stops.
  gSoundOutputState.temporaryMidiFile = 1;

  const int music = NewMusic();
  Record(music)->playing = 1;
  Record(music)->playState = 1;
  gSoundOutputState.mciPlaying = 1;
  gSoundOutputState.midiLoopRequest = 1;
  // One close call, then the loop request and the playing flags are cleared on both the handle and
  // the shared state.
  ASSERT_EQ(StopMusicHandle(music), 0);
  ASSERT_EQ(gMciCalls.size(), 1u);
  EXPECT_EQ(gMciCalls[0].message, static_cast<UINT>(MCI_CLOSE));
  EXPECT_EQ(gSoundOutputState.midiLoopRequest, 0);
  EXPECT_EQ(gSoundOutputState.mciPlaying, 0);
  EXPECT_EQ(Record(music)->playing, 0);
  EXPECT_EQ(Record(music)->playState, 0);
  // The temporary file belonged to the piece.
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(gSoundOutputState.temporaryMidiFile, 0);

  // Nothing plays: no call, still 0.
  gMciCalls.clear();
  // A second stop on a handle that is already stopped still succeeds and sends no media control
  // call.
  EXPECT_EQ(StopMusicHandle(music), 0);
  EXPECT_TRUE(gMciCalls.empty());
}

TEST_F(MusicHandles, DeletingAPlayingHandleStopsItFirst) {
  const int music = NewMusic();
  MusicHandle* record = Record(music);
  // A handle holding MIDI data is the current background music; StopMusicPlayback must delete it
  // and clear gBackgroundMusic.handle.
  record->midiData = TrackedAlloc(64, __FILE__, __LINE__);
  record->midiSize = 64;
  gSoundOutputState.mciPlaying = 1;
  gSoundOutputState.midiLoopRequest = 1;
  gBackgroundMusic = BackgroundMusic{music, 0};
  ASSERT_EQ(StopMusicPlayback(), 0);
  EXPECT_EQ(LookupHandleData(music), nullptr);
  EXPECT_EQ(gBackgroundMusic.handle, 0);
  // Stopped with the loop cleared: the sequencer was closed, not replayed.
  ASSERT_FALSE(gMciCalls.empty());
  EXPECT_EQ(gMciCalls[0].message, static_cast<UINT>(MCI_CLOSE));
  EXPECT_EQ(gSoundOutputState.mciPlaying, 0);

  // With no current music nothing happens.
  gMciCalls.clear();
  // Once gBackgroundMusic.handle is 0, a second call returns 0 without touching the sequencer.
  EXPECT_EQ(StopMusicPlayback(), 0);
  EXPECT_TRUE(gMciCalls.empty());
}

TEST_F(MusicHandles, SegmentKeepsPlayingUntilDirectMusicHasSeenItPlay) {
  auto* performance = new FakePerformance;
  auto* loader = new FakeLoader;
  // directMusicMode 1 sends play queries to the performance instead of the sequencer flag.
  gSoundOutputState.directMusicMode = 1;
  // From here the state holds the fakes, and TearDown releases them.
  gSoundOutputState.directMusicPerformance = performance;
  gSoundOutputState.directMusicLoader = loader;
  int released = 0;
  auto* segment = new FakeSegment(&released);

  const int music = NewMusic();
  MusicHandle* record = Record(music);
  record->segment = segment;
  // playState stays 0 until the performance has once reported the segment playing, and while it is
  // 0 an S_FALSE does not end the piece.
  record->playing = 1;
  // Still being prepared: S_FALSE does not end it.
  ASSERT_EQ(ProcessMusicHandles(), 0);
  EXPECT_EQ(performance->asked, segment);
  EXPECT_EQ(record->playing, 1);
  EXPECT_EQ(record->playState, 0);
  EXPECT_EQ(IsMusicHandlePlaying(music), 1);
  performance->answer = S_OK;
  ASSERT_EQ(ProcessMusicHandles(), 0);
  // S_OK sets playState to 1; from then on S_FALSE ends the piece.
  EXPECT_EQ(record->playState, 1);
  // A failure counts as playing.
  performance->answer = E_FAIL;
  ASSERT_EQ(ProcessMusicHandles(), 0);
  EXPECT_EQ(record->playing, 1);
  performance->answer = S_FALSE;
  ASSERT_EQ(ProcessMusicHandles(), 0);
  // With playState at 1, S_FALSE clears playing, and the handle reports 0.
  EXPECT_EQ(record->playing, 0);
  EXPECT_EQ(IsMusicHandlePlaying(music), 0);
  // Ended handles are not visited.
  performance->asked = nullptr;
  ASSERT_EQ(ProcessMusicHandles(), 0);
  EXPECT_EQ(performance->asked, nullptr);

  record->playing = 1;
  // In DirectMusic mode a stop goes to StopEx with the segment and sends no media control call.
  ASSERT_EQ(StopMusicHandle(music), 0);
  EXPECT_EQ(performance->stopped, (std::vector<IUnknown*>{segment}));
  EXPECT_TRUE(gMciCalls.empty());

  // Deleting releases the segment from the performance and the loader.
  IUnknown* segmentObject = segment;
  // segmentObject was taken before FreeHandle destroys the segment; afterwards it is only
  // compared, never used.
  ASSERT_EQ(FreeHandle(music, 0, nullptr), 0);
  EXPECT_EQ(loader->releasedObjects, (std::vector<IUnknown*>{segmentObject}));
  // The segment's destructor ran exactly once.
  EXPECT_EQ(released, 1);

  // A handle without a segment releases nothing.
  const int plain = NewMusic();
  ASSERT_EQ(FreeHandle(plain, 0, nullptr), 0);
  // The count stays at one, because only the earlier segment was handed back.
  EXPECT_EQ(loader->releasedObjects.size(), 1u);
}

// The sequencer stand-in itself, its frames pulled by hand.
TEST_F(MusicHandles, LoopRequestReplaysThroughTheSequencer) {
  // The real sequencer is needed here, so the recorder installed by SetUp is undone.
  gApiTable.mciSendCommandW = savedMci_;
  ASSERT_NE(gApiTable.mciSendCommandW, nullptr);
  // The engine paused, the device reads nothing: the frames are pulled by hand.
  SetAudioEnginePaused(true);
  // Stored in player_ so that TearDown resets the player even if an assertion below fails.
  MidiPlayer* player = player_ = MidiPlayer::Get();
  ASSERT_NE(player, nullptr);
  ScratchFolder folder("music_sequencer");
  const std::u16string file = Utf8ToUtf16(folder.Write("piece.mid", HeldNoteMidiSong(96)).string());
  MCI_OPEN_PARMSW open{};
  open.lpstrDeviceType = u"sequencer";
  open.lpstrElementName = file.c_str();
  ASSERT_EQ(mciSendCommandW(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, reinterpret_cast<DWORD_PTR>(&open)), 0u);
  // OnMidiPlayEnd addresses the device id held in the state, so it is set to the id the open
  // returned.
  gSoundOutputState.mciDeviceId = open.wDeviceID;
  // Renders 4410 stereo frames, interleaved into twice as many floats, and returns the largest
  // absolute sample. A peak above 0.001 shows that the replayed piece is sounding.
  auto peak = [player] {
    std::vector<float> out(4410 * 2);
    player->Render(out.data(), 4410);
    float top = 0;
    for (float sample : out) top = std::max(top, std::fabs(sample));
    return top;
  };

  gSoundOutputState.midiLoopRequest = 1;
  // A loop request replays the piece through the real sequencer and marks it playing.
  ASSERT_EQ(OnMidiPlayEnd(), 0);
  EXPECT_EQ(gSoundOutputState.mciPlaying, 1);
  EXPECT_GT(peak(), 0.001f);

  gSoundOutputState.midiLoopRequest = 0;
  // Without a loop request, the end of the piece closes the device and the player stops.
  ASSERT_EQ(OnMidiPlayEnd(), 0);
  EXPECT_EQ(gSoundOutputState.mciPlaying, 0);
  EXPECT_FALSE(player->IsPlaying());
  // Closed: the id is no longer the sequencer's.
  EXPECT_EQ(mciSendCommandW(open.wDeviceID, MCI_CLOSE, 0, 0), MCIERR_INVALID_DEVICE_ID);
}

}  // namespace
