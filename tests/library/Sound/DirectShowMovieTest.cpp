// The DirectShow movie road: the renderer fed with made-up media types and
// samples, as a graph's streaming thread would, and the graph controls over a
// fake filter graph registered in the class table.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Archive.h"
#include "FileAccess.h"
#include "Sound/DirectShowMovie.h"
#include "Sound/MovieRender.h"
#include "Sound/PlatformMovie.h"
#include "platform/com/ComClasses.h"
#include "platform/dshow/DirectShow.h"
#include "tests/doubles/LogDouble.h"
#include "tests/fixtures/ArchiveWriter.h"
#include "tests/support/ScratchFolder.h"

using namespace platform;

namespace {

// A video media type with a video-info block (and room for a palette).
struct VideoType {
  // pbFormat points into block, so this type is only usable while its VideoType lives.
  AM_MEDIA_TYPE type{};
  std::vector<BYTE> block;

  // The block holds the VIDEOINFOHEADER plus 1024 bytes after it, where an 8-bit format's palette
  // sits. Palette byte i holds i*7 cut to a byte: byte 5 is 35, byte 20 is 140, byte 1023 is 7161
  // mod 256.
  VideoType(const GUID& subtype, LONG width, LONG height) : block(sizeof(VIDEOINFOHEADER) + 1024) {
    type.majortype = MEDIATYPE_Video;
    type.subtype = subtype;
    type.formattype = FORMAT_VideoInfo;
    VIDEOINFOHEADER info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    std::memcpy(block.data(), &info, sizeof(info));
    for (size_t i = 0; i < 1024; ++i) block[sizeof(info) + i] = static_cast<BYTE>(i * 7);
    // cbFormat covers the palette room too, so header-size checks pass unless a test lowers it.
    type.cbFormat = static_cast<ULONG>(block.size());
    type.pbFormat = block.data();
  }
  // Overloaded address-of, so &VideoType(...) yields the AM_MEDIA_TYPE pointer the renderer
  // methods take, even for a temporary.
  const AM_MEDIA_TYPE* operator&() const { return &type; }
};

// A sample whose pointer and actual length are just its own byte vector.
class FakeSample final : public ComObject<IMediaSample> {
 public:
  explicit FakeSample(std::vector<BYTE> bytes) : ComObject<IMediaSample>(IID_IUnknown), bytes_(std::move(bytes)) {}
  HRESULT GetPointer(BYTE** data) override {
    *data = bytes_.data();
    return S_OK;
  }
  LONG GetActualDataLength() override { return static_cast<LONG>(bytes_.size()); }

