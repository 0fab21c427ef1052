// The sequencer of the media control interface on the one MIDI player,
// pulled by hand while the audio engine is paused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/Mci.h"
#include "platform/audio/MidiPlayer.h"
#include "platform/user/Messages.h"
#include "platform/user/Window.h"
#include "tests/fixtures/MidiFileWriter.h"
#include "tests/support/MidiPlayerReset.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SdlEvents.h"

namespace {

using namespace platform;

// Each test drives the one MIDI player with the audio engine paused, so sound is rendered only
// when Pull asks and song time moves only as far as the test pulls. A small popup window of its
// own class receives the MM_MCINOTIFY messages.
class MciSequencer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last argument 0 sets the dummy driver only when none is chosen already, so the tests
    // need no sound device.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    SetAudioEnginePaused(true);
    player_ = MidiPlayer::Get();
    ASSERT_NE(player_, nullptr);
    sdl_events::UseHeadlessVideo();
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.lpszClassName = u"MciNotified";
    RegisterClassExW(&windowClass);
    window_ = CreateWindowExW(0, u"MciNotified", u"", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    // Closes a device the test left open, so the one-sequencer rule does not refuse the next
    // test's open. Then the player is reset and the engine resumed.
    if (device_ != 0) mciSendCommandW(device_, MCI_CLOSE, 0, 0);
    DestroyWindow(window_);
    UnregisterClassW(u"MciNotified", nullptr);
    ResetMidiPlayer(player_);
    SetAudioEnginePaused(false);
  }

  // Opens the file as a sequencer: the MCI result.
  MCIERROR Open(const std::u16string& file, const char16_t* type = u"sequencer") {
    MCI_OPEN_PARMSW open{};
    open.lpstrDeviceType = type;
    open.lpstrElementName = file.c_str();
    const MCIERROR result = mciSendCommandW(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT,
                                            reinterpret_cast<DWORD_PTR>(&open));
    // Only a successful open records the id, so device_ stays 0 after every refusal, which the
    // refusal test checks.
    if (result == 0) device_ = open.wDeviceID;
    return result;
  }

  std::u16string WriteSong(const std::string& name, const std::vector<uint8_t>& bytes) {
    return Utf8ToUtf16((folder_.Write(name, bytes)).string());
  }

  // Plays from the given position with MCI_NOTIFY, so the end posts MM_MCINOTIFY to the test
  // window.
  MCIERROR PlayNotifying(DWORD from) {
    MCI_PLAY_PARMS play{};
    play.dwCallback = reinterpret_cast<DWORD_PTR>(window_);
    play.dwFrom = from;
    return mciSendCommandW(device_, MCI_PLAY, MCI_NOTIFY | MCI_FROM, reinterpret_cast<DWORD_PTR>(&play));
  }

  // Peak of the milliseconds rendered.
  float Pull(int milliseconds) {
    // Frames for the span at the player's rate, multiplied in 64 bits before dividing. For
    // example, a rate of 48000 and 200 ms give 9600 frames. The buffer holds twice that for two
    // interleaved channels.
    const uint32_t frames = static_cast<uint32_t>(int64_t{kMidiPlayerRate} * milliseconds / 1000);
    std::vector<float> out(size_t{frames} * 2);
    player_->Render(out.data(), frames);
    float peak = 0;
    for (float sample : out) peak = std::max(peak, std::fabs(sample));
    return peak;
  }

  // Removes at most one pending notification for the test window, so calls count messages one at a
  // time.
  bool TakeNotification(MSG& message) { return PeekMessageW(&message, window_, MM_MCINOTIFY, MM_MCINOTIFY, PM_REMOVE); }

  ScratchFolder folder_{"mci_sequencer"};
  MidiPlayer* player_ = nullptr;
  HWND window_ = nullptr;
  MCIDEVICEID device_ = 0;
};

