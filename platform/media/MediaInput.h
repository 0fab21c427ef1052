// How a media file reaches FFmpeg: FFmpeg reads only the bytes the reader
// hands it, picks among the demuxers of the containers games play and the
// decoders of what those carry, and opens nothing by itself. A playlist or manifest (HLS, DASH, concat), an image
// sequence or a movie with external references would otherwise have it open
// whatever files or addresses the media names, past the checks that the
// game's own names went through.
#pragma once

#include <cstdint>
#include <string>

#include "platform/media/Ffmpeg.h"

namespace platform::ffmpeg {

// The demuxers a media file may be read with, by FFmpeg name.
extern const char kPlayedDemuxers[];
// The decoders its streams may be decoded with, by FFmpeg decoder name: a
// container can name any codec, and each decoder is code that reads the
// file's bytes.
extern const char kPlayedDecoders[];

// Opens a demuxer over `io`, which stays the caller's to free after the
// context. `name` (null for none) only helps to recognise the format. The
// answer is FFmpeg's: 0, or a negative error with `*format` null.
int OpenInput(const Functions& ff, AVIOContext* io, const char* name, AVFormatContext** format);

// Opens `decoder` on `codec` as avcodec_open2 does, refused (a negative
// error) unless it is one of the played decoders.
int OpenDecoder(const Functions& ff, AVCodecContext* codec, const AVCodec* decoder);

// A media file opened by path for reading, or -1 (errno set). Anything but a
// regular file (a FIFO, socket, device or folder) is refused as missing
// (ENOENT), and the open never waits for a writer or a device.
int OpenRegularFile(const std::string& path);

// An AVIOContext's reads of an open file; `opaque` points at its descriptor.
int ReadFile(void* opaque, uint8_t* buffer, int size);
int64_t SeekFile(void* opaque, int64_t offset, int whence);

}  // namespace platform::ffmpeg
