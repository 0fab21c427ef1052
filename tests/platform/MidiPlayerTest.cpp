// The MIDI player pulled by hand while the audio engine is paused, and the
// outside MIDI library standing on it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/Modules.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/MidiPlayer.h"
#include "platform/audio/OutsideMidiLibrary.h"
#include "tests/fixtures/MidiFileWriter.h"
#include "tests/support/MidiPlayerReset.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ScratchFolder.h"

namespace {

using platform::MidiPlayer;
using Bytes = std::vector<uint8_t>;

class MidiPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    platform::SetAudioEnginePaused(true);
    player_ = MidiPlayer::Get();
    ASSERT_NE(player_, nullptr);
  }
  void TearDown() override {
    ResetMidiPlayer(player_);
    platform::ResetAudioEngineSwitches();
  }

  // Renders the milliseconds of output; the peak sample.
  float Pull(int milliseconds) {
    const uint32_t frames = static_cast<uint32_t>(int64_t{platform::kMidiPlayerRate} * milliseconds / 1000);
    std::vector<float> out(size_t{frames} * 2);
    player_->Render(out.data(), frames);
    float peak = 0;
    for (float sample : out) peak = std::max(peak, std::fabs(sample));
    return peak;
  }
  bool Add(int id, const Bytes& song) { return player_->AddSong(id, song.data(), song.size()); }

  MidiPlayer* player_ = nullptr;
};

TEST_F(MidiPlayerTest, SongLengthComesFromTheTempoMap) {
  // Division 96, 500,000 µs per quarter, end of track at tick 192.
  ASSERT_TRUE(Add(1, WriteMidiFile(0, 96, {{MidiTempo(0, 500000), MidiEndOfTrack(192)}})));
  EXPECT_EQ(player_->SongLengthMs(1), 1000);
  // A tempo change halfway: 96 ticks at 0.5 s per quarter, 96 at 0.25 s.
  ASSERT_TRUE(Add(2, WriteMidiFile(1, 96,
                                   {{MidiTempo(0, 500000), MidiTempo(96, 250000), MidiEndOfTrack(0)},
                                    {MidiNoteOn(0, 0, 60), MidiNoteOff(192, 0, 60), MidiEndOfTrack(0)}})));
  EXPECT_EQ(player_->SongLengthMs(2), 750);
  EXPECT_EQ(player_->SongTicks(2), (std::pair<int, int64_t>{96, 192}));
  EXPECT_EQ(player_->SongLengthMs(3), -1);
}

TEST_F(MidiPlayerTest, ImagesWithoutASongAreNotAdded) {
  const Bytes good = HeldNoteMidiSong(192);
  ASSERT_TRUE(platform::IsPlayableMidiImage(good.data(), good.size()));
  auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    Bytes image = good;
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    return image;
  };
  const std::vector<Bytes> refused = {
      Bytes(good.begin(), good.begin() + 13),  // header cut short
      Bytes(good.begin(), good.begin() + 20),  // no whole track header
      with(0, {'R', 'I', 'F', 'F'}),           // not a MIDI file
      with(12, {0, 0}),                        // division 0
      with(8, {0, 3}),                         // format 3
      with(14, {'X', 'T', 'r', 'k'}),          // no track chunk
  };
  for (size_t i = 0; i < refused.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(platform::IsPlayableMidiImage(refused[i].data(), refused[i].size()));
    EXPECT_FALSE(Add(7, refused[i]));
    EXPECT_FALSE(player_->HasSong(7));
  }
  // Copied: the caller's image may go away.
  Bytes copy = good;
  ASSERT_TRUE(Add(8, copy));
  copy.assign(copy.size(), 0);
  EXPECT_TRUE(player_->Play(8, 0, false, 0));
}

