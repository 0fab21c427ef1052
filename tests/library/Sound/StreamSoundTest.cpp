// Stream sounds read back from the mixed output: loops, repeats, several
// sources, wraps and ends, stops and resumes, positions, the failures of
// adding sources, and the ring's sizes and fill marks.
#include "Sound/StreamSound.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "tests/library/Sound/SoundTestSupport.h"
#include "tests/library/Sound/StreamSoundTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

using ::testing::ElementsAre;
using namespace stream_sound_test;
using sound_system_test::Wave16;

using StreamPlayback = StreamSoundTest;

// ---- Loops, repeats and sources ---------------------------------------------

TEST_F(StreamPlayback, ALoopPlaysToTheLoopStartThenFromTheLoopPointForEver) {
  const int sound = StreamOf(IndexWave(1, 9000));
  ASSERT_NE(sound, -1);
  ASSERT_EQ(SetSoundHandleLoopPointSample(1000, sound), 0);
  ASSERT_EQ(SetSoundHandleLoopStartSample(5000, sound), 0);
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayLoop, 1), 0);
  std::vector<int> played;
  for (int frames = kBlock; frames <= 30 * kBlock * 4; frames += kBlock) {
    Append(played, Play(sound, kBlock));
    // The played bytes restart at the loop point with every jump.
    const int64_t sample = frames < 5000 ? frames : 1000 + (frames - 5000) % 4000;
    ASSERT_EQ(GetSoundHandlePositionBytes(sound), sample * 2) << frames;
  }
  EXPECT_EQ(played, Looping(Span(1, 0, 5000), Span(1, 1000, 5000), played.size()));
  EXPECT_EQ(IsSoundHandlePlaying(sound), 1);
  ASSERT_EQ(StopSoundHandle(sound, 0), 0);

  // Started just before its loop start, it makes the jump in its first fill:
  // none of the ring past that short fill is heard.
  const int late = StreamOf(IndexWave(1, 9000));
  ASSERT_EQ(SetSoundHandleLoopPointSample(1000, late), 0);
  ASSERT_EQ(SetSoundHandleLoopStartSample(5000, late), 0);
  ASSERT_EQ(SetSoundHandlePositionBytes(4900 * 2, late), 0);
  ASSERT_EQ(PlaySoundHandle(late, SoundPlayLoop, 0), 0);
  const std::vector<int> resumed = Play(late, 2048);
  EXPECT_EQ(resumed, Looping(Span(1, 4900, 5000), Span(1, 1000, 5000), resumed.size()));
}

TEST_F(StreamPlayback, ALoopStartAtOrBeforeTheLoopPointIsIgnored) {
  for (int loopStart : {3000, 5000}) {
    SCOPED_TRACE(loopStart);
    const int sound = StreamOf(IndexWave(1, 9000));
    ASSERT_EQ(SetSoundHandleLoopPointSample(5000, sound), 0);
    ASSERT_EQ(SetSoundHandleLoopStartSample(loopStart, sound), 0);
    ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
    // The loop runs from the loop point to the end instead of stalling on stale data.
    const std::vector<int> played = Play(sound, 20480);
    EXPECT_EQ(played, Looping(Span(1, 0, 9000), Span(1, 5000, 9000), played.size()));
    FreeHandle(sound, 0, nullptr);
  }
}

TEST_F(StreamPlayback, ARepeatCountPlaysTheSourceAgainFromItsBeginningThenTheNextOne) {
  const int sound = StreamOf(IndexWave(1, 3000), 2);
  ASSERT_EQ(Add(sound, IndexWave(20001, 2000)), 0);
  EXPECT_EQ(GetSoundHandleTotalSamples(sound, 0), 5000);
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
  std::vector<int> played = Play(sound, 10240);
  // Beyond the total length the time stays at the total.
  EXPECT_EQ(GetSoundHandlePlayTime(sound), GetSoundHandleTotalTime(sound));
  Append(played, Play(sound, 4096));
  const std::vector<int> a = Span(1, 0, 3000);
  EXPECT_EQ(played, Head(Join({a, a, a, Span(20001, 0, 2000)}), played.size()));
  EXPECT_EQ(IsSoundHandlePlaying(sound), 0);
}

