/*
 * Replaces the shader stretch copy with a recorder. Each call is logged by name in CallLog, and
 * its main arguments are kept as a StretchCopyCall, which TakeStretchCopyCalls hands over and
 * clears.
 */
#include "D3D11DeviceStateDouble.h"

#include <string>

#include "CallLog.h"
#include "Direct3D11/D3D11StretchCopy.h"

using namespace platform;

namespace {

std::vector<StretchCopyCall>& StretchCopies() {
  static std::vector<StretchCopyCall> calls;
  return calls;
}

}  // namespace

std::vector<StretchCopyCall> TakeStretchCopyCalls() {
  std::vector<StretchCopyCall> calls;
  // Swapping with an empty vector returns everything recorded so far and leaves the record empty
  // for the next check.
  calls.swap(StretchCopies());
  return calls;
}

int Graphics_D3D11_ShaderStretchBlt(ID3D11Texture2D* source, ID3D11ShaderResourceView* sourceView,
                                    const RECT* sourceRect, ID3D11Texture2D* destination,
                                    ID3D11RenderTargetView* destinationView,
                                    const RECT* destinationRect, int bilinear, int alphaBlend,
                                    ID3D11VertexShader*, ID3D11PixelShader*, ID3D11Texture2D*,
                                    ID3D11ShaderResourceView*, const RECT*, const float*, int,
                                    ID3D11ShaderResourceView*, int) {
  LogCall("Graphics_D3D11_ShaderStretchBlt");
  // Null rectangles are stored as all-zero RECTs, and the shader, extra texture, constant and flag
  // arguments are not kept. Nothing is drawn, and 0 is always returned.
  StretchCopies().push_back(
      StretchCopyCall{source, sourceView, sourceRect != nullptr ? *sourceRect : RECT{}, destination,
                      destinationView, destinationRect != nullptr ? *destinationRect : RECT{},
                      bilinear, alphaBlend});
  return 0;
}
