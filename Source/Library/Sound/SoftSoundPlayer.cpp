// Soft-sound players: the upkeep copies what each started player queued in
// its ring into its looping buffer, a little ahead of the play cursor, and
// plays silence when the ring runs dry; players pause with the window.
#include <algorithm>
#include <cstring>

#include "Sound/SoftSound.h"
#include "Sound/SoundOutput.h"
#include "Sound/SoundSystem.h"

namespace {

bool UpkeepReady() { return IsSoundSystemStarted() != 0 && IsSoundOutputStarted() != 0; }

template <typename Visit>
void ForEachPlayer(Visit visit) {
  SoundHandleList& list = gSoundSystem.softPlayerList;
  for (HandleListNode* node = list.head.next; node != nullptr && node->next != nullptr; node = node->next) {
    visit(static_cast<SoftSoundHandle*>(node->data));
  }
}

// Bytes from `from` forward to `to` in a ring of size bytes.
int32_t Ahead(int32_t from, int32_t to, int32_t size) {
  const int32_t distance = to - from;
  return distance < 0 ? distance + size : distance;
}

void RefillPlayer(SoftSoundHandle* player) {
  uint32_t position = 0;
  if (PlayBufferGetPosition(&player->buffer, &position, nullptr) != 0) return;
  const int32_t size = player->bufferBytes;
  const auto cursor = static_cast<int32_t>(position % static_cast<uint32_t>(size));

  if (player->silenceStart != -1 && player->ranDry == 0) {
    // Reaching the silence means every queued sample has played.
    if (Ahead(player->lastCursor, player->silenceStart, size) <= Ahead(player->lastCursor, cursor, size)) {
      player->ranDry = 1;
    } else {
      player->lastCursor = cursor;
    }
  }

  // Work only when at most one lead is still queued; then up to twice the lead.
  const int32_t lead = player->leadBytes;
  int32_t threshold = player->writePosition - lead;
  if (threshold < 0) threshold += size;
  if (Ahead(threshold, cursor, size) > lead) return;
  const int32_t blockAlign = player->format.nBlockAlign;
  const int32_t queued = Ahead(cursor, player->writePosition, size);
  const int32_t wanted = (2 * lead - queued) / blockAlign;
  if (wanted <= 0) return;
  const int32_t held = player->ring.dataSize / blockAlign;
  const bool silence = held == 0;
  const int32_t samples = silence ? wanted : std::min(wanted, held);
  const auto bytes = static_cast<uint32_t>(samples * blockAlign);

  void* part1 = nullptr;
  void* part2 = nullptr;
  uint32_t bytes1 = 0;
  uint32_t bytes2 = 0;
  if (PlayBufferLock(&player->buffer, static_cast<uint32_t>(player->writePosition), bytes, &part1, &bytes1, &part2,
                     &bytes2) != 0) {
    return;
  }
  if (silence) {
    if (player->silenceStart == -1) {
      player->silenceStart = player->writePosition;
      player->lastCursor = cursor;
      player->ranDry = 0;
    }
    const int value = player->format.wFormatTag == platform::WAVE_FORMAT_PCM && player->format.wBitsPerSample == 8
                          ? 127
                          : 0;
    if (part1 != nullptr) std::memset(part1, value, bytes1);
    if (part2 != nullptr) std::memset(part2, value, bytes2);
  } else {
    if (player->ranDry != 0) {
      player->ranDry = 0;
      player->silenceStart = -1;
    }
    player->queuedSamples -= samples;
    ByteRingRead(&player->ring, part1, static_cast<int>(bytes1), 0);
    ByteRingRead(&player->ring, part2, static_cast<int>(bytes2), 0);
  }
  PlayBufferUnlock(&player->buffer, part1, bytes1, part2, bytes2);
  player->writePosition = static_cast<int32_t>((uint32_t(player->writePosition) + bytes) % uint32_t(size));
}

}  // namespace

int RefillSoftSoundPlayers() {
  if (!UpkeepReady()) return -1;
  CsHold hold(SoftSoundTypeLock(), __FILE__, __LINE__);
  ForEachPlayer([](SoftSoundHandle* player) {
    if (player->started != 0 && player->buffer.valid != 0) RefillPlayer(player);
  });
  return 0;
}

int PauseResumeSoftSoundPlayers(int pause) {
  if (!UpkeepReady()) return -1;
  CsHold hold(SoftSoundTypeLock(), __FILE__, __LINE__);
  ForEachPlayer([pause](SoftSoundHandle* player) {
    if (pause == 0 && player->started == 0) {
      player->pausedByDeactivation = 0;
      return;
    }
    PauseResumeBufferSlot(&player->buffer, &player->pausedByDeactivation, &player->wasPlayingWhenPaused, pause);
  });
  return 0;
}
