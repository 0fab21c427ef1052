// The desktop around the window stand-in: GDI's base, the COM class table,
// the system's version, metrics and parameters, cursors and the key table.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "platform/Time.h"
#include "platform/VersionInfo.h"
#include "platform/com/ComClasses.h"
#include "platform/com/Unknown.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/Cursor.h"
#include "platform/user/Desktop.h"
#include "platform/user/Keys.h"
#include "tests/support/RecordingWindow.h"

namespace {

using namespace platform;

// Steps pitch bytes per row and BytesPerPixel bytes per column. It copies only BytesPerPixel bytes
// into a zeroed Uint32, so on narrower formats the high bytes stay zero.
Uint32 PixelAt(SDL_Surface* surface, int x, int y) {
  const auto* row = static_cast<const Uint8*>(surface->pixels) + y * surface->pitch;
  Uint32 pixel = 0;
  std::memcpy(&pixel, row + x * surface->format->BytesPerPixel, surface->format->BytesPerPixel);
  return pixel;
}

// The 16 x 8 window and the rectangle 2..30 x 1..4 leave the painted area at columns 2 to 15 and
// rows 1 to 3. Right and bottom edges are exclusive, so column 1 and row 4 must keep their old
// colour.
TEST(StandInGdi, AWindowsContextFillsItsSurface) {
  RecordingWindow window(WS_POPUP, 0, 0, 16, 8);
  HDC dc = GetDC(window.get());
  ASSERT_NE(dc, nullptr);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  const RECT area{2, 1, 30, 4};  // clipped at the right edge
  EXPECT_EQ(FillRect(dc, &area, red), 1);
  // Filling with the stock null brush still reports success, yet the red checks below show it
  // paints nothing over the red.
  EXPECT_EQ(FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))), 1);
  EXPECT_EQ(ReleaseDC(window.get(), dc), 1);
  // A context can be released once; a second release of the same handle returns 0.
  EXPECT_EQ(ReleaseDC(window.get(), dc), 0);
  SDL_Surface* surface = SDL_GetWindowSurface(GetSdlWindow(window.get()));
  const Uint32 redPixel = SDL_MapRGB(surface->format, 255, 0, 0);
  EXPECT_EQ(PixelAt(surface, 2, 1), redPixel);
  EXPECT_EQ(PixelAt(surface, 15, 3), redPixel);
  EXPECT_NE(PixelAt(surface, 1, 1), redPixel);
  EXPECT_NE(PixelAt(surface, 2, 4), redPixel);
  EXPECT_TRUE(DeleteObject(red));
  // Deleting an already deleted brush fails.
  EXPECT_FALSE(DeleteObject(red));
}

// The screen context from GetDC(nullptr) starts with the white stock brush selected. A brush can't
// be deleted while a context holds it. Deleting a stock object reports success but leaves it
// available.
TEST(StandInGdi, ObjectsSelectIntoContextsAndStayWhileSelected) {
  HDC screen = GetDC(nullptr);
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  HGDIOBJ previous = SelectObject(screen, brush);
  EXPECT_EQ(previous, GetStockObject(WHITE_BRUSH));
  EXPECT_FALSE(DeleteObject(brush));
  EXPECT_EQ(SelectObject(screen, previous), brush);
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));
  EXPECT_NE(GetStockObject(BLACK_BRUSH), nullptr);
  // Index 9 names no stock object, so the lookup yields null.
  EXPECT_EQ(GetStockObject(9), nullptr);
  ReleaseDC(nullptr, screen);
}

TEST(StandInGdi, ScreenCapabilitiesAndLogicalDpi) {
  HDC screen = GetDC(nullptr);
  // Depth times planes is 32 by default; SetDesktop24BitForTest switches the reported depth to 24
  // until it is turned off again.
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES), 32);
  SetDesktop24BitForTest(true);
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 24);
  SetDesktop24BitForTest(false);

  // GDK_SCALE is changed below, so its value is kept and put back at the end for later tests.
  const char* saved = std::getenv("GDK_SCALE");
  unsetenv("GDK_SCALE");
  // With no GDK_SCALE the logical DPI is 96; a scale of 2 doubles it to 192.
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
  setenv("GDK_SCALE", "2", 1);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 192);
  // An explicit logical DPI takes precedence over GDK_SCALE, and 0 clears that override.
  SetLogicalDpiForTest(144);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 144);
  SetLogicalDpiForTest(0);
  if (saved != nullptr) {
    setenv("GDK_SCALE", saved, 1);
  } else {
    unsetenv("GDK_SCALE");
  }
  ReleaseDC(nullptr, screen);
}