 private:
  std::vector<BYTE> bytes_;
};

// Ends the renderer through its COM reference count rather than delete.
struct RendererDeleter {
  void operator()(D_CMovieRender* renderer) const { renderer->Release(); }
};
using Renderer = std::unique_ptr<D_CMovieRender, RendererDeleter>;

// The result starts as E_FAIL so a creation that never writes it fails the check.
Renderer MakeRenderer() {
  HRESULT result = E_FAIL;
  Renderer renderer(CreateMovieRenderer(nullptr, &result));
  EXPECT_EQ(result, S_OK);
  return renderer;
}

// The test's reference is dropped right after rendering, so a renderer that keeps the sample must
// hold its own reference.
HRESULT Render(D_CMovieRender* renderer, std::vector<BYTE> bytes) {
  auto* sample = new FakeSample(std::move(bytes));
  const HRESULT result = renderer->DoRenderSample(sample);
  sample->Release();
  return result;
}

// Expected answers: null gives E_POINTER, a non-video-info format E_INVALIDARG, a non-video major
// type or unknown subtype E_FAIL; an accepted type also records its format.
TEST(MovieRenderTest, AcceptsOnlyVideoInfoOfItsSubtypes) {
  Renderer renderer = MakeRenderer();
  EXPECT_EQ(renderer->CheckMediaType(nullptr), E_POINTER);
  VideoType type(MEDIASUBTYPE_NV11, 64, 8);
  EXPECT_EQ(renderer->CheckMediaType(&type), S_OK);
  EXPECT_EQ(renderer->format, MOVIE_RENDER_NV11);
  type.type.formattype = FORMAT_WaveFormatEx;
  EXPECT_EQ(renderer->CheckMediaType(&type), E_INVALIDARG);
  type.type.formattype = FORMAT_VideoInfo;
  type.type.majortype = MEDIATYPE_Audio;
  EXPECT_EQ(renderer->CheckMediaType(&type), E_FAIL);
  type.type.majortype = MEDIATYPE_Video;
  type.type.subtype = MEDIASUBTYPE_PCM;
  EXPECT_EQ(renderer->CheckMediaType(&type), E_FAIL);
  // A block too short for the header, or a size no decoder gives, is refused.
  VideoType shortBlock(MEDIASUBTYPE_RGB24, 8, 8);
  // One byte short of the header.
  shortBlock.type.cbFormat = sizeof(VIDEOINFOHEADER) - 1;
  EXPECT_EQ(renderer->SetMediaType(&shortBlock), E_INVALIDARG);
  // A zero width and an INT32_MIN height, whose negation overflows, are both refused, and no
  // refused call leaves mediaTypeSet on.
  EXPECT_EQ(renderer->SetMediaType(&VideoType(MEDIASUBTYPE_RGB24, 0, 8)), E_INVALIDARG);
  EXPECT_EQ(renderer->SetMediaType(&VideoType(MEDIASUBTYPE_RGB24, 8, INT32_MIN)), E_INVALIDARG);
  EXPECT_EQ(renderer->mediaTypeSet, 0);
}

TEST(MovieRenderTest, PitchesAndPlanesFollowTheFormat) {
  struct Case {
    GUID subtype;
    LONG width, height;
    int format, pitch, bottomUp, convert;
    int uvWidth, uvHeight, uvPitch;
  };
  // RGB pitches are width times bytes per pixel rounded up to four: 101*3 = 303 gives 304, 3*2 = 6
  // gives 8, 5*1 gives 8. YUV rows are converted to a 32-bit frame of width*4 = 2560 bytes per row
  // and never bottom-up. Chroma follows the subsampling: YV12 640x360 gives 320x180, NV11 gives
  // 160x360 with pitch 320.
  const Case cases[] = {
      {MEDIASUBTYPE_RGB24, 101, 4, MOVIE_RENDER_RGB24, 304, 1, 0, 0, 0, 0},
      {MEDIASUBTYPE_RGB32, 101, -4, MOVIE_RENDER_RGB32, 404, 0, 0, 0, 0, 0},
      {MEDIASUBTYPE_RGB565, 3, 4, MOVIE_RENDER_RGB565, 8, 1, 0, 0, 0, 0},
      {MEDIASUBTYPE_RGB555, 5, 4, MOVIE_RENDER_RGB555, 12, 1, 0, 0, 0, 0},
      {MEDIASUBTYPE_RGB8, 5, 4, MOVIE_RENDER_RGB8, 8, 1, 0, 0, 0, 0},
      {MEDIASUBTYPE_YUY2, 640, -360, MOVIE_RENDER_YUY2, 2560, 0, 1, 320, 360, 640},
      {MEDIASUBTYPE_UYVY, 640, 360, MOVIE_RENDER_UYVY, 2560, 0, 1, 320, 360, 640},
      {MEDIASUBTYPE_YV12, 640, 360, MOVIE_RENDER_YV12, 2560, 0, 1, 320, 180, 640},
      {MEDIASUBTYPE_NV12, 64, 36, MOVIE_RENDER_NV12, 256, 0, 1, 32, 18, 64},
      {MEDIASUBTYPE_NV11, 640, 360, MOVIE_RENDER_NV11, 2560, 0, 1, 160, 360, 320},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    Renderer renderer = MakeRenderer();
    ASSERT_EQ(renderer->SetMediaType(&VideoType(c.subtype, c.width, c.height)), S_OK);
    EXPECT_EQ(renderer->format, c.format);
    EXPECT_EQ(renderer->width, c.width);
    // Only the height's size is stored; its sign shows up as bottomUp.
    EXPECT_EQ(renderer->height, c.height < 0 ? -c.height : c.height);
    EXPECT_EQ(renderer->framePitch, c.pitch);
    EXPECT_EQ(renderer->bottomUp, c.bottomUp);
    EXPECT_EQ(renderer->convert, c.convert);
    EXPECT_EQ(renderer->uvWidth, c.uvWidth);
    EXPECT_EQ(renderer->uvHeight, c.uvHeight);
    EXPECT_EQ(renderer->uvPitch, c.uvPitch);
    if (c.convert != 0) {
      EXPECT_EQ(renderer->yWidth, c.width);
      EXPECT_EQ(renderer->yPitch, c.width);
    }
    // The first set-up makes no buffers yet: the first sample does.
    EXPECT_EQ(renderer->frameBuffer, nullptr);
  }
  // An RGB8 set-up copies the palette from the block, so entry 5 is 5*7 = 35.
  Renderer palette = MakeRenderer();
  ASSERT_EQ(palette->SetMediaType(&VideoType(MEDIASUBTYPE_RGB8, 4, 4)), S_OK);
  EXPECT_EQ(palette->palette[5], 35);
  EXPECT_EQ(palette->palette[1023], static_cast<uint8_t>(1023 * 7));
}

// A 101x3 RGB24 frame needs 304*3 = 912 bytes with padded rows; 911 bytes still return S_OK but
// make no frame.
TEST(MovieRenderTest, BottomUpRowsAreTurnedOverAndShortSamplesDropped) {
  Renderer renderer = MakeRenderer();
  ASSERT_EQ(renderer->SetMediaType(&VideoType(MEDIASUBTYPE_RGB24, 101, 3)), S_OK);
  EXPECT_EQ(Render(renderer.get(), std::vector<BYTE>(304 * 3 - 1, 9)), S_OK);
  EXPECT_EQ(renderer->newFrame, 0);
  std::vector<BYTE> rows(304 * 3);
  // Source row r is filled with r+1; bottom-up input puts the last source row (3) first in the
  // frame.
  for (size_t row = 0; row < 3; ++row) std::memset(rows.data() + row * 304, static_cast<int>(row + 1), 304);
  EXPECT_EQ(Render(renderer.get(), rows), S_OK);
  ASSERT_NE(renderer->frameBuffer, nullptr);
  EXPECT_EQ(renderer->newFrame, 1);
  EXPECT_EQ(renderer->frameBuffer[0], 3);
  EXPECT_EQ(renderer->frameBuffer[304], 2);
  EXPECT_EQ(renderer->frameBuffer[2 * 304 + 303], 1);
  // A null sample is refused even once a frame exists.
  EXPECT_EQ(renderer->DoRenderSample(nullptr), E_POINTER);

  // Top-down rows are taken as they come.
  ASSERT_EQ(renderer->SetMediaType(&VideoType(MEDIASUBTYPE_RGB24, 101, -3)), S_OK);
  EXPECT_NE(renderer->frameBuffer, nullptr);  // a second set-up makes them at once
  EXPECT_EQ(Render(renderer.get(), rows), S_OK);
  EXPECT_EQ(renderer->frameBuffer[0], 1);
  EXPECT_EQ(renderer->frameBuffer[2 * 304], 3);
}

TEST(MovieRenderTest, YuvFramesAreConvertedOnceThenOnlySplit) {
  Renderer renderer = MakeRenderer();
  // Planes are switched on, so YUY2 samples are split into planes as well as converted.
  ASSERT_EQ(renderer->SetMediaType(&VideoType(MEDIASUBTYPE_YUY2, 640, -360)), S_OK);
  renderer->planesOff = 0;
  // Y0 U Y1 V: luminance 200, colour differences 128 and 128 (grey).
  std::vector<BYTE> grey(640 * 2 * 360);
  // Each 4-byte group is Y0=200, U=100, Y1=210, V=150, so the Y plane starts at 200 and ends at
  // 210, and the interleaved chroma plane starts at 100 and ends at 150.
  for (size_t i = 0; i < grey.size(); i += 4) {
    grey[i] = 200;
    grey[i + 1] = 100;
    grey[i + 2] = 210;
    grey[i + 3] = 150;
  }
  // One byte short of 640*2*360: dropped without error or frame.
  EXPECT_EQ(Render(renderer.get(), std::vector<BYTE>(grey.size() - 1)), S_OK);
  EXPECT_EQ(renderer->newFrame, 0);
  EXPECT_EQ(Render(renderer.get(), grey), S_OK);
  ASSERT_NE(renderer->planeBuffer, nullptr);
  ASSERT_NE(renderer->convertedImage, nullptr);
  EXPECT_EQ(renderer->firstFrameDone, 1);
  // The chroma plane directly follows 640*360 luminance bytes in one buffer.
  EXPECT_EQ(renderer->uvPlane, renderer->planeBuffer + 640 * 360);
  EXPECT_EQ(renderer->planeBuffer[0], 200);
  EXPECT_EQ(renderer->planeBuffer[640 * 360 - 1], 210);
  EXPECT_EQ(renderer->uvPlane[0], 100);
  EXPECT_EQ(renderer->uvPlane[640 * 360 - 1], 150);
  const uint8_t firstPixel = renderer->frameBuffer[0];
  // The converted frame is 32-bit, with the fourth byte of each pixel set to 0xFF.
  EXPECT_EQ(renderer->frameBuffer[3], 0xFF);
  // Later frames reach only the planes.
  std::vector<BYTE> dark(grey.size(), 16);
  // After the first frame, only the planes change: the frame's first pixel stays as converted
  // before.
  EXPECT_EQ(Render(renderer.get(), dark), S_OK);
  EXPECT_EQ(renderer->planeBuffer[0], 16);
  EXPECT_EQ(renderer->frameBuffer[0], firstPixel);
}

// Packed rows are 2 x width bytes, odd widths too: a sample one byte short
// of that is dropped before a decoder or splitter reads past it.
TEST(MovieRenderTest, PackedYuvOfOddWidthNeedsWholeRows) {
  // An odd width of 5, top-down: rows of 2*5 = 10 bytes, 30 in all; 29 bytes give no frame, with
  // or without planes.
  for (const GUID& subtype : {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_UYVY, MEDIASUBTYPE_YVYU}) {
    for (const int planesOff : {0, 1}) {
      SCOPED_TRACE(planesOff);
      Renderer renderer = MakeRenderer();
      ASSERT_EQ(renderer->SetMediaType(&VideoType(subtype, 5, -3)), S_OK);
      renderer->planesOff = planesOff;
      EXPECT_EQ(renderer->SampleBytes(), 5 * 2 * 3);
      EXPECT_EQ(Render(renderer.get(), std::vector<BYTE>(5 * 2 * 3 - 1, 128)), S_OK);
      EXPECT_EQ(renderer->newFrame, 0);
      EXPECT_EQ(Render(renderer.get(), std::vector<BYTE>(5 * 2 * 3, 128)), S_OK);
      EXPECT_EQ(renderer->newFrame, 1);
    }
  }
}

// NV11 8x2 is 16 luminance bytes plus 8 chroma bytes (2 wide, 2 high, pitch 4), 24 in all; with
// planes off no plane buffer is made and each frame is converted, so brighter input gives a
// brighter pixel.
TEST(MovieRenderTest, WithoutPlanesEveryYuvFrameIsConverted) {
  Renderer renderer = MakeRenderer();
  ASSERT_EQ(renderer->SetMediaType(&VideoType(MEDIASUBTYPE_NV11, 8, 2)), S_OK);
  renderer->planesOff = 1;
  EXPECT_EQ(Render(renderer.get(), std::vector<BYTE>(24, 128)), S_OK);
  EXPECT_EQ(renderer->planeBuffer, nullptr);
  const uint8_t grey = renderer->frameBuffer[0];
  EXPECT_EQ(Render(renderer.get(), std::vector<BYTE>(24, 235)), S_OK);
  EXPECT_GT(renderer->frameBuffer[0], grey);
}

// One object answering for the graph and its controls, counting its calls.
class FakeGraph final : public IGraphBuilder, public IMediaControl, public IMediaSeeking, public IBasicAudio {
 public:
  // IUnknown and IGraphBuilder share the IGraphBuilder base; IBasicAudio is refused when noAudio
  // is set. A successful query counts one reference so tests can expect the count back at zero.
  HRESULT QueryInterface(const IID& iid, void** object) override {
    void* found = nullptr;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IGraphBuilder)) found = static_cast<IGraphBuilder*>(this);
    if (IsEqualGUID(iid, IID_IMediaControl)) found = static_cast<IMediaControl*>(this);
    if (IsEqualGUID(iid, IID_IMediaSeeking)) found = static_cast<IMediaSeeking*>(this);
    if (IsEqualGUID(iid, IID_IBasicAudio) && !noAudio) found = static_cast<IBasicAudio*>(this);
    *object = found;
    if (found == nullptr) return E_NOINTERFACE;
    ++references;
    return S_OK;
  }
  ULONG AddRef() override { return ++references; }
  // Never deletes: the graph is a fixture member, and only the count matters.
  ULONG Release() override { return --references; }
  HRESULT AddFilter(IBaseFilter* filter, LPCWSTR) override {
    added = filter;
    return S_OK;
  }
  HRESULT EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
  HRESULT Connect(IPin*, IPin*) override { return E_NOTIMPL; }
  HRESULT Render(IPin*) override { return E_NOTIMPL; }
  // Keeps the path passed in and answers with the result a test sets.
  HRESULT RenderFile(LPCWSTR file, LPCWSTR) override {
    rendered = file;
    return renderResult;
  }
  HRESULT Run() override {
    ++runs;
    return S_OK;
  }
  HRESULT Pause() override {
    ++pauses;
    return S_OK;
  }
  HRESULT Stop() override { return S_OK; }
  // The state reported is always stopped.
  HRESULT GetState(LONG, OAFilterState* state) override {
    *state = State_Stopped;
    return S_OK;
  }
  // After a frame time format is chosen, the stop position is reported in frames (frameCount)
  // instead of time units.
  HRESULT SetTimeFormat(const GUID* format) override {
    frames = IsEqualGUID(*format, TIME_FORMAT_FRAME);
    return S_OK;
  }
  HRESULT GetDuration(LONGLONG* value) override {
    *value = duration;
    return S_OK;
  }
  HRESULT GetStopPosition(LONGLONG* value) override {
    *value = frames ? frameCount : stop;
    return S_OK;
  }
  HRESULT GetCurrentPosition(LONGLONG* value) override {
    *value = current;
    return S_OK;
  }
  HRESULT SetPositions(LONGLONG* position, DWORD, LONGLONG*, DWORD) override {
    current = *position;
    return S_OK;
  }
  HRESULT SetRate(double value) override {
    rate = value;
    return S_OK;
  }
  HRESULT put_Volume(LONG value) override {
    volume = value;
    return S_OK;
  }

  int references = 0;
  bool noAudio = false;
  bool frames = false;
  IBaseFilter* added = nullptr;
  std::u16string rendered;
  HRESULT renderResult = S_OK;
  // 20000000 units of 100 ns is two seconds, with 50 frames.
  LONGLONG duration = 20000000, stop = 20000000, frameCount = 50, current = 0;
  int runs = 0, pauses = 0;
  double rate = 0;
  LONG volume = 1;
};

class DirectShowMovieTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearLoggedTexts();
    movie_ = std::make_unique<MovieHandle>();
    movie_->yPlaneGraph = movie_->uvPlaneGraph = -1;
  }
  // ClosePlatformMovie runs here even after tests that closed the movie themselves, so a second
  // close of one handle must be harmless.
  void TearDown() override {
    UnregisterComClass(CLSID_FilterGraph);
    ClosePlatformMovie(movie_.get());
  }
  void RegisterGraph() {
    // Each creation hands out an interface of the one graph_ member, so every reference lands on
    // its counter.
    RegisterComClass(CLSID_FilterGraph, [this](IUnknown*, REFIID iid, void** object) {
      return graph_.QueryInterface(iid, object);
    });
  }
  // The size of the opened movie comes back in width_ and height_.
  int Open(const std::u16string& path) {
    return OpenMovieWithDirectShow(movie_.get(), path.c_str(), &width_, &height_, 0, 0, nullptr);
  }

  std::unique_ptr<MovieHandle> movie_;
  FakeGraph graph_;
  int width_ = -1, height_ = -1;
};

// With no graph class, the open returns -1 after one logged line; every control on the unopened
// handle then returns -1 except play, which returns 0.
TEST_F(DirectShowMovieTest, WithoutAFilterGraphTheOpenDeclines) {
  EXPECT_EQ(Open(u"clip.avi"), -1);
  EXPECT_EQ(LoggedTexts(), std::vector<std::string>{"CoCreateInstance Error : CLSID_FilterGraph\n"});
  // The graph may come from an in-process server or handler.
  EXPECT_EQ(LastCoCreateContext(), CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER);
  EXPECT_EQ(movie_->graphBuilder, nullptr);
  EXPECT_EQ(GetPlatformMovieFrameCount(movie_.get()), -1);
  EXPECT_EQ(PausePlatformMovie(movie_.get()), -1);
  EXPECT_EQ(SeekPlatformMovie(movie_.get(), 10), -1);
  EXPECT_EQ(SetPlatformMovieVolume(movie_.get(), 10), -1);
  EXPECT_EQ(SetPlatformMoviePlaySpeed(movie_.get(), 2.0), -1);
  EXPECT_EQ(GetPlatformMoviePlayTime(movie_.get()), -1);
  EXPECT_EQ(PlayPlatformMovie(movie_.get(), 1), 0);
}

