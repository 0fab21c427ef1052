// The demo game played end to end by the game program from an input replay:
// title, new game, the tour's walk, messages and choices, pictures, the
// screen's tone, sounds and the movie, the save and the choice to load it,
// and the game's own end. At fixed
// frames the X window is read back and compared with reference pictures of
// the software renderer; the disk audio file must carry the music and end in
// silence. The same replay on the Direct3D 11 and Direct3D 9 stand-in devices
// must draw the same pictures within the renderers' tolerance.
//
// UPDATE_REFERENCES=1 writes the software run's pictures into the source
// tree's reference folder instead of comparing them.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "demo/DemoEvents.h"
#include "game/data/BasicInfo.h"
#include "game/data/SaveDataStore.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"
#include "tests/e2e/DemoReplay.h"
#include "tests/e2e/GameRun.h"
#include "tests/support/InterpreterHarness.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace demo_replay;

// How closely a picture must agree with its reference.
struct Tolerance {
  int channel;  // per channel, 0: exact
  int edge;     // a pixel may match its reference this many pixels away
};
// The software renderer against its own pictures. Exact as far as the frame
// is the same; the fog and the walking villagers move by about a pixel a
// frame, and a run may show its checkpoint a frame or two late (see
// MismatchBudget): their edges may be up to two pixels off.
constexpr Tolerance kSoftware{6, 2};
// The stand-in devices against the software renderer: slanted and turned
// edges up to two pixels apart, as in the comparison harness; and smoothed
// text, whose glyphs the software renderer keeps in 16 levels and a texture
// cache in 64, differs by up to a sixteenth and the rounding on its edges.
constexpr Tolerance kDevice{24, 2};

int ChannelOf(uint32_t pixel, int shift) { return static_cast<int>(pixel >> shift & 0xFF); }

bool Close(uint32_t a, uint32_t b, int channel) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(ChannelOf(a, shift) - ChannelOf(b, shift)) > channel) return false;
  }
  return true;
}

// Pixels of the picture that no pixel of the reference near them matches.
int Mismatches(const Picture& picture, const Picture& reference, Tolerance tolerance) {
  int wrong = 0;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const uint32_t pixel = picture[static_cast<size_t>(y * kScreenWidth + x)];
      bool matched = false;
      for (int dy = -tolerance.edge; dy <= tolerance.edge && !matched; ++dy) {
        for (int dx = -tolerance.edge; dx <= tolerance.edge && !matched; ++dx) {
          const int nx = x + dx;
          const int ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= kScreenWidth || ny >= kScreenHeight) continue;
          matched = Close(pixel, reference[static_cast<size_t>(ny * kScreenWidth + nx)], tolerance.channel);
        }
      }
      if (!matched) ++wrong;
    }
  }
  return wrong;
}

bool WritePng(const fs::path& path, const Picture& picture) {
  std::vector<uint32_t> bgra(picture.size());
  for (size_t i = 0; i < picture.size(); ++i) bgra[i] = picture[i] | 0xFF000000u;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kScreenWidth;
  image.height = kScreenHeight;
  image.format = PNG_FORMAT_BGRA;
  return png_image_write_to_file(&image, path.c_str(), 0, bgra.data(), 0, nullptr) != 0;
}