// Files as sequencers and converters leave them: what cannot be understood
// is passed over and the rest plays.
TEST_F(MidiPlayerTest, SmallDamageIsPassedOverAndTheRestPlays) {
  using Notes = std::vector<std::pair<int, int>>;
  const MidiTrackEvent noteOn60 = MidiNoteOn(0, 0, 60);
  const MidiTrack twoNotes = {noteOn60, MidiNoteOn(0, 0, 64), MidiNoteOff(96, 0, 60), MidiNoteOff(0, 0, 64),
                              MidiEndOfTrack(96)};
  const Bytes whole = WriteMidiFile(0, 96, {twoNotes});
  // Cuts: inside the last note-off's data, and before the end of track's meta
  // length; the track's own length then claims more than the image holds.
  const Bytes cutInEvent(whole.begin(), whole.end() - 6);
  struct Row {
    const char* what;
    Bytes image;
    Notes sounding;  // 10 ms in
    int64_t lastTick;
  } rows[] = {
      {"stray system bytes",
       WriteMidiFile(0, 96,
                     {{noteOn60, {0, {0xF8}}, {0, {0xF1, 0x10}}, {0, {0xF2, 1, 2}}, {0, {0xF3, 5}}, {0, {0xF6}},
                       {0, {0xF4}}, {0, {0xFE}}, MidiNoteOn(0, 0, 64), MidiNoteOff(96, 0, 60),
                       MidiNoteOff(0, 0, 64), MidiEndOfTrack(96)}}),
       {{0, 60}, {0, 64}},
       192},
      {"running status after a meta event",
       WriteMidiFile(0, 96,
                     {{noteOn60, {0, {0xFF, 0x01, 0x01, 'a'}}, {0, {64, 100}}, {96, {60, 0}}, {0, {64, 0}},
                       MidiEndOfTrack(96)}}),
       {{0, 60}, {0, 64}},
       192},
      {"running status after SysEx",
       WriteMidiFile(0, 96,
                     {{noteOn60, {0, {0xF0, 0x02, 0x7E, 0xF7}}, {0, {64, 100}}, {96, {60, 0}}, {0, {64, 0}},
                       MidiEndOfTrack(96)}}),
       {{0, 60}, {0, 64}},
       192},
      {"track cut inside an event", cutInEvent, {{0, 60}, {0, 64}}, 96},
      {"data without a status in a second track",
       WriteMidiFile(1, 96, {twoNotes, {{0, {0x40, 0x40}}, MidiNoteOn(0, 1, 70), MidiEndOfTrack(0)}}),
       {{0, 60}, {0, 64}},
       192},
      {"a meta event longer than its track",
       WriteMidiFile(0, 96, {{noteOn60, MidiNoteOn(0, 0, 64), MidiNoteOff(96, 0, 60), {48, {0xFF, 0x01, 0x7F, 'a'}}}}),
       {{0, 60}, {0, 64}},
       96},
      {"a delta time of five bytes",
       WriteMidiFile(0, 96,
                     {{noteOn60, MidiNoteOn(0, 0, 64), MidiNoteOff(96, 0, 60),
                       {0, {0x80, 0x80, 0x80, 0x80, 0x00, 0x80, 64, 0}}}}),
       {{0, 60}, {0, 64}},
       96},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_TRUE(platform::IsPlayableMidiImage(row.image.data(), row.image.size()));
    ASSERT_TRUE(Add(3, row.image));
    EXPECT_EQ(player_->SongTicks(3).second, row.lastTick);
    ASSERT_TRUE(player_->Play(3, 0, false, 0));
    Pull(10);
    EXPECT_EQ(player_->SoundingNotes(), row.sounding);
    player_->Stop();
  }
  // A header that counts more tracks than the image holds: the ones there play.
  Bytes missingTrack = WriteMidiFile(1, 96, {twoNotes});
  missingTrack[11] = 3;
  ASSERT_TRUE(Add(4, missingTrack));
  EXPECT_EQ(player_->SongTrackCount(4), 1);
  EXPECT_EQ(player_->SongLengthMs(4), 1000);
}

