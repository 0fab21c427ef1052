// The Audio Compression Manager ("msacm32.dll") on Linux: two codecs to
// 16-bit PCM, MPEG audio over libmpg123's feed interface and the telephone
// companding formats (CCITT G.711 A-law and µ-law). Every other format tag is
// refused, so compressed WAVEs of other kinds go on to the next decoder.
#pragma once

#include "platform/MultimediaErrors.h"
#include "platform/WinTypes.h"
#include "platform/audio/WaveFormat.h"

namespace platform {

constexpr MMRESULT ACMERR_NOTPOSSIBLE = 512;
constexpr MMRESULT ACMERR_UNPREPARED = 514;

constexpr WORD WAVE_FORMAT_ALAW = 0x0006;
constexpr WORD WAVE_FORMAT_MULAW = 0x0007;
constexpr WORD WAVE_FORMAT_MPEG = 0x0050;
constexpr WORD WAVE_FORMAT_MPEGLAYER3 = 0x0055;
constexpr WORD MPEGLAYER3_ID_MPEG = 1;

struct AcmDriver;
struct AcmStream;
using HACMDRIVER = AcmDriver*;
using HACMSTREAM = AcmStream*;
using HACMOBJ = void*;

// acmFormatSuggest: which fields of the destination the caller has fixed.
constexpr DWORD ACM_FORMATSUGGESTF_WFORMATTAG = 0x00010000;
constexpr DWORD ACM_FORMATSUGGESTF_NCHANNELS = 0x00020000;
constexpr DWORD ACM_FORMATSUGGESTF_NSAMPLESPERSEC = 0x00040000;
constexpr DWORD ACM_FORMATSUGGESTF_WBITSPERSAMPLE = 0x00080000;

constexpr DWORD ACM_STREAMOPENF_QUERY = 0x00000001;
constexpr DWORD ACM_STREAMOPENF_NONREALTIME = 0x00000004;
constexpr DWORD ACM_STREAMCONVERTF_BLOCKALIGN = 0x00000004;
constexpr DWORD ACM_STREAMSIZEF_SOURCE = 0x00000000;
constexpr DWORD ACM_STREAMSIZEF_DESTINATION = 0x00000001;
constexpr UINT ACM_METRIC_MAX_SIZE_FORMAT = 50;

constexpr DWORD ACMSTREAMHEADER_STATUSF_DONE = 0x00010000;
constexpr DWORD ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000;

// One conversion: the caller's source and destination and what was used of each.
struct ACMSTREAMHEADER {
  DWORD cbStruct;
  DWORD fdwStatus;
  DWORD_PTR dwUser;
  LPBYTE pbSrc;
  DWORD cbSrcLength;
  DWORD cbSrcLengthUsed;
  DWORD_PTR dwSrcUser;
  LPBYTE pbDst;
  DWORD cbDstLength;
  DWORD cbDstLengthUsed;
  DWORD_PTR dwDstUser;
  DWORD dwReservedDriver[10];
};

// The description of MPEG Layer-3 data, 30 bytes as files and codecs lay it out.
#pragma pack(push, 1)
struct MPEGLAYER3WAVEFORMAT {
  WAVEFORMATEX wfx;
  WORD wID;
  DWORD fdwFlags;
  WORD nBlockSize;
  WORD nFramesPerBlock;
  WORD nCodecDelay;
};
#pragma pack(pop)
static_assert(sizeof(MPEGLAYER3WAVEFORMAT) == 30);

// PCM with the source's channels and rate for MPEG Layer-3 and G.711
// sources; ACMERR_NOTPOSSIBLE for every other source tag.
MMRESULT acmFormatSuggest(HACMDRIVER driver, const WAVEFORMATEX* source, WAVEFORMATEX* destination,
                          DWORD destinationSize, DWORD flags);
// A source acmFormatSuggest takes to the PCM format it gives; one decoder per stream.
MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER driver, const WAVEFORMATEX* source,
                       const WAVEFORMATEX* destination, void* filter, DWORD_PTR callback,
                       DWORD_PTR instance, DWORD flags);
MMRESULT acmStreamClose(HACMSTREAM stream, DWORD flags);
MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
// Decodes what the source completes. Output that does not fit waits for the
// next call; while it waits the stream takes no new source, and it leaves the
// last source byte of a call unused (already taken) so that a caller who
// stops once the source is used up has received every byte.
MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
// G.711: exact, two output bytes for each source byte; MPEG: an estimate
// from the two formats' average bytes per second.
MMRESULT acmStreamSize(HACMSTREAM stream, DWORD inputBytes, DWORD* outputBytes, DWORD flags);
// ACM_METRIC_MAX_SIZE_FORMAT only: the size of the largest format (a DWORD).
MMRESULT acmMetrics(HACMOBJ object, UINT metric, void* value);

// For tests: PCM bytes the streams' decoders have produced in this process,
// and the streams open now.
long long AcmDecodedByteCount();
int AcmOpenStreamCount();

}  // namespace platform
