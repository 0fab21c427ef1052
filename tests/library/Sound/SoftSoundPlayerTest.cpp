// Soft-sound players: the upkeep's refill ahead of the cursor, silence and
// the ran-dry flag, pausing with the window, and the sound thread's pass.
// The mixer is pumped by hand, so every cursor is the mixer's position.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Sound/SoftSound.h"
#include "Sound/SoundActivation.h"
#include "Window/WindowProc.h"
#include "Window/WindowSettings.h"
#include "tests/library/Sound/SoftSoundTestSupport.h"
#include "tests/support/WaitFor.h"

namespace {

using ::testing::Each;
using ::testing::ElementsAreArray;
using namespace sound_system_test;
using namespace soft_sound_test;

// 1/32 s of 16-bit mono at 44,100 Hz, in bytes.
constexpr int kLead = 2758;

class SoftSoundPlayer : public SoftSoundFixture {
 protected:
  // A player of mono at 44,100 Hz, started, its buffer playing and looping.
  static int StartedPlayer(int bits = 16) {
    const int soft = MakeSoftSoundHandle(1, 1, bits, 44100, 0, 0, -1, 0);
    EXPECT_NE(soft, -1);
    SoftSoundHandle* player = SoftRecord(soft);
    // Under the lock the sound thread feeds the players under, when it runs.
    CsHold hold(SoftSoundTypeLock(), __FILE__, __LINE__);
    player->started = 1;
    EXPECT_EQ(PlayBufferPlay(&player->buffer, 1), 0);
    return soft;
  }

  // Queues samples as the player's writer would: room first, then the bytes
  // at the ring's end, wrapping.
  static void Queue(int soft, const std::vector<int16_t>& samples) {
    SoftSoundHandle* player = SoftRecord(soft);
    CsHold hold(SoftSoundTypeLock(), __FILE__, __LINE__);
    ByteRing& ring = player->ring;
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
    const int count = static_cast<int>(samples.size() * 2);
    ASSERT_EQ(ByteRingReserve(&ring, count), 0);
    for (int i = 0; i < count; ++i) {
      if (ring.end == ring.bufferSize) ring.end = 0;
      ring.buffer[ring.end++] = bytes[i];
    }
    ring.dataSize += count;
    player->queuedSamples += static_cast<int32_t>(samples.size());
  }

  static std::vector<int16_t> Counting(int count, int first) {
    std::vector<int16_t> values;
    for (int i = 0; i < count; ++i) values.push_back(static_cast<int16_t>(first + i));
    return values;
  }

  // The 16-bit samples of the player's buffer from frame first on.
  static std::vector<int16_t> BufferSamples(int soft, int first, int count) {
    const auto* data = static_cast<const int16_t*>(SoftRecord(soft)->buffer.block->data);
    return std::vector<int16_t>(data + first, data + first + count);
  }

