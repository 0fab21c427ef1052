#include "platform/media/MediaInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform::ffmpeg {
namespace {

// Every open a demuxer asks for on its own (a playlist's entries, a
// manifest's segments, a movie's external data references) is refused.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

}  // namespace

// MP4, M4A, MOV and 3GP; WMV and WMA; AVI; MPEG program and transport
// streams and elementary video; Ogg; MP3 and the other MPEG audio layers;
// WAVE, RF64 and Wave64; AAC, AC-3 and E-AC-3 streams; FLAC; Matroska and
// WebM; AMR. None of them opens a file other than its own.
const char kPlayedDemuxers[] =
    "mov,asf,avi,mpeg,mpegts,mpegvideo,ogg,mp3,wav,w64,aac,ac3,eac3,flac,matroska,amr";

// What the containers above carry in games, as the platform decodes them:
// H.264 and HEVC; MPEG-4 Part 2, H.263 and Microsoft's MPEG-4 versions;
// WMV 7 to 9 and VC-1; MPEG-1 and -2; Theora, VP8 and VP9; Motion JPEG.
// AAC, MP3, MP2 and MP1; Vorbis, Opus, FLAC and ALAC; AC-3 and E-AC-3; WMA
// (standard, Pro, Lossless, Voice); AMR; the integer and float PCM of WAVE
// and QuickTime, G.711, Microsoft and IMA ADPCM and GSM 6.10.
const char kPlayedDecoders[] =
    "h264,hevc,mpeg4,h263,msmpeg4v1,msmpeg4v2,msmpeg4,wmv1,wmv2,wmv3,vc1,mpeg1video,mpeg2video,theora,vp8,vp9,"
    "mjpeg,"
    "aac,mp3float,mp2,mp1,vorbis,opus,flac,alac,ac3,eac3,wmav1,wmav2,wmapro,wmalossless,wmavoice,amrnb,amrwb,"
    "pcm_u8,pcm_s8,pcm_s16le,pcm_s16be,pcm_s24le,pcm_s24be,pcm_s32le,pcm_s32be,pcm_f32le,pcm_f32be,pcm_f64le,"
    "pcm_f64be,pcm_alaw,pcm_mulaw,adpcm_ms,adpcm_ima_wav,adpcm_ima_qt,gsm_ms";

int OpenInput(const Functions& ff, AVIOContext* io, const char* name, AVFormatContext** format) {
  *format = nullptr;
  AVFormatContext* made = ff.avformat_alloc_context();
  if (made == nullptr) return AVERROR(ENOMEM);
  made->pb = io;
  made->flags |= AVFMT_FLAG_CUSTOM_IO;
  made->io_open = RefuseOpen;
  // No protocol either, should a demuxer reach one without the callback.
  // The decoders that looking at the streams opens are held to the list too.
  if (ff.av_opt_set(made, "format_whitelist", kPlayedDemuxers, 0) < 0 ||
      ff.av_opt_set(made, "codec_whitelist", kPlayedDecoders, 0) < 0 ||
      ff.av_opt_set(made, "protocol_whitelist", "", 0) < 0) {
    ff.avformat_close_input(&made);
    return AVERROR(ENOMEM);
  }
  const int opened = ff.avformat_open_input(&made, name, nullptr, nullptr);
  if (opened < 0) return opened;  // the failed open freed the context
  *format = made;
  return 0;
}

int OpenDecoder(const Functions& ff, AVCodecContext* codec, const AVCodec* decoder) {
  const int listed = ff.av_opt_set(codec, "codec_whitelist", kPlayedDecoders, 0);
  return listed < 0 ? listed : ff.avcodec_open2(codec, decoder, nullptr);
}

int OpenRegularFile(const std::string& path) {
  // Looked at before it is opened, so that no device is opened at all (an
  // open alone can act on one), and again once open, for a name swapped in
  // between.
  struct stat about {};
  if (stat(path.c_str(), &about) != 0) return -1;
  if (!S_ISREG(about.st_mode)) {
    errno = ENOENT;
    return -1;
  }
  // Not waiting: a FIFO swapped in would wait for a writer.
  const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file < 0) return -1;
  if (fstat(file, &about) != 0 || !S_ISREG(about.st_mode)) {
    ::close(file);
    errno = ENOENT;
    return -1;
  }
  // A regular file's reads never wait for a writer: they go on as usual.
  const int flags = fcntl(file, F_GETFL);
  if (flags >= 0) fcntl(file, F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

int ReadFile(void* opaque, uint8_t* buffer, int size) {
  const int file = *static_cast<const int*>(opaque);
  for (;;) {
    const ssize_t read = ::read(file, buffer, static_cast<size_t>(size));
    if (read > 0) return static_cast<int>(read);
    if (read == 0) return AVERROR_EOF;
    if (errno != EINTR) return AVERROR(errno);
  }
}

int64_t SeekFile(void* opaque, int64_t offset, int whence) {
  const int file = *static_cast<const int*>(opaque);
  if ((whence & AVSEEK_SIZE) != 0) {
    struct stat about {};
    return fstat(file, &about) == 0 ? static_cast<int64_t>(about.st_size) : AVERROR(errno);
  }
  whence &= ~AVSEEK_FORCE;
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return AVERROR(EINVAL);
  const off_t at = lseek(file, static_cast<off_t>(offset), whence);
  return at >= 0 ? static_cast<int64_t>(at) : AVERROR(errno);
}

}  // namespace platform::ffmpeg
