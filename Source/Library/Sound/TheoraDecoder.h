// The library's own Ogg Theora movie decoder: an index of the whole file
// (pages, key frames, the packet behind each frame) made at open, and a decode
// thread that keeps a stock of decoded pictures around the frame shown, from
// which the main thread takes the wanted picture as RGB or as plane graphs.
#pragma once

#include <ogg/ogg.h>
#include <theora/theora.h>

#include <cstdint>

#include "FileAccess.h"
#include "Image/BaseImage.h"
#include "Windows/Thread.h"

enum TheoraDecodeState : int32_t {
  TheoraStateIdle = 0,  // the stock is full and holds the current frame
  TheoraStateDecoding = 1,
  TheoraStateSeeking = 2,
  TheoraStateEnded = 3,
  TheoraStateHeld = 4,
};

struct TheoraPageEntry {
  int64_t offset;  // file offset of the page; the first row is 0
  int32_t firstPacket;  // first video packet counted in the page
  int32_t keyFlag;  // never set: every seek rereads from the first page
  int32_t count;  // video packets that end in the page
};

struct TheoraFrameStockEntry {
  int32_t filled;
  int32_t packet;
  uint8_t* yPlane;
  uint8_t* uvPlane;  // U and V interleaved, U first
  int32_t yWidth;
  int32_t yHeight;
  int32_t yStride;
  int32_t uvWidth;
  int32_t uvHeight;
  int32_t uvPitch;
};

struct TheoraDecoder {
  CsRecord lock;
  int32_t state;
  int32_t holdRequest;
  int32_t endRequest;
  int32_t seekRequest;
  int32_t running;
  int32_t seekTarget;
  int32_t endOfData;
  ThreadRecord thread;
  StreamOps ops;
  void* stream;
  ogg_sync_state sync;
  ogg_page page;
  ogg_stream_state streamState;
  ogg_packet packet;
  theora_info info;
  theora_comment comment;
  theora_state decode;
  TheoraPageEntry* pages;
  int32_t pageCount;
  int32_t* frames;
  uint8_t* keyFrames;
  int64_t packetTotal;
  int32_t frameCount;
  int32_t currentFrame;
  int32_t currentPacket;
  int32_t decodedPacket;
  int32_t headerCount;
  TheoraFrameStockEntry* stock;
  int32_t stockSize;
  BASEIMAGE rgbImage;
  int32_t rgbUpToDate;
  int32_t surfaceUsable;
  int32_t surfaceLost;
  int32_t surfaceFormat;
  int32_t surfaceUpToDate;
  int32_t framesOnProcessor;
  int32_t yPlaneGraph;
  int32_t uvPlaneGraph;
  int32_t planesUpToDate;
  void* surface;
  // Capacities of the three tables, and which libogg and libtheora records are live.
  int32_t pageCapacity;
  int32_t frameCapacity;
  int32_t keyFrameCapacity;
  int32_t videoStreamOpen;
  int32_t decoderStarted;
  // Set once libtheora has accepted a video packet: before that the picture
  // it hands out is whatever its memory held.
  int32_t pictureMade;
  // Auto-reset event the decode thread sets when it publishes a picture or ends
  // a seek, so a main thread waiting for one sleeps instead of spinning; null
  // when the platform gave none, and the wait then yields as it goes round.
  void* pictureReady;
  // Auto-reset event the main thread sets when it posts a request or moves the
  // current frame, so the decode thread's pause with nothing to do ends at
  // once; null when the platform gave none.
  void* wake;
};

struct TheoraInfo {
  double frameRate;
  int32_t frameCount;
  int32_t width;  // the picture, not the coded frame
  int32_t height;
};

// A new decoder over the stream, or null (not Ogg, no Theora stream, broken
// headers, no video packet, out of memory). The decoder does not own the stream.
TheoraDecoder* OpenTheoraDecoder(const StreamOps* ops, void* stream, int stockSize,
                                 int framesOnProcessorStored, int framesOnProcessor,
                                 void* asyncContext);
int CloseTheoraDecoder(TheoraDecoder* decoder);
int GetTheoraInfo(TheoraDecoder* decoder, TheoraInfo* info);
int GetTheoraCurrentFrame(TheoraDecoder* decoder);
int SeekTheoraFrame(TheoraDecoder* decoder, int frame);
int SeekTheoraTime(TheoraDecoder* decoder, int64_t microseconds);
int AdvanceTheoraFrames(TheoraDecoder* decoder, int count);
// 1 when the current picture was found and the wanted forms made; 0 when
// nothing was to be done or no picture is available.
int DecodeTheoraFrameToSurface(TheoraDecoder* decoder, int wantRgb, int wantPlanes,
                               int wantSurface, void* asyncContext);
BASEIMAGE* GetTheoraFrameImage(TheoraDecoder* decoder);
int GetTheoraYPlaneGraph(TheoraDecoder* decoder);
int GetTheoraUVPlaneGraph(TheoraDecoder* decoder);
// Always null: no platform surface is made for movies.
void* GetTheoraYuvSurface(TheoraDecoder* decoder);
int SetTheoraSurfaceLost(TheoraDecoder* decoder);
