// The MIDI library binding: loading from the program's folder, its start-up
// notice, missing entry points, and MIDI music through the audio manager,
// over the platform's player or over a module that records its calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/shell/ProgramFolder.h"
#include "platform/MessageBox.h"
#include "platform/audio/MidiPlayer.h"
#include "tests/fixtures/MidiFileWriter.h"
#include "tests/support/MidiPlayerReset.h"
#include "tests/game/shell/SoundTestSupport.h"

namespace {

using sound_test::SoundTest;

constexpr char kLibrary[] = "GuruGuruSMF4.dll";

std::string Int(int value) { return std::to_string(value); }

// Each Record function is registered as the export of the same GGS4 name. It logs its name and
// arguments through LogCall and returns 0, so Calls() shows the exact order of calls the audio
// manager made.
int RecordPlay(int option, int song, int position, int fade, int key) {
  LogCall("GGS4Play", {Int(option), Int(song), Int(position), Int(fade), Int(key)});
  return 0;
}
int RecordStop(int fade) {
  LogCall("GGS4Stop", {Int(fade)});
  return 0;
}
int RecordPause() {
  LogCall("GGS4Pause");
  return 0;
}
int RecordRestart() {
  LogCall("GGS4Restart");
  return 0;
}
int RecordVolume(int volume) {
  LogCall("GGS4SetMasterVolume", {Int(volume)});
  return 0;
}
// std::to_string prints the tempo with six decimals, for example 1.500000.
int RecordTempo(float tempo) {
  LogCall("GGS4SetMasterTempo", {std::to_string(tempo)});
  return 0;
}
// The data pointer and size are not logged; only the option and the song number are.
int RecordAdd(const void*, int, int option, int song) {
  LogCall("GGS4AddListFromMemory", {Int(option), Int(song)});
  return 0;
}

// Pairs an export name with the function cast to the platform's FARPROC, so the registered module
// can hand it out by name.
template <typename Function>
platform::ModuleExport Export(const char* name, Function function) {
  return {name, reinterpret_cast<platform::FARPROC>(function)};
}

// Renders the log as Name(arg,...) strings, for comparison in order.
std::vector<std::string> Calls() {
  std::vector<std::string> texts;
  for (const LoggedCall& call : LoggedCalls()) texts.push_back(call.Text());
  return texts;
}

class MidiLibraryTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    platform::SetAudioEnginePaused(true);
  }
  void TearDown() override {
    // The hook, the registered module and the player state are all removed, so no test sees
    // another test's library.
    platform::SetMessageBoxHook(nullptr);
    platform::UnregisterTestModule(kLibrary);
    ResetMidiPlayer(platform::MidiPlayer::Get());
    SoundTest::TearDown();
  }
  static void LibraryThere(bool there) {
    // The presence answer ignores the path it is asked about.
    platform::SetModulePresence(kLibrary, [there](const std::string&) { return there; });
  }
  static void UseRecordingLibrary() {
    platform::RegisterTestModule(
        kLibrary, {Export("GGS4Play", &RecordPlay), Export("GGS4Stop", &RecordStop),
                   Export("GGS4Pause", &RecordPause), Export("GGS4Restart", &RecordRestart),
                   Export("GGS4SetMasterVolume", &RecordVolume), Export("GGS4SetMasterTempo", &RecordTempo),
                   Export("GGS4AddListFromMemory", &RecordAdd)});
    // MidiUsable is set to 1 before loading; once LoadMidiLibrary returns 0, the audio manager's
    // calls reach the Record functions.
    MidiUsable = 1;
    ASSERT_EQ(LoadMidiLibrary(), 0);
  }
};

TEST_F(MidiLibraryTest, WithoutTheFileTheGameIsToldAndRunsWithoutMidi) {
  std::string asked;
  platform::SetModulePresence(kLibrary, [&](const std::string& path) {
    asked = path;
    return false;
  });
  std::vector<platform::MessageBoxRecord> boxes;
  platform::SetMessageBoxHook([&](const platform::MessageBoxRecord& box) {
    boxes.push_back(box);
    return platform::IDOK;
  });
  // Setting this byte to 1 marks the game as using MIDI, which makes StartMidiLibrary look for the
  // file; at 0 it does not look at all.
  gBasicInfo.settingBytes[kMidiPlaybackSlot] = 1;
  MidiUsable = 1;
  StartMidiLibrary();
  // The missing file turns MidiUsable to 0 after one OK/Cancel notice that names the library.
  EXPECT_EQ(MidiUsable, 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].type, platform::MB_OKCANCEL);
  EXPECT_NE(boxes[0].text.find("GuruGuruSMF4.dll"), std::string::npos);
  // The path asked for is the program folder followed by the file name; with backslashes turned
  // into slashes, the folder must equal GetExeFolder().
  std::string folder = asked.substr(0, asked.size() - std::string(kLibrary).size());
  std::replace(folder.begin(), folder.end(), '\\', '/');
  EXPECT_EQ(folder, GetExeFolder());
  EXPECT_TRUE(asked.ends_with(kLibrary));

  // A game without MIDI never asks for it; its MIDI entries stay MIDI.
  boxes.clear();
  asked.clear();
  gBasicInfo.settingBytes[kMidiPlaybackSlot] = 0;
  StartMidiLibrary();
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(boxes.empty());
  WriteSound("m.mid", HeldNoteMidiSong(192));
  Entry(0, 1, "m.mid");
  gSoundManager.PlaySoundByType(0, 1, 0, 0, -1);
  // midiFlags keeps the entry's kind even though, with MIDI off, currentIsMidi is 0.
  EXPECT_EQ(gSoundManager.midiFlags[1], 1);
  EXPECT_EQ(gScreenState.currentBgm, 1);
  EXPECT_EQ(gSoundManager.currentIsMidi, 0);
}