// A new window's whole client area, 0,0 to 40,30, is pending at first. BeginPaint takes that area
// and EndPaint leaves nothing behind.
TEST(StandInGdi, BeginPaintTakesThePendingAreaOnce) {
  RecordingWindow window(WS_POPUP, 0, 0, 40, 30);
  PAINTSTRUCT paint{};
  ASSERT_NE(BeginPaint(window.get(), &paint), nullptr);
  EXPECT_EQ(paint.rcPaint.right, 40);
  EXPECT_EQ(paint.rcPaint.bottom, 30);
  EndPaint(window.get(), &paint);
  const RECT part{5, 6, 7, 8};
  // Passing FALSE as the erase argument makes the next paint report fErase false.
  InvalidateRect(window.get(), &part, FALSE);
  ASSERT_NE(BeginPaint(window.get(), &paint), nullptr);
  EXPECT_EQ(paint.rcPaint.left, 5);
  EXPECT_EQ(paint.rcPaint.bottom, 8);
  EXPECT_FALSE(paint.fErase);
  EndPaint(window.get(), &paint);
  MSG message{};
  // After EndPaint no WM_PAINT remains queued, so the invalid area is handed out once only.
  EXPECT_FALSE(PeekMessageW(&message, window.get(), WM_PAINT, WM_PAINT, PM_NOREMOVE));
}

// A COM object offering one interface, for the class table.
constexpr GUID kTestClass = {0x1234, 0x5678, 0x9ABC, {1, 2, 3, 4, 5, 6, 7, 8}};
// The interface id differs from the class id, so a request for the class id as an interface can be
// refused.
constexpr GUID kTestInterface = {0x4321, 0x8765, 0xCBA9, {8, 7, 6, 5, 4, 3, 2, 1}};
class TestInterface : public IUnknown {};

TEST(StandInCom, TheClassTableCreatesRegisteredClassesOnly) {
  // The output starts non-null so the check below shows that a failed creation writes null to it.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, kTestInterface, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  // The factory refuses aggregation, then queries the new object for the asked interface. It drops
  // its own reference afterwards. The Release check below expects zero, so a successful query
  // leaves the caller holding the only reference.
  RegisterComClass(kTestClass, [](IUnknown* outer, REFIID iid, void** made) -> HRESULT {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* created = new ComObject<TestInterface>(kTestInterface);
    const HRESULT result = created->QueryInterface(iid, made);
    created->Release();
    return result;
  });
  ASSERT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, kTestInterface, &object), S_OK);
  EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 0u);
  // The class is registered but the object offers no interface with the class id; the factory's
  // E_NOINTERFACE reaches the caller.
  EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, kTestClass, &object), E_NOINTERFACE);
  UnregisterComClass(kTestClass);
  EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, kTestInterface, &object),
            REGDB_E_CLASSNOTREG);
  // A null output pointer yields E_POINTER even though the class is no longer registered.
  EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, kTestInterface, nullptr), E_POINTER);
}

TEST(StandInCom, StartsCountPerThread) {
  // The second start on the same thread returns S_FALSE yet still counts. Each CoUninitialize
  // drops one count, so two calls bring it back to 0.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  EXPECT_EQ(ComStartCount(), 2);
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(ComStartCount(), 0);
}

