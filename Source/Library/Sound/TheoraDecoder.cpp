// Ogg Theora decoding over libogg and libtheora's legacy decode interface.
// The open indexes the whole file; the decode thread fills the frame stock
// ahead of the frame shown; the main thread only moves the current frame and
// posts requests, and converts the picture it finds in the stock.
#include "Sound/TheoraDecoder.h"

#include <cstdint>
#include <cstring>

#include "Base.h"
#include "Graphics/GraphicsQueries.h"
#include "Graphics/Graphs.h"
#include "Log.h"
#include "Memory.h"
#include "Sound/MoviePlanes.h"
#include "Windows/ApiTable.h"

namespace {

constexpr int kReadSize = 4096;
constexpr int kTableFirstSize = 1000;
// Frame indexes beyond this come from damaged granule positions.
constexpr int64_t kMaxFrameIndex = int64_t{1} << 24;
constexpr uint32_t kMaxFrameSide = 8192;

#define THEORA_LOCK(decoder) CsEnter(&(decoder)->lock, __FILE__, __LINE__)
#define THEORA_UNLOCK(decoder) CsLeave(&(decoder)->lock)

// Feeds one read of the stream to the sync state; false at the end of the data.
bool FeedSync(TheoraDecoder* decoder) {
  char* buffer = ogg_sync_buffer(&decoder->sync, kReadSize);
  if (buffer == nullptr) return false;
  const size_t read = decoder->ops.Read(buffer, 1, kReadSize, decoder->stream);
  ogg_sync_wrote(&decoder->sync, static_cast<long>(read));
  return read != 0;
}

// The next page into decoder->page; false when the data has ended.
bool NextPage(TheoraDecoder* decoder) {
  while (ogg_sync_pageout(&decoder->sync, &decoder->page) != 1) {
    if (!FeedSync(decoder)) return false;
  }
  return true;
}

void ResetReading(TheoraDecoder* decoder, int64_t offset) {
  ogg_sync_reset(&decoder->sync);
  ogg_stream_reset(&decoder->streamState);
  decoder->ops.Seek(decoder->stream, offset, StreamSeekSet);
}

int ReadTheoraHeaders(TheoraDecoder* decoder) {
  bool found = false;
  for (;;) {
    if (!NextPage(decoder)) return -1;
    if (ogg_page_bos(&decoder->page) == 0) break;
    if (found) continue;
    ogg_stream_state trial;
    ogg_stream_init(&trial, ogg_page_serialno(&decoder->page));
    ogg_stream_pagein(&trial, &decoder->page);
    ogg_packet packet;
    if (ogg_stream_packetout(&trial, &packet) == 1 &&
        theora_decode_header(&decoder->info, &decoder->comment, &packet) == 0) {
      decoder->streamState = trial;
      decoder->videoStreamOpen = 1;
      decoder->headerCount = 1;
      found = true;
    } else {
      ogg_stream_clear(&trial);
    }
  }
  if (!found) return -1;
  // A page of another stream is refused by pagein.
  ogg_stream_pagein(&decoder->streamState, &decoder->page);
  while (decoder->headerCount < 3) {
    const int result = ogg_stream_packetout(&decoder->streamState, &decoder->packet);
    if (result < 0) return -1;
    if (result == 0) {
      if (!NextPage(decoder)) return -1;
      ogg_stream_pagein(&decoder->streamState, &decoder->page);
      continue;
    }
    if (theora_decode_header(&decoder->info, &decoder->comment, &decoder->packet) != 0) return -1;
    ++decoder->headerCount;
  }
  return 0;
}

// Doubles a table when count reached its capacity, so that a granule position
// far ahead costs linear time; false when memory runs out.
template <typename T>
bool GrowTable(T** table, int32_t* capacity, int32_t count) {
  if (count < *capacity) return true;
  if (*capacity > INT32_MAX / 2) return false;
  const int32_t wanted = *capacity * 2;
  void* grown = TrackedRealloc(*table, sizeof(T) * static_cast<size_t>(wanted), __FILE__, __LINE__);
  if (grown == nullptr) return false;
  *table = static_cast<T*>(grown);
  *capacity = wanted;
  return true;
}

int ScanIndex(TheoraDecoder* decoder) {
  decoder->pages = static_cast<TheoraPageEntry*>(TrackedAlloc(sizeof(TheoraPageEntry) * kTableFirstSize, __FILE__, __LINE__));
  if (decoder->pages == nullptr) {
    LogAddUtf16(u"Theora ページ情報格納用メモリの確保に失敗しました\n");
    return -1;
  }
  decoder->pageCapacity = kTableFirstSize;
  decoder->keyFrames = static_cast<uint8_t*>(TrackedAlloc(kTableFirstSize, __FILE__, __LINE__));
  if (decoder->keyFrames == nullptr) {
    LogAddUtf16(u"Theora キーフレーム情報格納用メモリの確保に失敗しました\n");
    return -1;
  }
  decoder->keyFrameCapacity = kTableFirstSize;
  decoder->frames = static_cast<int32_t*>(TrackedAlloc(sizeof(int32_t) * kTableFirstSize, __FILE__, __LINE__));
  if (decoder->frames == nullptr) {
    LogAddUtf16(u"Theora タイムフレームとデータフレーム対応情報格納用メモリの確保に失敗しました\n");
    return -1;
  }
  decoder->frameCapacity = kTableFirstSize;

  int64_t offset = 0;
  int64_t frame = 0;
  while (NextPage(decoder)) {
    const int64_t pageOffset = offset;
    offset += decoder->page.header_len + decoder->page.body_len;
    if (ogg_stream_pagein(&decoder->streamState, &decoder->page) != 0) continue;
    bool firstOfPage = true;
    for (;;) {
      const int result = ogg_stream_packetout(&decoder->streamState, &decoder->packet);
      if (result == 0) break;
      if (result < 0) continue;  // a gap in the stream
      const int key = theora_packet_iskeyframe(&decoder->packet);
      if (key < 0) continue;  // a header packet
      if (decoder->packetTotal >= INT32_MAX - 1) return 0;
      if (decoder->packet.granulepos >= 0) {
        // The frame's own index; the granule time is the frame's end.
        const int64_t index = theora_granule_frame(&decoder->decode, decoder->packet.granulepos);
        if (index >= 0 && index <= kMaxFrameIndex) frame = index;
      }
      const int32_t number = static_cast<int32_t>(decoder->packetTotal);
      if (firstOfPage) {
        if (!GrowTable(&decoder->pages, &decoder->pageCapacity, decoder->pageCount)) {
          LogAddUtf16(u"Theora ページ情報格納用メモリの確保に失敗しました\n");
          return -1;
        }
        decoder->pages[decoder->pageCount++] = TheoraPageEntry{pageOffset, number, 0, 0};
        firstOfPage = false;
      }
      if (!GrowTable(&decoder->keyFrames, &decoder->keyFrameCapacity, number)) {
        LogAddUtf16(u"Theora キーフレーム情報格納用メモリの確保に失敗しました\n");
        return -1;
      }
      decoder->keyFrames[number] = key == 1 ? 1 : 0;
      while (decoder->frameCount <= frame) {
        if (!GrowTable(&decoder->frames, &decoder->frameCapacity, decoder->frameCount)) {
          LogAddUtf16(u"Theora タイムフレームとデータフレーム対応情報格納用メモリの確保に失敗しました\n");
          return -1;
        }
        decoder->frames[decoder->frameCount++] = number;
      }
      ++frame;
      ++decoder->packetTotal;
      ++decoder->pages[decoder->pageCount - 1].count;
    }
  }
  return 0;
}

// Reads count video packets on from the last one decoded, handing libtheora
// those from the run's second-to-last key frame on. 1 when the last packet
// read is a key frame, 0 when not, -1 at the end of the data.
int DecodeTheoraPackets(TheoraDecoder* decoder, int count) {
  const int64_t first = int64_t{decoder->decodedPacket} + 1;
  const int64_t last = first + count - 1;
  int64_t lastKey = -1;
  int64_t keyBefore = -1;
  for (int64_t number = first; number <= last && number < decoder->packetTotal; ++number) {
    if (number >= 0 && decoder->keyFrames[number] != 0) {
      keyBefore = lastKey;
      lastKey = number;
    }
  }
  int answer = 0;
  for (int done = 0; done < count;) {
    const int result = ogg_stream_packetout(&decoder->streamState, &decoder->packet);
    if (result == 0) {
      if (!NextPage(decoder)) return -1;
      ogg_stream_pagein(&decoder->streamState, &decoder->page);
      continue;
    }
    if (result < 0) continue;
    const int key = theora_packet_iskeyframe(&decoder->packet);
    if (key < 0) continue;
    const int64_t number = int64_t{decoder->decodedPacket} + 1;
    if (keyBefore < 0 || number >= keyBefore) {
      if (theora_decode_packetin(&decoder->decode, &decoder->packet) == 0) decoder->pictureMade = 1;
      if (decoder->packet.granulepos >= 0) {
        ogg_int64_t position = decoder->packet.granulepos;
        theora_control(&decoder->decode, TH_DECCTL_SET_GRANPOS, &position, sizeof(position));
      }
    }
    ++decoder->decodedPacket;
    ++done;
    answer = key == 1 ? 1 : 0;
  }
  return answer;
}

int StockHolding(const TheoraDecoder* decoder, int packet) {
  for (int i = 0; i < decoder->stockSize; ++i) {
    if (decoder->stock[i].filled != 0 && decoder->stock[i].packet == packet) return i;
  }
  return -1;
}

void EmptyStock(TheoraDecoder* decoder) {
  for (int i = 0; i < decoder->stockSize; ++i) decoder->stock[i].filled = 0;
}

// True when the planes are the coded frame's in its chroma layout, each row
// within its stride: rows are copied by these sizes, so a buffer that does not
// match the stream's header is not read at all.
bool PlanesFitFrame(const theora_info& info, const yuv_buffer& picture) {
  if (picture.y == nullptr || picture.u == nullptr || picture.v == nullptr) return false;
  const int64_t width = info.width;
  const int64_t height = info.height;
  const int64_t uvWidth = info.pixelformat == OC_PF_444 ? width : (width + 1) / 2;
  const int64_t uvHeight = info.pixelformat == OC_PF_420 ? (height + 1) / 2 : height;
  if (info.pixelformat == OC_PF_RSVD || width <= 0 || height <= 0) return false;
  if (picture.y_width != width || picture.y_height != height || picture.uv_width != uvWidth ||
      picture.uv_height != uvHeight) {
    return false;
  }
  const int64_t yStride = picture.y_stride < 0 ? -int64_t{picture.y_stride} : picture.y_stride;
  const int64_t uvStride = picture.uv_stride < 0 ? -int64_t{picture.uv_stride} : picture.uv_stride;
  // The stock keeps both row lengths as int, the interleaved colour rows at twice theirs.
  return yStride >= width && uvStride >= uvWidth && yStride <= INT32_MAX && uvStride <= INT32_MAX / 2;
}

// Copies the decoder's picture into the entry; false when libtheora has made
// none yet or a plane cannot be had.
bool CopyPicture(TheoraDecoder* decoder, TheoraFrameStockEntry* entry) {
  yuv_buffer picture;
  if (decoder->pictureMade == 0 || theora_decode_YUVout(&decoder->decode, &picture) != 0 ||
      !PlanesFitFrame(decoder->info, picture)) {
    return false;
  }
  const int yStride = picture.y_stride < 0 ? -picture.y_stride : picture.y_stride;
  // U and V interleaved: twice the decoder's row length.
  const int uvPitch = 2 * (picture.uv_stride < 0 ? -picture.uv_stride : picture.uv_stride);
  if (entry->yWidth != picture.y_width || entry->yHeight != picture.y_height || entry->yStride != yStride) {
    TrackedFree(entry->yPlane);
    entry->yPlane = nullptr;
  }
  if (entry->uvWidth != picture.uv_width || entry->uvHeight != picture.uv_height || entry->uvPitch != uvPitch) {
    TrackedFree(entry->uvPlane);
    entry->uvPlane = nullptr;
  }
  entry->yWidth = picture.y_width;
  entry->yHeight = picture.y_height;
  entry->yStride = yStride;
  entry->uvWidth = picture.uv_width;
  entry->uvHeight = picture.uv_height;
  entry->uvPitch = uvPitch;
  if (entry->yPlane == nullptr) {
    entry->yPlane = static_cast<uint8_t*>(TrackedAlloc(size_t(yStride) * entry->yHeight, __FILE__, __LINE__));
  }
  if (entry->uvPlane == nullptr) {
    entry->uvPlane = static_cast<uint8_t*>(TrackedAlloc(size_t(uvPitch) * entry->uvHeight, __FILE__, __LINE__));
  }
  if (entry->yPlane == nullptr || entry->uvPlane == nullptr) return false;
  // Rows one by one: libtheora may hand its planes bottom-up with a negative stride.
  for (int y = 0; y < entry->yHeight; ++y) {
    std::memcpy(entry->yPlane + size_t(y) * yStride, picture.y + ptrdiff_t(y) * picture.y_stride,
                size_t(entry->yWidth));
  }
  for (int y = 0; y < entry->uvHeight; ++y) {
    InterleaveColourRow(picture.u + ptrdiff_t(y) * picture.uv_stride, picture.v + ptrdiff_t(y) * picture.uv_stride,
                        entry->uvWidth, entry->uvPlane + size_t(y) * uvPitch);
  }
  return true;
}

// The decode thread's pause when it has nothing to do: at most 1 ms, ended
// early by a request from the main thread.
void Doze(TheoraDecoder* decoder) {
  if (decoder->wake == nullptr || gApiTable.WaitForSingleObject(decoder->wake, 1) == platform::WAIT_FAILED) {
    ThreadSleepMs(1);
  }
}

void Signal(void* event) {
  if (event != nullptr) gApiTable.SetEvent(event);
}

void RunSeek(TheoraDecoder* decoder) {
  const int target = decoder->seekTarget;
  int row = -1;
  for (int i = 0; i < decoder->pageCount; ++i) {
    if (int64_t{decoder->pages[i].firstPacket} + decoder->pages[i].count > target) {
      row = i;
      break;
    }
  }
  if (row < 0) {
    // No page holds the target: the request is answered with no picture.
    decoder->seekRequest = 0;
    decoder->endOfData = 1;
    THEORA_UNLOCK(decoder);
    return;
  }
  THEORA_UNLOCK(decoder);
  int j = row > 0 ? row - 1 : 0;
  while (j > 0 && decoder->pages[j].keyFlag == 0) --j;
  const int restart = j > 0 ? j - 1 : 0;
  ResetReading(decoder, restart == 0 ? 0 : decoder->pages[restart].offset);
  int start = decoder->pages[restart].firstPacket;
  if (restart != 0 && NextPage(decoder)) {
    if (ogg_page_continued(&decoder->page) != 0) ++start;
    ogg_stream_pagein(&decoder->streamState, &decoder->page);
  }
  decoder->decodedPacket = start - 1;
  DecodeTheoraPackets(decoder, target - start + 1);
  THEORA_LOCK(decoder);
  EmptyStock(decoder);
  decoder->decodedPacket = target;
  decoder->seekRequest = 0;
  decoder->endOfData = 0;
  THEORA_UNLOCK(decoder);
  Signal(decoder->pictureReady);
}

// One step of the decode thread: 2 when it is to end, else 0.
int RunTheoraDecodeStep(TheoraDecoder* decoder) {
  THEORA_LOCK(decoder);
  if (decoder->endRequest != 0) {
    decoder->state = TheoraStateEnded;
    THEORA_UNLOCK(decoder);
    return 2;
  }
  if (decoder->holdRequest != 0) {
    decoder->state = TheoraStateHeld;
    THEORA_UNLOCK(decoder);
    Doze(decoder);
    return 0;
  }
  if (decoder->seekRequest != 0) {
    decoder->state = TheoraStateSeeking;
    RunSeek(decoder);  // leaves the lock
    return 0;
  }
  bool filled = false;
  if (decoder->running != 0) {
    const int current = decoder->currentPacket;
    const int size = decoder->stockSize;
    const int64_t total = decoder->packetTotal;
    if (decoder->endOfData == 0) {
      for (int i = 0; i < size; ++i) {
        TheoraFrameStockEntry& entry = decoder->stock[i];
        if (entry.filled == 0) continue;
        const int64_t packet = entry.packet;
        // Pictures just behind the current one stay when they are the first
        // frames after a loop wraps.
        if (packet < current && !(current + size >= total && packet <= current + size - total)) entry.filled = 0;
        if (packet > decoder->decodedPacket && packet > int64_t{current} + size) entry.filled = 0;
      }
    }
    int freeEntry = -1;
    for (int i = 0; i < size && freeEntry < 0; ++i) {
      if (decoder->stock[i].filled == 0) freeEntry = i;
    }
    if (freeEntry < 0) {
      if (StockHolding(decoder, current) < 0) {
        EmptyStock(decoder);
      } else {
        decoder->state = TheoraStateIdle;
      }
    } else {
      decoder->state = TheoraStateDecoding;
      const int decoded = decoder->decodedPacket;
      const bool holdsDecoded = StockHolding(decoder, decoded) >= 0;
      // A decoded picture past the current one that the stock no longer holds
      // (emptied for want of the current picture) is passed, not copied
      // again: copying it back would refill a one-picture stock for ever.
      if (holdsDecoded || decoded != current) {
        const int count = StockHolding(decoder, current) < 0 && current > decoded ? current - decoded : 1;
        THEORA_UNLOCK(decoder);
        if (int64_t{decoded} + count < total) {
          if (DecodeTheoraPackets(decoder, count) < 0) {
            THEORA_LOCK(decoder);
            decoder->endOfData = 1;
            THEORA_UNLOCK(decoder);
            Doze(decoder);
            return 0;
          }
        } else {
          // Past the last packet: a looping movie goes on from the start of the file.
          ResetReading(decoder, 0);
          decoder->decodedPacket = -1;
          const int64_t wrapped = int64_t{decoded} + count - total;
          if (DecodeTheoraPackets(decoder, static_cast<int>(wrapped + 1)) < 0) {
            THEORA_LOCK(decoder);
            decoder->endOfData = 1;
            THEORA_UNLOCK(decoder);
            Doze(decoder);
            return 0;
          }
        }
        THEORA_LOCK(decoder);
      }
      THEORA_UNLOCK(decoder);
      TheoraFrameStockEntry* entry = &decoder->stock[freeEntry];
      const bool copied = CopyPicture(decoder, entry);
      THEORA_LOCK(decoder);
      if (copied) {
        entry->packet = decoder->decodedPacket;
        entry->filled = 1;
        filled = true;
      } else {
        // No picture or no memory for it: the entry stays empty and the
        // consumer is told not to wait; a later step tries again.
        decoder->endOfData = 1;
        THEORA_UNLOCK(decoder);
        Doze(decoder);
        return 0;
      }
    }
  }
  const bool idle = decoder->state == TheoraStateIdle;
  THEORA_UNLOCK(decoder);
  // A step that published a picture wakes a waiting main thread and goes
  // straight on to the next: a yield there hands the processor away once per
  // frame, which on a busy machine costs a time slice each.
  if (filled) {
    Signal(decoder->pictureReady);
  } else if (idle) {
    Doze(decoder);
  } else {
    ThreadSleepMs(0);
  }
  return 0;
}

void TheoraDecodeThreadMain(ThreadRecord*, void* parameter) {
  auto* decoder = static_cast<TheoraDecoder*>(parameter);
  while (RunTheoraDecodeStep(decoder) != 2) {
  }
}

int CreateTheoraYuvSurface(TheoraDecoder* decoder, void*) {
  // No movie surface is made on this platform: the slot stays empty.
  decoder->surface = nullptr;
  decoder->surfaceUsable = 0;
  return 0;
}

void FreeDecoder(TheoraDecoder* decoder) {
  if (decoder->stock != nullptr) {
    for (int i = 0; i < decoder->stockSize; ++i) {
      TrackedFree(decoder->stock[i].yPlane);
      TrackedFree(decoder->stock[i].uvPlane);
    }
    TrackedFree(decoder->stock);
  }
  decoder->surface = nullptr;
  TrackedFree(decoder->pages);
  TrackedFree(decoder->keyFrames);
  TrackedFree(decoder->frames);
  if (decoder->rgbImage.pixels != nullptr) ReleaseBaseImage(&decoder->rgbImage);
  if (decoder->yPlaneGraph != -1) FreeHandle(decoder->yPlaneGraph, 0, nullptr);
  if (decoder->uvPlaneGraph != -1) FreeHandle(decoder->uvPlaneGraph, 0, nullptr);
  if (decoder->videoStreamOpen != 0) ogg_stream_clear(&decoder->streamState);
  if (decoder->decoderStarted != 0) theora_clear(&decoder->decode);
  theora_comment_clear(&decoder->comment);
  theora_info_clear(&decoder->info);
  ogg_sync_clear(&decoder->sync);
  if (decoder->pictureReady != nullptr) gApiTable.CloseHandle(decoder->pictureReady);
  if (decoder->wake != nullptr) gApiTable.CloseHandle(decoder->wake);
  CsDelete(&decoder->lock);
  TrackedFree(decoder);
}

// The main thread's pause while the stock lacks its picture or a seek runs:
// until the decode thread publishes a picture or ends the seek, and at most
// 1 ms so that other changes of state are seen as before.
void AwaitPicture(TheoraDecoder* decoder) {
  if (decoder->pictureReady == nullptr ||
      gApiTable.WaitForSingleObject(decoder->pictureReady, 1) == platform::WAIT_FAILED) {
    ThreadSleepMs(0);
  }
}

}  // namespace