// A device that could not open when a song started is taken by a later play,
// and given back on request so that it can close.
TEST_F(MidiPlayerTest, APlayTakesTheDeviceThatAnEarlierOneFoundMissing) {
  player_->ReleaseOutput();
  ASSERT_EQ(platform::AudioEngineRate(), 0u);
  ASSERT_TRUE(Add(1, HeldNoteMidiSong(192)));
  platform::SetAudioEngineNoDevice(true);
  ASSERT_TRUE(player_->Play(1, 0, false, 0));
  EXPECT_EQ(platform::AudioEngineStreamCount(), 0);
  EXPECT_GT(Pull(200), 0.001f);  // rendered by hand meanwhile
  platform::SetAudioEngineNoDevice(false);
  ASSERT_TRUE(player_->Play(1, 0, false, 0));
  EXPECT_EQ(platform::AudioEngineStreamCount(), 1);
  EXPECT_EQ(platform::AudioEngineRate(), platform::kAudioEngineRequestedRate);
  player_->ReleaseOutput();
  EXPECT_EQ(platform::AudioEngineStreamCount(), 0);
  EXPECT_EQ(platform::AudioEngineRate(), 0u);
  EXPECT_TRUE(player_->IsPlaying());
}

TEST_F(MidiPlayerTest, PositionMovesOnlyWithRenderedSamples) {
  ASSERT_TRUE(Add(1, HeldNoteMidiSong(192 * 3)));
  ASSERT_TRUE(player_->Play(1, 0, false, 0));
  EXPECT_EQ(player_->PositionMs(), 0);
  EXPECT_GT(Pull(1000), 0.0f);
  EXPECT_EQ(player_->PositionMs(), 1000);
  ASSERT_TRUE(player_->Play(1, 500, false, 0));
  Pull(1000);
  EXPECT_EQ(player_->PositionMs(), 1500);
  // Paused: notes off, position held; resumed, it goes on from there.
  player_->Pause();
  Pull(500);
  EXPECT_EQ(player_->PositionMs(), 1500);
  EXPECT_TRUE(player_->SoundingNotes().empty());
  player_->Resume();
  Pull(250);
  EXPECT_EQ(player_->PositionMs(), 1750);
  // Twice the tempo: two song seconds a second.
  ASSERT_TRUE(player_->Play(1, 0, false, 0));
  player_->SetTempoFactor(2.0);
  Pull(1000);
  EXPECT_EQ(player_->PositionMs(), 2000);
}

TEST_F(MidiPlayerTest, LoopingSongsWrapAndOthersEndWithANotice) {
  ASSERT_TRUE(Add(1, HeldNoteMidiSong(192)));
  ASSERT_TRUE(player_->Play(1, 0, true, 0));
  Pull(1500);
  EXPECT_TRUE(player_->IsPlaying());
  EXPECT_EQ(player_->PositionMs(), 500);
  EXPECT_EQ(player_->SoundingNotes(), (std::vector<std::pair<int, int>>{{0, 60}}));

  int notices = 0;
  int endedSong = 0;
  player_->SetEndNotice([&](int song) {
    ++notices;
    endedSong = song;
  });
  ASSERT_TRUE(player_->Play(1, 0, false, 0));
  Pull(1500);
  player_->SetEndNotice(nullptr);
  EXPECT_FALSE(player_->IsPlaying());
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(endedSong, 1);
  EXPECT_EQ(player_->PositionMs(), 0);
}

TEST_F(MidiPlayerTest, KeyShiftSparesTheDrumChannel) {
  ASSERT_TRUE(Add(1, WriteMidiFile(0, 96,
                                   {{MidiNoteOn(0, 0, 60), MidiNoteOn(0, 9, 38), MidiNoteOn(0, 3, 126),
                                     MidiNoteOff(192, 0, 60), MidiEndOfTrack(0)}})));
  ASSERT_TRUE(player_->Play(1, 0, false, 5));
  Pull(10);
  // The key shifted past 127 is dropped.
  EXPECT_EQ(player_->SoundingNotes(), (std::vector<std::pair<int, int>>{{0, 65}, {9, 38}}));
}

TEST_F(MidiPlayerTest, MasterVolumeMinus127IsSilent) {
  ASSERT_TRUE(Add(1, HeldNoteMidiSong(192 * 2)));
  ASSERT_TRUE(player_->Play(1, 0, false, 0));
  const float full = Pull(200);
  player_->SetMasterVolume(-64);
  const float half = Pull(200);
  player_->SetMasterVolume(-127);
  Pull(50);  // what the synthesizer had already mixed
  const float silent = Pull(200);
  EXPECT_GT(full, 0.001f);
  EXPECT_LT(half, full);
  EXPECT_GT(half, 0.0f);
  EXPECT_EQ(silent, 0.0f);
}