TEST_F(DirectShowMovieTest, AGraphFromTheFileIsTimedAndControlled) {
  ScratchFolder folder("dshow");
  const std::filesystem::path path = folder.Write("clip.avi", std::vector<uint8_t>(16, 1));
  RegisterGraph();
  graph_.duration = 0;
  ASSERT_EQ(Open(path.u16string()), 0);
  EXPECT_EQ(graph_.added, static_cast<IBaseFilter*>(movie_->renderer));
  // The path handed to RenderFile must contain no forward slash.
  EXPECT_EQ(graph_.rendered.find(u'/'), std::u16string::npos);
  EXPECT_EQ(movie_->stopPosition, 20000000);
  EXPECT_EQ(GetPlatformMovieFrameCount(movie_.get()), 50);
  // No duration: about a sixtieth of a second per frame.
  EXPECT_EQ(movie_->timePerFrame, 166666);
  EXPECT_EQ(movie_->frameImage, &movie_->image);
  EXPECT_EQ(movie_->imageNotOwned, 1);

  // Volume maps to given minus 10000, clamped to -10000..0: 12000 and 10000 give 0, -5 gives
  // -10000, 7500 gives -2500.
  struct { int given; LONG put; } volumes[] = {{12000, 0}, {10000, 0}, {-5, -10000}, {7500, -2500}};
  for (const auto& v : volumes) {
    EXPECT_EQ(SetPlatformMovieVolume(movie_.get(), v.given), 0);
    EXPECT_EQ(graph_.volume, v.put);
  }
  // Seek 1500 becomes 1500*10000 = 15000000 units of 100 ns, and the play time reads back as 1500.
  EXPECT_EQ(SeekPlatformMovie(movie_.get(), 1500), 0);
  EXPECT_EQ(graph_.current, 15000000);
  EXPECT_EQ(GetPlatformMoviePlayTime(movie_.get()), 1500);
  EXPECT_EQ(SetPlatformMoviePlaySpeed(movie_.get(), 1.5), 0);
  EXPECT_EQ(graph_.rate, 1.5);

  // At its stop position a looping movie rewinds and runs on ...
  movie_->playing = 1;
  movie_->playType = 3;
  // The current position is placed at the stop position so the refresh sees the end.
  graph_.current = graph_.stop;
  EXPECT_EQ(RefreshPlatformMovieFrame(movie_.get(), 0), 0);
  EXPECT_EQ(graph_.current, 0);
  EXPECT_EQ(graph_.runs, 1);
  EXPECT_EQ(GetPlatformMoviePlayState(movie_.get()), 1);
  // ... and one played once is paused and ends.
  movie_->playType = 1;
  graph_.current = graph_.stop;
  EXPECT_EQ(RefreshPlatformMovieFrame(movie_.get(), 0), 0);
  EXPECT_EQ(graph_.pauses, 1);
  EXPECT_EQ(movie_->playing, 0);
  EXPECT_EQ(movie_->stopped, 1);

  ClosePlatformMovie(movie_.get());
  // Closing must give back every reference its queries took.
  EXPECT_EQ(graph_.references, 0);
  EXPECT_EQ(movie_->renderer, nullptr);
}