TEST_F(StreamPlayback, SourcesPlayInOrderAndTheStreamStopsItselfOnceItsEndIsHeard) {
  const int sound = StreamOf(IndexWave(1, 3000));
  ASSERT_EQ(Add(sound, IndexWave(10001, 2000)), 0);
  ASSERT_EQ(Add(sound, IndexWave(20001, 1000)), 0);
  const std::vector<int> all = Join({Span(1, 0, 3000), Span(10001, 0, 2000), Span(20001, 0, 1000)});
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    // The second play starts from the beginning again.
    ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 0), 0);
    std::vector<int> played;
    int frames = 0;
    while (frames < 6000) {
      Append(played, Play(sound, kBlock));
      frames += kBlock;
      ASSERT_EQ(IsSoundHandlePlaying(sound), frames <= 6000 ? 1 : 0) << frames;
    }
    Append(played, Play(sound, 2048));
    EXPECT_EQ(played, Head(all, played.size()));
    EXPECT_EQ(Record(sound)->active, 0);
    EXPECT_EQ(GetSoundHandlePositionBytes(sound), 0);
  }
}

TEST_F(StreamPlayback, PlayTypeLoopWrapsToTheFirstSource) {
  const int sound = StreamOf(IndexWave(1, 3000));
  ASSERT_EQ(Add(sound, IndexWave(20001, 2000)), 0);
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayLoop, 1), 0);
  std::vector<int> played = Play(sound, 6144);
  EXPECT_EQ(GetSoundHandlePositionBytes(sound), (6144 - 5000) * 2) << "the played bytes restart at the wrap";
  Append(played, Play(sound, 20480));
  EXPECT_EQ(played, Looping({}, Join({Span(1, 0, 3000), Span(20001, 0, 2000)}), played.size()));
  EXPECT_EQ(Record(sound)->wrappedToStart, 1);
}

TEST_F(StreamPlayback, LeavingTheLoopRunsOnToTheLoopStartThenToTheNextSourceOrTheEnd) {
  const std::vector<int> head = Span(1, 0, 5000);
  const std::vector<int> body = Span(1, 1000, 5000);
  const std::vector<int> next = Span(20001, 0, 2000);

  const int sound = StreamOf(IndexWave(1, 9000));
  ASSERT_EQ(SetSoundHandleLoopAreaSamples(1000, 5000, sound, 0), 0);
  ASSERT_EQ(Add(sound, IndexWave(20001, 2000)), 0);
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayLoop, 1), 0);
  std::vector<int> played = Play(sound, 12032);
  ASSERT_EQ(StopSoundHandle(sound, 1), 0);
  EXPECT_EQ(Record(sound)->streamPlayType, SoundPlayBack);
  Append(played, Play(sound, 20480));
  // The loop passes already in the ring still play, then the next source.
  const auto start = std::find(played.begin(), played.end(), next.front()) - played.begin();
  ASSERT_GE(start, 12032);
  ASSERT_EQ((start - 5000) % 4000, 0) << start;
  std::vector<int> expected = head;
  for (auto passes = (start - 5000) / 4000; passes > 0; --passes) Append(expected, body);
  Append(expected, next);
  EXPECT_EQ(played, Head(expected, played.size()));
  EXPECT_EQ(IsSoundHandlePlaying(sound), 0);

  // With one source the sound ends at its loop start.
  const int single = StreamOf(IndexWave(1, 9000));
  ASSERT_EQ(SetSoundHandleLoopAreaSamples(1000, 5000, single, 0), 0);
  ASSERT_EQ(PlaySoundHandle(single, SoundPlayLoop, 1), 0);
  ASSERT_EQ(StopSoundHandle(single, 1), 0);
  const std::vector<int> once = Play(single, 8192);
  EXPECT_EQ(once, Head(head, once.size()));
  EXPECT_EQ(IsSoundHandlePlaying(single), 0);
}

// ---- Stopping and playing again -----------------------------------------------

TEST_F(StreamPlayback, AStopAndAPlayWithoutFromTopResume) {
  const int sound = StreamOf(IndexWave(1, 9000));
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
  std::vector<int> played = Play(sound, 3072);
  ASSERT_EQ(StopSoundHandle(sound, 0), 0);
  EXPECT_EQ(IsSoundHandlePlaying(sound), 0);
  Append(played, Play(sound, 1024));
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 0), 0);
  Append(played, Play(sound, 8192));
  EXPECT_EQ(played, Head(Join({Span(1, 0, 3072), Zeros(1024), Span(1, 3072, 9000)}), played.size()));
}

