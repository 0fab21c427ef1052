// The audio manager over the real library sound system: started with the
// audio engine paused, so nothing is mixed and every handle stays as the
// manager left it; a system database whose sound types (1 to 3) hold 20
// entries (ids 10 to 19 the by-name ring); sound files in a scratch data folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Handle.h"
#include "Sound/SoundHandle.h"
#include "Sound/SoundLoad.h"
#include "Sound/SoundPlay.h"
#include "Sound/SoundSystem.h"
#include "Window/WindowSettings.h"
#include "game/data/BasicInfo.h"
#include "game/data/Database.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/GameRecords.h"
#include "game/shell/MidiLibrary.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/SoundManager.h"
#include "platform/Modules.h"
#include "platform/audio/AudioEngine.h"
#include "tests/doubles/CallLog.h"
#include "tests/support/ShownReports.h"
#include "tests/fixtures/DatabaseWriter.h"
#include "tests/fixtures/SoundWriters.h"
#include "tests/support/KeptShellGlobals.h"
#include "tests/support/PumpHook.h"
#include "tests/support/ScratchFolder.h"

namespace sound_test {

// Runs the game's audio manager over the library's real sound system for tests. The audio engine
// is paused, its clock is set to fail and the dummy SDL driver is requested, so handles keep
// whatever state the manager gave them. SoundStage::Start loads a system database of four types,
// each with kSoundEntries blank entries, resets the shell's globals and moves the data folder into
// a scratch folder. Stop puts the saved folder, language and MIDI flag back. Between the two,
// tests write entries with Entry and files with WriteSound, call Update to drive the manager, and
// inspect results through Handle, Channel, Playing, Valid and StoredVolume. SoundTest runs Start
// and Stop as its SetUp and TearDown.
constexpr int kSoundEntries = 20;

// Builds a mono 16-bit WAVE in which every sample is 1000, packed two bytes each to match the bit
// depth. The defaults of 2205 frames at 22050 Hz make a tenth of a second.
inline std::vector<uint8_t> WaveFile(int frames = 2205, int rate = 22050) {
  WaveFileSpec spec;
  spec.fmt.channels = 1;
  spec.fmt.samplesPerSec = static_cast<uint32_t>(rate);
  spec.fmt.bitsPerSample = 16;
  std::vector<int32_t> samples(static_cast<size_t>(frames), 1000);
  spec.data = PackSamples(samples, 2);
  return WriteWaveFile(spec);
}

// The library's sound system alone, over the paused engine.
inline bool StartLibrarySound() {
  // An overwrite flag of 0 keeps any SDL_AUDIODRIVER already set in the environment. The engine
  // switches are reset before pausing, so settings left by an earlier test do not carry over.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  platform::ResetAudioEngineSwitches();
  platform::SetAudioEnginePaused(true);
  platform::SetAudioEngineClockFailing(true);
  WindowSettings.logicalProcessors = 1;
  pump_test::UseHookedPumpBesideHostWindow();
  // Reports success only when StartSoundSystem returns 0.
  return StartSoundSystem() == 0;
}

// Undoes StartLibrarySound in reverse order: the sound system first, then the pump, then the
// engine switches.
inline void StopLibrarySound() {
  ShutdownSoundSystem();
  pump_test::RestorePump();
  platform::ResetAudioEngineSwitches();
}

// A sound handle of a short WAVE, or -1.
inline int LoadTestSound() {
  // Makes a 100-frame WAVE, about 4.5 ms at 22050 Hz, and loads it straight from memory without
  // touching the data folder.
  const std::vector<uint8_t> image = WaveFile(100);
  return LoadSoundHandleFromMemImage(image.data(), static_cast<int>(image.size()), 1, -1);
}

// Sets the stage up and takes it down again; tests of other fixtures hold one.
class SoundStage {
 public:
  void Start() {
    // ASSERT_TRUE returns from Start on failure and leaves every later step undone, but TearDown
    // still calls Stop.
    ASSERT_TRUE(StartLibrarySound());

    // The old values are saved before being overwritten so Stop can restore them. The new
    // DataFolder ends in "/", so WriteSound can append names directly.
    savedDataFolder_ = DataFolder;
    savedDataFolderPath_ = DataFolderPath;
    DataFolder = folder_.Path().string() + "/Data/";
    DataFolderPath = DataFolder;
    std::filesystem::create_directories(DataFolder);

    FixtureDatabase database;
    // Type 0 holds a single string field. Types 1 to 3 hold one string followed by three numbers,
    // the four fields Entry writes. Every per-field list in the definition is sized to the field
    // count.
    for (int type = 0; type < 4; ++type) {
      const std::string kinds = type == 0 ? "s" : "snnn";
      FixtureDBEntry entry;
      for (char kind : kinds) {
        if (kind == 'n') entry.numbers.push_back(0);
        if (kind == 's') entry.strings.emplace_back();
      }
      database.types.push_back(FixtureTypeOfKinds(kinds, std::vector<FixtureDBEntry>(kSoundEntries, entry)));
      FixtureDBDefinition definition;
      definition.name = "Type" + std::to_string(type);
      definition.fieldNames.assign(kinds.size(), "Field");
      definition.dataNames.assign(kSoundEntries, "Data");
      definition.settingBytes.assign(kinds.size(), 0);
      definition.fieldStrings.assign(kinds.size(), "");
      definition.fieldStringLists.assign(kinds.size(), {});
      definition.fieldNumberLists.assign(kinds.size(), {});
      definition.fieldDefaults.assign(kinds.size(), 0);
      database.definitions.push_back(definition);
    }
    // The database is replaced with a fresh one and given its kind before loading.
    // LoadDatabaseBytes must return 1, or Start stops here.
    gSystemDatabase = Database();
    gSystemDatabase.kind = kSystemDBKind;
    ASSERT_EQ(gSystemDatabase.LoadDatabaseBytes("BasicData/SysDataBase", WriteDatabaseDat(database),
                                                WriteDatabaseProject(database)),
              1);
    gBasicInfo = BasicInfo();
    SetDataVersion(211);
    gScreenState = ScreenState();
    gSystemState = SystemState();
    gSystemState.SceneMode = 1;
    // Called after SceneMode is set, because the limits are taken from gSystemState.
    SetDatabaseLimits(gSystemState);
    RuntimeSettings.SEandBGM = 3;
    RuntimeSettings.FramesPerTick = 1;
    savedLanguage_ = MessageLanguage;
    MessageLanguage = 0;
    savedMidiUsable_ = MidiUsable;
    MidiUsable = 0;
    // A fresh manager is made only once the database and settings above are in place. Recorded
    // calls are cleared so each test sees only its own calls.
    gSoundManager = SoundManager();
    DBReadErrorFlag = 0;
    ClearRecordedCalls();
    ShowReportsInPlay();
  }