// Time per frame is the stop position over the frame count: 20000000/50 = 400000, which the frame
// duration reports as a tenth of that, 40000.
TEST_F(DirectShowMovieTest, TimePerFrameIsTheStopOverTheFrames) {
  ScratchFolder folder("dshow");
  RegisterGraph();
  ASSERT_EQ(Open(folder.Write("clip.wmv", {1, 2, 3}).u16string()), 0);
  EXPECT_EQ(movie_->timePerFrame, 400000);
  EXPECT_EQ(GetPlatformMovieFrameDuration(movie_.get()), 40000);
}

// Each failing open logs one line and gives back every graph reference.
TEST_F(DirectShowMovieTest, FailuresLogTheirLineAndGiveEverythingBack) {
  ScratchFolder folder("dshow");
  RegisterGraph();
  graph_.noAudio = true;
  EXPECT_EQ(Open(folder.Write("a.avi", {1}).u16string()), -1);
  EXPECT_EQ(LoggedTexts(), std::vector<std::string>{"QueryInterface Error : IID_IBasicAudio\n"});
  EXPECT_EQ(graph_.references, 0);

  graph_.noAudio = false;
  ClearLoggedTexts();
  // A file that does not exist fails before the graph renders, logging the path as given.
  EXPECT_EQ(Open(u"missing/none.avi"), -1);
  EXPECT_EQ(LoggedTexts(), std::vector<std::string>{"Movie File Open Error : missing/none.avi\n"});
  EXPECT_EQ(graph_.references, 0);

  ClearLoggedTexts();
  graph_.renderResult = E_FAIL;
  const std::u16string path = folder.Write("b.avi", {1}).u16string();
  EXPECT_EQ(Open(path), -1);
  EXPECT_EQ(LoggedTexts().size(), 1u);

  // A path longer than the record's field fails rather than being cut.
  graph_.renderResult = S_OK;
  ClearLoggedTexts();
  // 1600 extra characters exceed the field; rendered staying under 1536 shows the long path never
  // reached RenderFile.
  const std::u16string longPath = path + u"/" + std::u16string(1600, u'x');
  EXPECT_EQ(Open(longPath), -1);
  EXPECT_TRUE(graph_.rendered.size() < 1536);
  EXPECT_EQ(graph_.references, 0);
}

