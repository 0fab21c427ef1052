// Decoding through sound conversion against the bare readers on the same
// bytes: libsndfile's sf_read_short for PCM, float, IMA ADPCM and µ-law WAVE,
// ov_read for Ogg Vorbis, op_read for Opus and mpg123_read (with the platform
// codec's settings) for MP3. Each side opens the file once; each run seeks
// back to the first sample and decodes the whole file in 4096-byte reads.
// Bytes per second are of the 16-bit output; 10 s of sound, so a tenth of
// real time is 1.76 MB/s. Then whole-sound decodes, open to close, as a load
// makes them.
#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <opusfile.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "FileAccess.h"
#include "Memory.h"
#include "Sound/PlatformSoundDecoders.h"
#include "Sound/SoundConvert.h"
#include "bench/RatioReporter.h"
#include "tests/fixtures/CompressedSoundWriters.h"
#include "tests/fixtures/SoundWriters.h"

namespace {

// Every file encodes the same 44,100 Hz signal, so each pair of cases decodes the same sound at
// the same rate.
constexpr int kRate = 44100;
// Ten seconds of frames: 441,000 stereo frames make 441,000 × 4 = 1,764,000 bytes of 16-bit output
// per whole decode.
constexpr int kFrames = kRate * 10;
// Bytes asked for per read on both sides: 1,024 stereo 16-bit frames. The 1,764,000-byte output
// takes 430 full reads (1,761,280 bytes) and a last short read of 2,720 bytes.
constexpr int kRead = 4096;

// One byte image per encoding of the one test signal. Each image is read in place through the
// memory callbacks below and is never changed.
struct Files {
  std::vector<uint8_t> pcm, floats, vorbis, opus, mp3, adpcm, muLaw;
};

// The function-local static is built on the first call and kept for the process, so each encoder
// runs once. Every case calls this before its timed loop, so the encoding is never timed.
const Files& TheFiles() {
  static const Files files = [] {
    Files f;
    const std::vector<int16_t> signal = SoundTestSignal(2, kFrames, kRate, 9);
    SndfileWaveSpec wave;
    wave.pcm = signal;
    f.pcm = WriteWaveWithSndfile(wave);
    SndfileWaveSpec floatWave;
    floatWave.floatData = true;
    // Divides by 32,768, so the 16-bit range maps onto [-1, 1): for example, 16,384 becomes 0.5
    // and -32,768 becomes -1.0.
    for (int16_t value : signal) floatWave.floats.push_back(value / 32768.0f);
    f.floats = WriteWaveWithSndfile(floatWave);
    VorbisFileSpec vorbis;
    vorbis.samples = signal;
    vorbis.quality = 0.4f;
    f.vorbis = EncodeVorbisFile(vorbis);
    OpusFileSpec opus;
    opus.rate = kRate;
    opus.samples = signal;
    opus.bitrate = 128000;
    f.opus = EncodeOpusFile(opus);
    Mp3EncodeSpec mp3;
    mp3.samples = signal;
    mp3.bitrateKbps = 192;
    f.mp3 = EncodeMp3File(mp3);
    SndfileWaveSpec adpcm;
    adpcm.imaAdpcm = true;
    adpcm.pcm = signal;
    f.adpcm = WriteWaveWithSndfile(adpcm);
    // Any byte is a µ-law code: the signal's high bytes make a sound of it.
    std::vector<uint8_t> codes;
    // The shift keeps the sign-extended high byte: 0x1234 gives 0x12, and -256 gives -1, which the
    // cast turns into 0xFF.
    for (int16_t value : signal) codes.push_back(static_cast<uint8_t>(value >> 8));
    // One code byte per sample for two channels at kRate, so the data chunk is half the size of
    // the 16-bit signal's.
    f.muLaw = WriteG711Wave(platform::WAVE_FORMAT_MULAW, 2, kRate, codes);
    return f;
  }();
  return files;
}

// A conversion over a memory stream on the file, closed with it.
struct Conversion {
  // The stream is built first in the initializer list because the conversion opens over it.
  // `opened` is true only when OpenSoundConvert returns 0.
  explicit Conversion(const std::vector<uint8_t>& file) : stream(NewMemoryStream(file.data(), file.size())) {
    opened = OpenSoundConvert(&convert, GetMemoryOps(), stream, 0, 2, 0) == 0;
  }
  // Closes the conversion before the memory stream it reads through. A failed open is not closed,
  // but the stream always is.
  ~Conversion() {
    if (opened) CloseSoundConvert(&convert);
    MemoryOpsClose(stream);
  }
  // Declared before `convert`, so it is initialized first.
  MemoryStream* stream;
  // Zero-initialized, so it holds no stale fields when the open fails.
  SoundConvert convert{};
  bool opened = false;
};

// The conversion is opened once outside the timed loop, so only seeking and decoding are timed.
// `bytes` sums every run's output, and SetBytesProcessed divides it by the total time to give
// bytes per second.
void ConvertWhole(benchmark::State& state, const std::vector<uint8_t>& file) {
  std::vector<uint8_t> out(kRead);
  int64_t bytes = 0;
  Conversion conversion(file);
  if (!conversion.opened) {
    state.SkipWithError("open failed");
    return;
  }
  for (auto _ : state) {
    SeekSoundConvert(&conversion.convert, 0);
    // Stops at the first read that does not fill the buffer. When the output is an exact multiple
    // of kRead, one extra read returning 0 ends the loop.
    for (int64_t got = kRead; got == kRead;) {
      got = ReadSoundConvert(&conversion.convert, out.data(), kRead);
      bytes += got;
    }
    // Keeps the compiler from treating the decoded reads as unused and dropping them.
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(bytes);
}

// ---- libsndfile over the same bytes ----

struct MemoryImage {
  // Points at a vector in TheFiles, which outlives every reader; the image does not own it.
  const std::vector<uint8_t>* bytes;
  // The next offset to read, kept within [0, size] by ImageSeek and ImageRead.
  sf_count_t position;
};

sf_count_t ImageLength(void* user) { return static_cast<sf_count_t>(static_cast<MemoryImage*>(user)->bytes->size()); }
// Any `whence` other than SEEK_SET or SEEK_CUR counts from the end. The target is clamped: with a
// size of 1,000, a SEEK_CUR of +200 from 900 lands on 1,000.
sf_count_t ImageSeek(sf_count_t offset, int whence, void* user) {
  auto* image = static_cast<MemoryImage*>(user);
  const sf_count_t size = static_cast<sf_count_t>(image->bytes->size());
  const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? image->position : size;
  image->position = std::clamp<sf_count_t>(base + offset, 0, size);
  return image->position;
}
// Copies at most what is left, so reads at the end return 0, which libsndfile takes as the end of
// the data.
sf_count_t ImageRead(void* buffer, sf_count_t count, void* user) {
  auto* image = static_cast<MemoryImage*>(user);
  const sf_count_t n = std::min(count, static_cast<sf_count_t>(image->bytes->size()) - image->position);
  std::memcpy(buffer, image->bytes->data() + image->position, static_cast<size_t>(n));
  image->position += n;
  return n;
}
// Writes nothing, since the image is only ever opened with SFM_READ.
sf_count_t ImageWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t ImageTell(void* user) { return static_cast<MemoryImage*>(user)->position; }

// Mirrors ConvertWhole on libsndfile: the file is opened once, and each run seeks to frame 0 and
// reads 4,096-byte blocks until a short read.
void SndfileWhole(benchmark::State& state, const std::vector<uint8_t>& file) {
  SF_VIRTUAL_IO io = {ImageLength, ImageSeek, ImageRead, ImageWrite, ImageTell};
  std::vector<short> out(kRead / 2);
  int64_t bytes = 0;
  MemoryImage image{&file, 0};
  // libsndfile fills this on a read open, and its format field must start as zero.
  SF_INFO info{};
  SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, &image);
  if (sound == nullptr) {
    state.SkipWithError("open failed");
    return;
  }
  for (auto _ : state) {
    sf_seek(sound, 0, SEEK_SET);
    // sf_read_short counts shorts, not bytes, so 2,048 shorts fill the 4,096-byte block and `got *
    // 2` converts the count to bytes.
    for (sf_count_t got = kRead / 2; got == kRead / 2;) {
      got = sf_read_short(sound, out.data(), kRead / 2);
      bytes += got * 2;
    }
    benchmark::DoNotOptimize(out.data());
  }
  sf_close(sound);
  state.SetBytesProcessed(bytes);
}

// ---- The Ogg readers ----

size_t OggRead(void* buffer, size_t size, size_t count, void* source) {
  // Behaves like fread, returning whole items of `size` bytes, so it returns 0 once the image is
  // used up, which ends vorbisfile's reading.
  auto* image = static_cast<MemoryImage*>(source);
  const size_t left = image->bytes->size() - static_cast<size_t>(image->position);
  const size_t n = std::min(size * count, left);
  std::memcpy(buffer, image->bytes->data() + image->position, n);
  image->position += static_cast<sf_count_t>(n);
  return n / size;
}
// Origins have the same meanings as in ImageSeek. Out-of-range targets are clamped instead of
// reported, and 0 is always returned.
int OggSeek(void* source, ogg_int64_t offset, int origin) {
  ImageSeek(offset, origin, source);
  return 0;
}
long OggTell(void* source) { return static_cast<long>(static_cast<MemoryImage*>(source)->position); }

// Each Convert case and its bare peer take the same bytes from TheFiles, so the ratios main prints
// compare decoders on identical input.
void BM_ConvertWavePcm(benchmark::State& state) { ConvertWhole(state, TheFiles().pcm); }
void BM_SndfileWavePcm(benchmark::State& state) { SndfileWhole(state, TheFiles().pcm); }
void BM_ConvertWaveFloat(benchmark::State& state) { ConvertWhole(state, TheFiles().floats); }
void BM_SndfileWaveFloat(benchmark::State& state) { SndfileWhole(state, TheFiles().floats); }
void BM_ConvertVorbis(benchmark::State& state) { ConvertWhole(state, TheFiles().vorbis); }
void BM_ConvertOpus(benchmark::State& state) { ConvertWhole(state, TheFiles().opus); }
// IMA ADPCM goes through the platform's source reader, µ-law through the
// compression manager.
void BM_ConvertWaveAdpcm(benchmark::State& state) { ConvertWhole(state, TheFiles().adpcm); }
void BM_SndfileWaveAdpcm(benchmark::State& state) { SndfileWhole(state, TheFiles().adpcm); }
void BM_ConvertWaveMuLaw(benchmark::State& state) {
  // Runs on each call of the case, outside the timed loop, before the µ-law conversion opens.
  StartPlatformSoundDecoders();
  ConvertWhole(state, TheFiles().muLaw);
}
void BM_SndfileWaveMuLaw(benchmark::State& state) { SndfileWhole(state, TheFiles().muLaw); }
void BM_ConvertMp3(benchmark::State& state) {
  // As for µ-law, called before the MP3 conversion opens, outside the timed loop.
  StartPlatformSoundDecoders();
  ConvertWhole(state, TheFiles().mp3);
}

void BM_BareVorbis(benchmark::State& state) {
  const std::vector<uint8_t>& file = TheFiles().vorbis;
  // The close hook is null, so ov_clear leaves the stack-held image alone.
  const ov_callbacks hooks = {OggRead, OggSeek, nullptr, OggTell};
  std::vector<char> out(kRead);
  int64_t bytes = 0;
  MemoryImage image{&file, 0};
  OggVorbis_File reader;
  if (ov_open_callbacks(&image, &reader, nullptr, 0, hooks) != 0) {
    state.SkipWithError("open failed");
    return;
  }
  for (auto _ : state) {
    ov_pcm_seek(&reader, 0);
    int link;
    for (long got = 1; got > 0 || got == OV_HOLE;) {
      // Arguments 0, 2 and 1 ask for little-endian, 2-byte, signed samples: the same 16-bit output
      // the conversion gives. OV_HOLE, a gap in the data, is read past; 0 (end) or another error
      // ends the loop.
      got = ov_read(&reader, out.data(), kRead, 0, 2, 1, &link);
      if (got > 0) bytes += got;
    }
    benchmark::DoNotOptimize(out.data());
  }
  ov_clear(&reader);
  state.SetBytesProcessed(bytes);
}

void BM_BareOpus(benchmark::State& state) {
  const std::vector<uint8_t>& file = TheFiles().opus;
  std::vector<opus_int16> out(kRead / 2);
  int64_t bytes = 0;
  int error;
  // Reads the vector in place, so no callbacks are needed.
  OggOpusFile* reader = op_open_memory(file.data(), file.size(), &error);
  if (reader == nullptr) {
    state.SkipWithError("open failed");
    return;
  }
  for (auto _ : state) {
    op_pcm_seek(reader, 0);
    for (int got = 1; got > 0 || got == OP_HOLE;) {
      // op_read takes the buffer length in shorts (2,048) and returns samples per channel. With
      // two 2-byte channels, 1,024 samples count as 4,096 bytes.
      got = op_read(reader, out.data(), static_cast<int>(out.size()), nullptr);
      if (got > 0) bytes += int64_t{got} * 4;
    }
    benchmark::DoNotOptimize(out.data());
  }
  op_free(reader);
  state.SetBytesProcessed(bytes);
}

// A fresh decoder per run, as the conversion's seek to the first sample starts its stream again.
void BM_BareMpg123(benchmark::State& state) {
  const std::vector<uint8_t>& file = TheFiles().mp3;
  std::vector<unsigned char> out(kRead);
  int64_t bytes = 0;
  for (auto _ : state) {
    // The handle is made and set up inside the timed loop, so the setup is part of each run's
    // time.
    mpg123_handle* decoder = mpg123_new(nullptr, nullptr);
    long flags = 0;
    double unused = 0;
    // Reads the current flags so that only the gapless bit is cleared and the other two bits are
    // added; the rest stay as the library set them.
    mpg123_getparam(decoder, MPG123_FLAGS, &flags, &unused);
    mpg123_param(decoder, MPG123_FLAGS, (flags & ~MPG123_GAPLESS) | MPG123_QUIET | MPG123_IGNORE_INFOFRAME, 0);
    // Clears every output format and allows only 44,100 Hz stereo signed 16-bit, matching the
    // other side's output.
    mpg123_format_none(decoder);
    mpg123_format(decoder, kRate, 2, MPG123_ENC_SIGNED_16);
    // In feed mode the whole file is handed over in one call, and mpg123_read decodes from what
    // was fed.
    mpg123_open_feed(decoder);
    mpg123_feed(decoder, file.data(), file.size());
    for (;;) {
      size_t done = 0;
      const int result = mpg123_read(decoder, out.data(), out.size(), &done);
      bytes += static_cast<int64_t>(done);
      // The first read reports the format with MPG123_NEW_FORMAT and may give no bytes, so the
      // loop goes on. Running out of fed data (MPG123_NEED_MORE) or an error ends it.
      if (result == MPG123_NEW_FORMAT) continue;
      if (result != MPG123_OK || done == 0) break;
    }
    mpg123_delete(decoder);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(bytes);
}

// ---- Whole-sound decodes, as a sound kept as PCM is loaded ----

// Open, the whole sound into a block of its own, close: what a load does.
void BM_WholeVorbis(benchmark::State& state) {
  const std::vector<uint8_t>& file = TheFiles().vorbis;
  int64_t bytes = 0;
  for (auto _ : state) {
    // Built inside the loop, so the memory stream's creation, the open and the close are all timed
    // with the decode.
    Conversion conversion(file);
    platform::WAVEFORMATEX format;
    void* pcm = nullptr;
    int64_t count = 0;
    if (!conversion.opened || DecodeWholeSoundConvert(&conversion.convert, &format, &pcm, &count) != 0) {
      state.SkipWithError("decode failed");
      return;
    }
    benchmark::DoNotOptimize(pcm);
    bytes += count;
    // Each run's block is freed, so the next run decodes into newly allocated memory.
    TrackedFree(pcm);
  }
  state.SetBytesProcessed(bytes);
}

// The same conversion into a block kept from run to run: the share of the
// whole decode that is the fresh block's first touch of its pages.
void BM_WholeVorbisKept(benchmark::State& state) {
  const std::vector<uint8_t>& file = TheFiles().vorbis;
  int64_t bytes = 0;
  std::vector<char> kept;
  for (auto _ : state) {
    Conversion conversion(file);
    if (!conversion.opened) {
      state.SkipWithError("open failed");
      return;
    }
    // After the first run the size stays the same, so `kept` is not reallocated and its pages are
    // already touched.
    kept.resize(static_cast<size_t>(GetSoundConvertTotalBytes(&conversion.convert)));
    // One read asks for the whole sound at once.
    bytes += ReadSoundConvert(&conversion.convert, kept.data(), static_cast<int64_t>(kept.size()));
  }
  state.SetBytesProcessed(bytes);
}

// The bare reader's open and whole decode into one block, kept from run to run.
void BM_BareVorbisWhole(benchmark::State& state) {
  const std::vector<uint8_t>& file = TheFiles().vorbis;
  const ov_callbacks hooks = {OggRead, OggSeek, nullptr, OggTell};
  int64_t bytes = 0;
  std::vector<char> kept;
  for (auto _ : state) {
    MemoryImage image{&file, 0};
    OggVorbis_File reader;
    if (ov_open_callbacks(&image, &reader, nullptr, 0, hooks) != 0) {
      state.SkipWithError("open failed");
      return;
    }
    // ov_pcm_total with -1 counts samples per channel over all links; multiplying by 4 gives
    // 16-bit stereo bytes.
    const size_t total = static_cast<size_t>(ov_pcm_total(&reader, -1)) * 4;
    kept.resize(total);
    char* block = kept.data();
    size_t done = 0;
    int link;
    while (done < total) {
      // Caps each read at what is left, so ov_read never writes past the block.
      const long got = ov_read(&reader, block + done, static_cast<int>(std::min<size_t>(kRead, total - done)), 0, 2,
                               1, &link);
      if (got == OV_HOLE) continue;
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    ov_clear(&reader);
    benchmark::DoNotOptimize(block);
    bytes += static_cast<int64_t>(done);
  }
  state.SetBytesProcessed(bytes);
}

// Pairs are registered next to each other; main refers to these names, so a renamed case must be
// renamed there too.
BENCHMARK(BM_ConvertWavePcm);
BENCHMARK(BM_SndfileWavePcm);
BENCHMARK(BM_ConvertWaveFloat);
BENCHMARK(BM_SndfileWaveFloat);
BENCHMARK(BM_ConvertVorbis);
BENCHMARK(BM_BareVorbis);
BENCHMARK(BM_ConvertOpus);
BENCHMARK(BM_BareOpus);
BENCHMARK(BM_ConvertMp3);
BENCHMARK(BM_BareMpg123);
BENCHMARK(BM_ConvertWaveAdpcm);
BENCHMARK(BM_SndfileWaveAdpcm);
BENCHMARK(BM_ConvertWaveMuLaw);
BENCHMARK(BM_SndfileWaveMuLaw);
BENCHMARK(BM_WholeVorbis);
BENCHMARK(BM_WholeVorbisKept);
BENCHMARK(BM_BareVorbisWhole);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Collects each case's timings so that PrintRatio can compare cases by their registered names
  // after the runs.
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("throughput: the bytes_per_second column (16-bit output of 10 s of 44,100 Hz stereo)\n");
  reporter.PrintRatio("conversion / sf_read_short, PCM WAVE (time)", "BM_ConvertWavePcm", "BM_SndfileWavePcm");
  reporter.PrintRatio("conversion / sf_read_short, float WAVE (time)", "BM_ConvertWaveFloat",
                      "BM_SndfileWaveFloat");
  reporter.PrintRatio("conversion / ov_read, Vorbis (time)", "BM_ConvertVorbis", "BM_BareVorbis");
  reporter.PrintRatio("conversion / op_read, Opus (time)", "BM_ConvertOpus", "BM_BareOpus");
  reporter.PrintRatio("conversion / mpg123_read, MP3 at 192 kbit/s (time)", "BM_ConvertMp3", "BM_BareMpg123");
  reporter.PrintRatio("conversion / sf_read_short, IMA ADPCM WAVE (time)", "BM_ConvertWaveAdpcm",
                      "BM_SndfileWaveAdpcm");
  reporter.PrintRatio("conversion / sf_read_short, mu-law WAVE (time)", "BM_ConvertWaveMuLaw", "BM_SndfileWaveMuLaw");
  reporter.PrintRatio("whole decode into a new block / ov_read into one block, Vorbis (time)", "BM_WholeVorbis",
                      "BM_BareVorbisWhole");
  reporter.PrintRatio("whole decode into a kept block / ov_read into one block, Vorbis (time)",
                      "BM_WholeVorbisKept", "BM_BareVorbisWhole");
  benchmark::Shutdown();
  return 0;
}
