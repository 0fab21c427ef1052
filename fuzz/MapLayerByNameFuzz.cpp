// Texts through the panorama's and the fog's change by file name, then a few
// scroll steps. The head holds the layer (bit 0 of byte 0: the fog), the frame
// step, an image size and a map scroll; the rest is the text, which comes from
// map data and string variables. The name must be its first line only, the
// divisor must stay within +-999 once a fourth line gave it, and the offsets
// must stay inside the image whatever speeds and divisor the text carried.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/ByteSource.h"
#include "game/map/MapScrollLayer.h"
#include "game/map/MapState.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"
#include "tests/doubles/CallLog.h"
#include "tests/doubles/RecordingGraphics.h"

namespace {

constexpr size_t kHeadBytes = 12;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeadBytes) return 0;
  static RecordingGraphics port;
  // No image may be found: names are read below a folder that does not exist.
  DataFolder = "/nonexistent-map-layer-fuzz/";
  FuzzByteSource head(data, kHeadBytes);
  const bool fog = (head.Byte() & 1) != 0;
  RuntimeSettings.FramesPerTick = 1 + head.Byte() % 4;
  const int32_t width = 1 + static_cast<int32_t>(head.Word() % 5000);
  const int32_t height = 1 + head.Byte() * 7;
  gMapState.scrollX = static_cast<int32_t>(head.Word());
  gMapState.scrollY = head.Signed(100) * 1000003;

  const std::string text(reinterpret_cast<const char*>(data + kHeadBytes), size - kHeadBytes);
  gScreenState = ScreenState();
  std::string& name = fog ? gScreenState.fogImage : gScreenState.panoramaImage;
  int32_t& divisor = fog ? gScreenState.fogValue : gScreenState.panoramaValue;
  name = text;
  divisor = 12345;
  MapScrollLayer layer;
  if (fog) {
    ChangeFogImageByName(layer);
  } else {
    ChangePanoramaImageByName(layer);
  }
  size_t feeds = 0;
  for (const char c : text) feeds += c == '\n' ? 1 : 0;
  if (feeds > 0) Check(name.find('\n') == std::string::npos);
  if (feeds >= 3) Check(divisor >= -999 && divisor <= 999);
  if (feeds < 3) Check(divisor == 12345);
  Check(layer.image == -1);

  // The scroll with whatever the text left, on an image of the head's size.
  if (fog) {
    gScreenState.fogSettings[0] = -2;
  } else {
    gScreenState.panoramaSettings[0] = -2;
  }
  layer.image = 0;
  layer.width = width;
  layer.height = height;
  for (int step = 0; step < 3; ++step) {
    if (fog) {
      UpdateFogScroll(layer);
    } else {
      UpdatePanoramaScroll(layer);
    }
    Check(layer.offsetX >= 0 && layer.offsetX < width * 8);
    Check(layer.offsetY >= 0 && layer.offsetY < height * 8);
  }
  ClearRecordedCalls();
  port.ClearLines();
  return 0;
}
