/*
 * Answers display and monitor queries from SDL's video displays, or from a list that tests
 * install, and logs each mode-change request. QueryDisplays is the single source: every
 * enumeration, monitor lookup and DC creation calls it afresh and indexes the result. So a display
 * index i, its device name ending in DISPLAY(i+1) and the monitor handle &Monitors()[i] all name
 * the same position. A mode change touches only the first (primary) display. It is checked against
 * that display's listed modes, logged, then kept either as an override laid over later SDL reports
 * or written into the fake list. It is then applied to the program's visible full-screen SDL
 * windows. A reset clears the override and takes exclusive full-screen windows back to windowed.
 */
#include "platform/user/Displays.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiRecords.h"
#include "platform/user/VideoSystem.h"
#include "platform/user/WindowRecord.h"

// A monitor handle names a display by its index; the records are never read.
struct platform::MonitorRecord {
  // The position in the list QueryDisplays returns.
  int index;
};

namespace platform {
namespace {

// Caps both the SDL displays reported and the fake list, so every index has a monitor record.
constexpr int kMaxDisplays = 16;

// Shared by every query and change, and guarded by lock. While fake is set, queries return it as
// is.
struct DisplayState {
  std::mutex lock;
  std::optional<std::vector<DisplayInfo>> fake;
  // The mode a change put the primary display into, until a reset.
  std::optional<DisplayModeInfo> changed;
  // One entry per change request: "reset", or "WxHxBITS@HZ FLAGS". Refused modes are logged too.
  std::vector<std::string> changes;
};

DisplayState& State() {
  // Allocated once and never freed, so it stays usable during static destruction.
  static DisplayState* state = new DisplayState;
  return *state;
}

std::array<MonitorRecord, kMaxDisplays>& Monitors() {
  // Each record holds its own position, so a handle is &Monitors()[i] and MonitorIndex reads i
  // back only after a pointer range check.
  static std::array<MonitorRecord, kMaxDisplays> monitors = [] {
    std::array<MonitorRecord, kMaxDisplays> made{};
    for (int index = 0; index < kMaxDisplays; ++index) made[index].index = index;
    return made;
  }();
  return monitors;
}

// Converts origin and size into edges, with right and bottom exclusive. For example, {10, 20, w
// 800, h 600} becomes {10, 20, 810, 620}.
RECT FromSdl(const SDL_Rect& rect) { return {rect.x, rect.y, rect.x + rect.w, rect.y + rect.h}; }

// A 4-byte pixel counts as 32 bits, as the platform reports its desktops.
int BitsOf(Uint32 format) {
  const int bytes = SDL_BYTESPERPIXEL(format);
  // A 4-byte format with 24 significant bits, such as RGB888, reports 32. A 3-byte format reports
  // 24. A 2-byte RGB565 keeps its 16.
  return bytes >= 3 ? bytes * 8 : SDL_BITSPERPIXEL(format);
}

DisplayModeInfo FromSdlMode(const SDL_DisplayMode& mode) {
  return {mode.w, mode.h, BitsOf(mode.format), mode.refresh_rate};
}

// Returns an empty list if the video system cannot start. A display whose bounds cannot be read is
// skipped, which shifts the indexes of the displays after it.
std::vector<DisplayInfo> SdlDisplays() {
  std::vector<DisplayInfo> displays;
  if (!EnsureVideoSystem()) return displays;
  const int count = std::min(SDL_GetNumVideoDisplays(), kMaxDisplays);
  for (int index = 0; index < count; ++index) {
    DisplayInfo display{};
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(index, &bounds) != 0) continue;
    display.bounds = FromSdl(bounds);
    SDL_Rect usable = bounds;
    // usable starts as the full bounds, so if this call fails the bounds stand.
    SDL_GetDisplayUsableBounds(index, &usable);
    display.usable = FromSdl(usable);
    SDL_DisplayMode mode{};
    // If this call fails, desktop stays zeroed and current falls back to it below.
    if (SDL_GetDesktopDisplayMode(index, &mode) == 0) display.desktop = FromSdlMode(mode);
    if (SDL_GetCurrentDisplayMode(index, &mode) == 0) {
      display.current = FromSdlMode(mode);
    } else {
      display.current = display.desktop;
    }
    const int modes = SDL_GetNumDisplayModes(index);
    for (int number = 0; number < modes; ++number) {
      if (SDL_GetDisplayMode(index, number, &mode) == 0) display.modes.push_back(FromSdlMode(mode));
    }
    // Guarantees at least one listed mode, so Listed has something to match a change against.
    if (display.modes.empty()) display.modes.push_back(display.desktop);
    displays.push_back(std::move(display));
  }
  return displays;
}

// With withRefresh false, the refresh rate is ignored; width, height and depth must all match.
bool Listed(const DisplayInfo& display, const DisplayModeInfo& wanted, bool withRefresh) {
  return std::any_of(display.modes.begin(), display.modes.end(), [&](const DisplayModeInfo& mode) {
    return mode.width == wanted.width && mode.height == wanted.height &&
           mode.bitsPerPixel == wanted.bitsPerPixel &&
           (!withRefresh || mode.refreshRate == wanted.refreshRate);
  });
}

// Puts the program's full-screen windows on SDL's display into the mode, or
// back to the desktop.
void ApplyToSdlWindows(const DisplayModeInfo* mode) {
  std::lock_guard<std::recursive_mutex> hold(WindowLock());
  for (HWND window : LiveWindows()) {
    WindowRecord* record = LiveWindow(window);
    if (record == nullptr || record->sdl == nullptr) continue;
    if (mode != nullptr) {
      // A mode is applied only to visible windows whose style has its top bit set.
      if (!record->visible || (record->style & 0x80000000u) == 0) continue;
      SDL_DisplayMode wanted{};
      wanted.w = mode->width;
      wanted.h = mode->height;
      wanted.refresh_rate = mode->refreshRate;
      // A depth of 16 asks for RGB565; any other depth asks for RGB888.
      wanted.format = mode->bitsPerPixel == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888;
      SDL_SetWindowDisplayMode(record->sdl, &wanted);
      SDL_SetWindowFullscreen(record->sdl, SDL_WINDOW_FULLSCREEN);
      record->fullscreen = true;
    } else if ((SDL_GetWindowFlags(record->sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
               SDL_WINDOW_FULLSCREEN) {
      // The mask equals SDL_WINDOW_FULLSCREEN only for exclusive full screen. Desktop full-screen
      // windows are left as they are.
      SDL_SetWindowFullscreen(record->sdl, 0);
      record->fullscreen = false;
    }
  }
}

template <typename Char>
void CopyName(Char* out, size_t size, const std::u16string& name) {
  size_t index = 0;
  // Copies at most size - 1 units, narrowing each one to Char, and always writes the terminator.
  for (; index + 1 < size && index < name.size(); ++index) out[index] = static_cast<Char>(name[index]);
  out[index] = 0;
}

template <typename Char>
int ParseDisplayIndex(const Char* device) {
  // No name means the primary display.
  if (device == nullptr) return 0;
  const std::u16string prefix = u"\\\\.\\DISPLAY";
  size_t index = 0;
  for (; index < prefix.size(); ++index) {
    // The prefix must match exactly, and it must be followed by at least one digit.
    if (device[index] == 0 || static_cast<char16_t>(device[index]) != prefix[index]) return -1;
  }
  int number = 0;
  if (device[index] == 0) return -1;
  for (; device[index] != 0; ++index) {
    // Parsing stops once the number passes 1000, which keeps the int from overflowing.
    if (device[index] < '0' || device[index] > '9' || number > 1000) return -1;
    number = number * 10 + static_cast<int>(device[index] - '0');
  }
  // Device names count from 1. "\\.\DISPLAY1" gives 0, while "\\.\DISPLAY0" gives -1 and is
  // rejected by callers.
  return number - 1;
}

// A display's name may come as the driver or as the device; "DISPLAY" (or
// nothing) names the primary display.
template <typename Char>
const Char* DeviceArgument(const Char* driver, const Char* device) {
  // The device argument wins. The driver is used only when it starts with a backslash, so
  // "DISPLAY" yields null and picks the primary display.
  if (device != nullptr) return device;
  if (driver != nullptr && driver[0] == '\\') return driver;
  return nullptr;
}

template <typename Mode>
void FillMode(Mode* out, const DisplayModeInfo& mode) {
  // All four fields are always reported.
  out->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
  out->dmBitsPerPel = static_cast<DWORD>(mode.bitsPerPixel);
  out->dmPelsWidth = static_cast<DWORD>(mode.width);
  out->dmPelsHeight = static_cast<DWORD>(mode.height);
  out->dmDisplayFrequency = static_cast<DWORD>(mode.refreshRate);
}

template <typename Char>
BOOL EnumSettings(const Char* device, DWORD modeIndex, DeviceMode<Char>* mode) {
  if (mode == nullptr) return FALSE;
  const int index = ParseDisplayIndex(device);
  const std::vector<DisplayInfo> displays = QueryDisplays();
  if (index < 0 || index >= static_cast<int>(displays.size())) return FALSE;
  const DisplayInfo& display = displays[index];
  // Current settings read the current mode; registry settings read the desktop mode.
  if (modeIndex == ENUM_CURRENT_SETTINGS || modeIndex == ENUM_REGISTRY_SETTINGS) {
    FillMode(mode, modeIndex == ENUM_CURRENT_SETTINGS ? display.current : display.desktop);
    return TRUE;
  }
  // An index past the mode list returns FALSE, which ends a caller's enumeration loop.
  if (modeIndex >= display.modes.size()) return FALSE;
  FillMode(mode, display.modes[modeIndex]);
  return TRUE;
}

template <typename Char>
BOOL EnumDevices(const Char* device, DWORD deviceIndex, DisplayDevice<Char>* out) {
  // Only top-level enumeration is answered. Naming an adapter in device returns FALSE.
  if (out == nullptr || device != nullptr) return FALSE;
  const std::vector<DisplayInfo> displays = QueryDisplays();
  if (deviceIndex >= displays.size()) return FALSE;
  // The caller's cb is kept across the zeroing.
  const DWORD size = out->cb;
  *out = DisplayDevice<Char>{};
  out->cb = size;
  CopyName(out->DeviceName, std::size(out->DeviceName), DisplayDeviceName(static_cast<int>(deviceIndex)));
  CopyName(out->DeviceString, std::size(out->DeviceString), u"SDL video display");
  out->StateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
  if (deviceIndex == 0) out->StateFlags |= DISPLAY_DEVICE_PRIMARY_DEVICE;
  return TRUE;
}

template <typename Info>
BOOL MonitorInfo(HMONITOR monitor, MONITORINFO* info) {
  const int index = MonitorIndex(monitor);
  const std::vector<DisplayInfo> displays = QueryDisplays();
  if (info == nullptr || index < 0 || index >= static_cast<int>(displays.size())) return FALSE;
  info->rcMonitor = displays[index].bounds;
  info->rcWork = displays[index].usable;
  info->dwFlags = index == 0 ? MONITORINFOF_PRIMARY : 0;
  // The device name is written only when cbSize declares the extended record, which is the case
  // that makes the downcast valid.
  if (info->cbSize == sizeof(Info)) {
    auto* extended = static_cast<Info*>(info);
    CopyName(extended->szDevice, std::size(extended->szDevice), DisplayDeviceName(index));
  }
  return TRUE;
}

template <typename Char>
LONG ChangeSettings(DeviceMode<Char>* mode, DWORD flags) {
  DisplayState& state = State();
  // A null mode means a reset to each display's desktop mode.
  if (mode == nullptr) {
    {
      std::lock_guard<std::mutex> hold(state.lock);
      state.changes.push_back("reset");
      state.changed.reset();
      if (state.fake) {
        for (DisplayInfo& display : *state.fake) display.current = display.desktop;
        // front() is valid here because SetFakeDisplaysForTest never stores an empty list.
        DisplayInfo& primary = state.fake->front();
        // Keeps the primary's top-left corner and resizes it to the desktop mode; the work area
        // becomes the whole display.
        primary.bounds.right = primary.bounds.left + primary.current.width;
        primary.bounds.bottom = primary.bounds.top + primary.current.height;
        primary.usable = primary.bounds;
      }
    }
    // Called after the state lock is released.
    ApplyToSdlWindows(nullptr);
    return DISP_CHANGE_SUCCESSFUL;
  }
  std::vector<DisplayInfo> displays = QueryDisplays();
  if (displays.empty()) return DISP_CHANGE_FAILED;
  // Fields the caller leaves out keep their current values. For example, from 1920x1080x32@60,
  // asking for width and height 800x600 checks 800x600x32 and ignores the refresh rate.
  DisplayModeInfo wanted = displays.front().current;
  if (mode->dmFields & DM_PELSWIDTH) wanted.width = static_cast<int>(mode->dmPelsWidth);
  if (mode->dmFields & DM_PELSHEIGHT) wanted.height = static_cast<int>(mode->dmPelsHeight);
  if (mode->dmFields & DM_BITSPERPEL) wanted.bitsPerPixel = static_cast<int>(mode->dmBitsPerPel);
  const bool withRefresh = (mode->dmFields & DM_DISPLAYFREQUENCY) != 0;
  if (withRefresh) wanted.refreshRate = static_cast<int>(mode->dmDisplayFrequency);
  char text[96];
  // Logs a refresh rate of 0 when none was asked for. For example: "800x600x32@0 0".
  std::snprintf(text, sizeof(text), "%dx%dx%d@%d %u", wanted.width, wanted.height,
                wanted.bitsPerPixel, withRefresh ? wanted.refreshRate : 0, flags);
  const bool listed = Listed(displays.front(), wanted, withRefresh);
  {
    std::lock_guard<std::mutex> hold(state.lock);
    state.changes.push_back(text);
    // The entry is logged before the refusal, so refused requests still appear in the log.
    if (!listed) return DISP_CHANGE_BADMODE;
    state.changed = wanted;
    if (state.fake) {
      DisplayInfo& primary = state.fake->front();
      primary.current = wanted;
      primary.bounds.right = primary.bounds.left + wanted.width;
      primary.bounds.bottom = primary.bounds.top + wanted.height;
      primary.usable = primary.bounds;
    }
  }
  // With fake displays in place, the change stays in the list and no real window is touched.
  if (!DisplaysAreFake()) ApplyToSdlWindows(&wanted);
  return DISP_CHANGE_SUCCESSFUL;
}

}  // namespace

// The fake list is returned as a copy. Otherwise the stored change overrides the primary's current
// mode and bounds, but not its usable area.
std::vector<DisplayInfo> QueryDisplays() {
  DisplayState& state = State();
  {
    std::lock_guard<std::mutex> hold(state.lock);
    if (state.fake) return *state.fake;
  }
  // SDL is queried outside the state lock.
  std::vector<DisplayInfo> displays = SdlDisplays();
  std::lock_guard<std::mutex> hold(state.lock);
  if (state.changed && !displays.empty()) {
    DisplayInfo& primary = displays.front();
    primary.current = *state.changed;
    primary.bounds.right = primary.bounds.left + state.changed->width;
    primary.bounds.bottom = primary.bounds.top + state.changed->height;
  }
  return displays;
}

bool DisplaysAreFake() {
  DisplayState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  return state.fake.has_value();
}

int MonitorIndex(HMONITOR monitor) {
  auto& monitors = Monitors();
  // Null, or any pointer outside the fixed array, gives -1.
  if (monitor < monitors.data() || monitor >= monitors.data() + monitors.size()) return -1;
  return monitor->index;
}

std::u16string DisplayDeviceName(int index) {
  std::u16string name = u"\\\\.\\DISPLAY";
  // The inverse of ParseDisplayIndex: index 0 gives "\\.\DISPLAY1".
  for (char digit : std::to_string(index + 1)) name += static_cast<char16_t>(digit);
  return name;
}

BOOL EnumDisplayMonitors(HDC, const RECT*, MONITORENUMPROC proc, LPARAM parameter) {
  if (proc == nullptr) return FALSE;
  const std::vector<DisplayInfo> displays = QueryDisplays();
  for (size_t index = 0; index < displays.size(); ++index) {
    RECT rect = displays[index].bounds;
    // Each callback gets a copy of the display's bounds and a null DC. A FALSE return stops the
    // walk, yet the function still returns TRUE.
    if (proc(&Monitors()[index], nullptr, &rect, parameter) == FALSE) break;
  }
  return TRUE;
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
  const std::vector<DisplayInfo> displays = QueryDisplays();
  int nearest = -1;
  int64_t nearestDistance = 0;
  for (size_t index = 0; index < displays.size(); ++index) {
    const RECT& bounds = displays[index].bounds;
    // Distance to the nearest edge, treating right and bottom as exclusive, so x == right gives dx
    // = 1. The 64-bit values keep the squares from overflowing.
    const int64_t dx = point.x < bounds.left ? int64_t{bounds.left} - point.x
                       : point.x >= bounds.right ? int64_t{point.x} - bounds.right + 1 : 0;
    const int64_t dy = point.y < bounds.top ? int64_t{bounds.top} - point.y
                       : point.y >= bounds.bottom ? int64_t{point.y} - bounds.bottom + 1 : 0;
    const int64_t distance = dx * dx + dy * dy;
    // On a tie, the earlier display is kept.
    if (nearest < 0 || distance < nearestDistance) {
      nearest = static_cast<int>(index);
      nearestDistance = distance;
    }
  }
  if (nearest < 0) return nullptr;
  // A point inside a display returns that display whatever the flags. Otherwise the flags choose
  // between the nearest display, the primary display or null.
  if (nearestDistance == 0 || flags == MONITOR_DEFAULTTONEAREST) return &Monitors()[nearest];
  if (flags == MONITOR_DEFAULTTOPRIMARY) return &Monitors()[0];
  return nullptr;
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info) {
  return MonitorInfo<MONITORINFOEXW>(monitor, info);
}
BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) {
  return MonitorInfo<MONITORINFOEXA>(monitor, info);
}

BOOL EnumDisplayDevicesW(LPCWSTR device, DWORD deviceIndex, DISPLAY_DEVICEW* displayDevice, DWORD) {
  return EnumDevices(device, deviceIndex, displayDevice);
}
BOOL EnumDisplayDevicesA(LPCSTR device, DWORD deviceIndex, DISPLAY_DEVICEA* displayDevice, DWORD) {
  return EnumDevices(device, deviceIndex, displayDevice);
}

BOOL EnumDisplaySettingsW(LPCWSTR device, DWORD modeIndex, DEVMODEW* mode) {
  return EnumSettings(device, modeIndex, mode);
}
BOOL EnumDisplaySettingsA(LPCSTR device, DWORD modeIndex, DEVMODEA* mode) {
  return EnumSettings(device, modeIndex, mode);
}

HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const DEVMODEW*) {
  const int index = ParseDisplayIndex(DeviceArgument(driver, device));
  if (index < 0 || index >= static_cast<int>(QueryDisplays().size())) return nullptr;
  return OpenDisplayDc(index);
}
HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR, const DEVMODEA*) {
  const int index = ParseDisplayIndex(DeviceArgument(driver, device));
  if (index < 0 || index >= static_cast<int>(QueryDisplays().size())) return nullptr;
  return OpenDisplayDc(index);
}

