// The movie renderer fed as a graph would feed it: a media type of any
// subtype, size, row order and format-block length, then samples of any
// length, with the plane buffer on or off. Reads stay within each sample.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Sound/MovieRender.h"
#include "fuzz/ByteSource.h"

using namespace platform;

namespace {

const GUID* const kSubtypes[] = {&MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_YV12,
                                 &MEDIASUBTYPE_NV12,  &MEDIASUBTYPE_YUY2,  &MEDIASUBTYPE_UYVY,
                                 &MEDIASUBTYPE_YVYU,  &MEDIASUBTYPE_NV11,  &MEDIASUBTYPE_RGB565,
                                 &MEDIASUBTYPE_RGB555, &MEDIASUBTYPE_RGB8, &MEDIASUBTYPE_PCM};

class Sample final : public ComObject<IMediaSample> {
 public:
  explicit Sample(std::vector<BYTE> bytes) : ComObject<IMediaSample>(IID_IUnknown), bytes_(std::move(bytes)) {}
  HRESULT GetPointer(BYTE** data) override {
    *data = bytes_.empty() ? nullptr : bytes_.data();
    return S_OK;
  }
  LONG GetActualDataLength() override { return static_cast<LONG>(bytes_.size()); }

 private:
  std::vector<BYTE> bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzByteSource source(data, size);
  HRESULT made = E_FAIL;
  D_CMovieRender* renderer = CreateMovieRenderer(nullptr, &made);
  if (renderer == nullptr) return 0;
  for (int round = 0; round < 2; ++round) {
    VIDEOINFOHEADER info{};
    // Sizes up to 255 x 255 on either side of zero, sometimes far beyond.
    info.bmiHeader.biWidth = source.Signed(127) * (source.Byte() % 3 == 0 ? 100000 : 2) + source.Byte() % 2;
    info.bmiHeader.biHeight = source.Signed(127) * 2 + source.Byte() % 2;
    std::vector<BYTE> block(sizeof(info) + source.Byte() * 5);
    std::memcpy(block.data(), &info, std::min(block.size(), sizeof(info)));
    AM_MEDIA_TYPE type{};
    type.majortype = source.Byte() == 255 ? MEDIATYPE_Audio : MEDIATYPE_Video;
    type.subtype = *kSubtypes[source.Byte() % (sizeof(kSubtypes) / sizeof(kSubtypes[0]))];
    type.formattype = FORMAT_VideoInfo;
    type.cbFormat = static_cast<ULONG>(block.size()) - (source.Byte() % 4 == 0 ? 1 : 0);
    type.pbFormat = block.data();
    renderer->SetMediaType(&type);
    renderer->planesOff = source.Byte() % 2;
    for (int i = 0; i < 3; ++i) {
      const int64_t wanted = renderer->SampleBytes() + source.Signed(8);
      std::vector<BYTE> bytes(static_cast<size_t>(wanted > 0 ? wanted : 0));
      source.Fill(bytes.data(), bytes.size() < 64 ? bytes.size() : 64);
      auto* sample = new Sample(std::move(bytes));
      renderer->DoRenderSample(sample);
      sample->Release();
    }
  }
  renderer->Release();
  return 0;
}