// No file of the library's name lies beside the program here: the game
// starts as a player's would, without a notice, and its MIDI plays.
TEST_F(MidiLibraryTest, MidiMusicPlaysThroughThePlayer) {
  std::vector<platform::MessageBoxRecord> boxes;
  platform::SetMessageBoxHook([&](const platform::MessageBoxRecord& box) {
    boxes.push_back(box);
    return platform::IDOK;
  });
  gBasicInfo.settingBytes[kMidiPlaybackSlot] = 1;
  MidiUsable = 1;
  StartMidiLibrary();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(MidiUsable, 1);
  // OpenMidiDevice(-1) succeeds with 0 here; with its entry point hidden it returns 15 instead.
  EXPECT_EQ(OpenMidiDevice(-1), 0);
  WriteSound("m.mid", HeldNoteMidiSong(192 * 4));
  Entry(0, 3, "m.mid", 0, 0, 30);
  gSoundManager.PlaySoundByType(0, 3, 0, 0, -1);
  platform::MidiPlayer* player = platform::MidiPlayer::Get();
  ASSERT_NE(player, nullptr);
  // The player's song number is the entry number plus 1, so entry 3 plays as song 4.
  EXPECT_EQ(player->CurrentSong(), 4);
  EXPECT_EQ(gSoundManager.midiSongId, 4);
  EXPECT_EQ(gScreenState.bgmName, "m.mid");
  // The buffer holds two floats for each frame, and one second of frames moves the position to
  // 1000 ms. 192 × 4 ticks last 4000 ms, so 192 ticks make one second in this song.
  std::vector<float> out(size_t{platform::kMidiPlayerRate} * 2);
  player->Render(out.data(), platform::kMidiPlayerRate);
  EXPECT_EQ(MidiPositionMs(), 1000);
  EXPECT_EQ(MidiSongLengthMs(4), 4000);
  // The key shift is field 3 clamped to 24.
  EXPECT_EQ(player->SoundingNotes(), (std::vector<std::pair<int, int>>{{0, 84}}));
  // Leaving play stops it.
  StopMidiPlayback();
  EXPECT_FALSE(player->IsPlaying());
}

// Asked again by name at volume 0 and frequency 0, the MIDI music fades to
// silence and pauses; the player refuses the tempo of 0 and keeps 1.5, so the
// song is held, not lost, and a later request brings it back.
TEST_F(MidiLibraryTest, TheSameMidiByNameAtVolumeZeroFadesToAPause) {
  gBasicInfo.settingBytes[kMidiPlaybackSlot] = 1;
  MidiUsable = 1;
  StartMidiLibrary();
  ASSERT_EQ(OpenMidiDevice(-1), 0);
  gSoundManager.PrepareSoundTables();
  WriteSound("m.mid", HeldNoteMidiSong(192 * 8));
  gScreenState.bgmVolume = 100;
  // The fourth and fifth arguments are volume and frequency: 100, and 150 for a tempo of 1.5.
  const int ring = gSoundManager.PlaySoundByName(0, 0, 0, 100, 150, 0, "m.mid");
  gSoundManager.PlaySoundByType(0, ring, 0, 0, -1);
  platform::MidiPlayer* player = platform::MidiPlayer::Get();
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(player->IsPlaying());
  Update(2);

  EXPECT_EQ(gSoundManager.PlaySoundByName(0, 4, 0, 0, 0, 0, "m.mid"), kSoundRequestDone);
  EXPECT_EQ(Channel(0).targetVolume, 0);
  EXPECT_EQ(Channel(0).frequency, 0);
  EXPECT_EQ(gScreenState.bgmParameters[0], 0);
  // Six updates finish the fade, and the player ends paused rather than stopped, so the song stays
  // loaded.
  Update(6);
  EXPECT_TRUE(player->IsPaused());
  EXPECT_EQ(gSystemState.soundFlag, 1);

  EXPECT_EQ(gSoundManager.PlaySoundByName(0, 4, 0, 80, 0, 0, "m.mid"), kSoundRequestDone);
  Update(1);
  // A nonzero volume by the same name resumes the paused song within one update.
  EXPECT_FALSE(player->IsPaused());
  EXPECT_TRUE(player->IsPlaying());
  std::vector<float> out(size_t{platform::kMidiPlayerRate} * 2);
  const int32_t before = MidiPositionMs();
  player->Render(out.data(), platform::kMidiPlayerRate);
  // At tempo 1.5, one second of rendering moves the song 1500 ms.
  EXPECT_EQ(MidiPositionMs() - before, 1500);
}