// The path names Movie/op.avi inside the Data.yorv archive in the folder; the 3000-byte LZ-coded
// member is played from a temporary copy with the same extension.
TEST_F(DirectShowMovieTest, AnArchiveMemberPlaysFromATemporaryCopyDeletedAtClose) {
  ScratchFolder folder("dshow");
  InstallFileAccessTableWide(nullptr);
  SetArchiveExtensionWide(u"yorv");
  ArchiveWriter writer;
  writer.AddFile("Movie/op.avi", EncodedBytes(3000, 0x5A), ArchiveCoding::Lz);
  folder.Write("Data.yorv", writer.Build());
  RegisterGraph();
  std::u16string member = (folder.Path() / "Data/Movie/op.avi").u16string();
  ASSERT_EQ(Open(member), 0);
  EXPECT_EQ(movie_->tempFile, 1);
  EXPECT_EQ(graph_.rendered, std::u16string(movie_->path));
  ASSERT_GE(graph_.rendered.size(), 4u);
  EXPECT_EQ(graph_.rendered.substr(graph_.rendered.size() - 4), u".avi");
  // Seeking to the end (origin 2) of the copy shows it holds all 3000 decoded bytes.
  void* copy = FileAccessOpen(movie_->path, 0, 1, 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(FileOpsSeek(copy, 0, 2), 0);
  EXPECT_EQ(FileOpsTell(copy), 3000);
  FileOpsClose(copy);
  const std::u16string copyPath = movie_->path;
  // Closing deletes the copy and clears tempFile.
  ClosePlatformMovie(movie_.get());
  EXPECT_EQ(movie_->tempFile, 0);
  EXPECT_EQ(FileAccessOpen(copyPath.c_str(), 0, 1, 0), nullptr);

  // A copy whose graph cannot be built is not left behind.
  graph_.renderResult = E_FAIL;
  EXPECT_EQ(Open(member), -1);
  EXPECT_EQ(movie_->tempFile, 0);
  EXPECT_EQ(FileAccessOpen(graph_.rendered.c_str(), 0, 1, 0), nullptr);
  // Drops cached archives and the archive extension so later tests see plain files.
  CloseUnreferencedArchives(1);
  SetArchiveExtensionWide(nullptr);
}

// The callback runs once per new frame from the renderer: not before any sample, and not again
// until another sample arrives.
TEST_F(DirectShowMovieTest, TheRefreshHandsTheRenderersNewFrameToTheCallback) {
  ScratchFolder folder("dshow");
  RegisterGraph();
  ASSERT_EQ(Open(folder.Write("clip.avi", {1}).u16string()), 0);
  static int calls = 0;
  calls = 0;
  movie_->callback = [](MovieHandle*, int32_t) { ++calls; };
  D_CMovieRender* renderer = movie_->renderer;
  ASSERT_EQ(renderer->SetMediaType(&VideoType(MEDIASUBTYPE_RGB8, 4, 2)), S_OK);
  EXPECT_EQ(RefreshPlatformMovieFrame(movie_.get(), 0), 0);
  EXPECT_EQ(calls, 0);
  // RGB8 4x2 has a pitch of 4, so 8 bytes fill both rows exactly.
  EXPECT_EQ(Render(renderer, std::vector<BYTE>(8, 3)), S_OK);
  EXPECT_EQ(RefreshPlatformMovieFrame(movie_.get(), 0), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(movie_->newFrame, 1);
  EXPECT_EQ(movie_->callbackRan, 1);
  EXPECT_EQ(movie_->image.pixels, renderer->frameBuffer);
  // The image points straight at the renderer's frame buffer, with palette entry 5 taken from
  // block byte 20 and its alpha set to 255.
  EXPECT_EQ(movie_->image.pitch, 4);
  EXPECT_EQ(movie_->image.format.colorBits, 8);
  EXPECT_EQ(movie_->image.format.palette[5].blue, 140);  // byte 20 of the block
  EXPECT_EQ(movie_->image.format.palette[5].alpha, 255);
  EXPECT_EQ(RefreshPlatformMovieFrame(movie_.get(), 0), 0);
  EXPECT_EQ(calls, 1);
}

}  // namespace
