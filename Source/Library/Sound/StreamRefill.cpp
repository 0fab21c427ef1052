// The ring of a stream sound: its sizes, the first fill, the refill ahead of
// the play cursor, the move from source to source (loops, repeats, wraps and
// the end) and the count of played bytes across the jumps.
#include <algorithm>
#include <climits>
#include <cstring>

#include "Sound/PlayBuffer.h"
#include "Sound/SoundOutput.h"
#include "Sound/SoundSystem.h"
#include "Sound/StreamSound.h"

namespace {

// The write position of a ring that was never filled.
constexpr int32_t kNeverFilled = -800;

// numerator / denominator in whole blocks, rounded down or up.
uint64_t FloorBlocks(uint64_t numerator, uint64_t denominator, uint64_t block) {
  return numerator / (denominator * block) * block;
}

uint64_t CeilBlocks(uint64_t numerator, uint64_t denominator, uint64_t block) {
  return (numerator + denominator * block - 1) / (denominator * block) * block;
}

uint64_t BytesPerSecond(const platform::WAVEFORMATEX& format) { return format.nAvgBytesPerSec; }

// The table's ring in 1/256 s: 13 s for a first source read from the file, 1 s in memory.
uint64_t RingUnits(int fromFile) { return fromFile != 0 ? 3328 : 256; }

// A ring this small any stream may have, however short its sound, so that the
// upkeep still works ahead of the cursor; ordinary formats never reach it.
constexpr uint64_t kSmallRingBytes = 4 << 20;

// The stream whose ring the record plays through: its union, or itself. Null
// when the union is gone.
SoundHandle* RingOwner(SoundHandle* record) {
  return record->unionHandle != -1 ? LookupSoundHandle(record->unionHandle) : record;
}

// The size of the ring the record plays through; 0 when it has none.
uint32_t RingSizeOf(SoundHandle* record) {
  const SoundHandle* owner = RingOwner(record);
  return owner != nullptr && owner->ringSize > 0 ? static_cast<uint32_t>(owner->ringSize) : 0;
}

// The file row of the marks needs the ring of that row, made for a first
// source read from the file: a stream whose first source is in memory keeps
// the memory marks even when a later source is read from a file, since the
// file's first fill would not fit its 1 s ring. A ring made shorter than its
// row for a short sound counts its marks in fewer bytes a second, so that
// each mark keeps its share of the ring.
StreamRingMarks MarksOf(SoundHandle* record, uint32_t ringSize) {
  const SoundHandle* owner = RingOwner(record);
  const int fileRing = owner != nullptr && owner->files[0].storageType == SoundStorageFile ? 1 : 0;
  const uint64_t ringRate = uint64_t{ringSize} * 256 / RingUnits(fileRing);
  return GetStreamRingMarks(record->format, std::min(BytesPerSecond(record->format), ringRate),
                            record->fromFile != 0 ? fileRing : 0);
}

// Bytes from ring position `from` forward to `to`, across the ring's end.
uint64_t Forward(uint32_t from, uint32_t to, uint64_t ringSize) {
  return to >= from ? uint64_t{to} - from : ringSize - from + to;
}

// p lies strictly inside the arc that runs forward from a to b; when the two
// meet, the arc is the whole ring but that point.
bool InArc(uint32_t p, uint32_t a, uint32_t b) {
  if (a < b) return a < p && p < b;
  if (b < a) return p > a || p < b;
  return p != a;
}

uint32_t CursorWritten(const StreamWriteCursor& cursor) { return cursor.written1 + cursor.written2; }

// The ring position where writing stands.
uint32_t CursorPosition(const StreamWriteCursor& cursor, uint32_t ringSize) {
  if (cursor.free1 != 0 || cursor.part2 == nullptr) {
    const uint32_t position = cursor.offset + cursor.written1;
    return position >= ringSize ? position - ringSize : position;
  }
  return cursor.written2;
}

// Where the next bytes of the cursor go and how many fit there; null when full.
uint8_t* CursorSpace(StreamWriteCursor* cursor, uint32_t* room, bool* first) {
  if (cursor->free1 != 0) {
    *room = cursor->free1;
    *first = true;
    return cursor->part1 + cursor->written1;
  }
  if (cursor->part2 != nullptr && cursor->free2 != 0) {
    *room = cursor->free2;
    *first = false;
    return cursor->part2 + cursor->written2;
  }
  *room = 0;
  return nullptr;
}

void CursorAdvance(StreamWriteCursor* cursor, bool first, uint32_t bytes) {
  if (first) {
    cursor->written1 += bytes;
    cursor->free1 -= bytes;
  } else {
    cursor->written2 += bytes;
    cursor->free2 -= bytes;
  }
}

// Writes up to bytes into the cursor's free space, part by part, through
// write (where, room) -> bytes written; stops at the first 0.
template <typename Write>
uint32_t WriteIntoCursor(StreamWriteCursor* cursor, uint32_t bytes, Write write) {
  uint32_t total = 0;
  while (total < bytes) {
    uint32_t room = 0;
    bool first = true;
    uint8_t* at = CursorSpace(cursor, &room, &first);
    if (at == nullptr) break;
    const uint32_t done = write(at, std::min(room, bytes - total));
    if (done == 0) break;
    CursorAdvance(cursor, first, done);
    total += done;
  }
  return total;
}

uint32_t CursorFree(const StreamWriteCursor& cursor) { return cursor.free1 + cursor.free2; }

bool LockCursor(PlayBuffer* buffer, uint32_t offset, uint32_t bytes, StreamWriteCursor* cursor) {
  void* part1 = nullptr;
  void* part2 = nullptr;
  uint32_t size1 = 0;
  uint32_t size2 = 0;
  if (PlayBufferLock(buffer, offset, bytes, &part1, &size1, &part2, &size2) != 0) return false;
  *cursor = StreamWriteCursor{offset, static_cast<uint8_t*>(part1), size1, static_cast<uint8_t*>(part2), size2,
                              0, 0, part1 != nullptr ? size1 : 0, part2 != nullptr ? size2 : 0};
  return true;
}

uint64_t BlockAlign(const SoundHandle* record) { return record->format.nBlockAlign; }

// The loop start counts only when it lies past the loop point: one at or
// before it would be reached at once after every jump, so nothing would
// ever be written again.
bool HasLoopStart(const StreamSoundFile& file) {
  return file.loopStart >= 0 && static_cast<uint64_t>(file.loopStart) > file.loopPoint;
}

int64_t LoopStartBytes(const SoundHandle* record, const StreamSoundFile& file) {
  const __int128 bytes = static_cast<__int128>(file.loopStart) * BlockAlign(record);
  return bytes > INT64_MAX ? INT64_MAX : static_cast<int64_t>(bytes);
}

// Writing goes on from the current place of the current source (or, past
// the end, with silence) after `written` more bytes of the ring.
void NoteStretch(SoundHandle* record, uint64_t written) {
  if (record->stretchCount == StreamRingStretches) {
    std::copy(record->stretches + 1, record->stretches + StreamRingStretches, record->stretches);
    --record->stretchCount;
  }
  record->stretches[record->stretchCount++] =
      StreamRingStretch{record->ringBytesWritten + written, record->endWritten != 0 ? -1 : record->currentFile,
                        record->repeatCounter, record->fileWritePosition, record->wrappedToStart};
}

void SeekCurrentSource(SoundHandle* record) {
  if (record->currentFile < 0 || record->currentFile >= record->fileCount) return;
  const uint64_t block = BlockAlign(record);
  if (block == 0) return;
  SeekSoundConvert(&record->files[record->currentFile].convert,
                   static_cast<int64_t>(static_cast<uint64_t>(record->fileWritePosition) / block));
}

// Step 5 of the refill: decodes into the locked bytes, moving on from source
// to source, until they are full or no more may be written. It stops at a
// loop start, leaving the jump to the next refill, unless told to pass it.
void FillCursor(SoundHandle* record, StreamWriteCursor* cursor, uint32_t playCursor, bool passLoopStart) {
  while (CursorFree(*cursor) != 0 && record->endWritten == 0) {
    if (record->currentFile < 0 || record->currentFile >= record->fileCount) break;
    const int index = record->currentFile;
    StreamSoundFile& file = record->files[index];
    const uint32_t remaining = CursorFree(*cursor);
    uint32_t limit = remaining;
    const bool looped = HasLoopStart(file);
    const int64_t loopStartBytes = looped ? LoopStartBytes(record, file) : 0;
    if (looped && loopStartBytes < record->fileWritePosition + int64_t{remaining}) {
      limit = static_cast<uint32_t>(std::max<int64_t>(0, loopStartBytes - record->fileWritePosition));
    }
    const uint32_t got = ReadDecoderIntoLock(cursor, &file.convert, limit);
    if (got == 0) {
      const bool atLoopStart = looped && loopStartBytes <= record->fileWritePosition;
      // A decoder that gives nothing before its end cannot be waited for here.
      if (IsSoundConvertEnd(&file.convert) == 0 && !atLoopStart) break;
      if (AdvanceStreamSource(record, cursor, playCursor) == -1) break;
    } else {
      record->fileWritePosition += got;
    }
    if (!passLoopStart && record->currentFile == index && looped && loopStartBytes <= record->fileWritePosition) {
      break;
    }
  }
}

// Back to the first source's beginning; the next prime fills from there.
void RewindToStart(SoundHandle* record) {
  record->endWritten = 0;
  record->jumpPending = 0;
  record->fileWritePosition = 0;
  record->playedBytes = 0;
  record->repeatCounter = 0;
  record->currentFile = 0;
  record->active = 0;
}

// The end was written and the cursor has passed it: the stream stops and
// rewinds to its first source.
void EndStream(SoundHandle* record, PlayBuffer* buffer) {
  PlayBufferStop(buffer, 0);
  RewindToStart(record);
}

// Brings the played bytes up to the ring position: across a pending jump they
// restart from the jump's target.
void AdvancePlayedBytes(SoundHandle* record, uint32_t position, uint64_t ringSize) {
  const uint32_t last = record->lastCursor;
  if (position == last) return;
  const uint64_t advance = Forward(last, position, ringSize);
  const uint64_t toJump = Forward(last, record->jumpPosition, ringSize);
  // A jump written where the cursor stood at the last update has been passed too.
  if (record->jumpPending != 0 && toJump <= advance) {
    record->playedBytes = Forward(record->jumpPosition, position, ringSize) + record->jumpRestartBytes;
    record->jumpPending = 0;
  } else {
    record->playedBytes += advance;
  }
  record->lastCursor = position;
}

// Another stream is to write into the ring this one filled: it gives the ring
// up and goes back to the first sample not heard, so that its next play fills
// the ring anew from there. The stretch of the ring that sample lies in tells
// its source, pass and place, also across loop jumps, repeats, changes of
// source and wraps not heard yet. Where the point cannot be told (the end was
// heard, or more stretches lie ahead than are remembered) it starts again
// from the beginning.
void LeaveRing(SoundHandle* record, PlayBuffer* ring, uint64_t ringSize) {
  uint32_t p = record->lastCursor;
  PlayBufferGetPosition(ring, &p, nullptr);
  AdvancePlayedBytes(record, p, ringSize);
  const uint64_t block = BlockAlign(record);
  const StreamRingStretch* stretch = nullptr;
  uint64_t at = 0;
  if (block != 0 && ringSize != 0 && record->ringWritePosition >= 0) {
    const uint64_t unheard =
        Forward(p, static_cast<uint32_t>(record->ringWritePosition), ringSize) / block * block;
    if (unheard <= record->ringBytesWritten) {
      at = record->ringBytesWritten - unheard;
      for (int i = record->stretchCount - 1; i >= 0 && stretch == nullptr; --i) {
        if (record->stretches[i].ringBytes <= at) stretch = &record->stretches[i];
      }
    }
  }
  if (stretch == nullptr || stretch->file < 0) {
    RewindToStart(record);
  } else {
    record->currentFile = stretch->file;
    record->repeatCounter = stretch->repeatCounter;
    record->fileWritePosition = stretch->fileBytes + static_cast<int64_t>(at - stretch->ringBytes);
    record->wrappedToStart = stretch->wrappedToStart;
    record->endWritten = 0;
    record->jumpPending = 0;
  }
  record->active = 0;
}

// The stream is to fill the ring it plays through: every other stream that
// still holds its data there gives it up. A ring nobody shares holds only its
// own stream's data.
void HandOverRing(SoundHandle* record, PlayBuffer* ring) {
  SoundHandle* owner = RingOwner(record);
  if (owner == nullptr || (owner == record && owner->sharerCount == 0)) return;
  const int ownerHandle = owner->header.handle;
  const uint64_t ringSize = RingSizeOf(record);
  CsHold hold(&gSoundSystem.streamLock, __FILE__, __LINE__);
  for (HandleListNode* node = gSoundSystem.streamList.head.next; node != nullptr && node->next != nullptr;
       node = node->next) {
    auto* other = static_cast<SoundHandle*>(node->data);
    if (other == record || other->active == 0) continue;
    if (other == owner || other->unionHandle == ownerHandle) LeaveRing(other, ring, ringSize);
  }
}

}  // namespace