TEST_F(MidiLibraryTest, AMissingEntryPointOnlySkipsItsCall) {
  LibraryThere(true);
  platform::HideModuleEntry(kLibrary, "GGS4Play");
  platform::HideModuleEntry(kLibrary, "GGS4OpenDevice");
  MidiUsable = 1;
  // Hidden entries look absent to the loader, yet LoadMidiLibrary still returns 0.
  ASSERT_EQ(LoadMidiLibrary(), 0);
  EXPECT_EQ(OpenMidiDevice(-1), 15);
  WriteSound("m.mid", HeldNoteMidiSong(192));
  Entry(0, 2, "m.mid");
  gSoundManager.PlaySoundByType(0, 2, 0, 0, -1);
  EXPECT_EQ(gScreenState.currentBgm, 2);
  // With GGS4Play hidden, song 3 (entry 2 + 1) is added but never started, while currentBgm still
  // records entry 2.
  EXPECT_FALSE(platform::MidiPlayer::Get()->IsPlaying());
  EXPECT_TRUE(platform::MidiPlayer::Get()->HasSong(3));
}

TEST_F(MidiLibraryTest, MidiFadesOutByVersionWhileSampledMusicFadesIn) {
  struct Case {
    int version;
    std::vector<int> volumes;
  };
  // Each case expects six master-volume steps and then GGS4Stop(0): version 211 falls to -125,
  // about twice as fast as 210 falls to -69 over the same frames.
  for (const Case& c : {Case{211, {-12, -38, -63, -88, -112, -125}}, Case{210, {-6, -19, -31, -44, -57, -69}}}) {
    SCOPED_TRACE(c.version);
    // ForgetMidiLibrary drops the previous case's library, so UseRecordingLibrary can register and
    // load it again.
    ForgetMidiLibrary();
    gSoundManager = SoundManager();
    gScreenState = ScreenState();
    SetDataVersion(c.version);
    UseRecordingLibrary();
    WriteSound("m.mid", HeldNoteMidiSong(192));
    WriteSound("a.wav");
    Entry(0, 0, "m.mid");
    Entry(0, 1, "a.wav");
    gSoundManager.PlaySoundByType(0, 0, 0, 0, -1);
    Update(3);
    ClearRecordedCalls();
    // Switching to the sampled entry 1 with a third argument of 4 starts the MIDI fade-out that
    // the expected calls trace.
    gSoundManager.PlaySoundByType(0, 1, 4, 0, -1);
    std::vector<std::string> expected;
    for (size_t frame = 0; frame < c.volumes.size(); ++frame) {
      expected.push_back("GGS4SetMasterVolume(" + Int(c.volumes[frame]) + ")");
    }
    expected.push_back("GGS4Stop(0)");
    Update(7);
    EXPECT_EQ(Calls(), expected);
    EXPECT_EQ(StoredVolume(Handle(0, 1)), StoredVolumeOf(c.version == 210 ? 100 : 250));
  }
}

TEST_F(MidiLibraryTest, MidiStartsAtMinus127AndASecondSwitchStopsItAtOnce) {
  UseRecordingLibrary();
  WriteSound("m.mid", HeldNoteMidiSong(192));
  WriteSound("a.wav");
  // The field values 150 and -40 reach the library as tempo 1.5 and key shift -24, clamped like
  // the +30 above.
  Entry(0, 0, "m.mid", 0, 150, -40);
  Entry(0, 1, "a.wav");
  Entry(0, 2, "a.wav");
  gSoundManager.PlaySoundByType(0, 0, 2, 700, -1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"GGS4AddListFromMemory(1,1)", "GGS4SetMasterVolume(-127)",
                                               "GGS4SetMasterTempo(1.500000)", "GGS4Play(1,1,700,0,-24)"}));
  ClearRecordedCalls();
  // A second request for the same entry stops and replays at once from 300, with no volume calls,
  // and the key sent is 0.
  gSoundManager.PlaySoundByType(0, 0, 2, 300, -1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"GGS4Stop(0)", "GGS4Play(1,1,300,0,0)"}));
  gSoundManager.PlaySoundByType(0, 1, 10, 0, -1);
  Update(2);
  ClearRecordedCalls();
  // While a sampled switch is still fading the MIDI out, another switch sends GGS4Stop(0) first.
  gSoundManager.PlaySoundByType(0, 2, 10, 0, -1);
  ASSERT_FALSE(Calls().empty());
  EXPECT_EQ(Calls()[0], "GGS4Stop(0)");
}

}  // namespace
