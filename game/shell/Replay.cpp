#include "game/shell/Replay.h"

#include <algorithm>
#include <string>
#include <utility>

#include "game/messages/MessageCatalog.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/Random.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"

namespace {

// A seed check this early is passed over unchecked.
constexpr int kFirstCheckedRecord = 10;
// The smallest record in a save: a kind byte and a one-byte value.
constexpr int64_t kSmallestRecordBytes = 2;

// Set while a report of the playback waits for the player.
bool gReportWaiting = false;

// A report waits for the player, who answers it with the live devices: the
// wait must not play the records on (the end's report would show itself
// again and again, and a seed report would use records up unseen), and the
// polls of the wait must not be recorded into the replay being played.
void ReportDuringPlayback(const std::string& text) {
  const bool playing = ReplayPlaying;
  const bool waiting = gReportWaiting;
  ReplayPlaying = false;
  gReportWaiting = true;
  ShowErrorWindow(true, text, "", "");
  gReportWaiting = waiting;
  ReplayPlaying = playing;
}

}  // namespace

ReplayRecorder::ReplayRecorder() { Append(kReplaySeedRecord, RandomGenerator(kRandomGet)); }

ReplayRecorder::ReplayRecorder(ReplayRecorder&& other) noexcept
    : value(other.value),
      count(other.count),
      kinds(std::exchange(other.kinds, {})),
      values(std::exchange(other.values, {})),
      cursor(other.cursor),
      framesPlayed(other.framesPlayed) {}

ReplayRecorder& ReplayRecorder::operator=(ReplayRecorder&& other) noexcept {
  if (this != &other) {
    value = other.value;
    count = other.count;
    kinds = std::exchange(other.kinds, {});
    values = std::exchange(other.values, {});
    cursor = other.cursor;
    framesPlayed = other.framesPlayed;
  }
  return *this;
}

void ReplayRecorder::Append(uint8_t kind, int recordValue) {
  kinds.push_back(kind);
  values.push_back(recordValue);
}

void FlushReplayRun(ReplayRecorder& recorder) {
  if (recorder.count != 0) recorder.Append(static_cast<uint8_t>(recorder.count), recorder.value);
  recorder.value = 0;
  recorder.count = 0;
}

void RecordReplayFrame(ReplayRecorder& recorder, uint8_t input) {
  if (gReportWaiting) return;
  if (input == recorder.value) {
    if (++recorder.count == kReplayLongestRun) {
      recorder.Append(kReplayLongestRun, recorder.value);
      recorder.count = 0;
    }
    return;
  }
  if (recorder.count != 0) recorder.Append(static_cast<uint8_t>(recorder.count), recorder.value);
  recorder.value = input;
  recorder.count = 1;
}

void PlayReplayFrame(bool& up, bool& down, bool& left, bool& right, bool& confirm, bool& cancel,
                     bool& sub, bool& extra) {
  bool* flags[] = {&up, &down, &left, &right, &confirm, &cancel, &sub, &extra};
  for (bool* flag : flags) *flag = false;
  ReplayRecorder& replay = gReplay;
  // Both arrays are walked, so a recorder whose arrays differ in length
  // cannot be read past either.
  auto records = static_cast<int>(std::min(replay.kinds.size(), replay.values.size()));
  while (replay.cursor >= 0 && replay.cursor < records) {
    uint8_t& kind = replay.kinds[static_cast<size_t>(replay.cursor)];
    int recordValue = replay.values[static_cast<size_t>(replay.cursor)];
    if (kind >= 1 && kind < kReplaySeedRecord) {
      if (recordValue != 0) {
        for (int bit = 0; bit < 8; ++bit) *flags[bit] = ((recordValue >> bit) & 1) != 0;
      }
      --kind;
      ++replay.framesPlayed;
      return;
    }
    if (kind == kReplaySeedCheck && replay.cursor >= kFirstCheckedRecord) {
      int current = RandomGenerator(kRandomGet);
      if (recordValue != current) {
        ReportDuringPlayback(FormatText(LookupMessage(u"乱数シードが違います 保存=%d 現在=%d"),
                                        recordValue, current));
      }
    }
    ++replay.cursor;
  }
  ReplayFinished = true;
  ++replay.framesPlayed;
  ReportDuringPlayback(LookupMessage(u"リプレイデータが終了しました"));
}

bool LoadReplayRecords(ReplayRecorder& recorder, SaveDataCursor& cursor) {
  uint8_t presence = 0;
  if (!cursor.ReadByte(presence)) return false;
  if (presence != 1) return true;
  int32_t stored = 0;
  if (!cursor.ReadInt32(stored)) return false;
  // The count is checked against the data before anything is allocated.
  auto count = static_cast<uint32_t>(stored);
  if (static_cast<int64_t>(count) * kSmallestRecordBytes > cursor.Remaining()) {
    cursor.overflow = true;
    return false;
  }
  recorder.kinds.assign(count, 0);
  recorder.values.assign(count, 0);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t kind = 0;
    if (!cursor.ReadByte(kind)) return false;
    recorder.kinds[i] = kind;
    if (kind < kReplaySeedRecord) {
      uint8_t small = 0;
      if (!cursor.ReadByte(small)) return false;
      recorder.values[i] = small;
    } else {
      int32_t large = 0;
      if (!cursor.ReadInt32(large)) return false;
      recorder.values[i] = large;
    }
  }
  return true;
}