uint32_t StreamRingSize(const platform::WAVEFORMATEX& format, int fromFile, int64_t soundBytes) {
  const uint64_t block = format.nBlockAlign;
  if (block == 0 || BytesPerSecond(format) == 0) return 0;
  const uint64_t table = CeilBlocks(BytesPerSecond(format) * RingUnits(fromFile), 256, block);
  // No larger than the sound can fill: a small file declaring a huge rate
  // would otherwise ask for gigabytes.
  const uint64_t fillable = std::max(CeilBlocks(static_cast<uint64_t>(std::max<int64_t>(soundBytes, 0)), 1, block),
                                     FloorBlocks(kSmallRingBytes, 1, block));
  const uint64_t size = std::min(table, fillable);
  return size > INT32_MAX ? 0 : static_cast<uint32_t>(size);
}

StreamRingMarks GetStreamRingMarks(const platform::WAVEFORMATEX& format, uint64_t bytesPerSecond, int fromFile) {
  const uint64_t block = std::max<uint64_t>(format.nBlockAlign, 1);
  const uint64_t fill = bytesPerSecond * (fromFile != 0 ? 3264 : 192);
  const auto clip = [](uint64_t value) { return static_cast<uint32_t>(std::min<uint64_t>(value, INT32_MAX)); };
  return StreamRingMarks{clip(FloorBlocks(fill, 256, block)), clip(CeilBlocks(fill, 256, block)),
                         clip(FloorBlocks(bytesPerSecond, 8, block)), fromFile != 0 ? 3072 : 96, bytesPerSecond};
}