  static std::vector<int> Ints(const std::vector<int16_t>& values) { return {values.begin(), values.end()}; }
};

TEST_F(SoftSoundPlayer, AStartedPlayerIsFedToTwiceTheLeadOnceAtMostOneLeadIsQueued) {
  const int soft = StartedPlayer();
  const int idle = MakeSoftSoundHandle(1, 1, 16, 44100, 0, 0, -1, 0);
  SoftSoundHandle* player = SoftRecord(soft);
  ASSERT_EQ(player->leadBytes, kLead);
  Queue(soft, Counting(10000, 1));
  Queue(idle, Counting(100, 1));

  ASSERT_EQ(RefillSoftSoundPlayers(), 0);
  EXPECT_EQ(player->writePosition, 2 * kLead);
  EXPECT_EQ(player->queuedSamples, 10000 - kLead);
  EXPECT_EQ(player->ring.dataSize, (10000 - kLead) * 2);
  EXPECT_EQ(BufferSamples(soft, 0, kLead), Counting(kLead, 1));
  EXPECT_EQ(SoftRecord(idle)->writePosition, 0) << "a player not started is not fed";

  // Two leads queued: nothing to do until the cursor reaches one lead.
  RefillSoftSoundPlayers();
  EXPECT_EQ(player->writePosition, 2 * kLead);
  EXPECT_THAT(Mix(kLead / 2 - 1), ElementsAreArray(Ints(Counting(kLead / 2 - 1, 1))));
  RefillSoftSoundPlayers();
  EXPECT_EQ(player->writePosition, 2 * kLead);
  Mix(1);
  RefillSoftSoundPlayers();
  EXPECT_EQ(player->writePosition, 3 * kLead);
  EXPECT_EQ(BufferSamples(soft, kLead, kLead / 2), Counting(kLead / 2, kLead + 1));
  EXPECT_EQ(player->silenceStart, -1);
}

TEST_F(SoftSoundPlayer, ADryRingPlaysSilenceAndRanDryFollowsTheCursorPastIt) {
  const int soft = StartedPlayer();
  SoftSoundHandle* player = SoftRecord(soft);
  // Fewer samples than asked for: what the ring holds, and no silence.
  Queue(soft, Counting(1000, 1));
  RefillSoftSoundPlayers();
  EXPECT_EQ(player->writePosition, 2000);
  EXPECT_EQ(player->silenceStart, -1);
  // Dry: silence up to twice the lead, from where the data ends.
  RefillSoftSoundPlayers();
  EXPECT_EQ(player->writePosition, 2 * kLead);
  EXPECT_EQ(player->silenceStart, 2000);
  EXPECT_EQ(player->ranDry, 0);
  EXPECT_THAT(BufferSamples(soft, 1000, kLead - 1000), Each(0));

  EXPECT_THAT(Mix(999), ElementsAreArray(Ints(Counting(999, 1))));
  RefillSoftSoundPlayers();
  EXPECT_EQ(player->ranDry, 0);
  EXPECT_EQ(player->lastCursor, 1998);
  EXPECT_THAT(Mix(2), ElementsAreArray({1000, 0}));
  RefillSoftSoundPlayers();
  EXPECT_EQ(player->ranDry, 1);

  // Data again: the flag and the silence start are cleared.
  Queue(soft, Counting(5000, 7));
  Mix(800);
  RefillSoftSoundPlayers();
  EXPECT_EQ(player->ranDry, 0);
  EXPECT_EQ(player->silenceStart, -1);
  EXPECT_EQ(player->writePosition, 2 * kLead + 2 * 1801);
  EXPECT_EQ(BufferSamples(soft, kLead, 3), Counting(3, 7));
}

TEST_F(SoftSoundPlayer, EightBitSilenceIs127) {
  const int soft = StartedPlayer(8);
  ASSERT_EQ(SoftRecord(soft)->leadBytes, 1379);
  RefillSoftSoundPlayers();
  const auto* data = static_cast<const uint8_t*>(SoftRecord(soft)->buffer.block->data);
  EXPECT_THAT(std::vector<uint8_t>(data, data + 2 * 1379), Each(127));
  EXPECT_EQ(SoftRecord(soft)->writePosition, 2 * 1379);
}

TEST_F(SoftSoundPlayer, TheWritePositionWrapsAtTheBufferEnd) {
  const int soft = StartedPlayer();
  SoftSoundHandle* player = SoftRecord(soft);
  Queue(soft, Counting(60000, 1));
  std::vector<int> heard;
  for (int pass = 0; pass < 40; ++pass) {
    RefillSoftSoundPlayers();
    for (int value : Mix(kLead / 2)) heard.push_back(value);
  }
  EXPECT_EQ(heard, Ints(Counting(40 * kLead / 2, 1)));
  const int written = (60000 - player->queuedSamples) * 2;
  EXPECT_GT(written, 88200);
  EXPECT_EQ(player->writePosition, written % 88200);
  EXPECT_EQ(player->ring.dataSize, player->queuedSamples * 2);
}

TEST_F(SoftSoundPlayer, PauseAndResumeFollowOneSoundSlot) {
  const int playing = StartedPlayer();
  const int stopped = StartedPlayer();
  PlayBufferStop(&SoftRecord(stopped)->buffer, 0);
  // Never started, but its buffer plays: a resume only clears its flag.
  const int notStarted = MakeSoftSoundHandle(1, 1, 16, 44100, 0, 0, -1, 0);
  PlayBufferPlay(&SoftRecord(notStarted)->buffer, 1);
  Queue(playing, Counting(4000, 1));
  RefillSoftSoundPlayers();
  Mix(10);

  ASSERT_EQ(PauseResumeSoftSoundPlayers(1), 0);
  for (const int soft : {playing, stopped, notStarted}) {
    EXPECT_EQ(SoftRecord(soft)->pausedByDeactivation, 1);
    EXPECT_EQ(SoftRecord(soft)->buffer.playing, 0);
  }
  EXPECT_EQ(SoftRecord(playing)->wasPlayingWhenPaused, 1);
  EXPECT_EQ(SoftRecord(stopped)->wasPlayingWhenPaused, 0);
  EXPECT_EQ(SoftRecord(notStarted)->wasPlayingWhenPaused, 1);
  EXPECT_THAT(Mix(3), Each(0));
  PauseResumeSoftSoundPlayers(1);
  EXPECT_EQ(SoftRecord(playing)->wasPlayingWhenPaused, 1) << "a second pause changes nothing";

  ASSERT_EQ(PauseResumeSoftSoundPlayers(0), 0);
  for (const int soft : {playing, stopped, notStarted}) EXPECT_EQ(SoftRecord(soft)->pausedByDeactivation, 0);
  EXPECT_EQ(SoftRecord(playing)->buffer.playing, 1);
  EXPECT_EQ(SoftRecord(playing)->buffer.loop, 1);
  EXPECT_EQ(SoftRecord(stopped)->buffer.playing, 0);
  EXPECT_EQ(SoftRecord(notStarted)->buffer.playing, 0);
  // It goes on where it stopped.
  EXPECT_THAT(Mix(2), ElementsAreArray({11, 12}));
}

TEST_F(SoftSoundPlayer, TheWindowsDeactivationPausesThePlayers) {
  const int soft = StartedPlayer();
  WindowSettings.creating = 0;
  WindowSettings.windowed = 1;
  WindowSettings.runWhileInactive = 0;
  WindowSettings.active = 1;
  ASSERT_EQ(ActivateWindowChange(0, 0, 0, 0), 0);
  EXPECT_EQ(SoftRecord(soft)->pausedByDeactivation, 1);
  EXPECT_EQ(SoftRecord(soft)->buffer.playing, 0);
  ASSERT_EQ(ActivateWindowChange(1, 0, 0, 0), 0);
  EXPECT_EQ(SoftRecord(soft)->pausedByDeactivation, 0);
  EXPECT_EQ(SoftRecord(soft)->buffer.playing, 1);
}

TEST_F(SoftSoundPlayer, TheUpkeepAndThePauseFailWhileTheOutputIsClosed) {
  ShutdownSoundSystem();
  EXPECT_EQ(RefillSoftSoundPlayers(), -1);
  EXPECT_EQ(PauseResumeSoftSoundPlayers(1), -1);
  EXPECT_EQ(PauseResumeSoftSoundPlayers(0), -1);
}

TEST_F(SoftSoundPlayer, TheSoundThreadFeedsThePlayers) {
  ShutdownSoundSystem();
  WindowSettings.logicalProcessors = 4;
  ASSERT_EQ(StartSoundSystem(), 0);
  const int soft = StartedPlayer();
  Queue(soft, Counting(100, 1));
  EXPECT_TRUE(test_support::WaitFor([soft] {
    CsHold hold(SoftSoundTypeLock(), __FILE__, __LINE__);
    return SoftRecord(soft)->writePosition == 2 * kLead;
  }));
  ShutdownSoundSystem();
  WindowSettings.logicalProcessors = 1;
}

}  // namespace