TEST_F(StreamPlayback, PlayingAPlayingStreamFailsUnlessItRestartsFromTheTop) {
  const int sound = StreamOf(IndexWave(1, 9000));
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
  std::vector<int> played = Play(sound, 2048);
  EXPECT_EQ(PlaySoundHandle(sound, SoundPlayBack, 0), -1);
  Append(played, Play(sound, 1024));
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
  Append(played, Play(sound, 2048));
  EXPECT_EQ(played, Join({Span(1, 0, 3072), Span(1, 0, 2048)}));
}

TEST_F(StreamPlayback, ANormalPlayWaitsUntilTheStreamHasEnded) {
  const int sound = StreamOf(IndexWave(1, 2000));
  std::vector<int> played;
  pump_test::SetPumpHook([&] {
    Append(played, Play(sound, kBlock));
    return 0;
  });
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayNormal, 1), 0);
  EXPECT_EQ(IsSoundHandlePlaying(sound), 0);
  EXPECT_EQ(played, Head(Span(1, 0, 2000), played.size()));
}

// ---- Positions ----------------------------------------------------------------

TEST_F(StreamPlayback, APositionIsSetWithinTheTotalOnAStreamOfOneSource) {
  const int sound = StreamOf(IndexWave(1, 9000));
  EXPECT_EQ(SetSoundHandlePositionBytes(9001 * 2, sound), -1);
  EXPECT_EQ(SetSoundHandlePositionBytes(9000 * 2, sound), 0) << "the end itself";
  // A position between two samples goes back to the first.
  ASSERT_EQ(SetSoundHandlePositionBytes(4001, sound), 0);
  EXPECT_EQ(GetSoundHandlePositionBytes(sound), 4000);
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 0), 0);
  std::vector<int> played = Play(sound, 1024);
  // While it plays it goes on from the new position at once.
  ASSERT_EQ(SetSoundHandlePlayTime(500, sound), 0);
  EXPECT_EQ(IsSoundHandlePlaying(sound), 1);
  EXPECT_EQ(GetSoundHandlePlayTime(sound), 499) << "5,512 samples";
  Append(played, Play(sound, 1024));
  EXPECT_EQ(played, Join({Span(1, 2000, 3024), Span(1, 5512, 6536)}));

  // Positions beyond the total fail and leave the sound playing where it was.
  EXPECT_EQ(SetSoundHandlePlayTime(900, sound), -1);
  EXPECT_EQ(IsSoundHandlePlaying(sound), 1);
  EXPECT_EQ(Play(sound, 512), Span(1, 6536, 7048));

  const int two = StreamOf(IndexWave(1, 9000));
  ASSERT_EQ(Add(two, IndexWave(20001, 100)), 0);
  EXPECT_EQ(SetSoundHandlePositionBytes(0, two), -1);
}

// ---- Adding sources -----------------------------------------------------------

TEST_F(StreamPlayback, SourcesThatDoNotFitFailWithTheirMessagesAndLeaveTheStreamAsItWas) {
  const std::string setup = "ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n";
  const int sound = StreamOf(IndexWave(1, 1000));
  ASSERT_EQ(Add(sound, IndexWave(1, 1000)), 0);
  ClearLoggedTexts();
  EXPECT_EQ(Add(sound, Wave16(IndexSamples(1, 1000), 2, kRate)), -1);
  EXPECT_THAT(LoggedTexts(), ElementsAre("フォーマットの違う音声データは同時に使うことは出来ません\n", setup));
  ASSERT_EQ(Add(sound, IndexWave(1, 1000), 0, SoundStorageDecoded), 0);
  ClearLoggedTexts();
  EXPECT_EQ(Add(sound, IndexWave(1, 1000)), -1);
  EXPECT_THAT(LoggedTexts(), ElementsAre("ストリーム風サウンドの制御データ領域がいっぱいです\n", setup));
  EXPECT_EQ(Record(sound)->fileCount, 3);
  EXPECT_EQ(GetSoundHandleTotalSamples(sound, 0), 3000);

  const int playing = StreamOf(IndexWave(1, 1000));
  ASSERT_EQ(PlaySoundHandle(playing, SoundPlayLoop, 1), 0);
  ClearLoggedTexts();
  EXPECT_EQ(Add(playing, IndexWave(1, 1000)), -1);
  EXPECT_THAT(LoggedTexts(), ElementsAre("既に再生中のストリームサウンドデータにデータを追加しようとしました\n", setup));
  EXPECT_EQ(Record(playing)->fileCount, 1);

  // A normal sound has no room for a ring and stays as it was.
  const int normal = sound_system_test::Load(Wave16(IndexSamples(1, 100), 1, 22050));
  ASSERT_EQ(Record(normal)->isStream, 0);
  EXPECT_EQ(Add(normal, Wave16(IndexSamples(1, 1000), 2, kRate)), -1);
  EXPECT_EQ(Record(normal)->isStream, 0);
  EXPECT_EQ(GetSoundHandleTotalSamples(normal, 0), 100);
  EXPECT_EQ(GetSoundHandleTotalTime(normal), 4);
}

