/*
 * Plays a movie through the platform's Media Foundation source reader. The open builds a reader on
 * the path, or on a temporary copy when the path only opens through the file layer. It then reads
 * the size, rate and duration, asks the reader for IYUV output, allocates the RGB, Y and UV
 * buffers, loads the audio through the sound layer's Media Foundation decoder and reads the first
 * frame. Refreshing moves a microsecond clock (playPosition, advanced from clockBase and scaled by
 * playSpeed) and maps it to a due frame. The reader then advances to that frame, or seeks back
 * when the due frame is earlier. Samples are copied into the Y and interleaved UV buffers, then
 * turned on demand into plane graphs or RGB; rgbUpToDate and planesUpToDate record which forms
 * already hold targetFrame.
 */
#include "Sound/MediaFoundationMovie.h"

#include <climits>
#include <cstring>

#include "FileAccess.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsQueries.h"
#include "Handle.h"
#include "Image/ColorFormat.h"
#include "Log.h"
#include "Memory.h"
#include "Sound/MediaFoundationDecode.h"
#include "Sound/MoviePlanes.h"
#include "Sound/MovieTempCopy.h"
#include "Sound/SoundHandle.h"
#include "Sound/SoundLoad.h"
#include "Sound/SoundPlay.h"
#include "Windows/ApiTable.h"
#include "Windows/System.h"
#include "platform/media/MediaFoundation.h"

using namespace platform;