TheoraDecoder* OpenTheoraDecoder(const StreamOps* ops, void* stream, int stockSize, int,
                                 int framesOnProcessor, void* asyncContext) {
  char magic[4] = {};
  if (ops->Read(magic, 1, 4, stream) != 4 || std::memcmp(magic, "OggS", 4) != 0) return nullptr;
  ops->Seek(stream, 0, StreamSeekSet);
  auto* decoder = static_cast<TheoraDecoder*>(TrackedCalloc(sizeof(TheoraDecoder), __FILE__, __LINE__));
  if (decoder == nullptr) {
    LogAddUtf16(u"Theora ムービーデコード処理用のメモリ確保に失敗しました\n");
    return nullptr;
  }
  CsInit(&decoder->lock);
  EnsureApiTableLoaded();
  if (gApiTable.CreateEventA != nullptr && gApiTable.SetEvent != nullptr &&
      gApiTable.WaitForSingleObject != nullptr && gApiTable.CloseHandle != nullptr) {
    decoder->pictureReady = gApiTable.CreateEventA(nullptr, platform::FALSE, platform::FALSE, nullptr);
    decoder->wake = gApiTable.CreateEventA(nullptr, platform::FALSE, platform::FALSE, nullptr);
  }
  decoder->decodedPacket = -1;
  decoder->currentPacket = -1;
  decoder->currentFrame = -1;
  decoder->yPlaneGraph = -1;
  decoder->uvPlaneGraph = -1;
  decoder->framesOnProcessor = framesOnProcessor;
  ogg_sync_init(&decoder->sync);
  theora_info_init(&decoder->info);
  theora_comment_init(&decoder->comment);
  decoder->ops = *ops;
  decoder->stream = stream;
  // A frame larger than any texture is taken for damage.
  if (ReadTheoraHeaders(decoder) != 0 || decoder->info.width == 0 || decoder->info.height == 0 ||
      decoder->info.width > kMaxFrameSide || decoder->info.height > kMaxFrameSide ||
      decoder->info.fps_numerator == 0 || decoder->info.fps_denominator == 0) {
    FreeDecoder(decoder);
    return nullptr;
  }

  THEORA_LOCK(decoder);
  if (theora_decode_init(&decoder->decode, &decoder->info) != 0) {
    THEORA_UNLOCK(decoder);
    FreeDecoder(decoder);
    return nullptr;
  }
  decoder->decoderStarted = 1;
  ResetReading(decoder, 0);
  if (ScanIndex(decoder) != 0 || decoder->packetTotal == 0 || decoder->frameCount == 0) {
    // A stream without a single video packet has no frame to show.
    THEORA_UNLOCK(decoder);
    FreeDecoder(decoder);
    return nullptr;
  }
  decoder->pages[0].offset = 0;
  THEORA_UNLOCK(decoder);
  CreateTheoraYuvSurface(decoder, asyncContext);
  THEORA_LOCK(decoder);
  if (MakeBaseImageXRGB8(static_cast<int>(decoder->info.width), static_cast<int>(decoder->info.height),
                         &decoder->rgbImage) != 0) {
    LogAddUtf16(u"Theora ムービーデコードフレームストック用画像バッファの確保に失敗しました\n");
    THEORA_UNLOCK(decoder);
    FreeDecoder(decoder);
    return nullptr;
  }
  decoder->stockSize = stockSize > 0 ? stockSize : 1;
  decoder->stock = static_cast<TheoraFrameStockEntry*>(
      TrackedCalloc(sizeof(TheoraFrameStockEntry) * static_cast<size_t>(decoder->stockSize), __FILE__, __LINE__));
  if (decoder->stock == nullptr) {
    LogAddUtf16(u"Theora ムービーデコードフレームストック用のメモリ確保に失敗しました\n");
    THEORA_UNLOCK(decoder);
    FreeDecoder(decoder);
    return nullptr;
  }
  // The first picture is decoded here, as a seek to frame 0 would, before the
  // decode thread starts: the open waits for no hand-off, and the thread goes
  // straight on to the pictures after it.
  decoder->currentFrame = 0;
  decoder->currentPacket = decoder->frames[0];
  decoder->seekTarget = decoder->currentPacket;
  RunSeek(decoder);  // leaves the lock
  TheoraFrameStockEntry* first = &decoder->stock[0];
  if (CopyPicture(decoder, first)) {
    first->packet = decoder->decodedPacket;
    first->filled = 1;
  } else {
    decoder->endOfData = 1;
  }
  THEORA_LOCK(decoder);
  decoder->running = 1;
  decoder->state = TheoraStateIdle;
  if (SpawnThread(&decoder->thread, &TheoraDecodeThreadMain, decoder) != 0) {
    LogAddUtf16(u"Theora ムービーデコード用スレッドの作成に失敗しました\n");
    THEORA_UNLOCK(decoder);
    FreeDecoder(decoder);
    return nullptr;
  }
  while (ResumeLibraryThread(&decoder->thread) == 0) ThreadSleepMs(0);
  THEORA_UNLOCK(decoder);
  DecodeTheoraFrameToSurface(decoder, 1, 1, 1, asyncContext);
  return decoder;
}

