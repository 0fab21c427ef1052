#include "platform/d3d/WindowPicture.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/d3d/DeviceObservation.h"
#include "platform/gdi/Dib.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/Window.h"

namespace platform {
namespace {

// Nearest-neighbour stretch: destination column d reads source column
// d x source width / destination width, rows alike.
std::vector<uint8_t> Stretch(const Rgba8Image& image, int width, int height) {
  if (width == image.width && height == image.height) return image.pixels;
  std::vector<uint8_t> out(size_t(width) * height * 4);
  std::vector<size_t> columns(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) columns[x] = static_cast<size_t>(int64_t{x} * image.width / width) * 4;
  for (int y = 0; y < height; ++y) {
    const int sy = static_cast<int>(int64_t{y} * image.height / height);
    const uint8_t* row = &image.pixels[size_t(sy) * image.width * 4];
    uint8_t* into = &out[size_t(y) * width * 4];
    for (int x = 0; x < width; ++x) std::copy_n(row + columns[x], 4, into + size_t(x) * 4);
  }
  return out;
}

void ShowInWindow(HWND window, const std::vector<uint8_t>& rgba, int width, int height) {
  // Every byte is written: no need to clear it first.
  std::unique_ptr<uint8_t[]> bgra(new uint8_t[rgba.size()]);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    bgra[i] = rgba[i + 2];
    bgra[i + 1] = rgba[i + 1];
    bgra[i + 2] = rgba[i];
    bgra[i + 3] = rgba[i + 3];
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // rows from the top
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC dc = GetDC(window);
  if (dc == nullptr) return;
  StretchDIBits(dc, 0, 0, width, height, 0, 0, width, height, bgra.get(), &info, DIB_RGB_COLORS,
                SRCCOPY);
  ReleaseDC(window, dc);
}

}  // namespace

void ShowPicture(HWND window, const Rgba8Image& picture, UINT syncInterval) {
  if (!IsWindow(window) || picture.width <= 0 || picture.height <= 0) return;
  RECT client{};
  GetClientRect(window, &client);
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  if (width <= 0 || height <= 0) return;
  CapturedFrame frame;
  frame.window = window;
  frame.width = width;
  frame.height = height;
  frame.syncInterval = syncInterval;
  frame.rgba = Stretch(picture, width, height);
  ShowInWindow(window, frame.rgba, width, height);
  NoteCapturedFrame(std::move(frame));
}

}  // namespace platform