// ---- Streams on one union -------------------------------------------------------

// A stream of the image that plays through the union's ring.
int SharerOf(int unionHandle, const Bytes& image, int wantedHandle = -1) {
  const int sound = CreateSoundHandle(0, 0, 0, wantedHandle);
  LoadSoundParams params;
  FillLoadSoundParams(&params);
  if (AddStreamSoundImage(&params, image.data(), static_cast<int>(image.size()), 0, sound, SoundStorageCompressed,
                          unionHandle, 0) != 0) {
    return -1;
  }
  return sound;
}

class StreamUnion : public StreamSoundTest {
 protected:
  // Steps of one mixed block each, the upkeep refilling every stream.
  static std::vector<int> PlayByUpkeep(int frames) {
    std::vector<int> played;
    for (int done = 0; done < frames; done += kBlock) {
      Append(played, MixFrames(std::min(kBlock, frames - done)));
      ProcessStreamSoundsAndBeeps();
    }
    return played;
  }
};

TEST_F(StreamUnion, TwoStreamsTakeTheRingOverFromEachOther) {
  const int first = StreamOf(IndexWave(1, 20000));
  const int second = SharerOf(first, IndexWave(10001, 20000));
  ASSERT_NE(second, -1);
  const SoundHandle* sharer = Record(second);
  EXPECT_EQ(sharer->isStream, 1);
  EXPECT_EQ(sharer->bufferCount, 1);
  EXPECT_EQ(sharer->unionHandle, first);
  EXPECT_EQ(sharer->buffers[0].valid, 0) << "no ring of its own";
  EXPECT_EQ(sharer->ringSize, 0);
  EXPECT_EQ(Record(first)->sharerCount, 1);
  // A stream of another format, and a stream that shares a ring, are no unions.
  const int stereo = SharerOf(first, Wave16(IndexSamples(1, 1000), 2, kRate));
  EXPECT_EQ(Record(stereo)->unionHandle, -1);
  EXPECT_EQ(Record(SharerOf(second, IndexWave(1, 1000)))->unionHandle, -1);
  EXPECT_EQ(Record(first)->sharerCount, 1);

  ASSERT_EQ(PlaySoundHandle(first, SoundPlayBack, 1), 0);
  std::vector<int> played = Play(first, 2048);
  // The second takes the ring: the first stops. Past the first fill the
  // upkeep refills the ring for the second.
  ASSERT_EQ(PlaySoundHandle(second, SoundPlayBack, 1), 0);
  EXPECT_EQ(IsSoundHandlePlaying(first), 0);
  EXPECT_EQ(IsSoundHandlePlaying(second), 1);
  Append(played, PlayByUpkeep(12032));
  // A level set on the first while the second plays waits for the first's own play.
  ASSERT_EQ(ChangeSoundHandleVolume(0, first), 0);
  Append(played, PlayByUpkeep(256));
  ASSERT_EQ(ChangeSoundHandleVolume(255, first), 0);
  // Each takes it back and goes on where it was heard.
  ASSERT_EQ(PlaySoundHandle(first, SoundPlayBack, 0), 0);
  EXPECT_EQ(IsSoundHandlePlaying(second), 0);
  Append(played, PlayByUpkeep(1024));
  ASSERT_EQ(PlaySoundHandle(second, SoundPlayBack, 0), 0);
  EXPECT_EQ(IsSoundHandlePlaying(first), 0);
  Append(played, PlayByUpkeep(1024));
  EXPECT_EQ(played, Join({Span(1, 0, 2048), Span(10001, 0, 12288), Span(1, 2048, 3072), Span(10001, 12288, 13312)}));
  EXPECT_EQ(GetSoundHandlePositionBytes(first), 3072 * 2);
  EXPECT_EQ(GetSoundHandlePositionBytes(second), 13312 * 2);
}