int CloseTheoraDecoder(TheoraDecoder* decoder) {
  if (decoder == nullptr) return 0;
  if (decoder->thread.handle != nullptr) {
    THEORA_LOCK(decoder);
    decoder->endRequest = 1;
    THEORA_UNLOCK(decoder);
    Signal(decoder->wake);
    // Joined where the platform can, so nothing is freed under a thread that
    // still runs; else its last word under the lock is awaited.
    if (gApiTable.WaitForSingleObject == nullptr ||
        gApiTable.WaitForSingleObject(decoder->thread.handle, platform::INFINITE) != platform::WAIT_OBJECT_0) {
      for (;;) {
        THEORA_LOCK(decoder);
        const bool ended = decoder->state == TheoraStateEnded;
        THEORA_UNLOCK(decoder);
        if (ended) break;
        ThreadSleepMs(1);
      }
    }
    CloseLibraryThread(&decoder->thread);
  }
  FreeDecoder(decoder);
  return 0;
}

int GetTheoraInfo(TheoraDecoder* decoder, TheoraInfo* info) {
  info->frameRate = static_cast<double>(decoder->info.fps_numerator) / static_cast<double>(decoder->info.fps_denominator);
  info->frameCount = decoder->frameCount;
  info->width = static_cast<int32_t>(decoder->info.frame_width);
  info->height = static_cast<int32_t>(decoder->info.frame_height);
  return 0;
}

