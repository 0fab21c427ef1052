// The display table (every monitor with its place, size, depth, refresh
// rate, DPI and display modes) and the software renderer's display change.
#include <cstdarg>
#include <cstring>
#include <iterator>

#include "CharCode.h"
#include "Format.h"
#include "Graphics/GraphicsScreen.h"
#include "Log.h"
#include "Windows/ApiTable.h"

namespace {

// Records filled by the monitor callback in its second pass; -1 while it
// only counts.
struct DisplayTableBuild {
  // Set during the counting pass; it is the number of records allocated.
  int monitorCount = 0;
  // -1 makes the callback only count. From 0 upward it is the index of the next record to fill.
  int filled = -1;
};
// Shared between Graphics_Platform_EnumerateDisplays and the callback, which gets no pointer of
// its own because its LPARAM is passed as 0.
DisplayTableBuild gBuild;

// Systems before the NT line or older than Windows 2000 know one display only.
bool OldSystem() {
  platform::OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof(version);
  // If GetVersionExA fails the system is taken as new, so the multi-monitor path runs.
  if (CallApi(gApiTable.GetVersionExA, platform::FALSE, &version) == platform::FALSE) return false;
  // A non-NT platform gives true, NT 4 (major 4) gives true, and NT 5 or later gives false.
  return version.dwPlatformId != platform::VER_PLATFORM_WIN32_NT || version.dwMajorVersion < 5;
}

// A log text continued by the next one (no line feed added).
void LogPiece(const char16_t* format, ...) {
  char16_t text[512];
  va_list args;
  va_start(args, format);
  // The buffer holds 512 units and that size is passed on, so longer text is limited by
  // CodeVFormat.
  const int written = CodeVFormat(CharCodeUtf16LE, 1, GetCurrentCharCode(), CharCodeUtf16LE, text,
                                  512, format, args);
  va_end(args);
  // A negative count means formatting failed, and nothing is logged.
  if (written >= 0) LogAddUtf16(text);
}

void* HeapBlock(size_t bytes) {
  // The block is zero-filled, so new records start with null modes, zero modeCount and zero DPI,
  // which the enumeration depends on.
  platform::HANDLE heap = CallApi(gApiTable.GetProcessHeap, platform::HANDLE{});
  if (heap == nullptr) return nullptr;
  return CallApi(gApiTable.HeapAlloc, static_cast<void*>(nullptr), heap,
                 platform::HEAP_ZERO_MEMORY, bytes);
}

void FreeHeapBlock(void* block) {
  // A null block is skipped, so records whose modes were never read can be freed in the same loop.
  if (block == nullptr) return;
  platform::HANDLE heap = CallApi(gApiTable.GetProcessHeap, platform::HANDLE{});
  if (heap != nullptr) CallApi(gApiTable.HeapFree, platform::FALSE, heap, 0u, block);
}

int Caps(platform::HDC dc, int index) { return CallApi(gApiTable.GetDeviceCaps, 0, dc, index); }

void ReadDeviceCaps(platform::HDC dc, DisplayInfoRecord* record) {
  record->width = Caps(dc, platform::HORZRES);
  record->height = Caps(dc, platform::VERTRES);
  record->desktopWidth = Caps(dc, platform::DESKTOPHORZRES);
  record->desktopHeight = Caps(dc, platform::DESKTOPVERTRES);
  // A DESKTOPHORZRES or DESKTOPVERTRES below 1 falls back to HORZRES and VERTRES.
  if (record->desktopWidth < 1 || record->desktopHeight < 1) {
    record->desktopWidth = record->width;
    record->desktopHeight = record->height;
  }
  // Bits per pixel times planes, e.g. 32 x 1 = 32.
  record->colorBits = Caps(dc, platform::BITSPIXEL) * Caps(dc, platform::PLANES);
  record->refreshRate = Caps(dc, platform::VREFRESH);
}

bool SameName(const char16_t* a, const char16_t* b, size_t units) {
  // Compares at most units code units. It returns true at a shared terminator, or when all units
  // match with no terminator inside the limit.
  for (size_t index = 0; index < units; ++index) {
    if (a[index] != b[index]) return false;
    if (a[index] == 0) return true;
  }
  return true;
}

// The modes of one display device, each distinct mode of 16 bits or more once.
void ReadDeviceModes(DisplayInfoRecord* record) {
  // Two passes: the first counts modes of at least 16 bits to size the block, and the second
  // copies them.
  platform::DEVMODEW mode{};
  mode.dmSize = sizeof(mode);
  int count = 0;
  for (platform::DWORD index = 0;
       CallApi(gApiTable.EnumDisplaySettingsW, platform::FALSE, record->deviceName, index, &mode) !=
       platform::FALSE;
       ++index) {
    if (mode.dmBitsPerPel >= 16) ++count;
  }
  auto* modes = static_cast<DisplayModeRecord*>(HeapBlock(sizeof(DisplayModeRecord) * count));
  // If the allocation fails, modes stays null and modeCount keeps its zero.
  if (modes == nullptr) return;
  int listed = 0;
  for (platform::DWORD index = 0;
       listed < count &&
       CallApi(gApiTable.EnumDisplaySettingsW, platform::FALSE, record->deviceName, index, &mode) !=
           platform::FALSE;
       ++index) {
    // Modes below 16 bits are skipped in both passes, so the count and the copy agree.
    if (mode.dmBitsPerPel < 16) continue;
    const DisplayModeRecord entry{static_cast<int>(mode.dmPelsWidth),
                                  static_cast<int>(mode.dmPelsHeight),
                                  static_cast<int>(mode.dmBitsPerPel),
                                  static_cast<int>(mode.dmDisplayFrequency)};
    // Whole entries are compared byte by byte, so a mode reported twice with the same size, bits
    // and frequency is kept once.
    bool seen = false;
    for (int other = 0; other < listed && !seen; ++other) {
      seen = std::memcmp(&modes[other], &entry, sizeof(entry)) == 0;
    }
    if (!seen) modes[listed++] = entry;
  }
  record->modes = modes;
  // listed can be smaller than count when duplicates were dropped; the block still holds count
  // entries.
  record->modeCount = listed;
}

// Windows before 2000: one display, from the screen's context.
void FillSingleDisplay(DisplayInfoRecord* record) {
  // GetDC with no window gives the context of the whole screen.
  platform::HDC dc = CallApi(gApiTable.GetDC, platform::HDC{}, nullptr);
  record->primary = 1;
  ReadDeviceCaps(dc, record);
  // The desktop size is forced to the screen size, whatever DESKTOPHORZRES reported.
  record->desktopWidth = record->width;
  record->desktopHeight = record->height;
  // left and top stay 0 from the zeroed block, so the rectangle is (0,0) to (width,height).
  record->right = record->width;
  record->bottom = record->height;
  const char16_t name[] = u"DISPLAY";
  // sizeof(name) includes the terminator, so the stored name ends with a 0.
  std::memcpy(record->deviceName, name, sizeof(name));
  if (dc != nullptr) CallApi(gApiTable.ReleaseDC, 0, nullptr, dc);
  GraphicsScreen.primaryDisplay = 0;
  LogFormatUtf16(u"No.%d  モニター名：%s　%dx%d　%dbit　%dHz", 0, record->deviceName, record->width,
                 record->height, record->colorBits, record->refreshRate);
}

}  // namespace