bool ReadPng(const fs::path& path, Picture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
  if (image.width != kScreenWidth || image.height != kScreenHeight) {
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_BGRA;
  std::vector<uint32_t> bgra(static_cast<size_t>(kScreenWidth * kScreenHeight));
  if (png_image_finish_read(&image, nullptr, bgra.data(), 0, nullptr) == 0) return false;
  picture.resize(bgra.size());
  for (size_t i = 0; i < bgra.size(); ++i) picture[i] = bgra[i] & 0xFFFFFFu;
  return true;
}

fs::path ReferencePath(const std::string& gate) { return fs::path(E2E_REFERENCE_DIR) / (gate + ".png"); }

bool UpdatingReferences() {
  const char* update = std::getenv("UPDATE_REFERENCES");
  return update != nullptr && std::strcmp(update, "1") == 0;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path RunFolder(const std::string& profile) {
  return fs::temp_directory_path() /
         ("ruraz-e2e-" + (profile.empty() ? std::string("software") : profile) + "-" + std::to_string(getpid()));
}

// The run ended by itself, cleanly: exit status 0 (a leak report under the
// sanitizers would change it) and no error log.
void ExpectCleanEnd(const GameRunResult& run, const fs::path& folder) {
  for (const auto& [gate, frames] : run.framesAt) std::printf("frame %d: %s\n", frames, gate.c_str());
  EXPECT_EQ(run.failure, "");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_FALSE(fs::exists(folder / "Game_ErrorLog.txt")) << ReadText(folder / "Game_ErrorLog.txt");
}

// Pixels a checkpoint may differ by beyond the tolerance. Message text is
// typed, and pictures move, once per drawn frame, and a run that falls
// behind leaves frames undrawn, so under load a checkpoint may show its scene
// a frame or two behind: a glyph of a message less, a picture a step short
// of its place. Measured runs differ by at most 450 pixels (the save's
// message); the budgets leave room for a glyph more.
int MismatchBudget(const std::string& checkpoint) {
  if (checkpoint == "save") return 1200;
  return checkpoint == "title" ? 600 : 500;
}

// Each checkpoint's picture is the reference of its frame or of one of the
// frames just before it.
void ExpectCheckpointPictures(const GameRunResult& run, Tolerance tolerance, const std::string& label,
                              size_t checkpoints = Checkpoints().size()) {
  for (size_t at = 0; at < checkpoints; ++at) {
    const Checkpoint& checkpoint = Checkpoints()[at];
    SCOPED_TRACE(label + " at " + checkpoint.name);
    const auto shown = run.pictures.find(checkpoint.name);
    ASSERT_NE(shown, run.pictures.end());
    int best = -1;
    std::vector<std::string> gates = {checkpoint.name};
    for (int before = 1; before <= kEarlierGates; ++before) gates.push_back(EarlierGate(checkpoint.name, before));
    for (const std::string& gate : gates) {
      Picture reference;
      ASSERT_TRUE(ReadPng(ReferencePath(gate), reference)) << ReferencePath(gate);
      const int wrong = Mismatches(shown->second, reference, tolerance);
      if (best < 0 || wrong < best) best = wrong;
    }
    const fs::path saved = fs::current_path() / ("e2e-" + label + "-" + checkpoint.name + ".png");
    std::printf("%s %s: %d pixels differ\n", label.c_str(), checkpoint.name.c_str(), best);
    EXPECT_LE(best, MismatchBudget(checkpoint.name))
        << "pixels that differ from the reference; the picture is in " << saved;
    if (best > MismatchBudget(checkpoint.name)) WritePng(saved, shown->second);
  }
}

std::vector<float> Samples(const std::string& bytes, uintmax_t from, uintmax_t to) {
  to = std::min<uintmax_t>(to, bytes.size());
  std::vector<float> samples;
  for (uintmax_t at = from - from % 4; at + 4 <= to; at += 4) {
    float sample = 0;
    std::memcpy(&sample, bytes.data() + at, 4);
    samples.push_back(sample);
  }
  return samples;
}

float Peak(const std::vector<float>& samples) {
  float peak = 0;
  for (float sample : samples) peak = std::max(peak, std::fabs(sample));
  return peak;
}

constexpr int32_t kNormalVariable = 2000000;

int32_t NormalVariable(GameStateSnapshot& snapshot, int32_t n) {
  return snapshot.variables.GetNumberVariable(kNormalVariable + n, 0, &snapshot.variableDatabase);
}

// The saves the run left, read by the game's own save reader. Slot 1 was
// saved from the fresh game before the playback, as the replay's slot was,
// but as a game past its tour that plays itself; the playback's save wrote
// nothing, and the tour then wrote the loaded mark into it: it reads back as
// the same state but for those three variables.
void ExpectSavesReadBack(const fs::path& folder) {
  ScratchFolder scratch("e2e-saves");
  InterpreterHarness harness((scratch.Path() / "game").string());
  ASSERT_TRUE(harness.loaded);
  const std::string savedGameFolder = GameFolder;
  GameFolder = folder.string() + "/";
  gBasicInfo.texts.at(kGameTitleSlot) = "デモの村 / The Demo Village";
  gSaveStore = SaveDataStore();
  const std::string prefix = "Save/SaveData";
  ASSERT_TRUE(gSaveStore.ReadSaveFile(kTourSlot, false, false, prefix));
  ASSERT_TRUE(gSaveStore.ReadSaveFile(kReplaySlot, false, false, prefix));
  GameStateSnapshot& tour = gSaveStore.SnapshotFor(LowerCasePath(SaveFilePath(kTourSlot, prefix)));
  GameStateSnapshot& start = gSaveStore.SnapshotFor(LowerCasePath(SaveFilePath(kReplaySlot, prefix)));
  // A save without the variable database cannot be loaded.
  EXPECT_FALSE(tour.variableDatabase.types.empty());
  EXPECT_EQ(tour.variableDatabase.types.size(), start.variableDatabase.types.size());
  EXPECT_EQ(tour.mapState.mapId, start.mapState.mapId);
  EXPECT_EQ(tour.player.X, start.player.X);
  EXPECT_EQ(tour.player.Y, start.player.Y);
  for (int32_t n = 0; n < 100; ++n) {
    const bool marked = n == demo_scenes::kLoaded || n == demo_scenes::kPiloted;
    const int32_t expected = n == demo_scenes::kStage ? 2 : marked ? 1 : NormalVariable(start, n);
    EXPECT_EQ(NormalVariable(tour, n), expected) << "normal variable " << n;
  }
  // The replay's slot carries the inputs the test wrote into it.
  // The replay's slot carries the records the test wrote into it: the seed
  // first, then the runs (the block's count follows its presence byte).
  const std::vector<uint8_t> block = WriteReplayRecords(kSeed, ReplayInputs());
  uint32_t count = 0;
  std::memcpy(&count, block.data() + 1, sizeof count);
  ASSERT_EQ(start.replay.kinds.size(), count);
  EXPECT_EQ(start.replay.kinds.front(), 250);
  EXPECT_EQ(start.replay.values.front(), kSeed);
  gSaveStore = SaveDataStore();
  GameFolder = savedGameFolder;
}

TEST(DemoReplay, PlaysOnTheSoftwareRenderer) {
  const fs::path folder = RunFolder("");
  const GameRunResult run = RunReplayDemo(folder, "");
  ExpectCleanEnd(run, folder);
  if (UpdatingReferences()) {
    fs::create_directories(E2E_REFERENCE_DIR);
    for (const auto& [gate, picture] : run.pictures) EXPECT_TRUE(WritePng(ReferencePath(gate), picture));
  } else {
    ExpectCheckpointPictures(run, kSoftware, "software");
  }

  // The output is 32-bit float stereo at 44.1 kHz. The tour's Ogg Vorbis
  // music plays between the pictures and the evening tone; once the game has
  // ended, the output it still writes is silent (a synthesiser's reverb may
  // leave a tail far below hearing, -100 dB).
  const std::string audio = ReadText(folder / "audio.raw");
  ASSERT_TRUE(run.audioBytes.count("pictures") && run.audioBytes.count("tone"));
  EXPECT_GT(Peak(Samples(audio, run.audioBytes.at("pictures"), run.audioBytes.at("tone"))), 0.05f);
  constexpr uintmax_t kTailBytes = 44100 / 20 * 2 * 4;  // 50 ms
  ASSERT_GT(audio.size(), kTailBytes);
  EXPECT_LT(Peak(Samples(audio, audio.size() - kTailBytes, audio.size())), 1e-5f);

  ExpectSavesReadBack(folder);
  if (!HasFailure()) fs::remove_all(folder);
}

// The same replay on the stand-in devices: it ends as cleanly, and every
// checkpoint agrees with the software renderer's reference.
class DemoReplayOnDevice : public ::testing::TestWithParam<const char*> {};

TEST_P(DemoReplayOnDevice, DrawsAsTheSoftwareRenderer) {
  const fs::path folder = RunFolder(GetParam());
  const GameRunResult run = RunReplayDemo(folder, GetParam());
  ExpectCleanEnd(run, folder);
  ExpectCheckpointPictures(run, kDevice, GetParam());
  if (!HasFailure()) fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Profiles, DemoReplayOnDevice, ::testing::Values("d3d11", "d3d9"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
