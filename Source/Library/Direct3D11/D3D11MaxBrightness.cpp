/*
 * Converts a colour to the colour of the same hue at full brightness, precomputes that conversion
 * into a table of 128 x 128 x 128 four-byte texels, and uploads the table into a Direct3D 11
 * volume texture with a shader resource view. ScaleRGBToMaxBrightness does the arithmetic for one
 * colour, and MaxBrightnessVolumeTexels runs it over the table once.
 * Graphics_D3D11_BuildMaxBrightnessVolume creates the texture and view in the shared
 * D3D11MaxBrightnessVolume record and fills them from that table.
 * Graphics_D3D11_ReleaseMaxBrightnessVolume empties the record again. Build needs a device;
 * release can be called on a record that is already empty.
 */
#include "Direct3D11/D3D11MaxBrightness.h"

#include <vector>

#include "Direct3D11/D3D11Device.h"
#include "Log.h"

using namespace platform;

D3D11MaxBrightnessVolumeRecord D3D11MaxBrightnessVolume{};

void ScaleRGBToMaxBrightness(int red, int green, int blue, uint8_t* outRed, uint8_t* outGreen,
                             uint8_t* outBlue) {
  if (red + green + blue == 0) {
    *outRed = *outGreen = *outBlue = 255;
    return;
  }
  const int r = red > 255 ? 255 : red;
  const int g = green > 255 ? 255 : green;
  const int b = blue > 255 ? 255 : blue;
  // Which output each rank goes to: 0 red, 1 green, 2 blue.
  int maxIndex = 0;
  int midIndex = 0;
  int minIndex = 0;
  // Ties fall to the later branch: for r == g == 200 and b == 50, the outer else picks green as
  // max, red as mid and blue as min.
  if (r > g) {
    if (r > b) {
      maxIndex = 0;
      if (g > b) {
        midIndex = 1;
        minIndex = 2;
      } else {
        midIndex = 2;
        minIndex = 1;
      }
    } else {
      maxIndex = 2;
      midIndex = 0;
      minIndex = 1;
    }
  } else if (g > b) {
    maxIndex = 1;
    if (r > b) {
      midIndex = 0;
      minIndex = 2;
    } else {
      midIndex = 2;
      minIndex = 0;
    }
  } else {
    maxIndex = 2;
    midIndex = 1;
    minIndex = 0;
  }
  const int in[3] = {r, g, b};
  const int max = in[maxIndex];
  const int mid = in[midIndex];
  const int min = in[minIndex];
  if (max == min) {
    *outRed = *outGreen = *outBlue = 255;
    return;
  }
  // s is the spread as a share of max, in 0..255, and t is the gap from min to mid over the
  // spread, 0 down to -255. For (200, 100, 50), s = 150*255/200 = 191 and t = -50*255/150 = -85.
  const int s = (max - min) * 255 / max;
  const int t = (min - mid) * 255 / (max - min);
  int out[3];
  // Max becomes 255, min becomes 255 - 191 = 64 and mid becomes 255 - 170*191/255 = 128. So (200,
  // 100, 50) gives (255, 128, 64), which is the input scaled by 255/200 with integer truncation.
  out[maxIndex] = 255;
  out[minIndex] = 255 - s;
  out[midIndex] = 255 - ((t + 255) * s / 255);
  *outRed = static_cast<uint8_t>(out[0]);
  *outGreen = static_cast<uint8_t>(out[1]);
  *outBlue = static_cast<uint8_t>(out[2]);
}

const uint8_t* MaxBrightnessVolumeTexels() {
  // The table depends on nothing that changes, so every device start-up of
  // either backend shares one.
  static const std::vector<uint8_t> texels = [] {
    constexpr int kSide = kMaxBrightnessVolumeSide;
    // Inputs 2x, 2y and 2z run from 0 to 254, so the clamp never applies here. The table takes
    // 128*128*128*4 = 8,388,608 bytes.
    std::vector<uint8_t> built(size_t{kSide} * kSide * kSide * 4);
    uint8_t* at = built.data();
    for (int z = 0; z < kSide; ++z) {
      for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x, at += 4) {
          uint8_t red = 255;
          uint8_t green = 255;
          uint8_t blue = 255;
          if (x >= 8 || y >= 8 || z >= 8) {
            ScaleRGBToMaxBrightness(x * 2, y * 2, z * 2, &red, &green, &blue);
          }
          at[0] = blue;
          at[1] = green;
          at[2] = red;
          at[3] = 255;
        }
      }
    }
    return built;
  }();
  return texels.data();
}

int Graphics_D3D11_ReleaseMaxBrightnessVolume() {
  D3D11MaxBrightnessVolumeRecord& volume = D3D11MaxBrightnessVolume;
  // Each pointer is released only when set and is then cleared, so a second call, or a call after
  // a failed build, does nothing more.
  if (volume.view != nullptr) D3D11SRV_ReleaseCounted(volume.view);
  if (volume.texture != nullptr) D3D11Texture3D_ReleaseCounted(volume.texture);
  volume.view = nullptr;
  volume.texture = nullptr;
  return 0;
}

int Graphics_D3D11_BuildMaxBrightnessVolume() {
  if (D3D11_HasDevice() == 0) return -1;
  D3D11MaxBrightnessVolumeRecord& volume = D3D11MaxBrightnessVolume;
  // Cleared first so that a failure path's release only touches objects this call created.
  volume.texture = nullptr;
  volume.view = nullptr;

  constexpr int kSide = kMaxBrightnessVolumeSide;
  constexpr UINT kRowPitch = kSide * 4;
  constexpr UINT kSlicePitch = kRowPitch * kSide;
  D3D11_TEXTURE3D_DESC desc{};
  desc.Width = kSide;
  desc.Height = kSide;
  desc.Depth = kSide;
  desc.MipLevels = 1;
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  // The texture is made without initial data; the update at the end fills it once the view exists.
  if (D3D11Dev_CreateTexture3DAsync(&desc, nullptr, &volume.texture, 0) != S_OK) {
    volume.texture = nullptr;
    LogAddUtf16(
        u"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
    // The comma expression releases the record and then yields -1.
    return Graphics_D3D11_ReleaseMaxBrightnessVolume(), -1;
  }
  D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
  viewDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
  viewDesc.Texture3D.MostDetailedMip = 0;
  viewDesc.Texture3D.MipLevels = 1;
  if (D3D11Dev_CreateShaderResourceViewAsync(volume.texture, &viewDesc, &volume.view, 0) != S_OK) {
    volume.view = nullptr;
    LogAddUtf16(
        u"RGBカラーを輝度を最大にしたRGB値に変換する為のボリュームテクスチャ用シェーダーリソースビューの作成に失敗しました");
    return Graphics_D3D11_ReleaseMaxBrightnessVolume(), -1;
  }
  // The box and pitches cover the whole volume: rows of 128*4 = 512 bytes and slices of 512*128 =
  // 65,536 bytes.
  const D3D11_BOX box{0, 0, 0, kSide, kSide, kSide};
  D3D11Ctx_UpdateSubresourceAsync(volume.texture, 0, &box, MaxBrightnessVolumeTexels(), kRowPitch,
                                  kSlicePitch, 0);
  return 0;
}