// GetVersionEx reports 6.2 build 9200, in both its wide and narrow forms. RtlGetVersion reports
// 10.0 build 19045.
TEST(StandInSystem, VersionCallsDescribeWindows10Build19045) {
  OSVERSIONINFOW compatible{};
  compatible.dwOSVersionInfoSize = sizeof(compatible);
  ASSERT_TRUE(GetVersionExW(&compatible));
  EXPECT_EQ(compatible.dwMajorVersion, 6u);
  EXPECT_EQ(compatible.dwMinorVersion, 2u);
  EXPECT_EQ(compatible.dwPlatformId, VER_PLATFORM_WIN32_NT);
  OSVERSIONINFOA narrow{};
  narrow.dwOSVersionInfoSize = sizeof(narrow);
  ASSERT_TRUE(GetVersionExA(&narrow));
  EXPECT_EQ(narrow.dwBuildNumber, 9200u);
  OSVERSIONINFOW wrongSize{};
  // A zero dwOSVersionInfoSize makes the call fail.
  EXPECT_FALSE(GetVersionExW(&wrongSize));

  OSVERSIONINFOW real{};
  real.dwOSVersionInfoSize = sizeof(real);
  ASSERT_EQ(RtlGetVersion(&real), 0);
  EXPECT_EQ(real.dwMajorVersion, 10u);
  EXPECT_EQ(real.dwBuildNumber, 19045u);

  // The cases are checked against 10.0, not 6.2. For example, 10.0 >= 6.4 holds although minor 0 <
  // 4, because the minor only decides when the majors tie; 10.0 > 10.0 fails.
  struct Case {
    DWORD major;
    DWORD minor;
    BYTE condition;
    BOOL holds;
  } cases[] = {
      {10, 0, VER_GREATER, FALSE}, {10, 0, VER_GREATER_EQUAL, TRUE}, {6, 4, VER_GREATER_EQUAL, TRUE},
      {6, 3, VER_GREATER, TRUE},   {10, 1, VER_LESS, TRUE},          {10, 0, VER_EQUAL, TRUE},
  };
  for (const Case& c : cases) {
    OSVERSIONINFOEXW wanted{};
    wanted.dwOSVersionInfoSize = sizeof(wanted);
    wanted.dwMajorVersion = c.major;
    wanted.dwMinorVersion = c.minor;
    // Both the major and the minor bit get the same condition in the mask.
    ULONGLONG mask = VerSetConditionMask(0, VER_MAJORVERSION, c.condition);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, c.condition);
    EXPECT_EQ(VerifyVersionInfoW(&wanted, VER_MAJORVERSION | VER_MINORVERSION, mask), c.holds)
        << c.major << "." << c.minor << " " << int(c.condition);
  }
}

// The headless video reports a 1024 x 768 screen and no caption height.
TEST(StandInSystem, MetricsParametersAndRecordedSwitches) {
  sdl_events::UseHeadlessVideo();
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), 768);
  EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 0);
  EXPECT_TRUE(SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, SPIF_SENDWININICHANGE));
  EXPECT_FALSE(IsScreenSaverAllowed());
  EXPECT_FALSE(SDL_IsScreenSaverEnabled());
  SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, SPIF_SENDWININICHANGE);
  EXPECT_TRUE(IsScreenSaverAllowed());
  DWORD timeout = 0;
  // SPI_SETFOREGROUNDLOCKTIMEOUT takes the value in the pointer argument itself, while the GET
  // form writes through the pointer.
  SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<LPVOID>(uintptr_t{77}), 0);
  SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0);
  EXPECT_EQ(timeout, 77u);

  // The count is read first, so the check holds whatever earlier tests called.
  const int calls = DwmEnableCompositionCallCount();
  EXPECT_EQ(DwmEnableComposition(0), S_OK);
  EXPECT_EQ(DwmEnableCompositionCallCount(), calls + 1);
  WINNLSEnableIME(nullptr, FALSE);
  EXPECT_EQ(LastImeEnableForTest(), FALSE);
  // WINNLSEnableIME returns the previous state, which is FALSE after the disabling call.
  EXPECT_EQ(WINNLSEnableIME(nullptr, TRUE), FALSE);

  TIMECAPS caps{};
  ASSERT_EQ(timeGetDevCaps(&caps, sizeof(caps)), TIMERR_NOERROR);
  EXPECT_EQ(caps.wPeriodMin, 1u);
  // Each timeBeginPeriod adds one open period and timeEndPeriod closes it; a period of 0 is
  // refused with TIMERR_NOCANDO.
  const int open = OpenTimerPeriods();
  timeBeginPeriod(1);
  EXPECT_EQ(OpenTimerPeriods(), open + 1);
  timeEndPeriod(1);
  EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
}

// The default size is kept, replaced by 1920 x 1080, and brought back by passing 0, 0.
TEST(StandInSystem, TestsMayChooseTheScreenSize) {
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  SetScreenSizeForTest(1920, 1080);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
  SetScreenSizeForTest(0, 0);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), width);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), height);
}