TEST_F(MciSequencer, PlaysThePieceAndNotifiesItsEnd) {
  // Half a second of one held note.
  ASSERT_EQ(Open(WriteSong("piece.mid", HeldNoteMidiSong(96))), 0u);
  // A successful open must hand out a nonzero id.
  ASSERT_NE(device_, 0u);
  ASSERT_EQ(PlayNotifying(0), 0u);
  // 200 ms in, the note still sounds and no end has been posted; the next 800 ms run past the end.
  EXPECT_GT(Pull(200), 0.001f);
  MSG message{};
  EXPECT_FALSE(TakeNotification(message));
  Pull(800);
  // The end posts exactly one success notice, with the device id in lParam.
  ASSERT_TRUE(TakeNotification(message));
  EXPECT_EQ(message.wParam, MCI_NOTIFY_SUCCESSFUL);
  EXPECT_EQ(message.lParam, static_cast<LPARAM>(device_));
  EXPECT_FALSE(TakeNotification(message));

  // Played again from the start, it sounds and notifies again.
  ASSERT_EQ(PlayNotifying(0), 0u);
  EXPECT_GT(Pull(200), 0.001f);
  Pull(800);
  EXPECT_TRUE(TakeNotification(message));

  // Closed, it is silent and its id is gone.
  ASSERT_EQ(mciSendCommandW(device_, MCI_CLOSE, 0, 0), 0u);
  const MCIDEVICEID closed = device_;
  device_ = 0;
  // Closing stops the player, and the id no longer names a device.
  EXPECT_FALSE(player_->IsPlaying());
  EXPECT_EQ(mciSendCommandW(closed, MCI_PLAY, 0, 0), MCIERR_INVALID_DEVICE_ID);
}

TEST_F(MciSequencer, StopAndCloseBeforeTheEndNotifyNothing) {
  ASSERT_EQ(Open(WriteSong("piece.mid", HeldNoteMidiSong(192))), 0u);
  ASSERT_EQ(PlayNotifying(0), 0u);
  // Stopped 100 ms in and then pulled 1.5 s more, the song must post nothing, not even when
  // closed.
  Pull(100);
  ASSERT_EQ(mciSendCommandW(device_, MCI_STOP, 0, 0), 0u);
  Pull(1500);
  ASSERT_EQ(mciSendCommandW(device_, MCI_CLOSE, 0, 0), 0u);
  device_ = 0;
  MSG message{};
  EXPECT_FALSE(TakeNotification(message));
}

TEST_F(MciSequencer, RefusesWhatIsNotAPlayableSequencerFile) {
  // Cut inside its only track's header: no track left to play.
  std::vector<uint8_t> truncated = HeldNoteMidiSong(96);
  truncated.resize(20);
  // A RIFF WAVE header: a real format, but not MIDI.
  std::vector<uint8_t> wave = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
  struct Case {
    const char* name;
    std::u16string file;
    const char16_t* type;
    MCIERROR expected;
  };
  const Case cases[] = {
      {"no whole track", WriteSong("cut.mid", truncated), u"sequencer", MCIERR_INVALID_FILE},
      {"not a MIDI file", WriteSong("wave.mid", wave), u"sequencer", MCIERR_INVALID_FILE},
      {"an empty file", WriteSong("empty.mid", {}), u"sequencer", MCIERR_INVALID_FILE},
      {"a missing file", u"/no/such/folder/piece.mid", u"sequencer", MCIERR_FILE_NOT_FOUND},
      {"another device type", WriteSong("other.mid", HeldNoteMidiSong(96)), u"waveaudio",
       MCIERR_INVALID_DEVICE_NAME},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(Open(entry.file, entry.type), entry.expected);
    // A refused open leaves no device id behind.
    EXPECT_EQ(device_, 0u);
  }
  // A null parameter block and a command number the sequencer does not know are each refused with
  // their own error.
  EXPECT_EQ(mciSendCommandW(0, MCI_OPEN, MCI_OPEN_ELEMENT, 0), MCIERR_NULL_PARAMETER_BLOCK);
  EXPECT_EQ(mciSendCommandW(0, 0x0814, 0, 0), MCIERR_UNRECOGNIZED_COMMAND);
}

TEST_F(MciSequencer, OneSequencerAtATimeInPlatformPathForm) {
  std::string path = folder_.Write("Piece.mid", HeldNoteMidiSong(96)).string();
  // Rewrites the path with backslash separators, the form the platform's callers pass.
  for (char& c : path) c = c == '/' ? '\\' : c;
  // Separators of the platform and a name in another case still find the file.
  const std::u16string platformPath = Utf8ToUtf16(path.substr(0, path.size() - 9) + "PIECE.MID");
  ASSERT_EQ(Open(platformPath), 0u);
  // A second open of the same sequencer while the first is still open is refused with
  // MCIERR_DEVICE_OPEN.
  MCI_OPEN_PARMSW second{};
  second.lpstrDeviceType = u"sequencer";
  second.lpstrElementName = platformPath.c_str();
  EXPECT_EQ(mciSendCommandW(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, reinterpret_cast<DWORD_PTR>(&second)),
            MCIERR_DEVICE_OPEN);
}

}  // namespace
