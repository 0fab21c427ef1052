#include "platform/d3d/WindowPicture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/d3d/DeviceObservation.h"
#include "platform/gdi/Dib.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/Window.h"

namespace platform {
namespace {

// `size` bytes for a frame: the bytes of a frame the capture list let go
// when they fit, so that a present of the same size touches no fresh pages.
std::vector<uint8_t> FrameBytes(size_t size) {
  std::vector<uint8_t> bytes = TakeSpareFrameBytes();
  bytes.resize(size);
  return bytes;
}

// Nearest-neighbour stretch: destination column d reads source column
// d x source width / destination width, rows alike.
void Stretch(const Rgba8Image& image, int width, int height, uint8_t* out) {
  std::vector<size_t> columns(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) columns[x] = static_cast<size_t>(int64_t{x} * image.width / width) * 4;
  for (int y = 0; y < height; ++y) {
    const int sy = static_cast<int>(int64_t{y} * image.height / height);
    const uint8_t* row = &image.pixels[size_t(sy) * image.width * 4];
    uint8_t* into = out + size_t(y) * width * 4;
    for (int x = 0; x < width; ++x) std::copy_n(row + columns[x], 4, into + size_t(x) * 4);
  }
}

void ShowInWindow(HWND window, const std::vector<uint8_t>& rgba, int width, int height) {
  // Every word is written; the buffer stays between presents.
  thread_local std::vector<uint32_t> bgra;
  const size_t count = rgba.size() / 4;
  if (bgra.size() < count) bgra.resize(count);
  const uint8_t* from = rgba.data();
  for (size_t i = 0; i < count; ++i) {
    uint32_t word;
    std::memcpy(&word, from + 4 * i, 4);
    // Red and blue change places (little-endian words).
    bgra[i] = (word & 0xFF00FF00u) | ((word >> 16) & 0xFFu) | ((word & 0xFFu) << 16);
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
  StretchDIBits(dc, 0, 0, width, height, 0, 0, width, height, bgra.data(), &info, DIB_RGB_COLORS,
                SRCCOPY);
  ReleaseDC(window, dc);
}

bool ClientSize(HWND window, const Rgba8Image& picture, int* width, int* height) {
  if (!IsWindow(window) || picture.width <= 0 || picture.height <= 0) return false;
  RECT client{};
  GetClientRect(window, &client);
  *width = client.right - client.left;
  *height = client.bottom - client.top;
  return *width > 0 && *height > 0;
}

void Show(HWND window, CapturedFrame frame) {
  ShowInWindow(window, frame.rgba, frame.width, frame.height);
  NoteCapturedFrame(std::move(frame));
}

}  // namespace

void ShowPicture(HWND window, const Rgba8Image& picture, UINT syncInterval) {
  int width = 0, height = 0;
  if (!ClientSize(window, picture, &width, &height)) return;
  CapturedFrame frame{window, width, height, FrameBytes(size_t(width) * height * 4), syncInterval, 0};
  if (width == picture.width && height == picture.height) {
    std::memcpy(frame.rgba.data(), picture.pixels.data(), frame.rgba.size());
  } else {
    Stretch(picture, width, height, frame.rgba.data());
  }
  Show(window, std::move(frame));
}

void ShowPictureTaking(HWND window, Rgba8Image* picture, UINT syncInterval) {
  int width = 0, height = 0;
  if (!ClientSize(window, *picture, &width, &height)) return;
  if (width != picture->width || height != picture->height) {
    ShowPicture(window, *picture, syncInterval);
    return;
  }
  Show(window, CapturedFrame{window, width, height, std::move(picture->pixels), syncInterval, 0});
  // The frame the list let go, if any, is the one read into next.
  picture->pixels = TakeSpareFrameBytes();
}

}  // namespace platform
