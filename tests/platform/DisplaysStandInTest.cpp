// Monitors, display devices, display modes and display contexts of the
// stand-in, on fake displays and on SDL's own; display-mode changes; the
// process heap.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ProcessHeap.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/Desktop.h"
#include "platform/user/Displays.h"
#include "tests/support/SdlEvents.h"

namespace {

using namespace platform;

// The work area is the bounds less 40 pixels at the bottom, so a height of 1080 gives a work-area
// bottom of 1040. The current and desktop modes are the same, at 60 Hz. A dpi of 0 leaves the
// display with no DPI of its own.
DisplayInfo Display(int left, int top, int width, int height, int bits, int dpi,
                    std::vector<DisplayModeInfo> modes) {
  DisplayInfo display{};
  display.bounds = {left, top, left + width, top + height};
  display.usable = {left, top, left + width, top + height - 40};
  display.current = display.desktop = {width, height, bits, 60};
  display.dpi = dpi;
  display.modes = std::move(modes);
  return display;
}

class DisplaysStandIn : public ::testing::Test {
 protected:
  // Headless video comes first, so no real screen is needed; the fake list then stands for the
  // displays, and each test starts with an empty change log.
  void SetUp() override {
    sdl_events::UseHeadlessVideo();
    // The primary is 1920 x 1080 at the origin with three modes. The second, 800 x 600, sits to
    // its right and 100 pixels down, so its bottom is 700 and the virtual screen is 2720 wide.
    const std::vector<DisplayInfo> displays{
        Display(0, 0, 1920, 1080, 32, 144, {{1920, 1080, 32, 60}, {1280, 720, 32, 60}, {640, 480, 16, 75}}),
        Display(1920, 100, 800, 600, 16, 0, {{800, 600, 16, 60}})};
    SetFakeDisplaysForTest(&displays);
    ClearDisplayChangesForTest();
  }
  void TearDown() override { SetFakeDisplaysForTest(nullptr); }
};

// Gathers what EnumDisplayMonitors reports, reached through the LPARAM.
struct Seen {
  std::vector<HMONITOR> monitors;
  std::vector<RECT> rects;
  // Collect returns FALSE once this many monitors have been seen, which ends the enumeration; 99
  // is more than the fake displays hold.
  size_t stopAfter = 99;
};

BOOL Collect(HMONITOR monitor, HDC, RECT* rect, LPARAM value) {
  auto* seen = reinterpret_cast<Seen*>(value);
  seen->monitors.push_back(monitor);
  seen->rects.push_back(*rect);
  return seen->monitors.size() < seen->stopAfter ? TRUE : FALSE;
}

TEST_F(DisplaysStandIn, MonitorsAndTheirInformation) {
  Seen seen;
  ASSERT_TRUE(EnumDisplayMonitors(nullptr, nullptr, &Collect, reinterpret_cast<LPARAM>(&seen)));
  ASSERT_EQ(seen.monitors.size(), 2u);
  EXPECT_EQ(seen.rects[1].left, 1920);
  EXPECT_EQ(seen.rects[1].bottom, 700);
  Seen first;
  first.stopAfter = 1;
  EnumDisplayMonitors(nullptr, nullptr, &Collect, reinterpret_cast<LPARAM>(&first));
  // Returning FALSE from the first callback stops enumeration at one monitor.
  EXPECT_EQ(first.monitors.size(), 1u);

  // The larger cbSize of MONITORINFOEXW lets GetMonitorInfoW fill in the device name too; the
  // plain MONITORINFO below is also accepted.
  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetMonitorInfoW(seen.monitors[0], &info));
  EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
  EXPECT_EQ(info.rcWork.bottom, 1040);
  EXPECT_EQ(std::u16string(info.szDevice), u"\\\\.\\DISPLAY1");
  MONITORINFO plain{};
  plain.cbSize = sizeof(plain);
  ASSERT_TRUE(GetMonitorInfoW(seen.monitors[1], &plain));
  EXPECT_EQ(plain.dwFlags, 0u);
  // A pointer that is not a monitor handle is refused.
  EXPECT_FALSE(GetMonitorInfoW(reinterpret_cast<HMONITOR>(&info), &plain));