// Taken over with a jump, a repeat, the next source or the end written but
// not heard, a stream goes on from the first sample it had not played.
TEST_F(StreamUnion, AStreamTakenOverResumesAtItsFirstSampleNotHeard) {
  struct Case {
    const char* name;
    int frames, loopPoint, loopStart, repeats;
    bool nextSource;
    std::vector<int> resumed;
  } cases[] = {
      {"jump ahead", 3000, 1000, 2000, 0, false, Looping(Span(10001, 1792, 2000), Span(10001, 1000, 2000), 2048)},
      {"repeat ahead", 2000, -1, -1, 1, false, Join({Span(10001, 1792, 2000), Span(10001, 0, 1840)})},
      {"next source ahead", 2000, -1, -1, 0, true, Join({Span(10001, 1792, 2000), Span(20001, 0, 1840)})},
      // The rest of the sound, then the end.
      {"end ahead", 2000, -1, -1, 0, false, Join({Span(10001, 1792, 2000), Zeros(1840)})},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    const int first = StreamOf(IndexWave(1, 9000));
    const int second = CreateSoundHandle(0, 0, 0);
    LoadSoundParams params;
    FillLoadSoundParams(&params);
    const Bytes image = IndexWave(10001, item.frames);
    ASSERT_EQ(AddStreamSoundImage(&params, image.data(), static_cast<int>(image.size()), item.repeats, second,
                                  SoundStorageCompressed, first, 0),
              0);
    ASSERT_EQ(Record(second)->unionHandle, first);
    if (item.nextSource) {
      ASSERT_EQ(Add(second, IndexWave(20001, 3000)), 0);
    }
    if (item.loopPoint >= 0) {
      ASSERT_EQ(SetSoundHandleLoopPointSample(item.loopPoint, second), 0);
      ASSERT_EQ(SetSoundHandleLoopStartSample(item.loopStart, second), 0);
    }
    ASSERT_EQ(PlaySoundHandle(second, SoundPlayBack, 1), 0);
    EXPECT_EQ(PlayByUpkeep(1792), Span(10001, 0, 1792));
    ASSERT_EQ(PlaySoundHandle(first, SoundPlayBack, 1), 0);
    EXPECT_EQ(PlayByUpkeep(256), Span(1, 0, 256));
    ASSERT_EQ(PlaySoundHandle(second, SoundPlayBack, 0), 0);
    EXPECT_EQ(PlayByUpkeep(2048), item.resumed);
    FreeHandle(second, 0, nullptr);
    FreeHandle(first, 0, nullptr);
  }
}

TEST_F(StreamUnion, AStoppedStreamKeepsItsRingDataUntilAnotherStreamPlays) {
  const int first = StreamOf(IndexWave(1, 9000));
  const int second = SharerOf(first, IndexWave(10001, 3000));
  ASSERT_EQ(SetSoundHandleLoopPointSample(1000, second), 0);
  ASSERT_EQ(SetSoundHandleLoopStartSample(2000, second), 0);
  ASSERT_EQ(PlaySoundHandle(second, SoundPlayBack, 1), 0);
  std::vector<int> played = PlayByUpkeep(1792);
  // Stopped with the loop jump written but not heard; the ring is free.
  ASSERT_EQ(StopSoundHandle(second, 0), 0);
  EXPECT_EQ(IsSoundHandlePlaying(first), 0);
  Append(played, PlayByUpkeep(256));
  // Asking about the union wrote nothing into the ring: the second goes on
  // from the very sample it stopped at, through its loop jump.
  ASSERT_EQ(PlaySoundHandle(second, SoundPlayBack, 0), 0);
  Append(played, PlayByUpkeep(2048));
  EXPECT_EQ(played, Join({Span(10001, 0, 1792), Zeros(256), Looping(Span(10001, 1792, 2000),
                                                                     Span(10001, 1000, 2000), 2048)}));
}