namespace {

using Int128 = __int128;

// Media Foundation times and durations are counted in 100-ns units, ten million to the second.
constexpr int64_t kHundredNsPerSecond = 10000000;
// Every decoder off but Media Foundation, and the stop before it off.
constexpr int32_t kOnlyMediaFoundationSound = -65;
// The fixed-point frame arithmetic: 16.16 rates over microseconds, 4096ths over 100-ns units.
constexpr Int128 kFixedMicroseconds = Int128{65536} * 1000000;
// SampleFrame's product is a 100-ns time times a 4096ths frame rate, so this divisor yields whole
// frames: at 30 fps the rate is 122880, and one second plus its quarter-frame bias gives 10083333
// * 122880 / 40960000000 = 30.25, so frame 30.
constexpr Int128 kSampleFrameDivisor = Int128{kHundredNsPerSecond} * 4096;

// Sizes of one decoded IYUV buffer as CopySamplePlanes reads it: the Y plane first, then the U
// plane and the V plane, each uvPitch by uvRows.
struct IyuvLayout {
  uint64_t yPitch;
  uint64_t yRows;
  uint64_t uvPitch;
  uint64_t uvRows;
};

// Casts a loaded API-table entry to the type of the platform function named in decltype, so the
// call goes through the dynamically loaded pointer.
template <typename Entry>
auto Api(FARPROC entry) {
  return reinterpret_cast<Entry>(entry);
}

// Leaves the pointer null, so a later cleanup of the same field releases nothing twice.
template <typename Interface>
void ReleaseInto(Interface** object) {
  if (*object != nullptr) (*object)->Release();
  *object = nullptr;
}

// Like ReleaseInto: the field is nulled, so FailOpen and CloseMFMovie may both run over it.
void FreeInto(uint8_t** block) {
  if (*block != nullptr) TrackedFree(*block);
  *block = nullptr;
}

// Clamps 128-bit intermediate results, since products such as frame * 65536 * 1000000 do not fit
// in 64 bits for large inputs.
int64_t Saturate64(Int128 value) {
  if (value > INT64_MAX) return INT64_MAX;
  if (value < INT64_MIN) return INT64_MIN;
  return static_cast<int64_t>(value);
}

int32_t Saturate32(Int128 value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Rounds up to a multiple of a nonzero step: RoundUp(1366, 16) = 1376.
uint64_t RoundUp(uint64_t value, uint64_t step) { return (value + step - 1) / step * step; }

// Without both libraries and these entries the open answers -1 before Media Foundation is started.
bool MediaFoundationPresent() {
  return gApiTable.mfplatModule != nullptr && gApiTable.mfreadwriteModule != nullptr &&
         gApiTable.MFStartup != nullptr && gApiTable.MFCreateSourceReaderFromURL != nullptr &&
         gApiTable.MFCreateMediaType != nullptr;
}

HRESULT CreateReader(const char16_t* path, IMFSourceReader** reader) {
  *reader = nullptr;
  const HRESULT made =
      Api<decltype(&MFCreateSourceReaderFromURL)>(gApiTable.MFCreateSourceReaderFromURL)(path, nullptr, reader);
  // Any result other than S_OK counts as failure, and a reader set anyway is released and nulled.
  if (made != S_OK) ReleaseInto(reader);
  return made;
}

// Whether the open went far enough for the clock and the reads: a rate, a
// frame count and the frame buffers.
bool Timed(const MovieHandle* movie) {
  const MediaFoundationMoviePart& mf = movie->mf;
  return mf.reader != nullptr && mf.rateNumerator > 0 && mf.rateDenominator > 0 && mf.frameCount > 0 &&
         mf.yBuffer != nullptr;
}

// A failed sound load leaves -1 and a close leaves 0, so both read as no sound.
bool HasSound(const MovieHandle* movie) { return movie->sound > 0; }

bool Loops(const MovieHandle* movie) { return (movie->playType & 2) != 0; }

// The frame time in 100-ns units, for a positive rate.
int64_t FrameTime(const MediaFoundationMoviePart& mf) {
  // For 30000/1001 this is 1001 * 10000000 / 30000 = 333666; a rate past ten million frames a
  // second gives 0, which ReadVideoFormat rejects.
  return int64_t{mf.rateDenominator} * kHundredNsPerSecond / mf.rateNumerator;
}

// The frame rate in 16.16.
uint64_t FixedRate(const MediaFoundationMoviePart& mf) {
  // Truncates: 30000/1001 gives 1966080000 / 1001 = 1964115.
  return static_cast<uint64_t>(int64_t{mf.rateNumerator} * 65536) / static_cast<uint64_t>(mf.rateDenominator);
}

// The movie time (microseconds) at which a frame starts: the least position
// that the clock maps to that frame, so that a movie started or sought there
// does not fall back a frame (and seek) at its next refresh.
int64_t FrameStartPosition(const MediaFoundationMoviePart& mf, int frame) {
  const uint64_t rate = FixedRate(mf);
  if (rate == 0 || frame <= 0) return 0;
  // Rounds up where DueFrame rounds down, so the result maps back to exactly this frame: at 30 fps
  // (rate 1966080) frame 1 starts at ceil(33333.3) = 33334 us, which DueFrame maps to 1, while
  // 33333 would map to 0.
  return Saturate64((Int128{frame} * kFixedMicroseconds + rate - 1) / rate);
}

// The frame that a sample stamped at time (100-ns units) shows: a quarter
// frame of bias, the rate in 4096ths.
int32_t SampleFrame(const MovieHandle* movie, int64_t time) {
  const MediaFoundationMoviePart& mf = movie->mf;
  const int64_t rate = int64_t{mf.rateNumerator} * 4096 / mf.rateDenominator;
  // The quarter-frame bias counts a stamp just before a frame boundary as that frame rather than
  // the one before.
  return Saturate32((Int128{time} + movie->timePerFrame / 4) * rate / kSampleFrameDivisor);
}

// The first IYUV layout (each dimension rounded up to its alignment) whose
// three planes fit in the buffer's length.
bool FindIyuvLayout(uint64_t width, uint64_t height, uint64_t length, IyuvLayout* layout) {
  // Alignments of Y pitch, Y rows, UV pitch and UV rows, tried coarsest first. For 1920x1080 in
  // 3110400 bytes, the first two give 1088 Y rows and 544 UV rows, 3133440 bytes, too many; the
  // third gives 1080 and 540, exactly 3110400. When not even the last fits, the copy fails.
  static constexpr uint64_t kAlignments[][4] = {{16, 32, 8, 16}, {16, 16, 8, 8}, {8, 8, 4, 4}, {4, 4, 2, 2}, {2, 2, 1, 1}};
  for (const auto& align : kAlignments) {
    const IyuvLayout tried{RoundUp(width, align[0]), RoundUp(height, align[1]), RoundUp(width / 2, align[2]),
                           RoundUp(height / 2, align[3])};
    if (tried.yPitch * tried.yRows + 2 * tried.uvPitch * tried.uvRows <= length) {
      *layout = tried;
      return true;
    }
  }
  return false;
}

// The sample's picture into the Y buffer and the interleaved UV buffer.
int CopySamplePlanes(MediaFoundationMoviePart& mf, IMFSample* sample) {
  IMFMediaBuffer* buffer = nullptr;
  // Only the sample's first buffer is read.
  if (sample->GetBufferByIndex(0, &buffer) != S_OK || buffer == nullptr) return -1;
  BYTE* data = nullptr;
  DWORD maxLength = 0;
  DWORD length = 0;
  // The locked current length, not the maximum, decides which layout the planes are taken to have.
  if (buffer->Lock(&data, &maxLength, &length) != S_OK || data == nullptr) {
    buffer->Release();
    return -1;
  }
  IyuvLayout layout{};
  if (!FindIyuvLayout(mf.width, mf.height, length, &layout)) {
    buffer->Unlock();
    buffer->Release();
    return -1;
  }
  // When the decoder's Y pitch equals ours (width rounded to 16), the whole Y plane is one block
  // copy; otherwise each row copies yWidth bytes and each side keeps its own padding.
  if (layout.yPitch == static_cast<uint64_t>(mf.yPitch)) {
    std::memcpy(mf.yBuffer, data, static_cast<size_t>(mf.yPitch) * mf.height);
  } else {
    for (uint32_t row = 0; row < mf.yHeight; ++row) {
      std::memcpy(mf.yBuffer + static_cast<size_t>(row) * mf.yPitch, data + row * layout.yPitch, mf.yWidth);
    }
  }
  // The U plane starts after the Y plane's padded rows and V after U, in IYUV order.
  const BYTE* uPlane = data + layout.yPitch * layout.yRows;
  const BYTE* vPlane = uPlane + layout.uvPitch * layout.uvRows;
  // Each chroma row pairs a U row with the matching V row into one uvBuffer row; uvPitch equals
  // yPitch, which holds the 2 * uvWidth interleaved bytes.
  for (uint32_t row = 0; row < mf.uvHeight; ++row) {
    const BYTE* u = uPlane + row * layout.uvPitch;
    const BYTE* v = vPlane + row * layout.uvPitch;
    InterleaveColourRow(u, v, static_cast<int>(mf.uvWidth), mf.uvBuffer + static_cast<size_t>(row) * mf.uvPitch);
  }
  // The planes are already copied, but a failing unlock still makes the answer -1.
  const HRESULT unlocked = buffer->Unlock();
  buffer->Release();
  return unlocked == S_OK ? 0 : -1;
}

// Reads the target frame in the form the graphics side draws: plane graphs
// when the shaders are usable, else RGB.
int ReadShownForm(MovieHandle* movie) {
  // Exactly one form is asked for: planes while the shaders are available, RGB otherwise.
  const int planes = ShaderAvailable != 0 ? 1 : 0;
  return ReadMFMovieFrame(movie, 1 - planes, planes, nullptr);
}

int SetReaderPosition(MovieHandle* movie, int64_t time) {
  // GUID_NULL selects 100-ns time positions, as MFTimePosition builds.
  return movie->mf.reader->SetCurrentPosition(GUID_NULL, MFTimePosition(time)) == S_OK ? 0 : -1;
}

// The part of a seek after the reader is positioned: target, clock and sound.
void TakeSeekTarget(MovieHandle* movie, int frame) {
  MediaFoundationMoviePart& mf = movie->mf;
  mf.targetFrame = frame;
  // The clock restarts at the frame's first position, so the next DueFrame gives this frame and
  // not the one before.
  movie->playPosition = FrameStartPosition(mf, frame);
  // A last frame of -1 makes the next read take at least one sample, even for a target of frame 0.
  mf.lastSampleTime = -1;
  mf.lastSampleFrame = -1;
  mf.rgbUpToDate = 0;
  mf.planesUpToDate = 0;
  if (!HasSound(movie)) return;
  // Sound that was playing is stopped, moved to the position in milliseconds (playPosition is
  // microseconds), then started again; a paused movie's sound stays stopped.
  if (movie->playing != 0) StopSoundHandle(movie->sound, 0);
  SetSoundHandlePlayTime(movie->playPosition / 1000, movie->sound);
  if (movie->playing != 0) PlaySoundHandle(movie->sound, SoundPlayBack, 0);
}

void RunCallback(MovieHandle* movie) {
  if (movie->callback == nullptr) return;
  movie->callback(movie, movie->userData);
  // Set only when a callback was called.
  movie->callbackRan = 1;
}

// Brings the clock up to now and answers the frame it makes due.
int DueFrame(MovieHandle* movie, int64_t now) {
  const MediaFoundationMoviePart& mf = movie->mf;
  int64_t elapsed = now - movie->clockBase;
  const double speed = movie->playSpeed;
  // Speeds off 1 scale elapsed time in 16.16: at 0.5 the factor is 32768, so 40000 us of wall time
  // moves the movie 20000 us; a non-positive elapsed is added unscaled.
  if ((speed < 0.999999999 || speed > 1.0000000001) && elapsed > 0) {
    elapsed = Saturate64(Int128{elapsed} * static_cast<int>(speed * 65536.0) / 65536);
  }
  movie->playPosition += elapsed;
  // The base moves to now at each call, so each refresh adds only the time since the previous one.
  movie->clockBase = now;
  // A position before the start counts as frame 0.
  const int64_t position = movie->playPosition > 0 ? movie->playPosition : 0;
  const Int128 due = Int128{position} * FixedRate(mf) / kFixedMicroseconds;
  if (due < mf.frameCount) return static_cast<int>(due);
  // Past the end a looping movie wraps, so 305 due of 300 frames gives 5; otherwise the last
  // frame, 299, is held.
  return Loops(movie) ? static_cast<int>(due % mf.frameCount) : mf.frameCount - 1;
}

// Releases what the open made so far; -1.
int FailOpen(MovieHandle* movie) {
  MediaFoundationMoviePart& mf = movie->mf;
  ReleaseInto(&mf.reader);
  ReleaseInto(&mf.currentType);
  ReleaseInto(&mf.outputType);
  FreeInto(&mf.rgbBuffer);
  FreeInto(&mf.yBuffer);
  FreeInto(&mf.uvBuffer);
  // The image may point into rgbBuffer, just freed.
  movie->image.pixels = nullptr;
  // A copy made for a file the reader cannot play is not left behind.
  DeleteMovieTempCopy(movie);
  return -1;
}

// The reader on the path, or on a temporary copy of what the file layer
// opens there (an archive member).
bool OpenReader(MovieHandle* movie, const char16_t* path) {
  if (!CopyMoviePath(path, movie)) return false;
  // The reader is tried on the path itself first.
  if (CreateReader(movie->path, &movie->mf.reader) == S_OK) return true;
  // A movie that already has a temporary copy gets no second one.
  if (movie->tempFile != 0) return false;
  void* stream = FileAccessOpen(path, 0, 1, 0);
  if (stream == nullptr) return false;
  // What the file layer opens is copied to a temporary file, and the reader is tried again on
  // movie->path, now the copy.
  if (!CopyMovieStreamToTempFile(movie, stream, nullptr)) return false;
  if (CreateReader(movie->path, &movie->mf.reader) == S_OK) return true;
  DeleteMovieTempCopy(movie);
  return false;
}

// Frame size, rate, aspect, duration and frame count from the reader. False
// for a failing call or a movie the clock cannot run (no rate, or one past
// ten million frames a second, whose frame time rounds to 0; no frames, or
// more than the count holds; a picture too small to have colour samples or
// too large to address).
bool ReadVideoFormat(MovieHandle* movie) {
  MediaFoundationMoviePart& mf = movie->mf;
  UINT64 rate = 0;
  UINT64 aspect = 0;
  PROPVARIANT duration;
  std::memset(&duration, 0, sizeof(duration));
  if (mf.currentType->GetUINT64(MF_MT_FRAME_RATE, &rate) != S_OK ||
      mf.currentType->GetUINT64(MF_MT_PIXEL_ASPECT_RATIO, &aspect) != S_OK ||
      mf.reader->GetPresentationAttribute(MF_SOURCE_READER_MEDIASOURCE, MF_PD_DURATION, &duration) != S_OK) {
    return false;
  }
  // The frame rate packs numerator in the high 32 bits and denominator in the low; the aspect
  // ratio is packed the same way.
  mf.rateNumerator = static_cast<int32_t>(rate >> 32);
  mf.rateDenominator = static_cast<int32_t>(rate & 0xFFFFFFFFu);
  mf.aspectNumerator = static_cast<uint32_t>(aspect >> 32);
  mf.aspectDenominator = static_cast<uint32_t>(aspect & 0xFFFFFFFFu);
  mf.duration = static_cast<int64_t>(duration.uhVal);
  // The stop position keeps the duration's 100-ns units.
  movie->stopPosition = mf.duration;
  if (mf.rateNumerator <= 0 || mf.rateDenominator <= 0 || FrameTime(mf) == 0 || mf.duration <= 0) return false;
  // Whole frames in the duration: ten seconds (100000000) at 30000/1001 gives 299.
  const Int128 frames =
      Int128{mf.duration} * mf.rateNumerator / (Int128{mf.rateDenominator} * kHundredNsPerSecond);
  if (frames <= 0 || frames > INT32_MAX) return false;
  mf.frameCount = static_cast<int32_t>(frames);
  // Sides beyond any movie come from damaged headers: their frame buffers
  // alone would take gigabytes.
  constexpr uint32_t kMaxFrameSide = 8192;
  // The width and height checked here were read by the open before this call.
  return mf.width >= 2 && mf.height >= 2 && mf.width <= kMaxFrameSide && mf.height <= kMaxFrameSide;
}

bool SetIyuvOutput(MediaFoundationMoviePart& mf) {
  if (Api<decltype(&MFCreateMediaType)>(gApiTable.MFCreateMediaType)(&mf.outputType) != S_OK ||
      mf.outputType == nullptr) {
    // A failing creation leaves no type; one made and then refused by a setter or by the reader
    // stays in outputType for FailOpen to release.
    mf.outputType = nullptr;
    return false;
  }
  IMFMediaType* type = mf.outputType;
  const UINT64 rate = (static_cast<UINT64>(mf.rateNumerator) << 32) | static_cast<UINT32>(mf.rateDenominator);
  const UINT64 size = (static_cast<UINT64>(mf.width) << 32) | mf.height;
  const UINT64 aspect = (static_cast<UINT64>(mf.aspectNumerator) << 32) | mf.aspectDenominator;
  // IYUV at the source's size, rate and aspect, with the default stride equal to the width, so
  // ReadSample hands out planes that FindIyuvLayout can measure.
  return type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video) == S_OK &&
         type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_IYUV) == S_OK &&
         type->SetUINT32(MF_MT_DEFAULT_STRIDE, mf.width) == S_OK && type->SetUINT64(MF_MT_FRAME_RATE, rate) == S_OK &&
         type->SetUINT64(MF_MT_FRAME_SIZE, size) == S_OK &&
         type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1) == S_OK &&
         type->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, aspect) == S_OK &&
         mf.reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, type) == S_OK;
}