  UINT dpiX = 0;
  UINT dpiY = 0;
  ASSERT_EQ(GetDpiForMonitor(seen.monitors[0], MDT_EFFECTIVE_DPI, &dpiX, &dpiY), S_OK);
  EXPECT_EQ(dpiX, 144u);
  ASSERT_EQ(GetDpiForMonitor(seen.monitors[1], MDT_EFFECTIVE_DPI, &dpiX, &dpiY), S_OK);
  EXPECT_EQ(dpiY, static_cast<UINT>(LogicalDpi()));  // no DPI of its own
  // A null monitor is refused with E_INVALIDARG.
  EXPECT_EQ(GetDpiForMonitor(nullptr, 0, &dpiX, &dpiY), E_INVALIDARG);

  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  // The primary's work-area height, 1080 - 40.
  EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), 1040);
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
  // From the first display's left edge at 0 to the second's right edge at 1920 + 800.
  EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 2720);
}

TEST_F(DisplaysStandIn, APointFindsItsMonitorOrByFlagsTheNearestOrPrimaryOne) {
  HMONITOR first = MonitorFromPoint({5, 5}, MONITOR_DEFAULTTONULL);
  // The second display's top-left corner counts as part of it.
  HMONITOR second = MonitorFromPoint({1920, 100}, MONITOR_DEFAULTTONULL);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(MonitorIndex(first), 0);
  EXPECT_EQ(MonitorIndex(second), 1);
  // Below the second display, far right of the first.
  EXPECT_EQ(MonitorFromPoint({2500, 900}, MONITOR_DEFAULTTONULL), nullptr);
  // (2500, 900) lies 580 to the right of the first display but only 200 below the second, so the
  // nearest monitor is the second; the primary is the first.
  EXPECT_EQ(MonitorFromPoint({2500, 900}, MONITOR_DEFAULTTONEAREST), second);
  EXPECT_EQ(MonitorFromPoint({2500, 900}, MONITOR_DEFAULTTOPRIMARY), first);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetMonitorInfoA(second, &info));
  EXPECT_EQ(info.rcMonitor.left, 1920);
  EXPECT_EQ(info.rcMonitor.bottom, 700);
}

TEST_F(DisplaysStandIn, DevicesModesAndContexts) {
  DISPLAY_DEVICEW device{};
  device.cb = sizeof(device);
  // Index 1 is the second device; there are only two, so index 2 fails.
  ASSERT_TRUE(EnumDisplayDevicesW(nullptr, 1, &device, 0));
  EXPECT_EQ(std::u16string(device.DeviceName), u"\\\\.\\DISPLAY2");
  EXPECT_EQ(device.StateFlags, DISPLAY_DEVICE_ATTACHED_TO_DESKTOP);
  EXPECT_FALSE(EnumDisplayDevicesW(nullptr, 2, &device, 0));

  DEVMODEW mode{};
  // Mode indices follow the listed order: index 2 on the first display is its third mode, 640 x
  // 480 x 16 at 75 Hz, and index 3 is past the end.
  ASSERT_TRUE(EnumDisplaySettingsW(u"\\\\.\\DISPLAY1", 2, &mode));
  EXPECT_EQ(mode.dmPelsWidth, 640u);
  EXPECT_EQ(mode.dmBitsPerPel, 16u);
  EXPECT_EQ(mode.dmDisplayFrequency, 75u);
  EXPECT_FALSE(EnumDisplaySettingsW(u"\\\\.\\DISPLAY1", 3, &mode));
  EXPECT_FALSE(EnumDisplaySettingsW(u"\\\\.\\DISPLAY9", 0, &mode));
  ASSERT_TRUE(EnumDisplaySettingsW(u"\\\\.\\DISPLAY2", ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_EQ(mode.dmPelsHeight, 600u);

  // A context made from a device name answers for that display's resolution, desktop resolution,
  // depth and refresh rate.
  HDC dc = CreateDCW(nullptr, u"\\\\.\\DISPLAY2", nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 800);
  EXPECT_EQ(GetDeviceCaps(dc, DESKTOPVERTRES), 600);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES), 16);
  EXPECT_EQ(GetDeviceCaps(dc, VREFRESH), 60);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DeleteDC(dc));
  // An unknown display number or a malformed name gets no context.
  EXPECT_EQ(CreateDCW(nullptr, u"\\\\.\\DISPLAY3", nullptr, nullptr), nullptr);
  EXPECT_EQ(CreateDCW(nullptr, u"DISPLAYX", nullptr, nullptr), nullptr);
  // The driver name DISPLAY with no device name gives the primary display.
  HDC primary = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  EXPECT_EQ(GetDeviceCaps(primary, HORZRES), 1920);
  DeleteDC(primary);
  // The screen's context answers for the primary display.
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, VERTRES), 1080);
  ReleaseDC(nullptr, screen);
}