int GetTheoraCurrentFrame(TheoraDecoder* decoder) { return decoder->currentFrame; }

int SeekTheoraFrame(TheoraDecoder* decoder, int frame) {
  THEORA_LOCK(decoder);
  if (frame < 0) frame = 0;
  if (frame > decoder->frameCount - 1) frame = decoder->frameCount - 1;
  const int packet = decoder->frames[frame];
  if (packet == decoder->currentPacket) {
    THEORA_UNLOCK(decoder);
    return 0;
  }
  decoder->rgbUpToDate = 0;
  decoder->planesUpToDate = 0;
  decoder->surfaceUpToDate = 0;
  decoder->holdRequest = 1;
  THEORA_UNLOCK(decoder);
  Signal(decoder->wake);
  for (;;) {
    THEORA_LOCK(decoder);
    const bool held = decoder->state == TheoraStateHeld;
    THEORA_UNLOCK(decoder);
    if (held) break;
    ThreadSleepMs(0);
  }
  THEORA_LOCK(decoder);
  decoder->currentPacket = packet;
  decoder->currentFrame = frame;
  decoder->seekTarget = packet;
  decoder->seekRequest = 1;
  decoder->holdRequest = 0;
  THEORA_UNLOCK(decoder);
  Signal(decoder->wake);
  return 0;
}