// The X8R8G8B8 movie image over the RGB buffer, and the two plane buffers.
bool MakeFrameBuffers(MovieHandle* movie) {
  MediaFoundationMoviePart& mf = movie->mf;
  // Rows of four bytes per pixel rounded to 16: 1366 pixels give 5464, then 5472.
  const int pitch = static_cast<int>(RoundUp(uint64_t{mf.width} * 4, 16));
  BASEIMAGE& image = movie->image;
  image.width = static_cast<int>(mf.width);
  image.height = static_cast<int>(mf.height);
  image.pitch = pitch;
  MakeColorFormatXRGB8(&image.format);
  mf.rgbBuffer = static_cast<uint8_t*>(TrackedCalloc(static_cast<size_t>(pitch) * mf.height, __FILE__, __LINE__));
  if (mf.rgbBuffer == nullptr) return false;
  image.pixels = mf.rgbBuffer;
  // The image borrows rgbBuffer, which CloseMFMovie frees.
  movie->imageNotOwned = 1;
  movie->frameImage = &image;
  movie->frameKind = 0;
  movie->deliversAlpha = 0;
  mf.yWidth = mf.width;
  mf.yHeight = mf.height;
  // Y rows are padded to 16 bytes; the UV buffer shares that pitch since each of its rows holds
  // uvWidth U and V bytes interleaved.
  mf.yPitch = static_cast<int32_t>(RoundUp(mf.width, 16));
  mf.uvWidth = mf.width / 2;
  mf.uvHeight = mf.height / 2;
  mf.uvPitch = mf.yPitch;
  mf.yBuffer = static_cast<uint8_t*>(TrackedCalloc(static_cast<size_t>(mf.yPitch) * mf.yHeight, __FILE__, __LINE__));
  mf.uvBuffer =
      static_cast<uint8_t*>(TrackedCalloc(static_cast<size_t>(mf.uvPitch) * mf.uvHeight, __FILE__, __LINE__));
  // When only one allocation succeeds, FailOpen frees it; FreeInto skips the null one.
  return mf.yBuffer != nullptr && mf.uvBuffer != nullptr;
}