TEST_F(MidiPlayerTest, OutsideLibraryDrivesThePlayer) {
  const Bytes song = HeldNoteMidiSong(192);
  EXPECT_EQ(platform::GGS4AddListFromMemory(song.data(), static_cast<int>(song.size()), 1, 4), 0);
  EXPECT_NE(platform::GGS4AddListFromMemory(song.data(), 10, 1, 5), 0);
  uint8_t info[36] = {};
  ASSERT_EQ(platform::GGS4GetSmfInformation(info, 36, 4), 0);
  int32_t length = 0;
  std::memcpy(&length, info + 4, 4);  // little-endian on this build
  EXPECT_EQ(length, 1000);
  ASSERT_EQ(platform::GGS4Play(platform::kMidiPlayLoop, 4, 250, 0, 0), 0);
  Pull(1000);
  uint8_t status[20] = {};
  ASSERT_EQ(platform::GGS4GetPlayerStatus(status, 20), 0);
  int32_t position = 0;
  std::memcpy(&position, status + 8, 4);
  EXPECT_EQ(position, 250);  // looped
  EXPECT_EQ(platform::GGS4Stop(0), 0);
  EXPECT_FALSE(player_->IsPlaying());
  EXPECT_EQ(platform::GGS4Play(0, 99, 0, 0, 0), platform::kMidiLibraryNoSong);
}

// A game folder for Linux holds no file of the library's name: the module is
// there all the same, so the game's MIDI plays.
TEST_F(MidiPlayerTest, OutsideLibraryIsThereWithoutItsFile) {
  ScratchFolder folder("midi_module");
  const std::string asked = (folder.Path() / "GuruGuruSMF4.dll").string();
  platform::HMODULE module = platform::LoadLibraryA(asked.c_str());
  ASSERT_NE(module, nullptr);
  platform::FreeLibrary(module);
  folder.Write("guruguruSMF4.DLL", {0});
  module = platform::LoadLibraryA(asked.c_str());
  ASSERT_NE(module, nullptr);
  for (const char* name : {"GGS4OpenDevice", "GGS4Play", "GGS4Stop", "GGS4Pause", "GGS4Restart",
                           "GGS4SetMasterTempo", "GGS4SetMasterVolume", "GGS4GetPlayerStatus",
                           "GGS4GetSmfInformation", "GGS4AddListFromMemory", "GGS4DeleteListItem",
                           "GGS4ClearList"}) {
    EXPECT_NE(platform::GetProcAddress(module, name), nullptr) << name;
  }
  EXPECT_EQ(platform::GetProcAddress(module, "GGS4Close"), nullptr);
  platform::FreeLibrary(module);
}

// The device really plays: SDL's disk driver writes what the engine mixed.
// The player's play opens the device on that driver when no one holds it.
class MidiPlayerOutputTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ResetMidiPlayer(MidiPlayer::Get());
    platform::ResetAudioEngineSwitches();
  }
  ScratchFolder folder_{"midi_disk"};
  ScopedEnvironment environment_;
};

TEST_F(MidiPlayerOutputTest, DiskDriverOutputIsNotSilent) {
  const std::string file = (folder_.Path() / "out.raw").string();
  environment_.Set("SDL_AUDIODRIVER", "disk");
  environment_.Set("SDL_DISKAUDIOFILE", file.c_str());
  platform::ResetAudioEngineSwitches();
  ASSERT_EQ(platform::AudioEngineRate(), 0u) << "the device is open on another driver";
  MidiPlayer* player = MidiPlayer::Get();
  ASSERT_NE(player, nullptr);
  const Bytes song = HeldNoteMidiSong(192 * 2);
  ASSERT_TRUE(player->AddSong(1, song.data(), song.size()));
  ASSERT_TRUE(player->Play(1, 0, false, 0));
  bool loud = false;
  for (int wait = 0; wait < 100 && !loud; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = 0; at + 4 <= bytes.size() && !loud; at += 4) {
      float sample = 0;
      std::memcpy(&sample, bytes.data() + at, 4);
      loud = std::fabs(sample) > 0.001f;
    }
  }
  player->Stop();
  EXPECT_TRUE(loud);
}

}  // namespace