TEST(StandInSystem, ShowCursorCountsAndSetCursorHides) {
  sdl_events::UseHeadlessVideo();
  // ShowCursor returns the new display count, so one less than the first result is the count
  // before it. The counter is now one higher.
  const int start = ShowCursor(TRUE) - 1;
  EXPECT_EQ(ShowCursor(FALSE), start);
  EXPECT_EQ(ShowCursor(FALSE), start - 1);
  // The cursor shows only while the counter is at least 0.
  EXPECT_EQ(IsCursorShown(), start - 1 >= 0);
  // Raises the counter until it is non-negative, so the checks that follow start with a counter
  // that shows the cursor.
  while (ShowCursor(TRUE) < 0) {
  }
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  // Loading the same system cursor twice returns the same handle.
  EXPECT_EQ(arrow, LoadCursorW(nullptr, IDC_ARROW));
  SetCursor(nullptr);
  EXPECT_FALSE(IsCursorShown());
  // SetCursor returns the previous cursor, null here, and a non-null cursor shows again.
  EXPECT_EQ(SetCursor(arrow), nullptr);
  EXPECT_TRUE(IsCursorShown());
  SetCursorPos(12, 34);
  POINT cursor{};
  GetCursorPos(&cursor);
  EXPECT_EQ(cursor.x, 12);
  EXPECT_EQ(cursor.y, 34);
}

// The virtual keys whose key codes the Windows keyboard-state path reads.
constexpr BYTE kReadKeys[] = {
    'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R',
    'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
    37,  38,  39,  40,  187, 186, 219, 221, 192, 226, 188, 222, 189, 220, 190, 191, 46,  27,
    32,  8,   9,   13,  144, 96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 109,
    110, 111, 160, 161, 162, 163, 33,  34,  35,  36,  45,  164, 165, 145, 93,  20,  44,  19,
    91,  92,  244, 28,  29,  242, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123};

// Gathers the virtual key of every SDL scancode. Each entry of the read-key table must be among
// them, so each can be produced by some physical key.
TEST(StandInKeys, EveryReadKeyHasAPhysicalKey) {
  std::set<BYTE> reachable;
  for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
    reachable.insert(ScancodeToVirtualKey(scancode));
  }
  for (BYTE key : kReadKeys) EXPECT_TRUE(reachable.contains(key)) << int(key);
}

// Each case gives the SDL scancode, the expected virtual key, the expected scan code and the
// extended flag. Keypad Enter reports VK_RETURN like the main Enter key, and right Control reports
// scan code 0x1D; both are told apart by the extended flag.
TEST(StandInKeys, JapaneseAndSidedKeys) {
  struct Case {
    SDL_Scancode scancode;
    BYTE virtualKey;
    BYTE scanCode;
    bool extended;
  } cases[] = {
      {SDL_SCANCODE_INTERNATIONAL3, VK_OEM_5, 0x7D, false},
      {SDL_SCANCODE_INTERNATIONAL4, VK_CONVERT, 0x79, false},
      {SDL_SCANCODE_INTERNATIONAL5, VK_NONCONVERT, 0x7B, false},
      {SDL_SCANCODE_INTERNATIONAL2, VK_OEM_COPY, 0x70, false},
      {SDL_SCANCODE_GRAVE, VK_OEM_ENLW, 0x29, false},
      {SDL_SCANCODE_KP_ENTER, VK_RETURN, 0x1C, true},
      {SDL_SCANCODE_RCTRL, VK_RCONTROL, 0x1D, true},
      {SDL_SCANCODE_UP, VK_UP, 0x48, true},
  };
  for (const Case& c : cases) {
    const KeyCodes codes = ScancodeToKeyCodes(c.scancode);
    EXPECT_EQ(codes.virtualKey, c.virtualKey) << int(c.scancode);
    EXPECT_EQ(codes.scanCode, c.scanCode) << int(c.scancode);
    EXPECT_EQ(codes.extended, c.extended) << int(c.scancode);
  }
  // Scancodes with no mapping, and the out-of-range -1, give 0.
  EXPECT_EQ(ScancodeToVirtualKey(SDL_SCANCODE_F13), 0);
  EXPECT_EQ(ScancodeToVirtualKey(-1), 0);
  // MessageVirtualKey folds left and right variants into their generic key; other keys pass
  // unchanged.
  EXPECT_EQ(MessageVirtualKey(VK_RMENU), VK_MENU);
  EXPECT_EQ(MessageVirtualKey(VK_LSHIFT), VK_SHIFT);
  EXPECT_EQ(MessageVirtualKey('Q'), 'Q');
}

}  // namespace