// The movie's audio, decoded from the same file by the sound layer's Media
// Foundation decoder alone.
void LoadMovieSound(MovieHandle* movie, void* asyncContext) {
  LoadSoundParams params;
  FillLoadSoundParams(&params);
  params.keep = 1;
  params.vorbisReaderVariant = 1;
  // Loaded from movie->path, which is the temporary copy when one was made.
  params.decoderDisableFlags = kOnlyMediaFoundationSound;
  params.storageType = SoundStorageFile;
  movie->sound = LoadSoundHandleFromFile(&params, movie->path, 1, -1, 0, asyncContext != nullptr ? 1 : 0);
  // On failure the sound stays -1, which HasSound reads as no sound.
  if (movie->sound == -1) return;
  movie->soundTotalTime = static_cast<int32_t>(GetSoundHandleTotalTime(movie->sound));
  movie->soundFrequency = GetSoundHandleFrequency(movie->sound);
}

}  // namespace

int OpenMovieWithMediaFoundation(MovieHandle* movie, const char16_t* path, int* width, int* height, int infoOnly,
                                 void* asyncContext) {
  EnsureApiTableLoaded();
  MediaFoundationMoviePart& mf = movie->mf;
  // The buffers are nulled before any early return, so FailOpen and CloseMFMovie never free stale
  // pointers.
  movie->image.pixels = nullptr;
  movie->callbackRan = 0;
  mf.rgbBuffer = nullptr;
  mf.yBuffer = nullptr;
  mf.uvBuffer = nullptr;
  mf.lastSampleTime = -1;
  mf.lastSampleFrame = -1;
  if (!MediaFoundationPresent()) return -1;
  if (StartMediaFoundation() != 0) {
    LogAddUtf16(u"MFStartup Error\n");
    return -1;
  }
  if (!OpenReader(movie, path)) return FailOpen(movie);
  UINT64 size = 0;
  if (mf.reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, &mf.currentType) != S_OK ||
      mf.currentType == nullptr) {
    mf.currentType = nullptr;
    return FailOpen(movie);
  }
  if (mf.currentType->GetUINT64(MF_MT_FRAME_SIZE, &size) != S_OK) return FailOpen(movie);
  mf.width = static_cast<uint32_t>(size >> 32);
  mf.height = static_cast<uint32_t>(size & 0xFFFFFFFFu);
  // An information-only open answers the size here, holding the reader and current type but no
  // buffers.
  if (infoOnly != 0) {
    if (width != nullptr) *width = static_cast<int>(mf.width);
    if (height != nullptr) *height = static_cast<int>(mf.height);
    return 0;
  }
  // ReadVideoFormat checks the width and height set just above.
  if (!ReadVideoFormat(movie) || !SetIyuvOutput(mf)) return FailOpen(movie);
  movie->timePerFrame = FrameTime(mf);
  movie->playSpeed = 1.0;
  if (!MakeFrameBuffers(movie)) return FailOpen(movie);
  if (width != nullptr) *width = static_cast<int>(mf.width);
  if (height != nullptr) *height = static_cast<int>(mf.height);
  mf.targetFrame = 0;
  LoadMovieSound(movie, asyncContext);
  mf.rgbUpToDate = 0;
  mf.planesUpToDate = 0;
  const int planes = ShaderAvailable != 0 ? 1 : 0;
  // Reads the first frame in the shown form; a failed read does not fail the open.
  ReadMFMovieFrame(movie, 1 - planes, planes, asyncContext);
  return 0;
}