TEST_F(StreamUnion, DeletedWhileAStreamSharesItsRingItGoesWithItsLastSharer) {
  gSoundSystem.loadSettings.storageType = SoundStorageCompressed;
  const Bytes image = IndexWave(1, 9000);
  const Bytes shared = IndexWave(10001, 9000);
  const int first = sound_system_test::Load(image, 1);
  const int second = LoadSoundHandleFromMemImage(shared.data(), static_cast<int>(shared.size()), 1, first);
  ASSERT_NE(second, -1);
  ASSERT_EQ(Record(second)->unionHandle, first);
  ASSERT_EQ(PlaySoundHandle(second, SoundPlayBack, 1), 0);
  std::vector<int> played = PlayByUpkeep(1024);
  // A deactivation pauses the ring of the stream that plays through it.
  ASSERT_EQ(PauseResumeSoundHandles(1), 0);
  EXPECT_EQ(MixFrames(256), Zeros(256));
  EXPECT_EQ(IsSoundHandlePlaying(second), 1);
  ASSERT_EQ(PauseResumeSoundHandles(0), 0);

  ASSERT_EQ(FreeHandle(first, 0, nullptr), 0);
  ASSERT_NE(Record(first), nullptr) << "kept for the sharer";
  EXPECT_EQ(Record(first)->deletePending, 1);
  EXPECT_EQ(IsSoundHandlePlaying(second), 1);
  // A union whose delete is pending takes no more sharers.
  const int third = LoadSoundHandleFromMemImage(shared.data(), static_cast<int>(shared.size()), 1, first);
  EXPECT_EQ(Record(third)->unionHandle, -1);
  EXPECT_EQ(Record(first)->sharerCount, 1);
  Append(played, PlayByUpkeep(1024));
  EXPECT_EQ(played, Span(10001, 0, 2048));

  ASSERT_EQ(FreeHandle(second, 0, nullptr), 0);
  EXPECT_EQ(Record(second), nullptr);
  EXPECT_EQ(Record(first), nullptr) << "gone with its last sharer";
  EXPECT_EQ(HandleTypeTable[HandleTypeSound].count, 1);

  // The bulk delete takes a union kept for its sharer, in either order of
  // their slots; a 3D union is deleted twice and leaves its list once.
  for (const bool unionFirst : {true, false}) {
    SCOPED_TRACE(unionFirst);
    // A slot below the union's, freed for the sharer.
    const int below = unionFirst ? -1 : CreateSoundHandle(0, 0, 0);
    const int union3D = CreateSoundHandle(1, 0, 0);
    ASSERT_EQ(Add(union3D, image), 0);
    if (below != -1) FreeHandle(below, 0, nullptr);
    const int sharer = SharerOf(union3D, shared, below);
    ASSERT_EQ(Record(sharer)->unionHandle, union3D);
    EXPECT_EQ(unionFirst, (union3D & HandleSlotBits) < (sharer & HandleSlotBits));
    ASSERT_EQ(FreeHandle(union3D, 0, nullptr), 0);
    EXPECT_EQ(Record(union3D)->deletePending, 1);
    ASSERT_EQ(DeleteAllSoundHandles(), 0);
    EXPECT_EQ(HandleTypeTable[HandleTypeSound].count, 0);
  }
}