int AcquireStreamBuffer(int sound, SoundHandle* record, PlayBuffer** buffer, int takeOver) {
  if (record == nullptr) return -1;
  *buffer = &record->buffers[0];
  if (record->isStream == 0) return 0;
  SoundHandle* owner = RingOwner(record);
  if (owner == nullptr) return -1;
  PlayBuffer* ring = &owner->buffers[0];
  *buffer = ring;
  if (ring->valid == 0) return -1;
  const int user = owner->bufferUser;
  if (user == sound) return 0;
  if (user != -1) {
    if (takeOver == 0) return -1;
    StopStreamSound(user, 0);
  }
  owner->bufferUser = sound;
  return 0;
}

PlayBuffer* StreamBufferInUse(SoundHandle* record) {
  SoundHandle* owner = RingOwner(record);
  if (owner == nullptr) return nullptr;
  if (owner == record && owner->sharerCount == 0) return &owner->buffers[0];
  return owner->bufferUser == record->header.handle ? &owner->buffers[0] : nullptr;
}

int PrimeStreamSound(int sound, int inAsyncThread) {
  if (inAsyncThread == 0 && IsStreamSoundPlaying(sound) == 1) return 0;
  {
    CsHold hold(SoundTypeLock(), __FILE__, __LINE__);
    SoundHandle* record = LookupSoundHandle(sound);
    PlayBuffer* buffer = nullptr;
    if (record == nullptr || record->isStream == 0 || AcquireStreamBuffer(sound, record, &buffer, 0) != 0 ||
        record->active != 0) {
      return 0;
    }
    HandOverRing(record, buffer);
    PlayBufferSetPosition(buffer, 0);
    record->ringWritePosition = kNeverFilled;
    record->refillThreshold = -1;
    record->lastCursor = 0;
    record->endWritten = 0;
    SeekCurrentSource(record);
    record->ringBytesWritten = 0;
    record->stretchCount = 0;
    NoteStretch(record, 0);
    record->active = 1;
  }
  RefillStreamSound(sound, inAsyncThread);
  return 0;
}

