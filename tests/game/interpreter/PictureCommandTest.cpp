#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "game/interpreter/RunLoop.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/PictureOperations.h"
#include "game/presentation/TextCodes.h"
#include "game/shell/GameRecords.h"
#include "game/shell/Text.h"
#include "tests/doubles/RecordingGraphics.h"
#include "tests/game/interpreter/InterpreterTestSupport.h"

namespace {

constexpr int32_t kShowFlags = 0;
constexpr int32_t kMoveFlags = 1;
constexpr int32_t kEraseFlags = 2;
constexpr int32_t kClearFlags = 3;
constexpr int32_t kRangeBit = 1 << 24;

class PictureCommandTest : public InterpreterTestBase {
 protected:
  void SetUp() override {
    InterpreterTestBase::SetUp();
    RuntimeSettings.CharsetIndex = 1;
    gVariables.ResetVariableStore();
    ResetEventInterpreter(interpreter_);
    interpreter_.mapId = kTestMap;
    interpreter_.eventId = 3;
    RunningInterpreter = {3, -1, 7};
    gPictures = PictureList();
  }
  void TearDown() override {
    gPictures = PictureList();
    InterpreterTestBase::TearDown();
  }

  // ints[0] is the flags word; the code goes in front.
  std::vector<std::string> Run(std::vector<int32_t> ints, std::string text = "pic.png") {
    command_.arguments = {150};
    command_.arguments.insert(command_.arguments.end(), ints.begin(), ints.end());
    command_.strings = {std::move(text)};
    interpreter_.currentCommand = &command_;
    ClearRecordedCalls();
    EXPECT_TRUE(interpreter_.ExecPictureCommand());
    return RecordedCalls();
  }

  // Runs a show on an empty list: each delayed show queued on a slot as
  // "number,name,ints of its entry".
  std::vector<std::string> Queued(std::vector<int32_t> ints, std::string text = "pic.png") {
    gPictures = PictureList();
    Run(std::move(ints), std::move(text));
    return QueuedEntries();
  }
  // Every delayed operation queued on the slots, as "number,first string,ints
  // of its entry".
  static std::vector<std::string> QueuedEntries() {
    std::vector<std::string> shows;
    for (const PictureSlot& slot : gPictures.slots) {
      for (size_t i = 0; i < slot.delayInts.size(); ++i) {
        std::string show = std::to_string(slot.number) + "," + slot.delayStrings[i].at(0);
        for (int32_t value : slot.delayInts[i]) show += "," + std::to_string(value);
        shows.push_back(show);
      }
    }
    return shows;
  }

  static void GivePictures(const std::vector<int32_t>& numbers) {
    gPictures = PictureList();
    for (int32_t number : numbers) {
      gPictures.slots.emplace_back();
      gPictures.slots.back().number = number;
    }
    RebuildPictureIndex(gPictures);
  }

  // A full-length show or move: ints 1 to 25 with int n = 1000 + n except
  // the flags, the first number and the tint.
  static std::vector<int32_t> FullInts(int32_t flags, int32_t first, int32_t tint) {
    std::vector<int32_t> ints(25);
    for (int32_t n = 1; n <= 25; ++n) ints[static_cast<size_t>(n - 1)] = 1000 + n;
    ints[0] = flags;
    ints[1] = first;
    ints[12] = tint;
    return ints;
  }