TEST_F(StreamPlayback, DamagedSourcesFailWithTheirMessages) {
  const Bytes junk = {'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'u', 'n', 'd'};
  const std::string setup = "ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n";
  struct Case {
    int type;
    const char* message;
  };
  for (const Case& c : {Case{SoundStorageDecoded, "音声データの変換に失敗しました\n"},
                        Case{SoundStorageCompressed, "音声データのオープンに失敗しました\n"}}) {
    const int sound = CreateSoundHandle(0, 0, 0);
    ClearLoggedTexts();
    EXPECT_EQ(Add(sound, junk, 0, c.type), -1);
    EXPECT_THAT(LastLogged(2), ElementsAre(c.message, setup));
    EXPECT_EQ(Record(sound)->fileCount, 0);
    EXPECT_EQ(Record(sound)->isStream, 0);
  }

  ScratchFolder folder("stream_sources");
  const std::string junkPath = folder.Write("junk.wav", junk).string();
  const std::string missingPath = (folder.Path() / "missing.wav").string();
  const int sound = CreateSoundHandle(0, 0, 0);
  LoadSoundParams params;
  FillLoadSoundParams(&params);
  ClearLoggedTexts();
  EXPECT_EQ(AddStreamSoundFile(&params, platform::Utf8ToUtf16(junkPath).c_str(), 0, sound, SoundStorageFile, -1, 0),
            -1);
  EXPECT_EQ(AddStreamSoundFile(&params, platform::Utf8ToUtf16(missingPath).c_str(), 0, sound, SoundStorageFile, -1,
                               0),
            -1);
  EXPECT_THAT(LastLogged(3), ElementsAre("音声データのオープンに失敗しました\n", "Sound File Setup Error : " + junkPath + "\n",
                                         "Sound File Open Error : " + missingPath + "\n"));
}

// ---- The ring -----------------------------------------------------------------

TEST_F(StreamPlayback, RingSizeFirstFillAndStepFollowTheTable) {
  ScratchFolder folder("stream_ring");
  struct Case {
    int bits;
    int channels;
    int rate;
    bool file;
    int32_t ring;
    int32_t firstFill;
    int32_t step;
    int32_t threshold;  // after one step: the first fill rounded up, behind the write position
  };
  const Case cases[] = {
      // An eighth of a second is 5,512.5 frames: 5,512 whole ones.
      {16, 2, 44100, false, 176400, 132300, 22048, 132300},
      {8, 1, 22050, false, 22050, 16537, 2756, 16538},
      {16, 2, 44100, true, 2293200, 2249100, 22048, 2249100},
      {8, 1, 22050, true, 286650, 281137, 2756, 281138},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + (c.file ? " file" : " memory"));
    WaveFileSpec spec;
    spec.fmt.channels = static_cast<uint16_t>(c.channels);
    spec.fmt.samplesPerSec = static_cast<uint32_t>(c.rate);
    spec.fmt.bitsPerSample = static_cast<uint16_t>(c.bits);
    spec.data.assign(size_t(c.rate) * c.channels * c.bits / 8 * 14, 0x40);
    const Bytes image = WriteWaveFile(spec);
    const int sound = CreateSoundHandle(0, 0, 0);
    if (c.file) {
      LoadSoundParams params;
      FillLoadSoundParams(&params);
      const std::string path = folder.Write("ring.wav", image).string();
      ASSERT_EQ(AddStreamSoundFile(&params, platform::Utf8ToUtf16(path).c_str(), 0, sound, SoundStorageFile, -1, 0),
                0);
    } else {
      ASSERT_EQ(Add(sound, image), 0);
    }
    const SoundHandle* record = Record(sound);
    EXPECT_EQ(record->ringSize, c.ring);
    EXPECT_EQ(record->buffers[0].sampleCount * record->format.nBlockAlign, uint32_t(c.ring));
    ASSERT_EQ(PrimeStreamSound(sound, 0), 0);
    EXPECT_EQ(record->ringWritePosition, c.firstFill);
    EXPECT_EQ(record->refillThreshold, 0);
    ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 0), 0);
    ASSERT_EQ(RefillStreamSound(sound, 0), 0);
    EXPECT_EQ(record->ringWritePosition, c.firstFill + c.step);
    EXPECT_EQ(record->refillThreshold, c.firstFill + c.step - c.threshold);
    // Enough is queued: nothing more is written.
    ASSERT_EQ(RefillStreamSound(sound, 0), 0);
    EXPECT_EQ(record->ringWritePosition, c.firstFill + c.step);
    FreeHandle(sound, 0, nullptr);
  }
}