int ReadMFMovieFrame(MovieHandle* movie, int wantRgb, int wantPlanes, void* asyncContext) {
  MediaFoundationMoviePart& mf = movie->mf;
  // Nothing to do when every form asked for already holds the target frame.
  if ((wantPlanes == 0 || mf.planesUpToDate != 0) && (wantRgb == 0 || mf.rgbUpToDate != 0)) return 0;
  if (!Timed(movie)) return -1;
  IMFSample* sample = nullptr;
  // Decodes and drops samples until one reaches the target; when the reader is already at or past
  // it, no sample is read and the buffers keep the previous picture.
  while (mf.lastSampleFrame < mf.targetFrame) {
    ReleaseInto(&sample);
    DWORD flags = 0;
    LONGLONG time = 0;
    const HRESULT read =
        mf.reader->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, &flags, &time, &sample);
    // An error or the end of the stream ends the read with -1, and the forms stay marked stale.
    if (read != S_OK || (flags & (MF_SOURCE_READERF_ERROR | MF_SOURCE_READERF_ENDOFSTREAM)) != 0) {
      ReleaseInto(&sample);
      return -1;
    }
    // A media-type change carries no picture; the loop reads again and releases this sample at its
    // top.
    if ((flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) != 0) continue;
    if (sample == nullptr) return -1;
    mf.lastSampleFrame = SampleFrame(movie, time);
    mf.lastSampleTime = time;
  }
  // Only the last sample read is copied into the plane buffers.
  if (sample != nullptr) {
    const int copied = CopySamplePlanes(mf, sample);
    sample->Release();
    if (copied != 0) return -1;
  }
  // Below shader model 200, or when either plane graph cannot be made, planesUpToDate stays 0 and
  // a later call tries again.
  if (wantPlanes != 0 && GetShaderModelLevel() >= 200 &&
      MakePlaneGraph(1, static_cast<int>(mf.yWidth), static_cast<int>(mf.yHeight), &movie->yPlaneGraph,
                     asyncContext) == 0 &&
      MakePlaneGraph(2, static_cast<int>(mf.uvWidth), static_cast<int>(mf.uvHeight), &movie->uvPlaneGraph,
                     asyncContext) == 0) {
    TransferPlane(movie->yPlaneGraph, 1, static_cast<int>(mf.yWidth), static_cast<int>(mf.yHeight), mf.yPitch,
                  mf.yBuffer);
    TransferPlane(movie->uvPlaneGraph, 2, static_cast<int>(mf.uvWidth), static_cast<int>(mf.uvHeight), mf.uvPitch,
                  mf.uvBuffer);
    mf.planesUpToDate = 1;
  }
  // RGB is converted from the same Y and UV buffers, so both forms show the same frame.
  if (wantRgb != 0 && mf.rgbUpToDate == 0) {
    ConvertMoviePlanesToRgb({mf.yBuffer, static_cast<int>(mf.yWidth), static_cast<int>(mf.yHeight), mf.yPitch,
                             mf.uvBuffer, static_cast<int>(mf.uvWidth), static_cast<int>(mf.uvHeight), mf.uvPitch},
                            &movie->image);
    mf.rgbUpToDate = 1;
  }
  return 0;
}