  void Stop() {
    // The manager is replaced before the sound system is shut down. The remaining steps reverse
    // Start.
    gSoundManager = SoundManager();
    StopLibrarySound();
    ForgetMidiLibrary();
    platform::ResetModuleOverrides();
    MidiUsable = savedMidiUsable_;
    MessageLanguage = savedLanguage_;
    DataFolder = savedDataFolder_;
    DataFolderPath = savedDataFolderPath_;
    gSystemDatabase = Database();
    DBReadErrorFlag = 0;
    gScreenState = ScreenState();
    gSystemState = SystemState();
  }

  static void SetDataVersion(int version) {
    // The version is narrowed to int16_t, which is the slot's width.
    gBasicInfo.shortSettings[kDataVersionSlot] = static_cast<int16_t>(version);
  }

  // Entry `id` of sound type `type`: file name, volume, frequency, field 3.
  static void Entry(int type, int id, const std::string& name, int volume = 0, int frequency = 0, int third = 0) {
    // Database type type + 1 is written because database type 0 is the non-sound string type. For
    // example, Entry(0, 10, "a.wav", 80) fills entry 10 of database type 1. The id must be below
    // kSoundEntries.
    gSystemDatabase.WriteDBString(type + 1, id, 0, name);
    gSystemDatabase.WriteDBInt(type + 1, id, 1, volume);
    gSystemDatabase.WriteDBInt(type + 1, id, 2, frequency);
    gSystemDatabase.WriteDBInt(type + 1, id, 3, third);
  }

  // A sound file below the data folder (folders made as needed).
  void WriteSound(const std::string& name, const std::vector<uint8_t>& bytes = WaveFile()) {
    // The name may include subfolders; their parents are created first. The default WaveFile() is
    // built anew on each call.
    const std::filesystem::path path = DataFolder + name;
    std::filesystem::create_directories(path.parent_path());
    FILE* out = std::fopen(path.c_str(), "wb");
    // On a failed open, the ASSERT returns before anything is written.
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }

  // Unlike Entry, type indexes the manager's handle maps and channels directly, with no offset.
  static int32_t Handle(int type, int id) { return gSoundManager.handleMaps[static_cast<size_t>(type)][id]; }
  static SoundManager::Channel& Channel(int type) { return gSoundManager.channels[static_cast<size_t>(type)]; }
  // IsSoundHandlePlaying returns 1 for a playing handle and -1 for an unknown one. Any other
  // result counts as valid but not playing.
  static bool Playing(int32_t handle) { return IsSoundHandlePlaying(handle) == 1; }
  static bool Valid(int32_t handle) { return IsSoundHandlePlaying(handle) != -1; }
  static void Update(int frames = 1) {
    // Each call to UpdateSoundManager stands for one frame.
    for (int i = 0; i < frames; ++i) gSoundManager.UpdateSoundManager();
  }

  // The handle's volume as the library keeps it (hundredths of a decibel).
  static int32_t StoredVolume(int32_t handle) {
    SoundHandle* record = LookupSoundHandle(handle);
    // Falls back to 1 when the library has no record for the handle.
    return record != nullptr ? record->volume[0] : 1;
  }
  // What a library volume of 0 ... 255 is stored as.
  int32_t StoredVolumeOf(int volume) {
    // Finds the library's stored form of a volume by applying it to a throwaway probe sound and
    // reading it back. This keeps the library's conversion out of the tests. The probe is deleted
    // afterwards, and the method needs Start to have succeeded.
    const int probe = LoadTestSound();
    ChangeSoundHandleVolume(volume, probe);
    const int32_t stored = StoredVolume(probe);
    DeleteGraphHandle(probe);
    return stored;
  }

  // Kept public so tests can reach the scratch folder, whose Data subfolder is the data folder
  // during a test.
  ScratchFolder folder_{"sound_stage"};

 private:
  std::string savedDataFolder_;
  std::string savedDataFolderPath_;
  int savedMidiUsable_ = 0;
  int savedLanguage_ = 0;
};

class SoundTest : public ::testing::Test, public SoundStage {
 protected:
  // Constructed with the fixture, before SetUp, and destroyed after TearDown, so it spans Start
  // and Stop.
  KeptShellGlobals kept_;
  void SetUp() override { Start(); }
  void TearDown() override { Stop(); }
};

}  // namespace sound_test
