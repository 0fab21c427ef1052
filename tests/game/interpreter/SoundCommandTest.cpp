#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/doubles/SoundManagerDouble.h"
#include "tests/game/interpreter/CommandTestSupport.h"

namespace {

enum : int32_t { kPlay = 0, kPreload = 1, kRelease = 2, kFree = 3 };
enum : int32_t { kBgm = 0, kBgs = 1, kSe = 2 };

int32_t Flags(int32_t operation, int32_t type, int32_t source, int32_t number = 0) {
  return operation | type << 4 | (number & 0xFFFF) << 8 | source << 24;
}

class SoundCommandTest : public CommandTest {
 protected:
  void TearDown() override {
    SoundByNameAnswer = -10;
    CommandTest::TearDown();
  }
  std::vector<std::string> Sound(std::vector<int32_t> ints, std::vector<std::string> strings = {}) {
    EXPECT_TRUE(Run(&EventInterpreter::ExecSoundCommand, 140, std::move(ints), std::move(strings)));
    return RecordedCalls();
  }
};

TEST_F(SoundCommandTest, PackedNumbers) {
  EXPECT_EQ(Sound({Flags(kPlay, kBgm, 0, 65535), 30}),
            (std::vector<std::string>{"PlaySoundByType(0,65535,30,0,0)"}));
  EXPECT_EQ(Sound({Flags(kPlay, kSe, 0, 4), 0, 0, 250, 1}),
            (std::vector<std::string>{"PlaySoundByType(2,4,0,250,0)"}));
  EXPECT_EQ(Sound({Flags(kPreload, kBgs, 0, 7), 0}),
            (std::vector<std::string>{"LoadSystemSound(1,7)"}));
  EXPECT_EQ(Sound({Flags(kRelease, kSe, 0, 9), 0}),
            (std::vector<std::string>{"ReleaseSoundHandle(2,9)"}));
  EXPECT_EQ(Sound({Flags(kFree, kBgm, 0), 0}), (std::vector<std::string>{"FreeUnusedSounds(0)"}));
}

TEST_F(SoundCommandTest, NumberOperandMinusOneStopsButReleasesNothing) {
  SetVariable(2, -1);
  EXPECT_EQ(Sound({Flags(kRelease, kBgm, 1), 0, kNormalBase + 2}), std::vector<std::string>{});
  EXPECT_EQ(Sound({Flags(kPlay, kBgm, 1), 20, kNormalBase + 2}),
            (std::vector<std::string>{"PlaySoundByType(0,-1,20,0,0)"}));
  // -2 skips playing and preloading; a source above 2 plays "none".
  EXPECT_EQ(Sound({Flags(kPlay, kBgm, 1), 0, -2}), std::vector<std::string>{});
  EXPECT_EQ(Sound({Flags(kPreload, kBgm, 1), 0, -2}), std::vector<std::string>{});
  EXPECT_EQ(Sound({Flags(kPlay, kBgs, 3), 5}),
            (std::vector<std::string>{"PlaySoundByType(1,-1,5,0,0)"}));
}

TEST_F(SoundCommandTest, FileNamesGoThroughTheAudioManager) {
  // Handled there ("INITIALIZE", or the same sound already playing).
  EXPECT_EQ(Sound({Flags(kPlay, kBgm, 2), 10, 0, 500, 80, 0, 1200}, {"BGM/a.ogg"}),
            (std::vector<std::string>{"PlaySoundByName(0,10,1200,80,0,500,BGM/a.ogg)"}));
  // A ring entry to play; the SE's eighth int is the overlap flag.
  SoundByNameAnswer = 93;
  SetVariable(5, 1);
  EXPECT_EQ(Sound({Flags(kPlay, kSe, 2), 0, 0, 0, 100, 150, kNormalBase + 5}, {"SE/b.wav"}),
            (std::vector<std::string>{"PlaySoundByName(2,0,0,100,150,0,SE/b.wav)",
                                      "PlaySoundByType(2,93,0,0,1)"}));
  // Fewer ints read as 0.
  EXPECT_EQ(Sound({Flags(kPreload, kBgs, 2), 3}, {"BGS/c.ogg"}),
            (std::vector<std::string>{"PlaySoundByName(1,3,0,0,0,0,BGS/c.ogg)",
                                      "LoadSystemSound(1,93)"}));
}

}  // namespace