platform::BOOL Graphics_Platform_MonitorEnumProc(platform::HMONITOR monitor, platform::HDC,
                                                 platform::RECT*, platform::LPARAM) {
  GraphicsScreenState& screen = GraphicsScreen;
  if (gBuild.filled < 0) {
    ++gBuild.monitorCount;
    return platform::TRUE;
  }
  // Monitors that appeared after the count have no record.
  if (gBuild.filled >= gBuild.monitorCount) return platform::TRUE;
  const int index = gBuild.filled++;
  DisplayInfoRecord* record = &screen.displays[index];
  platform::MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  // The result is ignored. On failure info stays zeroed, so the record gets an empty rectangle and
  // name and is not primary.
  CallApi(gApiTable.GetMonitorInfoW, platform::FALSE, monitor, &info);
  record->primary = (info.dwFlags & platform::MONITORINFOF_PRIMARY) != 0 ? 1 : 0;
  // If more than one monitor claims to be primary, the last one wins; if none does, the caller's 0
  // remains.
  if (record->primary != 0) screen.primaryDisplay = index;
  record->left = info.rcMonitor.left;
  record->top = info.rcMonitor.top;
  record->right = info.rcMonitor.right;
  record->bottom = info.rcMonitor.bottom;
  std::memcpy(record->deviceName, info.szDevice, sizeof(info.szDevice));
  // The last unit is forced to 0, so the name is terminated even if szDevice is full.
  record->deviceName[std::size(info.szDevice) - 1] = 0;
  platform::HDC dc =
      CallApi(gApiTable.CreateDCW, platform::HDC{}, nullptr, record->deviceName, nullptr, nullptr);
  ReadDeviceCaps(dc, record);
  if (dc != nullptr) CallApi(gApiTable.DeleteDC, platform::FALSE, dc);
  record->monitor = monitor;
  // GetDpiForMonitor is optional; without it the DPI fields keep the 0 of the zeroed block.
  if (gApiTable.GetDpiForMonitor != nullptr) {
    platform::UINT dpiX = 0;
    platform::UINT dpiY = 0;
    // The result is ignored; on failure both values keep their 0.
    gApiTable.GetDpiForMonitor(monitor, platform::MDT_EFFECTIVE_DPI, &dpiX, &dpiY);
    record->dpiX = static_cast<int>(dpiX);
    record->dpiY = static_cast<int>(dpiY);
    LogFormatUtf16(u"No.%d  モニター名：%s　%dx%d　%dbit　%dHz  %dx%ddpi", index, record->deviceName,
                   record->desktopWidth, record->desktopHeight, record->colorBits,
                   record->refreshRate, record->dpiX, record->dpiY);
  } else {
    LogFormatUtf16(u"No.%d  モニター名：%s　%dx%d　%dbit　%dHz", index, record->deviceName,
                   record->desktopWidth, record->desktopHeight, record->colorBits,
                   record->refreshRate);
  }
  return platform::TRUE;
}