TEST_F(DisplaysStandIn, ModeChangesAcceptListedModesOnly) {
  DEVMODEA mode{};
  mode.dmSize = sizeof(mode);
  mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
  mode.dmBitsPerPel = 16;
  mode.dmPelsWidth = 1280;
  mode.dmPelsHeight = 720;
  // 1280 x 720 is listed only at 32 bits, so asking for 16 bits is a bad mode.
  EXPECT_EQ(ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN), DISP_CHANGE_BADMODE);
  mode.dmBitsPerPel = 32;
  mode.dmFields |= DM_DISPLAYFREQUENCY;
  mode.dmDisplayFrequency = 75;
  // Once DM_DISPLAYFREQUENCY is set, the rate must match too: 1280 x 720 is listed at 60 Hz, not
  // 75.
  EXPECT_EQ(ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN), DISP_CHANGE_BADMODE);
  mode.dmDisplayFrequency = 60;
  EXPECT_EQ(ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  HDC screen = GetDC(nullptr);
  // HORZRES follows the changed mode, while DESKTOPHORZRES keeps the desktop's 1920.
  EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 1280);
  EXPECT_EQ(GetDeviceCaps(screen, DESKTOPHORZRES), 1920);
  ReleaseDC(nullptr, screen);
  // Null leaves full screen: the desktop's mode again.
  EXPECT_EQ(ChangeDisplaySettingsW(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  // Every request is logged, refused ones too, as width x height x bits @ frequency followed by
  // the flags; the first request left the frequency unset, so it logs 0, and the null request logs
  // as reset.
  EXPECT_EQ(DisplayChangesForTest(),
            (std::vector<std::string>{"1280x720x16@0 4", "1280x720x32@75 4", "1280x720x32@60 4",
                                      "reset"}));
}

TEST(DisplaysStandInSdl, SdlsDisplaysAreListedWithTheirModes) {
  sdl_events::UseHeadlessVideo();
  // No fakes are set here, so the list comes from SDL's headless video.
  const std::vector<DisplayInfo> displays = QueryDisplays();
  ASSERT_FALSE(displays.empty());
  EXPECT_GT(displays[0].current.width, 0);
  EXPECT_FALSE(displays[0].modes.empty());
  // The primary width in the metrics matches the first display's width, taken from its bounds.
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), displays[0].bounds.right - displays[0].bounds.left);
}

TEST(ProcessHeap, BlocksComeZeroedWhenAskedAndOnlyFromTheProcessHeap) {
  HANDLE heap = GetProcessHeap();
  ASSERT_NE(heap, nullptr);
  // With HEAP_ZERO_MEMORY, all 64 bytes come zeroed.
  auto* block = static_cast<uint8_t*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 64));
  ASSERT_NE(block, nullptr);
  for (int index = 0; index < 64; ++index) EXPECT_EQ(block[index], 0);
  EXPECT_TRUE(HeapFree(heap, 0, block));
  // Freeing null succeeds.
  EXPECT_TRUE(HeapFree(heap, 0, nullptr));
  int other = 0;
  // Any handle other than the process heap is refused, both for allocating and for freeing.
  EXPECT_EQ(HeapAlloc(&other, 0, 8), nullptr);
  EXPECT_FALSE(HeapFree(&other, 0, nullptr));
  // A zero-byte request still returns a pointer, which is freed like any other.
  void* empty = HeapAlloc(heap, 0, 0);
  EXPECT_NE(empty, nullptr);
  HeapFree(heap, 0, empty);
}

}  // namespace