// A short sound of many bytes a second streams from its file through a ring
// no larger than its PCM, or 4 MiB where that is more, however many bytes
// the 13 seconds of its rate take. The marks shrink with the ring, so a
// longer source after it plays through it unbroken too. 16 channels at
// 11,025 Hz take 352,800 bytes a second (13 s: 4,586,400); the first channel
// counts.
TEST_F(StreamPlayback, AShortSoundOfManyBytesASecondStreamsThroughARingItCanFill) {
  ScratchFolder folder("stream_ring");
  constexpr int kChannels = 16;
  const auto add = [&folder](int sound, int base, int frames) {
    std::vector<int32_t> samples(size_t(frames) * kChannels, 0);
    for (int i = 0; i < frames; ++i) samples[size_t(i) * kChannels] = IndexValue(base, i);
    const std::string name = "ring" + std::to_string(base) + ".wav";
    const std::string path = folder.Write(name, Wave16(samples, kChannels, kRate)).string();
    LoadSoundParams params;
    FillLoadSoundParams(&params);
    return AddStreamSoundFile(&params, platform::Utf8ToUtf16(path).c_str(), 0, sound, SoundStorageFile, -1, 0);
  };

  // Its PCM, looped.
  const int looped = CreateSoundHandle(0, 0, 0);
  ASSERT_EQ(add(looped, 1, 12 * kRate), 0);
  EXPECT_EQ(Record(looped)->ringSize, 12 * kRate * kChannels * 2);
  ASSERT_EQ(PlaySoundHandle(looped, SoundPlayLoop, 1), 0);
  const std::vector<int> loops = Play(looped, 30 * kRate, 1024);
  EXPECT_EQ(loops, Looping({}, Span(1, 0, 12 * kRate), loops.size()));
  FreeHandle(looped, 0, nullptr);

  // 4 MiB (11.9 s) for a source of 2 s, then one of 14 s.
  const int sound = CreateSoundHandle(0, 0, 0);
  ASSERT_EQ(add(sound, 1, 2 * kRate), 0);
  ASSERT_EQ(add(sound, 30001, 14 * kRate), 0);
  EXPECT_EQ(Record(sound)->ringSize, 4 << 20);
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
  const std::vector<int> played = Play(sound, 17 * kRate, 1024);
  EXPECT_EQ(played, Head(Join({Span(1, 0, 2 * kRate), Span(30001, 0, 14 * kRate)}), played.size()));
  EXPECT_EQ(IsSoundHandlePlaying(sound), 0);
  FreeHandle(sound, 0, nullptr);

  // 14 s at 192 kHz of 8 channels of 24 bits keep their 13 s; two frames
  // declaring 10,736 bytes each at 200 kHz get 4 MiB in whole frames, not 2.1 GB.
  const platform::WAVEFORMATEX highest = sound_test::PcmFormat(24, 8, 192000);
  EXPECT_EQ(StreamRingSize(highest, 1, int64_t{14} * highest.nAvgBytesPerSec), 59904000u);
  const platform::WAVEFORMATEX declared = sound_test::PcmFormat(16, 1, 200000, 10736);
  EXPECT_EQ(StreamRingSize(declared, 0, 2 * 10736), 390u * 10736);
}

TEST_F(StreamPlayback, AShortQueueIsToppedUpToItsTarget) {
  WaveFileSpec spec;
  spec.fmt.channels = 1;
  spec.fmt.samplesPerSec = 22050;
  spec.fmt.bitsPerSample = 8;
  spec.data.assign(22050 * 3, 0x40);
  const int sound = StreamOf(WriteWaveFile(spec));
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
  const SoundHandle* record = Record(sound);
  ASSERT_EQ(record->ringWritePosition, 16537);
  // Played on without a refill: 537 bytes are left, 0.375 s is the target.
  Mix(16000 * 2);
  ASSERT_EQ(RefillStreamSound(sound, 0), 0);
  EXPECT_EQ(record->ringWritePosition, 16537 + 7751 - 22050);
  EXPECT_EQ(record->refillThreshold, 16537 + 7751 - 16538);
}

TEST_F(StreamPlayback, EightBitStreamsEndInSilenceOf127) {
  WaveFileSpec spec;
  spec.fmt.channels = 1;
  spec.fmt.samplesPerSec = kRate;
  spec.fmt.bitsPerSample = 8;
  spec.data.assign(100, 200);
  const int sound = StreamOf(WriteWaveFile(spec));
  ASSERT_EQ(PrimeStreamSound(sound, 0), 0);
  EXPECT_EQ(Record(sound)->endWritten, 1);
  EXPECT_EQ(Record(sound)->dataEndPosition, 100u);
  EXPECT_EQ(Record(sound)->ringWritePosition, 100 + 1378);
  EXPECT_EQ(RingBytes(sound, 0, 100), std::vector<uint8_t>(100, 200));
  EXPECT_EQ(RingBytes(sound, 100, 1378), std::vector<uint8_t>(1378, 127));
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 0), 0);
  // 127 as the mixer hears it: 257 x 127 - 32768.
  // The first refill after the cursor passed the end stops the stream.
  EXPECT_EQ(Play(sound, 512),
            Join({std::vector<int>(100, 257 * 200 - 32768), std::vector<int>(kBlock - 100, -129), Zeros(kBlock)}));
  EXPECT_EQ(IsSoundHandlePlaying(sound), 0);
}

}  // namespace