int RefillStreamSound(int sound, int inAsyncThread) {
  if (IsSoundSystemStarted() == 0 || IsSoundOutputStarted() == 0) return 0;
  CsHold hold(SoundTypeLock(), __FILE__, __LINE__);
  SoundHandle* record = LookupSoundHandle(sound);
  PlayBuffer* buffer = nullptr;
  if (record == nullptr || record->isStream == 0 || AcquireStreamBuffer(sound, record, &buffer, 0) != 0 ||
      record->active == 0) {
    return 0;
  }
  UpdateStreamPlayedBytes(sound, -1, inAsyncThread);
  const uint32_t ringSize = RingSizeOf(record);
  const uint64_t block = BlockAlign(record);
  if (ringSize == 0 || block == 0) return 0;
  const StreamRingMarks marks = MarksOf(record, ringSize);
  const uint64_t bps = marks.bytesPerSecond;
  if (bps == 0) return 0;
  uint32_t p = 0;
  PlayBufferGetPosition(buffer, &p, nullptr);
  const bool playing = PlayBufferIsPlaying(buffer) == 1;
  const bool firstFill = record->ringWritePosition < 0;
  const uint32_t w = firstFill ? 0 : static_cast<uint32_t>(record->ringWritePosition);
  const uint32_t t = record->refillThreshold < 0 ? 0 : static_cast<uint32_t>(record->refillThreshold);

  uint32_t bytes = 0;
  bool silence = false;
  if (record->endWritten == 0) {
    if (playing && !firstFill) {
      if (InArc(p, w, t)) return 0;
      uint64_t queued;
      if (w < t) {
        queued = uint64_t{w} + ringSize - (p < w ? uint64_t{p} + ringSize : uint64_t{p});
      } else {
        queued = uint64_t{w} - p;
      }
      bytes = marks.step;
      const uint64_t units = queued * 512 / bps;
      const uint64_t target = 2 * static_cast<uint64_t>(marks.topUpUnits);
      if (units < target) bytes = static_cast<uint32_t>(FloorBlocks((target - units) * bps, 512, block));
    } else if (firstFill) {
      bytes = marks.firstFill;
    } else {
      return 0;
    }
  } else {
    if (InArc(p, record->dataEndPosition, record->cursorAtEnd)) {
      EndStream(record, buffer);
      return 0;
    }
    if (firstFill || InArc(p, w, t)) return 0;
    bytes = marks.step;
    silence = true;
  }

  bytes = std::min(bytes, ringSize);
  StreamWriteCursor cursor{};
  if (bytes == 0 || !LockCursor(buffer, w, bytes, &cursor)) return 0;
  if (silence) {
    FillStreamSilence(record, &cursor, bytes);
  } else {
    FillCursor(record, &cursor, p, false);
    // A first fill that a loop start cut shorter than a step (a stream that
    // starts just before its loop start) makes the jump at once: its
    // threshold cannot tell a cursor that ran past so little from one with
    // enough queued, and the ring behind would be heard.
    if (firstFill && CursorWritten(cursor) < marks.step) FillCursor(record, &cursor, p, true);
  }
  PlayBufferUnlock(buffer, cursor.part1, cursor.size1, cursor.part2, cursor.size2);

  const uint32_t written = CursorWritten(cursor);
  record->ringBytesWritten += written;
  if (firstFill) {
    record->ringWritePosition = static_cast<int32_t>(written);
    record->refillThreshold = 0;
  } else {
    uint32_t next = w + written;
    if (next >= ringSize) next -= ringSize;
    int64_t threshold = int64_t{next} - marks.threshold;
    if (threshold < 0) threshold += ringSize;
    record->ringWritePosition = static_cast<int32_t>(next);
    record->refillThreshold = static_cast<int32_t>(std::max<int64_t>(threshold, 0));
  }
  return 0;
}