HRESULT GetDpiForMonitor(HMONITOR monitor, int, UINT* dpiX, UINT* dpiY) {
  const int index = MonitorIndex(monitor);
  const std::vector<DisplayInfo> displays = QueryDisplays();
  if (dpiX == nullptr || dpiY == nullptr || index < 0 ||
      index >= static_cast<int>(displays.size())) {
    return E_INVALIDARG;
  }
  // A display whose dpi is not positive falls back to the logical DPI.
  const int dpi = displays[index].dpi > 0 ? displays[index].dpi : LogicalDpi();
  *dpiX = static_cast<UINT>(dpi);
  *dpiY = static_cast<UINT>(dpi);
  return S_OK;
}

LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags) { return ChangeSettings(mode, flags); }
LONG ChangeDisplaySettingsW(DEVMODEW* mode, DWORD flags) { return ChangeSettings(mode, flags); }

void SetFakeDisplaysForTest(const std::vector<DisplayInfo>* displays) {
  DisplayState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  state.changed.reset();
  // The change override is always cleared, and a null or empty list turns faking off. The change
  // log is kept.
  if (displays == nullptr || displays->empty()) {
    state.fake.reset();
  } else {
    state.fake = *displays;
    // Trimmed to 16 entries, so every fake index has a monitor record.
    if (state.fake->size() > kMaxDisplays) state.fake->resize(kMaxDisplays);
  }
}

std::vector<std::string> DisplayChangesForTest() {
  DisplayState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  // Returns a copy, taken under the lock.
  return state.changes;
}

void ClearDisplayChangesForTest() {
  DisplayState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  // Empties only the log; the displays and any stored change are left as they are.
  state.changes.clear();
}

}  // namespace platform