int AdvanceMFMovieFrames(MovieHandle* movie, int n) {
  MediaFoundationMoviePart& mf = movie->mf;
  if (n <= 0 || !Timed(movie)) return 0;
  // Compared as n > frameCount - targetFrame so targetFrame + n cannot overflow; the target never
  // goes past frameCount.
  mf.targetFrame = n > mf.frameCount - mf.targetFrame ? mf.frameCount : mf.targetFrame + n;
  // The reader already ran to or past the target, so the forms stay as they are.
  if (mf.lastSampleFrame >= mf.targetFrame) return 0;
  mf.rgbUpToDate = 0;
  mf.planesUpToDate = 0;
  ReadShownForm(movie);
  return 0;
}

int SeekPlatformMovieToFrame(MovieHandle* movie, int frame) {
  const MediaFoundationMoviePart& mf = movie->mf;
  if (!Timed(movie) || frame < 0 || frame >= mf.frameCount) return -1;
  // The frame's time in 100-ns units: frame 30 at 30000/1001 is 30 * 1001 * 10000000 / 30000 =
  // 10010000.
  const int64_t time =
      Saturate64(Int128{frame} * mf.rateDenominator * kHundredNsPerSecond / mf.rateNumerator);
  // When positioning fails, the target, the clock and the sound are left unchanged.
  if (SetReaderPosition(movie, time) != 0) return -1;
  // No frame is read here; callers read the new target when they need it.
  TakeSeekTarget(movie, frame);
  return 0;
}

