// The command lists that the interpreter's fuzz targets read from their
// input: a picture show over a range is narrowed to a few numbers, as a wide
// one costs seconds and a gigabyte and reaches no more code (one input
// showed pictures 10 to 259,840); the error window's player closes the
// program after a few reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/InterpreterFuzzSupport.h"
#include "tests/fixtures/EventCommandWriter.h"
#include "tests/support/KeptShellGlobals.h"

namespace {

constexpr int32_t kShowRange = 1 << 24;
constexpr int32_t kMoveRange = (1 << 24) | 1;
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// The picture command as that input held it: 26 arguments, the range end
// at argument 15.
std::vector<int32_t> PictureArguments(int32_t flags, int32_t start, int32_t end) {
  std::vector<int32_t> arguments(26, 0);
  arguments[0] = 150;
  arguments[1] = flags;
  arguments[2] = start;
  arguments[15] = end;
  return arguments;
}

TEST(InterpreterFuzzInput, PictureShowsOverARangeCoverAFewNumbers) {
  struct Case {
    int32_t flags, start, end, read;
  };
  const Case cases[] = {
      {kShowRange, 10, 259840, 10 + 63},
      {kShowRange, 10, -300000, 10 - 63},
      {kShowRange, 10, 20, 20},
      {kShowRange, kMin, 0, kMin + 63},
      {kShowRange, kMin, kMin, kMin},
      // Variables: the start alone.
      {kShowRange, 10, 1000005, 10},
      {kShowRange, 1000001, 20, 1000001},
      // Not a show over a range: as written.
      {0, 10, 259840, 259840},
      {kMoveRange, 10, 259840, 259840},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.flags << ": " << c.start << " - " << c.end);
    DataBodyWriter body;
    CommandContent show;
    show.arguments = PictureArguments(c.flags, c.start, c.end);
    WriteCommand(body, show);
    const std::vector<EventCommand> read = ReadFuzzCommands(body.Data().data(), body.Size());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].arguments, PictureArguments(c.flags, c.start, c.read));
  }
}

TEST(InterpreterFuzzInput, ThePlayerClosesTheProgramAfterAFewReports) {
  // The other tests of this program read the reports the recorder keeps,
  // download from servers of their own, write below their own folders, draw
  // their own scenes through ports of their own, answer their own message
  // boxes and read the game records as they left them: the fuzz harness lives
  // on with its scene and its port and loads its own game over theirs.
  struct RestoreGlobals {
    KeptShellGlobals shell;
    GraphicsPort* port = GraphicsPortInstalled() ? &Graphics() : nullptr;
    SceneRoot* scene = gSceneRoot;
    MapScrollLayer* fog = gFogLayer;
    MapScrollLayer* panorama = gPanoramaLayer;
    Database systemDatabase = gSystemDatabase, userDatabase = gUserDatabase,
             variableDatabase = gVariableDatabase;
    CommonEventList commonEvents = gCommonEvents;
    VariableStore variables = gVariables;
    ~RestoreGlobals() {
      InstallGraphicsPort(port);
      platform::SetMessageBoxHook(nullptr);
      gSceneRoot = scene;
      gFogLayer = fog;
      gPanoramaLayer = panorama;
      gSystemDatabase = systemDatabase;
      gUserDatabase = userDatabase;
      gVariableDatabase = variableDatabase;
      gCommonEvents = commonEvents;
      gVariables = variables;
      gPlayer = Game_Player();
      gImageCache = ImageCache();
    }
  } restore;
  FuzzHarness("fuzz-input-test");
  for (int input = 0; input < 2; ++input) {
    SCOPED_TRACE(input);
    ResetFuzzGameState();
    int shown = 0;
    for (int report = 0; report < 1000 && gSystemState.SceneMode == 1; ++report) {
      ShowErrorWindow(false, "heading", "detail", "location");
      ++shown;
    }
    EXPECT_EQ(shown, kMostFuzzReports);
    EXPECT_EQ(gSystemState.SceneMode, -1);
    EXPECT_EQ(gSystemState.FrameCommandCounter, kFrameCommandLimit);
  }
  ResetFuzzGameState();
}

}  // namespace
