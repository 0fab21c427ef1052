// FFmpeg for the media reader, opened on first use: most games play no movie,
// and linking it would load some 130 shared libraries at every start.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <string>
#include <vector>

namespace platform::ffmpeg {

// The FFmpeg functions the reader calls, by library.
#define RURAZ_FFMPEG_FUNCTIONS(X)                                                                  \
  X(kAvutil, av_log_set_level)                                                                     \
  X(kAvutil, av_malloc)                                                                            \
  X(kAvutil, av_free)                                                                              \
  X(kAvutil, av_freep)                                                                             \
  X(kAvutil, av_rescale)                                                                           \
  X(kAvutil, av_rescale_q)                                                                         \
  X(kAvutil, av_frame_alloc)                                                                       \
  X(kAvutil, av_frame_free)                                                                        \
  X(kAvutil, av_frame_unref)                                                                       \
  X(kAvutil, av_channel_layout_compare)                                                            \
  X(kAvutil, av_channel_layout_copy)                                                               \
  X(kAvutil, av_channel_layout_default)                                                            \
  X(kAvutil, av_channel_layout_uninit)                                                             \
  X(kAvutil, av_opt_set)                                                                           \
  X(kSwresample, swr_alloc_set_opts2)                                                              \
  X(kSwresample, swr_init)                                                                         \
  X(kSwresample, swr_convert)                                                                      \
  X(kSwresample, swr_get_out_samples)                                                              \
  X(kSwresample, swr_free)                                                                         \
  X(kSwscale, sws_getCachedContext)                                                                \
  X(kSwscale, sws_scale)                                                                           \
  X(kSwscale, sws_freeContext)                                                                     \
  X(kAvcodec, avcodec_find_decoder)                                                                \
  X(kAvcodec, avcodec_alloc_context3)                                                              \
  X(kAvcodec, avcodec_parameters_to_context)                                                       \
  X(kAvcodec, avcodec_open2)                                                                       \
  X(kAvcodec, avcodec_free_context)                                                                \
  X(kAvcodec, avcodec_flush_buffers)                                                               \
  X(kAvcodec, avcodec_send_packet)                                                                 \
  X(kAvcodec, avcodec_receive_frame)                                                               \
  X(kAvcodec, av_packet_alloc)                                                                     \
  X(kAvcodec, av_packet_free)                                                                      \
  X(kAvcodec, av_packet_unref)                                                                     \
  X(kAvcodec, av_get_audio_frame_duration2)                                                        \
  X(kAvformat, avformat_alloc_context)                                                             \
  X(kAvformat, avformat_open_input)                                                                \
  X(kAvformat, avformat_find_stream_info)                                                          \
  X(kAvformat, avformat_close_input)                                                               \
  X(kAvformat, avformat_seek_file)                                                                 \
  X(kAvformat, av_seek_frame)                                                                      \
  X(kAvformat, av_read_frame)                                                                      \
  X(kAvformat, avio_alloc_context)                                                                 \
  X(kAvformat, avio_context_free)                                                                  \
  X(kAvformat, avio_feof)                                                                          \
  X(kAvformat, avio_seek)

enum Library { kAvutil, kSwresample, kSwscale, kAvcodec, kAvformat, kLibraryCount };

struct Functions {
#define RURAZ_FFMPEG_MEMBER(library, name) decltype(&::name) name = nullptr;
  RURAZ_FFMPEG_FUNCTIONS(RURAZ_FFMPEG_MEMBER)
#undef RURAZ_FFMPEG_MEMBER
};

// The shared-object names of the FFmpeg the program was built against, in
// the order of `Library`.
std::vector<std::string> LibraryNames();

// Opens the libraries by these names and resolves every function; false, with
// what failed in `error`, when one is missing. Once opened, they stay loaded.
bool Open(const std::vector<std::string>& names, Functions* functions, std::string* error);

// The table, opened once for the whole program (safe from any thread) with
// FFmpeg's own logging silenced; null when FFmpeg cannot be loaded, after
// telling the player once on standard error.
const Functions* Load();

}  // namespace platform::ffmpeg
