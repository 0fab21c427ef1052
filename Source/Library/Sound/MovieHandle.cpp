// Movie handles: the open order (the library's Theora decoder, then for files
// the platform frameworks), the Theora movie's clock and sound, and the
// dispatch of every operation to the decoder in use.
#include "Sound/MovieHandle.h"

#include <cmath>

#include "Base.h"
#include "FileAccess.h"
#include "Log.h"
#include "Sound/MediaFoundationMovie.h"
#include "Sound/PlatformMovie.h"
#include "Sound/SoundActivation.h"
#include "Sound/SoundLoad.h"
#include "Sound/SoundPlay.h"
#include "Sound/SoundSystem.h"
#include "Sound/TheoraDecoder.h"

namespace {

// The most movie handles the type registers with RegisterHandleType.
constexpr int kMovieMaxCount = 100;
constexpr int kTheoraStockSize = 20;

// value * multiplier / divisor, exact through a 128-bit product.
uint64_t ScaleExact(uint64_t value, uint64_t multiplier, uint64_t divisor) {
  // Each 64-bit operand is split into two 32-bit words, low word first, for the 128-bit multiply
  // and divide; the quotient is rebuilt the same way.
  const uint32_t a[2] = {static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
  const uint32_t b[2] = {static_cast<uint32_t>(multiplier), static_cast<uint32_t>(multiplier >> 32)};
  uint32_t product[4];
  UInt128Multiply(a, b, product);
  const uint32_t d[2] = {static_cast<uint32_t>(divisor), static_cast<uint32_t>(divisor >> 32)};
  uint32_t quotient[2];
  UInt128Divide(product, d, quotient);
  return uint64_t{quotient[0]} | (uint64_t{quotient[1]} << 32);
}

// The frame rate in 16.16.
uint64_t FixedRate(const MovieHandle* movie) {
  // Example: 29.97 frames per second gives 1964113.92, kept as 1964113. A rate that is not
  // positive or does not fit an int gives 0, which callers treat as no clock.
  const double fixed = movie->frameRate * 65536.0;
  return fixed > 0.0 && fixed < 2147483647.0 ? static_cast<uint64_t>(static_cast<int>(fixed)) : 0;
}

// The movie time at which a frame starts: the least play position that the
// clock maps to that frame, so a movie resumed or sought there does not step
// back a frame at its next refresh.
int64_t FrameStartPosition(const MovieHandle* movie, int frame) {
  const uint64_t rate = FixedRate(movie);
  if (rate == 0 || frame <= 0) return 0;
  const uint64_t scaled = uint64_t(frame) * 65536000000ull;
  return static_cast<int64_t>((scaled + rate - 1) / rate);
}

// Callers treat a null record as an invalid handle and return -1.
MovieHandle* Movie(int movie) {
  return reinterpret_cast<MovieHandle*>(AwaitSoundLayerHandle(movie, HandleTypeMovie, 0));
}

// Closes the stream with the ops matching how OpenTheoraMovie opened it, then clears it so a
// second call does nothing.
void CloseMovieStream(MovieHandle* record) {
  if (record->stream == nullptr) return;
  if (record->memoryStream != 0) {
    MemoryOpsClose(record->stream);
  } else {
    FileOpsClose(record->stream);
  }
  record->stream = nullptr;
}

// Opens the movie's own file or image again, this time as a sound handle, so its audio track plays
// beside the video.
void LoadMovieSound(MovieHandle* record, const char16_t* path, const void* image, int size, void* asyncContext) {
  LoadSoundParams params;
  FillLoadSoundParams(&params);
  params.keep = 1;
  params.vorbisReaderVariant = 1;
  // Every decoder but Ogg Vorbis is off: the Vorbis track of the same file plays.
  params.decoderDisableFlags = -3;
  const int inAsync = asyncContext != nullptr ? 1 : 0;
  if (path != nullptr) {
    params.storageType = SoundStorageFile;
    record->sound = LoadSoundHandleFromFile(&params, path, 1, -1, 0, inAsync);
  } else {
    params.storageType = SoundStorageCompressed;
    record->sound = LoadSoundImageWithParams(&params, 1, -1, image, size, 1, -1, 0, inAsync);
  }
  // On failure sound stays -1 and the sound time, frequency and outlast flag keep their earlier
  // values.
  if (record->sound == -1) return;
  record->soundTotalTime = static_cast<int32_t>(GetSoundHandleTotalTime(record->sound));
  record->soundFrequency = GetSoundHandleFrequency(record->sound);
  // Chooses how the audio follows loops: a track longer than the video is played with the movie's
  // own play type, while a shorter one plays once per pass and is restarted each time the video
  // wraps.
  record->soundOutlastsVideo = record->soundTotalTime > record->totalTime ? 1 : 0;
}

bool OpenTheoraMovie(MovieHandle* record, const char16_t* path, const void* image, int size, int* width,
                     int* height, int infoOnly, void* asyncContext) {
  const StreamOps* ops = nullptr;
  if (path != nullptr) {
    record->stream = FileAccessOpen(path, 0, 1, 0);
    record->memoryStream = 0;
    ops = GetFileOps();
  } else if (image != nullptr && size > 0) {
    record->stream = NewMemoryStream(image, static_cast<size_t>(size));
    record->memoryStream = 1;
    ops = GetMemoryOps();
  }
  // Neither a path nor an image with a positive size: the caller then tries the platform
  // frameworks.
  if (record->stream == nullptr) return false;
  const int onProcessor = record->options.framesOnProcessor;
  record->decoder = OpenTheoraDecoder(ops, record->stream, kTheoraStockSize, onProcessor, onProcessor, asyncContext);
  // Closing the stream here leaves the record with no stream for the platform attempt that
  // follows.
  if (record->decoder == nullptr) {
    CloseMovieStream(record);
    return false;
  }
  TheoraInfo info;
  GetTheoraInfo(record->decoder, &info);
  record->width = info.width;
  record->height = info.height;
  if (width != nullptr) *width = info.width;
  if (height != nullptr) *height = info.height;
  record->frameCount = info.frameCount;
  record->frameRate = info.frameRate;
  // Example: 300 frames at 30 fps give 10000 ms.
  record->totalTime = TruncateDoubleToInt(1000.0 / info.frameRate * info.frameCount);
  record->sound = -1;
  // Info-only opens load no sound, so sound stays -1.
  if (infoOnly == 0) LoadMovieSound(record, path, image, size, asyncContext);
  record->playSpeed = 1.0;
  record->theora = 1;
  // Rows of X8R8G8B8 without alpha.
  record->frameKind = 0;
  record->deliversAlpha = 0;
  record->frameImage = GetTheoraFrameImage(record->decoder);
  return true;
}

void RefreshTheoraFrame(MovieHandle* record) {
  TheoraInfo info;
  GetTheoraInfo(record->decoder, &info);
  if (record->stopped == 0) {
    const int64_t now = static_cast<int64_t>(GetTimeUs());
    // Microseconds since the last refresh or start, as GetTimeUs counts them.
    int64_t elapsed = now - record->clockBase;
    const double speed = record->playSpeed;
    // Only a speed not equal to 1 and a positive interval are scaled, through 16.16. Example:
    // speed 0.5 is 32768, so 40000 us become 20000.
    if ((speed < 0.999999999 || speed > 1.0000000001) && elapsed > 0) {
      elapsed = static_cast<int64_t>(ScaleExact(static_cast<uint64_t>(elapsed),
                                                static_cast<uint64_t>(static_cast<int>(speed * 65536.0)), 65536));
    }
    // Moving clockBase to now makes each refresh add only the new interval, so speed changes apply
    // from the moment they are made.
    record->playPosition += elapsed;
    record->clockBase = now;
    const int64_t position = record->playPosition > 0 ? record->playPosition : 0;
    // Microseconds to frames: position * rate / 65536000000. Example: 1000000 us at 30 fps (rate
    // 1966080) is frame 30.
    const uint64_t due = ScaleExact(static_cast<uint64_t>(position), FixedRate(record), 65536000000ull);
    const bool loop = (record->playType & 2) != 0;
    int frame = 0;
    // Past the end, a looping movie wraps (due 305 of 300 frames is frame 5); otherwise it holds
    // the last frame.
    if (due >= static_cast<uint64_t>(info.frameCount)) {
      frame = loop ? static_cast<int>(due % static_cast<uint64_t>(info.frameCount)) : info.frameCount - 1;
    } else {
      frame = static_cast<int>(due);
    }
    const int current = GetTheoraCurrentFrame(record->decoder);
    if (frame != current) {
      record->newFrame = 1;
      // Going back is taken as a wrap, so the step count stays forward. Example: 300 frames,
      // current 298, wanted 5: steps 7.
      int steps = frame - current;
      if (frame < current) {
        steps += info.frameCount;
        if (record->soundOutlastsVideo == 0) PlaySoundHandle(record->sound, SoundPlayBack, 1);
      }
      AdvanceTheoraFrames(record->decoder, steps);
      record->lastFrameChange = now;
    } else if (frame == info.frameCount - 1 && !loop) {
      if (record->sound == -1 || IsSoundHandlePlaying(record->sound) != 1) {
        record->playing = 0;
        record->stopped = 1;
      }
    }
  }
  // The callback runs on every refresh, even a stopped one, after the frame is brought up to date.
  if (record->callback != nullptr) {
    record->callback(record, record->userData);
    record->callbackRan = 1;
  }
}

void StartTheoraClock(MovieHandle* record) {
  record->clockBase = static_cast<int64_t>(GetTimeUs());
  // Resuming from the start of the decoder's current frame keeps the clock and the picture in
  // step.
  record->playPosition = FrameStartPosition(record, GetTheoraCurrentFrame(record->decoder));
  PlaySoundHandle(record->sound, record->soundOutlastsVideo != 0 ? record->playType : SoundPlayBack, 0);
}

// Stops the sound and takes a last refresh while stopped is still 0, so the position counts the
// time up to the pause; only then is the movie marked stopped. A platform pause that fails leaves
// the flags as they were.
int PauseRecord(int movie, MovieHandle* record, int keepPlaying) {
  if (record->stopped != 0) return 0;
  if (record->theora != 0) {
    StopSoundHandle(record->sound, 0);
    RefreshMovieFrame(movie, 0);
  } else if (PausePlatformMovie(record) != 0) {
    return 0;
  }
  record->stopped = 1;
  // Keeping playing set is what lets ResumePausedMovies find the movie again.
  if (keepPlaying == 0) record->playing = 0;
  return 0;
}

// Each live movie handle in slot order, with its record.
template <typename Visit>
int ForEachMovie(Visit visit) {
  HandleTypeRecord& type = HandleTypeTable[HandleTypeMovie];
  if (type.registered == 0) return -1;
  CsHold hold(&type.lock, __FILE__, __LINE__);
  for (HandleListNode* node = type.liveHead.next; node != nullptr && node->next != nullptr;) {
    HandleListNode* next = node->next;
    visit(node->handle, static_cast<MovieHandle*>(node->data));
    node = next;
  }
  return 0;
}

}  // namespace

int InitMovieHandle(HandleHeader* data) {
  auto* record = reinterpret_cast<MovieHandle*>(data);
  // -1 marks that no plane graph exists, so termination frees only graphs that were made.
  record->yPlaneGraph = -1;
  record->uvPlaneGraph = -1;
  return 0;
}

int TerminateMovieHandle(HandleHeader* data) {
  auto* record = reinterpret_cast<MovieHandle*>(data);
  if (record->yPlaneGraph != -1) FreeHandle(record->yPlaneGraph, 0, nullptr);
  if (record->uvPlaneGraph != -1) FreeHandle(record->uvPlaneGraph, 0, nullptr);
  record->yPlaneGraph = -1;
  record->uvPlaneGraph = -1;
  ClosePlatformMovie(record);
  // Either field means Theora resources may be held.
  if (record->theora != 0 || record->decoder != nullptr) {
    CloseTheoraDecoder(record->decoder);
    CloseMovieStream(record);
    if (record->sound != -1) FreeHandle(record->sound, 0, nullptr);
    record->sound = -1;
    record->theora = 0;
    record->decoder = nullptr;
    record->frameImage = nullptr;
  }
  // Pixels are released only when the record owns them.
  if (record->image.pixels != nullptr && record->imageNotOwned == 0) ReleaseBaseImage(&record->image);
  return 0;
}

int SetupMovieHandleType() {
  // -1 when the type is already registered.
  if (HandleTypeTable[HandleTypeMovie].registered != 0) return -1;
  return RegisterHandleType(HandleTypeMovie, static_cast<int>(sizeof(MovieHandle)), kMovieMaxCount,
                            &InitMovieHandle, &TerminateMovieHandle, nullptr, u"Movie");
}

int EndMovieHandleType() {
  if (HandleTypeTable[HandleTypeMovie].registered == 0) return -1;
  // Media Foundation is shut down before the type goes.
  ShutdownMediaFoundation();
  return UnregisterHandleType(HandleTypeMovie);
}

int InitOpenMovieParams(MovieOpenParams* params) {
  *params = MovieOpenParams{0, 0, 0};
  return 0;
}

int OpenMovieHandle(int graph, const MovieOpenParams* params, const char16_t* path, const void* memoryImage,
                    int size, int* width, int* height, int kind, int infoOnly, void* asyncContext) {
  // The handle is allocated as an async load when a context is given.
  const int movie = AllocHandle(HandleTypeMovie, asyncContext != nullptr ? 1 : 0, -1);
  if (movie == -1) return -1;
  auto* record = reinterpret_cast<MovieHandle*>(LookupHandleData(movie));
  record->graph = graph;
  record->sound = -1;
  if (params != nullptr) record->options = *params;
  bool opened = OpenTheoraMovie(record, path, memoryImage, size, width, height, infoOnly, asyncContext);
  // Memory images get only the Theora decoder; files fall back to the platform frameworks, whose
  // open returns 0 on success.
  if (!opened && path != nullptr) {
    opened = OpenPlatformMovie(record, &record->options, path, width, height, kind, infoOnly, asyncContext) == 0;
    if (opened) {
      // Platform movies report their size through the record's image, which also becomes the frame
      // image.
      record->width = record->image.width;
      record->height = record->image.height;
      record->frameImage = &record->image;
    }
  }
  if (!opened) {
    // One line each: the formatting writer ends it.
    LogFormatUtf16(path != nullptr ? u"ムービーファイルオープン処理時にエラーが発生しました"
                                   : u"ムービーファイルオープン処理時に失敗しました");
    // The async load is ended on the failure path as on success, before the handle is deleted.
    if (asyncContext != nullptr) EndHandleASyncLoad(movie);
    DeleteGraphHandle(movie);
    return -1;
  }
  // Every opened movie starts stopped, not playing, with plain playback as its play type.
  record->newFrame = 0;
  record->stopped = 1;
  record->playing = 0;
  record->playType = SoundPlayBack;
  if (asyncContext != nullptr) EndHandleASyncLoad(movie);
  return movie;
}

MovieHandle* GetMovieRecord(int movie) { return Movie(movie); }

int GetMoviePlayState(int movie) {
  MovieHandle* record = Movie(movie);
  if (record == nullptr) return -1;
  return record->theora != 0 ? record->playing : GetPlatformMoviePlayState(record);
}

int GetMovieFrameCount(int movie) {
  MovieHandle* record = Movie(movie);
  if (record == nullptr) return -1;
  return record->theora != 0 ? record->frameCount : GetPlatformMovieFrameCount(record);
}

int64_t GetMovieFrameDuration(int movie) {
  MovieHandle* record = Movie(movie);
  if (record == nullptr) return -1;
  if (record->theora == 0) return GetPlatformMovieFrameDuration(record);
  // Example: 30 fps gives 33333 microseconds.
  return TruncateDoubleToInt(1000000.0 / record->frameRate);
}

int PlayMovieHandle(int movie, int playType, int resumeOnly) {
  MovieHandle* record = Movie(movie);
  if (record == nullptr) return -1;
  // -1 reuses the last play type; 0 becomes plain playback below.
  if (playType == -1) playType = record->playType;
  // Nothing is done for a running movie, nor, when resuming, for one paused with playing cleared.
  if (record->stopped == 0 || (resumeOnly == 1 && record->playing == 0)) return 0;
  record->newFrame = 0;
  record->stopped = 0;
  record->playType = playType != 0 ? playType : SoundPlayBack;
  record->playing = 1;
  if (record->theora != 0) {
    StartTheoraClock(record);
  } else {
    PlayPlatformMovie(record, record->playType);
  }
  return 0;
}

int PauseMovieHandle(int movie, int keepPlaying) {
  MovieHandle* record = Movie(movie);
  if (record == nullptr) return -1;
  return PauseRecord(movie, record, keepPlaying);
}

int PauseAllMovies() {
  // keepPlaying 1 leaves each paused movie stopped but still playing, the state ResumePausedMovies
  // looks for.
  return ForEachMovie([](int movie, MovieHandle* record) {
    if (record->stopped == 0) PauseRecord(movie, record, 1);
  });
}

int ResumePausedMovies() {
  return ForEachMovie([](int movie, MovieHandle* record) {
    // resumeOnly 1 with play type -1 resumes each with its earlier play type.
    if (record->stopped != 0 && record->playing != 0) PlayMovieHandle(movie, -1, 1);
  });
}

int SeekMovieHandle(int movie, int milliseconds) {
  MovieHandle* record = Movie(movie);
  if (record == nullptr) return -1;
  record->newFrame = 0;
  if (record->theora == 0) return SeekPlatformMovie(record, milliseconds) != 0 ? -1 : 0;
  // Theora movies accept 0 up to but not including the total time.
  if (milliseconds < 0 || milliseconds >= record->totalTime) return -1;
  SeekTheoraTime(record->decoder, int64_t{milliseconds} * 1000);
  // The clock follows the frame the decoder landed on, while the sound is set to the requested
  // time.
  record->playPosition = FrameStartPosition(record, GetTheoraCurrentFrame(record->decoder));
  // The sound is stopped and restarted only while the movie plays, so a paused movie stays silent.
  if (record->playing != 0) StopSoundHandle(record->sound, 0);
  SetSoundHandlePlayTime(milliseconds, record->sound);
  if (record->playing != 0) PlaySoundHandle(record->sound, SoundPlayBack, 0);
  return 0;
}

int GetMoviePlayTime(int movie) {
  MovieHandle* record = Movie(movie);
  if (record == nullptr) return -1;
  if (record->theora == 0) return GetPlatformMoviePlayTime(record);
  RefreshMovieFrame(movie, 0);
  // Example: frame 45 at 30 fps is 1500 ms.
  return TruncateDoubleToInt(GetTheoraCurrentFrame(record->decoder) * 1000.0 / record->frameRate);
}

int SetMovieHandleVolume(int volume, int movie) {
  MovieHandle* record = Movie(movie);
  if (record == nullptr) return -1;
  if (record->theora == 0) return SetPlatformMovieVolume(record, volume);
  // Theora movies set the volume on their sound handle.
  SetSoundHandleVolumeDb(volume, record->sound);
  return 0;
}

int SetMoviePlaySpeed(int movie, double rate) {
  MovieHandle* record = Movie(movie);
  if (record == nullptr) return -1;
  // Its 16.16 value would be undefined.
  if (!std::isfinite(rate) || rate < 0.0 || rate * 65536.0 >= 2147483647.0) return -1;
  if (record->theora == 0) return SetPlatformMoviePlaySpeed(record, rate);
  record->playSpeed = rate;
  // The sound's pitch follows the speed through its frequency: 44100 at 1.5 becomes 66150.
  if (record->sound != -1) SetSoundHandleFrequency(static_cast<int>(record->soundFrequency * rate), record->sound);
  return 0;
}

int SetMovieFrameCallback(int movie, MovieFrameCallback callback, int32_t userData) {
  MovieHandle* record = Movie(movie);
  if (record == nullptr) return -1;
  record->callback = callback;
  record->userData = userData;
  return 0;
}

int RefreshMovieFrame(int movie, int always) {
  MovieHandle* record = Movie(movie);
  if (record == nullptr) return -1;
  // The always flag is used only by platform movies.
  if (record->theora == 0) return RefreshPlatformMovieFrame(record, always);
  RefreshTheoraFrame(record);
  return 0;
}

int ReleaseMovieDecodeSurface(int movie) {
  MovieHandle* record = Movie(movie);
  if (record == nullptr) return -1;
  // Platform movies return 0 with nothing done.
  if (record->theora != 0) SetTheoraSurfaceLost(record->decoder);
  return 0;
}