  EventInterpreter interpreter_;
  EventCommand command_;
  // An immediate show asks the graphics whether its graph is a movie.
  RecordingGraphics graphics_;
};

TEST_F(PictureCommandTest, ShowKindsPassTheirOperandsInOrder) {
  const int32_t blendAnchor = (3 << 8) | (4 << 12) | (1 << 16);
  // Kind 0: image file, zoom mode 0, no range; the delay (int 15) queues it.
  EXPECT_EQ(Queued(FullInts(kShowFlags | blendAnchor, 5, 0x1000000)),
            (std::vector<std::string>{"5,pic.png,1014,0,1004,1005,1008,1009,1006,1007,3,1003,"
                                      "1010,1010,1011,4,16777216,1"}));
  // Kind 3: sized picture, with scroll link (256) and zoom mode 3.
  EXPECT_EQ(Queued(FullInts(kShowFlags | (3 << 4) | (3 << 20) | (1 << 25) | 2 << 8, 5, 0x646464),
                   "<SQUARE>"),
            (std::vector<std::string>{"5,<SQUARE>,1014,4,1004,1005,1008,1009,1006,1007,258,1003,"
                                      "1010,1019,1011,0,6579300,0"}));
  // Kind 2: expanded text; bits 25 and 27 give 512 only.
  EXPECT_EQ(Queued(FullInts(kShowFlags | (2 << 4) | (1 << 25) | (1 << 27), 5, 0), "Hi"),
            (std::vector<std::string>{"5,Hi,1014,1,1008,1009,1006,1007,512,1003,1010,1010,1011,"
                                      "0,0,0"}));
  // Kind 0 with free transform: four corners, zooms and angle kept.
  EXPECT_EQ(Queued(FullInts(kShowFlags | (1 << 26), 5, 0)),
            (std::vector<std::string>{
                "5,pic.png,1014,5,1004,1005,1008,1009,1020,1021,1022,1023,1024,1025,1006,1007,0,"
                "1003,-1000000,-1000000,-1000000,0,0,0"}));
  // Kind 3 ignores the free transform.
  EXPECT_EQ(Queued(FullInts(kShowFlags | (3 << 4) | (1 << 26), 5, 0)).at(0).substr(0, 18),
            "5,pic.png,1014,4,1");
  // Kinds 5 and above show nothing.
  EXPECT_TRUE(Queued(FullInts(kShowFlags | (5 << 4), 5, 0)).empty());
  EXPECT_TRUE(gPictures.slots.empty());
  EXPECT_TRUE(RecordedCalls().empty());
}

TEST_F(PictureCommandTest, NamesFromStringVariablesAreCleanedUp) {
  const std::string stored = "a\nb\n\x01\x02\x01" "c";
  interpreter_.WriteStringArg(3000002, stored);
  const std::string escaped = ControlSequencesToEscapes(stored);
  ASSERT_EQ(escaped.find('\x01'), std::string::npos);
  std::vector<int32_t> ints = FullInts(kShowFlags | (1 << 4), 5, 0);
  ints[11] = 3000002;  // int 12: string variable 2
  // Kind 1: every line feed becomes backslash and "n".
  EXPECT_EQ(Queued(ints).at(0).rfind("5," + ReplaceAll(escaped, "\n", "\\n") + ",1014,0,1004,", 0),
            0u);
  ints[0] = kShowFlags | (4 << 4);
  EXPECT_EQ(Queued(ints).at(0).rfind("5," + escaped + ",1014,4,1004,", 0), 0u);
}

TEST_F(PictureCommandTest, ZoomModesAndTintForms) {
  struct Case {
    int32_t zoomMode;
    std::string zooms;
  };
  for (const Case& c : std::vector<Case>{{0, "1010,1010"},
                                         {1, "100,1010"},
                                         {2, "1010,100"},
                                         {3, "1010,1019"},
                                         {4, "-1000000,-1000000"},
                                         {9, "100,100"}}) {
    const std::string show = Queued(FullInts(kShowFlags | (c.zoomMode << 20), 5, 7)).at(0);
    EXPECT_NE(show.find(",1003," + c.zooms + ",1011,0,7,"), std::string::npos) << show;
  }
  // Tint components from ints 16 to 18, clamped to 0..200, from variables.
  interpreter_.WriteNumberArg(2000001, -5);
  interpreter_.WriteNumberArg(2000002, 250);
  interpreter_.WriteNumberArg(2000003, 150);
  std::vector<int32_t> ints = FullInts(kShowFlags, 5, 1 << 25);
  ints[15] = 2000001;
  ints[16] = 2000002;
  ints[17] = 2000003;
  EXPECT_TRUE(Queued(ints).at(0).ends_with(",1011,0," + std::to_string(200 * 256 + 150) + ",0"));
  // A short command keeps the defaults: tint 0x646464 (no change) and delay
  // 0, so a sized picture shows at once.
  EXPECT_TRUE(Queued({kShowFlags | (3 << 4), 5, 10, 1, 1, 0, 255, 20, 30, 100, 0}, "<SQUARE>")
                  .empty());
  ASSERT_EQ(gPictures.slots.size(), 1u);
  const PictureSlot& slot = gPictures.slots[0];
  EXPECT_EQ(slot.number, 5);
  EXPECT_EQ(slot.shapeKind, 0);
  EXPECT_EQ(slot.targetX, 20);
  EXPECT_EQ(slot.targetY, 30);
  EXPECT_EQ(slot.targetOpacity, 255);
  EXPECT_EQ(slot.targetZoomX, 100);
  EXPECT_EQ(slot.targetTint, (std::array<int32_t, 3>{0, 0, 0}));
  EXPECT_EQ(slot.duration, 10);
}

TEST_F(PictureCommandTest, RangesInEitherOrderAndTooShortForTheirEnd) {
  auto numbers = [] {
    std::vector<int32_t> shown;
    for (const PictureSlot& slot : gPictures.slots) shown.push_back(slot.number);
    return shown;
  };
  std::vector<int32_t> ints = FullInts(kShowFlags | kRangeBit, 10, 0);
  ints[14] = 3;  // int 15: range end
  EXPECT_EQ(Queued(ints).size(), 8u);
  EXPECT_EQ(numbers(), (std::vector<int32_t>{3, 4, 5, 6, 7, 8, 9, 10}));
  // Fifteen ints: the end operand is missing, the single number acts.
  ints.resize(14);
  EXPECT_EQ(Queued(ints).size(), 1u);
  EXPECT_EQ(numbers(), std::vector<int32_t>{10});
  // A relative nibble of 2 counts as absolute.
  EXPECT_TRUE(Queued(FullInts(kShowFlags | (2 << 16), 5, 0)).at(0).ends_with(",0,0"));
}

TEST_F(PictureCommandTest, MovesActOnExistingPicturesAndRecordTheMover) {
  GivePictures({1, 4, 6, 9});
  std::vector<int32_t> ints = FullInts(kMoveFlags | kRangeBit | (5 << 8) | (1 << 16), 6, 0);
  ints[14] = 2;  // numbers 2 to 6
  // The delay (int 15) queues each move on its slot.
  Run(ints);
  EXPECT_EQ(QueuedEntries(),
            (std::vector<std::string>{"4,,1014,2,1008,1009,1006,1007,5,1003,1010,1010,1011,0,1",
                                      "6,,1014,2,1008,1009,1006,1007,5,1003,1010,1010,1011,0,1"}));
  // Each moved slot records who moved it.
  EXPECT_EQ(gPictures.slots[1].secondOrigin, (std::array<int32_t, 4>{5, 3, -1, 7}));
  EXPECT_EQ(gPictures.slots[2].secondOrigin, (std::array<int32_t, 4>{5, 3, -1, 7}));
  EXPECT_EQ(gPictures.slots[0].secondOrigin, (std::array<int32_t, 4>{-1, -1, -1, -1}));
  GivePictures({1, 4, 6, 9});
  ints[0] |= 1 << 26;
  Run(ints);
  EXPECT_EQ(QueuedEntries(),
            (std::vector<std::string>{
                "4,,1014,6,1008,1009,1020,1021,1022,1023,1024,1025,1006,1007,5,1003,-1000000,"
                "-1000000,-1000000,0,1",
                "6,,1014,6,1008,1009,1020,1021,1022,1023,1024,1025,1006,1007,5,1003,-1000000,"
                "-1000000,-1000000,0,1"}));
  EXPECT_EQ(gPictures.slots[2].secondOrigin, (std::array<int32_t, 4>{5, 3, -1, 7}));
  // No picture in range: nothing.
  GivePictures({1, 4, 6, 9});
  Run(FullInts(kMoveFlags, 7, 0));
  EXPECT_TRUE(QueuedEntries().empty());
}

TEST_F(PictureCommandTest, EraseAndClearDelayQueues) {
  GivePictures({3, 5, 8});
  // Erase: frames int 3, delay int 4, range end int 6; tint unchanged.
  Run({kEraseFlags | kRangeBit, 8, 20, 2, 0, 4});
  EXPECT_EQ(QueuedEntries(),
            (std::vector<std::string>{"5,,2,3,20,16777216", "8,,2,3,20,16777216"}));
  // Too short for the range end: only number 8.
  Run({kEraseFlags | kRangeBit, 8, 20, 2, 0});
  EXPECT_EQ(QueuedEntries(), (std::vector<std::string>{"5,,2,3,20,16777216", "8,,2,3,20,16777216",
                                                       "8,,2,3,20,16777216"}));
  Run({kEraseFlags, 3, 20, 2});
  Run({kClearFlags | kRangeBit, 9, 4});
  EXPECT_EQ(QueuedEntries(), (std::vector<std::string>{"3,,2,3,20,16777216"}));
  Run({kClearFlags, 4});
  Run({7, 3});
  EXPECT_EQ(QueuedEntries().size(), 1u);
  Run({kClearFlags, 3});
  EXPECT_TRUE(QueuedEntries().empty());
}

TEST_F(PictureCommandTest, WatchLinesForEveryOperation) {
  DebugLogWindowOpen = 1;
  PictureWatchSet = {{2, 1}, {5, 1}, {9, 1}};
  std::vector<int32_t> show = FullInts(kShowFlags | kRangeBit | (6 << 4), 1, 0);
  show[13] = 0;  // no delay
  show[14] = 5;  // numbers 1 to 5
  Run(show);
  Run({kEraseFlags, 9, 10, 3});
  Run({kClearFlags, 5});
  Run(FullInts(kMoveFlags, 3, 0));  // 3 is not watched
  EXPECT_EQ(DebugLogText,
            "# PictureWatch=> 2 <New>\r\n     -->[MapEv3/7\x8Ds]\r\n"
            "# PictureWatch=> 5 <New>\r\n     -->[MapEv3/7\x8Ds]\r\n"
            "# PictureWatch=> 9 <Delete(D3)>\r\n     -->[MapEv3/7\x8Ds]\r\n"
            "# PictureWatch=> 5 <Delay Reset>\r\n     -->[MapEv3/7\x8Ds]\r\n");
  // Closed log: nothing.
  DebugLogText.clear();
  DebugLogWindowOpen = 0;
  Run({kEraseFlags, 9});
  EXPECT_EQ(DebugLogText, "");
}

}  // namespace