uint32_t ReadDecoderIntoLock(StreamWriteCursor* cursor, SoundConvert* convert, uint32_t bytes) {
  return WriteIntoCursor(cursor, bytes, [convert](uint8_t* at, uint32_t count) {
    const int64_t got = ReadSoundConvert(convert, at, count);
    return got > 0 ? static_cast<uint32_t>(got) : 0;
  });
}

uint32_t FillStreamSilence(const SoundHandle* record, StreamWriteCursor* cursor, uint32_t bytes) {
  const int value = record->format.wBitsPerSample == 8 ? 127 : 0;
  return WriteIntoCursor(cursor, bytes, [value](uint8_t* at, uint32_t count) {
    std::memset(at, value, count);
    return count;
  });
}

int AdvanceStreamSource(SoundHandle* record, StreamWriteCursor* cursor, uint32_t playCursor) {
  const uint32_t ringSize = RingSizeOf(record);
  const uint64_t block = BlockAlign(record);
  record->repeatCounter += 1;
  const StreamSoundFile& file = record->files[record->currentFile];
  if (record->leaveLoop == 0 && file.repeatCount == -1) {
    if (record->jumpPending != 0) return -1;
    const __int128 target = static_cast<__int128>(file.loopPoint) * block;
    record->fileWritePosition = target > INT64_MAX ? INT64_MAX : static_cast<int64_t>(target);
    record->jumpRestartBytes = static_cast<uint64_t>(record->fileWritePosition);
    record->jumpPending = 1;
    record->jumpPosition = CursorPosition(*cursor, ringSize);
  } else if (record->leaveLoop != 0 || file.repeatCount < record->repeatCounter) {
    const bool last = record->currentFile >= record->fileCount - 1;
    if (last && record->streamPlayType == SoundPlayLoop && record->jumpPending != 0) return -1;
    record->currentFile += 1;
    record->repeatCounter = 0;
    if (record->currentFile >= record->fileCount) {
      record->wrappedToStart = 1;
      if (record->streamPlayType != SoundPlayLoop) {
        record->endWritten = 1;
        record->dataEndPosition = CursorPosition(*cursor, ringSize);
        record->cursorAtEnd = playCursor;
        NoteStretch(record, CursorWritten(*cursor));
        const StreamRingMarks marks = GetStreamRingMarks(record->format, BytesPerSecond(record->format), 0);
        FillStreamSilence(record, cursor, marks.step);
        return 0;
      }
      record->currentFile = 0;
      record->jumpRestartBytes = 0;
      record->jumpPending = 1;
      record->jumpPosition = CursorPosition(*cursor, ringSize);
    }
    record->fileWritePosition = 0;
  } else {
    record->fileWritePosition = 0;
  }
  SeekCurrentSource(record);
  NoteStretch(record, CursorWritten(*cursor));
  return 0;
}

int UpdateStreamPlayedBytes(int sound, int cursor, int /*inAsyncThread*/) {
  CsHold hold(SoundTypeLock(), __FILE__, __LINE__);
  SoundHandle* record = LookupSoundHandle(sound);
  PlayBuffer* buffer = nullptr;
  if (record == nullptr || record->isStream == 0 || record->active == 0 ||
      AcquireStreamBuffer(sound, record, &buffer, 0) != 0) {
    return -1;
  }
  uint32_t position = 0;
  if (cursor >= 0) {
    position = static_cast<uint32_t>(cursor);
  } else if (PlayBufferGetPosition(buffer, &position, nullptr) != 0) {
    return -1;
  }
  AdvancePlayedBytes(record, position, RingSizeOf(record));
  return 0;
}