int HasMFMovieReader(const MovieHandle* movie) { return movie->mf.reader != nullptr ? 1 : 0; }

int GetMFMoviePlayState(MovieHandle* movie) { return movie->playing; }

int GetMFMovieFrameCount(MovieHandle* movie) { return movie->mf.frameCount; }

int PlayMFMovie(MovieHandle* movie, int) {
  if (!Timed(movie)) return -1;
  // The target frame is read before the clock starts, and the clock restarts at that frame's
  // start, so play resumes from the frame shown.
  ReadShownForm(movie);
  if (HasSound(movie)) PlaySoundHandle(movie->sound, SoundPlayBack, 0);
  movie->clockBase = static_cast<int64_t>(GetTimeUs());
  movie->playPosition = FrameStartPosition(movie->mf, movie->mf.targetFrame);
  return 0;
}

int PauseMFMovie(MovieHandle* movie) {
  if (HasSound(movie)) StopSoundHandle(movie->sound, 0);
  // The refresh brings the clock and the frame up to now after the sound is stopped.
  RefreshMFMovieFrame(movie, 0);
  return 0;
}

int SeekMFMovie(MovieHandle* movie, int milliseconds) {
  const MediaFoundationMoviePart& mf = movie->mf;
  if (!Timed(movie) || milliseconds < 0) return -1;
  // Milliseconds to a frame by rounding down: 1000 ms at 30 fps gives 1000000 * 1966080 /
  // 65536000000 = 30.
  const Int128 frame = Int128{milliseconds} * 1000 * FixedRate(mf) / kFixedMicroseconds;
  if (frame >= mf.frameCount) return -1;
  // The reader goes to the exact millisecond time in 100-ns units, not to the frame's start.
  if (SetReaderPosition(movie, int64_t{milliseconds} * 10000) != 0) return -1;
  TakeSeekTarget(movie, static_cast<int>(frame));
  ReadShownForm(movie);
  return 0;
}