// Builds the table once: count the monitors, allocate, fill one record per monitor, then attach
// display modes by matching display device names. It returns 0 at once when a table already
// exists, so Graphics_Platform_FreeDisplayTable must run before a rebuild.
int Graphics_Platform_EnumerateDisplays() {
  GraphicsScreenState& screen = GraphicsScreen;
  if (screen.displays != nullptr) return 0;
  EnsureApiTableLoaded();
  LogFormatUtf16(u"ディスプレイ情報のセットアップ開始");
  LogIndentIn();
  const bool oldSystem = OldSystem();
  int monitors = 1;
  int devices = 1;
  if (!oldSystem) {
    // Resets the count to 0 and puts the callback in counting mode.
    gBuild = DisplayTableBuild{};
    CallApi(gApiTable.EnumDisplayMonitors, platform::FALSE, nullptr, nullptr, &Graphics_Platform_MonitorEnumProc,
            0);
    monitors = gBuild.monitorCount;
    platform::DISPLAY_DEVICEW device{};
    device.cb = sizeof(device);
    devices = 0;
    // Display devices are counted by enumerating until the call fails.
    while (CallApi(gApiTable.EnumDisplayDevicesW, platform::FALSE, nullptr,
                   static_cast<platform::DWORD>(devices), &device, 0u) != platform::FALSE) {
      ++devices;
    }
  }
  LogFormatUtf16(u"モニターの数：%d  ディスプレイデバイスの数：%d", monitors, devices);
  // Sized by the count pass; the fill pass may find fewer monitors.
  auto* records = static_cast<DisplayInfoRecord*>(HeapBlock(sizeof(DisplayInfoRecord) * monitors));
  if (records == nullptr) {
    LogFormatUtf16(u"[エラー]ディスプレイ情報保存用のメモリ確保に失敗しました");
    LogIndentOut();
    return -1;
  }
  screen.displays = records;
  screen.displayCount = monitors;
  screen.primaryDisplay = 0;
  if (oldSystem) {
    FillSingleDisplay(&records[0]);
  } else {
    // Puts the callback in fill mode starting at record 0.
    gBuild.filled = 0;
    CallApi(gApiTable.EnumDisplayMonitors, platform::FALSE, nullptr, nullptr, &Graphics_Platform_MonitorEnumProc,
            0);
    // A monitor that went away between the passes leaves no record behind.
    screen.displayCount = gBuild.filled;
    // Back to counting mode, so a later call of the callback writes no record.
    gBuild.filled = -1;
    for (int index = 0; index < devices; ++index) {
      platform::DISPLAY_DEVICEW device{};
      device.cb = sizeof(device);
      if (CallApi(gApiTable.EnumDisplayDevicesW, platform::FALSE, nullptr,
                  static_cast<platform::DWORD>(index), &device, 0u) == platform::FALSE) {
        break;
      }
      for (int display = 0; display < screen.displayCount; ++display) {
        DisplayInfoRecord* record = &records[display];
        // Each device gives its modes to the first matching record that has none yet, so one
        // record is not read twice.
        if (record->modes == nullptr &&
            SameName(record->deviceName, device.DeviceName, std::size(device.DeviceName))) {
          ReadDeviceModes(record);
          break;
        }
      }
    }
  }
  LogIndentOut();
  LogFormatUtf16(u"ディスプレイ情報のセットアップ完了");
  return 0;
}