int SeekTheoraTime(TheoraDecoder* decoder, int64_t microseconds) {
  const double rate = static_cast<double>(decoder->info.fps_numerator) / static_cast<double>(decoder->info.fps_denominator);
  return SeekTheoraFrame(decoder, TruncateDoubleToInt(static_cast<double>(microseconds) / (1000000.0 / rate)));
}

int AdvanceTheoraFrames(TheoraDecoder* decoder, int count) {
  if (count <= 0) return 0;
  THEORA_LOCK(decoder);
  // Modulo rather than one subtraction, so a long step stays inside the table.
  decoder->currentFrame = static_cast<int>((int64_t{decoder->currentFrame} + count) % decoder->frameCount);
  decoder->currentPacket = decoder->frames[decoder->currentFrame];
  decoder->rgbUpToDate = 0;
  decoder->planesUpToDate = 0;
  decoder->surfaceUpToDate = 0;
  THEORA_UNLOCK(decoder);
  Signal(decoder->wake);
  return 0;
}

int DecodeTheoraFrameToSurface(TheoraDecoder* decoder, int wantRgb, int wantPlanes, int wantSurface,
                               void* asyncContext) {
  const bool surfaceDone = wantSurface == 0 || decoder->surfaceUpToDate != 0 || decoder->surfaceUsable == 0;
  const bool planesDone = wantPlanes == 0 || decoder->planesUpToDate != 0 || decoder->framesOnProcessor != 0;
  const bool rgbDone = wantRgb == 0 || decoder->rgbUpToDate != 0;
  if (surfaceDone && planesDone && rgbDone) return 0;
  int found = -1;
  for (;;) {
    THEORA_LOCK(decoder);
    const int state = decoder->state;
    if (state == TheoraStateEnded) {
      THEORA_UNLOCK(decoder);
      return 0;
    }
    if (state == TheoraStateSeeking) {
      THEORA_UNLOCK(decoder);
      AwaitPicture(decoder);
      continue;
    }
    found = StockHolding(decoder, decoder->currentPacket);
    if (found >= 0) break;
    if (decoder->endOfData != 0) {
      THEORA_UNLOCK(decoder);
      return 0;
    }
    THEORA_UNLOCK(decoder);
    AwaitPicture(decoder);
  }
  const TheoraFrameStockEntry& entry = decoder->stock[found];
  THEORA_UNLOCK(decoder);
  if (wantPlanes != 0 && decoder->framesOnProcessor == 0 && GetShaderModelLevel() >= 200) {
    if (MakePlaneGraph(1, entry.yWidth, entry.yHeight, &decoder->yPlaneGraph, asyncContext) == 0 &&
        MakePlaneGraph(2, entry.uvWidth, entry.uvHeight, &decoder->uvPlaneGraph, asyncContext) == 0) {
      TransferPlane(decoder->yPlaneGraph, 1, entry.yWidth, entry.yHeight, entry.yStride, entry.yPlane);
      TransferPlane(decoder->uvPlaneGraph, 2, entry.uvWidth, entry.uvHeight, entry.uvPitch, entry.uvPlane);
      decoder->planesUpToDate = 1;
    }
  }
  if (wantRgb == 0 || decoder->rgbUpToDate != 0) return 1;
  ConvertMoviePlanesToRgb({entry.yPlane, entry.yWidth, entry.yHeight, entry.yStride, entry.uvPlane, entry.uvWidth,
                           entry.uvHeight, entry.uvPitch},
                          &decoder->rgbImage);
  decoder->rgbUpToDate = 1;
  return 1;
}

BASEIMAGE* GetTheoraFrameImage(TheoraDecoder* decoder) {
  if (decoder->rgbUpToDate == 0) DecodeTheoraFrameToSurface(decoder, 1, 0, 0, nullptr);
  return &decoder->rgbImage;
}

int GetTheoraYPlaneGraph(TheoraDecoder* decoder) { return decoder->yPlaneGraph; }
int GetTheoraUVPlaneGraph(TheoraDecoder* decoder) { return decoder->uvPlaneGraph; }
void* GetTheoraYuvSurface(TheoraDecoder* decoder) { return decoder->surface; }

int SetTheoraSurfaceLost(TheoraDecoder* decoder) {
  decoder->surfaceLost = 1;
  return 0;
}