int SetMFMovieVolume(MovieHandle* movie, int volume) {
  // The volume is clamped to 0..10000 before it goes to the sound as a decibel value.
  const int clamped = volume < 0 ? 0 : volume > 10000 ? 10000 : volume;
  if (HasSound(movie)) SetSoundHandleVolumeDb(clamped, movie->sound);
  return 0;
}

int SetMFMoviePlaySpeed(MovieHandle* movie, double rate) {
  movie->playSpeed = rate;
  // The sound's frequency is scaled with the speed: 44100 at 0.5 gives 22050.
  if (HasSound(movie)) SetSoundHandleFrequency(static_cast<int>(movie->soundFrequency * rate), movie->sound);
  return 0;
}

int GetMFMoviePlayTime(MovieHandle* movie) {
  if (!Timed(movie)) return -1;
  RefreshMFMovieFrame(movie, 0);
  const MediaFoundationMoviePart& mf = movie->mf;
  // The target frame's start in milliseconds: frame 30 at 30000/1001 gives 1001.
  return Saturate32(Int128{mf.targetFrame} * mf.rateDenominator * 1000 / mf.rateNumerator);
}

int RefreshMFMovieFrame(MovieHandle* movie, int) {
  MediaFoundationMoviePart& mf = movie->mf;
  if (!Timed(movie)) {
    // A movie without a clock only gets its callback.
    RunCallback(movie);
    return 0;
  }
  // A stopped movie's clock does not move; only the shown form of the target frame is brought up
  // to date.
  if (movie->stopped != 0) {
    if (ShaderAvailable != 0 && mf.planesUpToDate == 0) ReadMFMovieFrame(movie, 0, 1, nullptr);
    if (ShaderAvailable == 0 && mf.rgbUpToDate == 0) ReadMFMovieFrame(movie, 1, 0, nullptr);
    RunCallback(movie);
    return 0;
  }
  const int64_t now = static_cast<int64_t>(GetTimeUs());
  const int frame = DueFrame(movie, now);
  if (frame != mf.targetFrame) {
    movie->newFrame = 1;
    // An earlier due frame comes from wrapping while looping.
    if (frame < mf.targetFrame) {
      // Wrapped: the reader and the sound go back, and the frame is shown now
      // rather than after the next advance.
      if (SeekPlatformMovieToFrame(movie, frame) == 0) ReadShownForm(movie);
    } else {
      int steps = frame - mf.targetFrame;
      if (steps == 2) {
        // Two frames due at once advance one unless the last change is that
        // far in the future.
        const int64_t perFrame = movie->timePerFrame / 10;
        // timePerFrame is in 100-ns units while now is in microseconds, so perFrame is one frame
        // and the first term a tenth of one: at 30 fps, 33333 and 3333.
        const int64_t ahead = movie->timePerFrame / 100 + movie->lastFrameChange - now;
        if (perFrame == 0 || ahead / perFrame < 2) steps = 1;
      }
      // Larger jumps advance in one call, which decodes through the skipped samples.
      AdvanceMFMovieFrames(movie, steps);
    }
    movie->lastFrameChange = now;
  }
  // A non-looping movie stops on its last frame once its sound is absent or not reported playing.
  if (frame == mf.targetFrame && frame >= mf.frameCount - 1 && !Loops(movie)) {
    if (!HasSound(movie) || IsSoundHandlePlaying(movie->sound) != 1) {
      movie->playing = 0;
      movie->stopped = 1;
    }
  }
  RunCallback(movie);
  return 0;
}

int CloseMFMovie(MovieHandle* movie) {
  MediaFoundationMoviePart& mf = movie->mf;
  // Without a reader there is nothing to close, so a second close does nothing.
  if (mf.reader == nullptr) return 0;
  if (HasSound(movie)) FreeHandle(movie->sound, 0, nullptr);
  // The sound handle is zeroed, so HasSound is false after the close.
  movie->sound = 0;
  ReleaseInto(&mf.reader);
  ReleaseInto(&mf.currentType);
  ReleaseInto(&mf.outputType);
  // The image is cleared only while it still borrows rgbBuffer.
  if (movie->image.pixels == mf.rgbBuffer) movie->image.pixels = nullptr;
  FreeInto(&mf.rgbBuffer);
  FreeInto(&mf.yBuffer);
  FreeInto(&mf.uvBuffer);
  return 0;
}

int ShutdownMediaFoundation() {
  // The answer is 0 whatever StopMediaFoundation returns.
  StopMediaFoundation();
  return 0;
}