const DisplayInfoRecord* Graphics_Platform_GetDisplay(int index) {
  // Builds the table on demand; null on failure or for an index outside 0..displayCount-1.
  if (Graphics_Platform_EnumerateDisplays() != 0) return nullptr;
  if (index < 0 || index >= GraphicsScreen.displayCount) return nullptr;
  return &GraphicsScreen.displays[index];
}

const DisplayInfoRecord* Graphics_Platform_GetCurrentDisplay() {
  if (Graphics_Platform_EnumerateDisplays() != 0) return nullptr;
  const GraphicsScreenState& screen = GraphicsScreen;
  // The chosen display is used only when one was chosen; an out-of-range chosenDisplay gives null.
  return Graphics_Platform_GetDisplay(screen.displayChosen != 0 ? screen.chosenDisplay
                                                                : screen.primaryDisplay);
}

void Graphics_Platform_FreeDisplayTable() {
  GraphicsScreenState& screen = GraphicsScreen;
  if (screen.displays == nullptr) return;
  // Every mode list is freed first, then the records, and the fields are reset so the next
  // enumeration rebuilds.
  for (int index = 0; index < screen.displayCount; ++index) FreeHeapBlock(screen.displays[index].modes);
  FreeHeapBlock(screen.displays);
  screen.displays = nullptr;
  screen.displayCount = 0;
  screen.primaryDisplay = 0;
}

int Graphics_Platform_ChangeDisplayMode() {
  GraphicsScreenState& screen = GraphicsScreen;
  LogPiece(u"画面モードの変更処理を開始します %u x %u  %u bit ", screen.width, screen.height,
           screen.colorDepth);
  LogIndentIn();
  // Fills screen.chosenMode, which is copied right after.
  Graphics_Screen_SelectFullScreenMode();
  const DisplayModeRecord chosen = screen.chosenMode;
  // Only 16 and 32 bits are accepted; e.g. 24 returns -1 before the display is touched.
  if (chosen.colorBits != 16 && chosen.colorBits != 32) {
    LogAddUtf16(u"失敗しました\n");
    LogAddErrorUtf16(0x01020003, u"ZOrozedが対応していない画面カラーモードが指定されました\n");
    LogIndentOut();
    return -1;
  }
  LogAddUtf16(u"画面解像度を変更します... ");
  platform::DEVMODEA mode{};
  mode.dmSize = sizeof(mode);
  // The bit depth comes from screen.colorDepth, while the size comes from the chosen mode.
  mode.dmBitsPerPel = static_cast<platform::DWORD>(screen.colorDepth);
  mode.dmPelsWidth = static_cast<platform::DWORD>(chosen.width);
  mode.dmPelsHeight = static_cast<platform::DWORD>(chosen.height);
  mode.dmFields = platform::DM_BITSPERPEL | platform::DM_PELSWIDTH | platform::DM_PELSHEIGHT;
  // A refresh rate of 0 leaves the frequency to the system.
  if (screen.refreshRate != 0) {
    mode.dmFields |= platform::DM_DISPLAYFREQUENCY;
    mode.dmDisplayFrequency = static_cast<platform::DWORD>(screen.refreshRate);
  }
  auto change = [&](platform::DWORD flags) {
    return CallApi(gApiTable.ChangeDisplaySettingsA, platform::DISP_CHANGE_FAILED, &mode, flags) ==
           platform::DISP_CHANGE_SUCCESSFUL;
  };
  bool changed = change(platform::CDS_FULLSCREEN);
  // Second try: no frequency and no flags. screen.refreshRate is cleared so later reads match the
  // mode really set.
  if (!changed) {
    mode.dmFields &= ~platform::DM_DISPLAYFREQUENCY;
    mode.dmDisplayFrequency = 0;
    screen.refreshRate = 0;
    changed = change(0);
  }
  // Third try, only with hardware drawing off: 32 bits without a frequency, e.g. after a failed
  // 16-bit request.
  if (!changed && GraphicsSystem.hardwareOff != 0) {
    mode.dmBitsPerPel = 32;
    changed = change(0);
  }
  if (!changed) {
    LogAddErrorUtf16(0x01020004, u"画面モードの変更に失敗しました\n");
    LogIndentOut();
    return -1;
  }
  // Set only after one of the tries succeeds.
  screen.displayChanged = 1;
  LogAddUtf16(u"成功しました\n");
  LogIndentOut();
  screen.borderClearCount = 10;
  return 0;
}
