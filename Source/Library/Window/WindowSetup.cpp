// The window part of library start-up and shut-down, COM, the system
// information log and the getters of the window state.
#include <cstring>
#include <iterator>
#include <memory>

#include "AsyncLoad.h"
#include "FileHandle.h"
#include "FormatWrappers.h"
#include "Graphics/GraphicsQueries.h"
#include "Graphics/GraphicsScreen.h"
#include "Log.h"
#include "MersenneTwister.h"
#include "Window/TextInput.h"
#include "Window/Window.h"
#include "Window/WindowCursor.h"
#include "Window/WindowInternal.h"
#include "Window/WindowMode.h"
#include "Window/WindowProc.h"
#include "Window/WindowSettings.h"
#include "Windows/ApiCompat.h"
#include "Windows/ApiTable.h"
#include "Windows/MessagePump.h"
#include "Windows/System.h"
#include "Windows/Thread.h"
#include "platform/Modules.h"

using namespace platform;

// The one settings record that every function here reads and writes; SetupMainWindow clears it and
// then restores only the fields that KeepPreStartSettings copies back.
WindowSettingsState WindowSettings;

namespace {

// Reference DPI for ApplyDpiToScale, which multiplies the scale by dpi / 96; at 144 DPI a rate of
// 1.0 becomes 1.5.
constexpr int kBaseDpi = 96;
constexpr LPCWSTR kDefaultClassName = u"R123987A";
constexpr LPCWSTR kDefaultTitle = u"RuRaz";
constexpr int kStandardIcon = 32512;
// These two bound the CheckTimers loop, which ends once either clock has changed 60 times or 1000
// ms of multimedia-timer time have passed, whichever comes first.
constexpr int kTimerCheckChanges = 60;
constexpr DWORD kTimerCheckMs = 1000;

// Turns a numeric id into the pointer form the Win32 resource loaders accept, keeping only the low
// 16 bits, so 0x12345 is passed as 0x2345.
LPCWSTR Resource(int id) { return reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(id & 0xFFFF)); }

// Copies at most WindowTextUnits - 1 units and always writes a terminator, so a longer text is cut
// short; field must hold WindowTextUnits units and text must be terminated.
void CopyText(char16_t* field, const char16_t* text) {
  int length = 0;
  while (length < WindowTextUnits - 1 && text[length] != 0) {
    field[length] = text[length];
    ++length;
  }
  field[length] = 0;
}

// The settings made before start-up, which the clearing of the record keeps.
void KeepPreStartSettings(const WindowSettingsState& saved) {
  // Field-by-field restore from the snapshot; any field not named here is left at its cleared
  // value after start-up, even if it was set earlier.
  WindowSettingsState& now = WindowSettings;
  now.windowed = saved.windowed;
  now.runWhileInactive = saved.runWhileInactive;
  now.stylePreset = saved.stylePreset;
  now.iconResource = saved.iconResource;
  now.logicalProcessors = saved.logicalProcessors;
  now.osVersionCode = saved.osVersionCode;
  now.resizable = saved.resizable;
  now.freeAspect = saved.freeAspect;
  now.scaleSetByProgram = saved.scaleSetByProgram;
  now.scaleX = saved.scaleX;
  now.scaleY = saved.scaleY;
  now.positionSet = saved.positionSet;
  now.positionLeft = saved.positionLeft;
  now.positionTop = saved.positionTop;
  now.titleSet = saved.titleSet;
  // The text buffers are copied whole, bytes after the terminator included, so no terminator scan
  // is needed.
  std::memcpy(now.title, saved.title, sizeof(now.title));
  std::memcpy(now.className, saved.className, sizeof(now.className));
  now.messageHook = saved.messageHook;
  now.comStarted = saved.comStarted;
  std::memcpy(now.osName, saved.osName, sizeof(now.osName));
  now.compositionOff = saved.compositionOff;
  now.dialogWindow = saved.dialogWindow;
}

// A display name paired with the code that DetermineOsName stores into osVersionCode.
struct OsName {
  const char16_t* name;
  int code;
};

// Chooses from the major version first; for example 6.1 gives "7" with 265, 10.0 at build 22000 or
// later gives "11" with 269, and any major version not handled, like 10.0 below 22000, gives "10"
// with 268.
OsName NameOfNtVersion(DWORD major, DWORD minor, DWORD build) {
  if (major == 3) return {u"NT 3.51", 260};
  if (major == 4) return {u"4.0", 261};
  if (major == 5) return minor == 0 ? OsName{u"2000", 262} : OsName{u"XP", 263};
  if (major == 6) {
    switch (minor) {
      case 0: return {u"Vista", 264};
      case 1: return {u"7", 265};
      case 2: return {u"8", 266};
      case 3: return {u"8.1", 267};
      default: return {u"10", 268};
    }
  }
  if (major == 10 && minor == 0 && build >= 22000) return {u"11", 269};
  // 10.0 and anything newer that the table does not know yet.
  return {u"10", 268};
}

// Asks VerifyVersionInfoW whether the running system meets condition against major.minor, with the
// same condition on both parts; callers check that both table entries exist first.
bool VersionHolds(DWORD major, DWORD minor, BYTE condition) {
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  info.dwMajorVersion = major;
  info.dwMinorVersion = minor;
  ULONGLONG mask = gApiTable.VerSetConditionMask(0, VER_MAJORVERSION, condition);
  mask = gApiTable.VerSetConditionMask(mask, VER_MINORVERSION, condition);
  return gApiTable.VerifyVersionInfoW(&info, VER_MAJORVERSION | VER_MINORVERSION, mask) != 0;
}

// Names the system and sets OsVersionCode; the build is -1 when unknown.
void DetermineOsName(char16_t* name, int* build, char16_t* service) {
  // GetVersionExCompat's answer picks the family through dwPlatformId: 0 and 1 are named from the
  // minor version and the service letter, and any other value takes the NT path.
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  GetVersionExCompat(&info);
  // The name is built by plain appending with no space, so XP yields "WindowsXP".
  std::u16string text = u"Windows";
  service[0] = 0;
  *build = -1;
  // Each append both extends the name and overwrites osVersionCode, so the last call decides the
  // code.
  auto append = [&](OsName os) {
    text += os.name;
    WindowSettings.osVersionCode = os.code;
  };
  if (info.dwPlatformId == 0) {
    append({u"3.1", 0});
  } else if (info.dwPlatformId == 1) {
    // A platform 1 minor version other than 0, 10 or 90 leaves the name "Windows" and
    // osVersionCode as it was.
    if (info.dwMinorVersion == 0) {
      append({u"95", 1});
      if (info.szCSDVersion[0] == u'C') text += u"OSR2";
    } else if (info.dwMinorVersion == 10) {
      append({u"98", 2});
      if (info.szCSDVersion[0] == u'A') text += u"SE";
    } else if (info.dwMinorVersion == 90) {
      append({u"Me", 3});
    }
  } else {
    *build = static_cast<int>(info.dwBuildNumber);
    // On the NT path the build and service text come from the first answer and are replaced below
    // when RtlGetVersion is called.
    CopyText(service, info.szCSDVersion);
    // Newer systems report 6.2 to programs that do not declare them; ask them directly.
    if (info.dwMajorVersion > 5 && info.dwMinorVersion > 1) {
      // RtlGetVersion, when the table has it, is preferred for the name, build and service text
      // because its answer is not capped at 6.2.
      auto rtlGetVersion = gApiTable.RtlGetVersion;
      if (rtlGetVersion != nullptr) {
        OSVERSIONINFOW real{};
        real.dwOSVersionInfoSize = sizeof(real);
        rtlGetVersion(&real);
        *build = static_cast<int>(real.dwBuildNumber);
        CopyText(service, real.szCSDVersion);
        append(NameOfNtVersion(real.dwMajorVersion, real.dwMinorVersion, real.dwBuildNumber));
      } else if (gApiTable.VerSetConditionMask != nullptr && gApiTable.VerifyVersionInfoW != nullptr) {
        if (VersionHolds(10, 0, VER_GREATER)) {
          append({u"10 After", 268});
        } else if (VersionHolds(10, 0, VER_GREATER_EQUAL) || VersionHolds(6, 4, VER_GREATER_EQUAL)) {
          append({u"10", 268});
        } else if (VersionHolds(6, 3, VER_GREATER_EQUAL)) {
          append({u"8.1", 267});
        } else {
          append({u"8", 266});
        }
      } else {
        append(NameOfNtVersion(info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber));
      }
    } else {
      append(NameOfNtVersion(info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber));
    }
  }
  // The finished name is cut to WindowTextUnits - 1 units by CopyText.
  CopyText(name, text.c_str());
}

UINT MinimumTimerPeriod() {
  // Starting at 1 makes the result 1 ms when timeGetDevCaps is missing; otherwise it is the
  // device's smallest period.
  TIMECAPS caps{1, 1};
  if (gApiTable.timeGetDevCaps != nullptr) gApiTable.timeGetDevCaps(&caps, sizeof(caps));
  return caps.wPeriodMin;
}

void LogMemory(double totalMb, double availableMb) {
  LogFormatUtf16(u"メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", totalMb, availableMb);
}

// GlobalMemoryStatusEx is looked up at run time and tried only when osVersionCode is above 261;
// the fallback below relies on the totals being zero, which holds because SetupMainWindow clears
// the record and does not keep them.
void ReadMemory() {
  // Bytes per megabyte, so 8589934592 total bytes logs as 8192.00MB.
  constexpr double kMegabyte = 1048576.0;
  WindowSettingsState& settings = WindowSettings;
  if (settings.osVersionCode > 261) {
    HMODULE kernel = LoadLibraryA("Kernel32.dll");
    auto statusEx = reinterpret_cast<BOOL (*)(MEMORYSTATUSEX*)>(GetProcAddress(kernel, "GlobalMemoryStatusEx"));
    if (statusEx != nullptr) {
      MEMORYSTATUSEX status{};
      status.dwLength = sizeof(status);
      if (statusEx(&status)) {
        settings.totalPhysicalMemory = status.ullTotalPhys;
        settings.availablePhysicalMemory = status.ullAvailPhys;
        LogMemory(status.ullTotalPhys / kMegabyte, status.ullAvailPhys / kMegabyte);
      }
    }
    // The module is released whether or not the lookup or the call succeeded.
    if (kernel != nullptr) FreeLibrary(kernel);
  }
  if (settings.totalPhysicalMemory == 0 && settings.availablePhysicalMemory == 0 &&
      gApiTable.GlobalMemoryStatus != nullptr) {
    MEMORYSTATUS status{};
    status.dwLength = sizeof(status);
    gApiTable.GlobalMemoryStatus(&status);
    LogMemory(status.dwTotalPhys / kMegabyte, status.dwAvailPhys / kMegabyte);
    // The fallback also sends the total to the debugger output, e.g. "512.00MB\n".
    char16_t line[64];
    WideSNPrintf(line, std::size(line), u"%.2fMB\n", status.dwTotalPhys / kMegabyte);
    OutputDebugStringCompat(line);
    settings.totalPhysicalMemory = status.dwTotalPhys;
    settings.availablePhysicalMemory = status.dwAvailPhys;
  }
}

// Which clock moves more often: the high-resolution counter is used only when
// it changes at least as often as the multimedia timer.
void CheckTimers() {
  WindowSettingsState& settings = WindowSettings;
  LARGE_INTEGER frequency{};
  if (gApiTable.QueryPerformanceFrequency != nullptr) gApiTable.QueryPerformanceFrequency(&frequency);
  settings.counterFrequency = static_cast<uint64_t>(frequency.QuadPart);
  // A missing QueryPerformanceFrequency leaves the frequency at zero, which turns the counter off
  // and skips the comparison.
  settings.highResolutionCounter = frequency.QuadPart != 0 ? 1 : 0;
  const UINT period = MinimumTimerPeriod();
  // The multimedia timer is set to its finest period before the loop so that timeGetTime steps as
  // often as it can while being measured.
  if (gApiTable.timeBeginPeriod != nullptr) gApiTable.timeBeginPeriod(period);
  if (settings.highResolutionCounter == 0 || gApiTable.timeGetTime == nullptr ||
      gApiTable.QueryPerformanceCounter == nullptr) {
    return;
  }
  LogAddUtf16(u"タイマーの精度を検査します\n");
  int timerChanges = 0;
  int counterChanges = 0;
  const DWORD start = gApiTable.timeGetTime();
  DWORD lastTime = start;
  LARGE_INTEGER lastCount{};
  gApiTable.QueryPerformanceCounter(&lastCount);
  // Busy loop that polls both clocks; each change of value counts once, however large the jump.
  while (timerChanges < kTimerCheckChanges && counterChanges < kTimerCheckChanges) {
    const DWORD time = gApiTable.timeGetTime();
    LARGE_INTEGER count{};
    gApiTable.QueryPerformanceCounter(&count);
    if (time != lastTime) {
      ++timerChanges;
      lastTime = time;
    }
    if (count.QuadPart != lastCount.QuadPart) {
      ++counterChanges;
      lastCount = count;
    }
    // Unsigned subtraction keeps the elapsed time right even if timeGetTime wraps during the loop.
    if (time - start >= kTimerCheckMs) break;
  }
  LogFormatUtf16(u"精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d",
                 timerChanges, counterChanges);
  // A tie keeps the counter; 60 counter changes against 12 timer changes keep it, while 5 against
  // 60 switch to the multimedia timer.
  if (counterChanges < timerChanges) {
    settings.highResolutionCounter = 0;
    LogFormatUtf16(u"Multi Media Timer を使用します Timer 精度 : %d.00 ms ", static_cast<int>(period));
  } else {
    LogFormatUtf16(u"パフォーマンスカウンターを使用します タイマー精度 : %lf KHz ",
                   static_cast<double>(settings.counterFrequency) / 1000.0);
  }
}

// Records a quit and requests it, but does not leave the caller; SetupMainWindow returns -1 itself
// after each call where start-up stops.
void FailStart() {
  LibraryFrame.quitSeen = 1;
  SetQuitRequested();
}

// Must run before either Create function, which name settings.className; the icon is iconResource
// when non-zero and kStandardIcon otherwise, and NULL_BRUSH gives the class no background brush.
bool RegisterMainClass() {
  const WindowSettingsState& settings = WindowSettings;
  LogAddUtf16(u"ウインドウクラスを登録します... ");
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.hInstance = settings.instance;
  windowClass.hIcon = LoadIconCompat(settings.instance,
                                     Resource(settings.iconResource != 0 ? settings.iconResource
                                                                         : kStandardIcon));
  windowClass.hCursor = LoadCursorCompat(nullptr, IDC_ARROW);
  windowClass.hbrBackground = CallApi(gApiTable.GetStockObject, HGDIOBJ{}, NULL_BRUSH);
  windowClass.lpszClassName = settings.className;
  if (RegisterClassExCompat(&windowClass) == 0) return false;
  LogAddUtf16(u"登録に成功しました\n");
  return true;
}

// The scale rates grow with the monitor's DPI unless the program chose them.
void ApplyDpiToScale() {
  // A program-chosen scale is never changed, and at 96 by 96 DPI nothing is done.
  if (WindowSettings.scaleSetByProgram != 0) return;
  int dpiX = kBaseDpi;
  int dpiY = kBaseDpi;
  GetMonitorDpi(&dpiX, &dpiY, -1);
  if (dpiX == kBaseDpi && dpiY == kBaseDpi) return;
  double rateX = 1.0;
  double rateY = 1.0;
  GetWindowScaleRate(&rateX, &rateY);
  // Multiplies the current rate, so 1.0 at 120 DPI becomes 1.25.
  SetWindowScaleRate(rateX * dpiX / kBaseDpi, rateY * dpiY / kBaseDpi);
}

// Sizes the outer window so its client area matches the scaled screen size and centres it on the
// current monitor unless a position was set.
HWND CreateWindowed() {
  WindowSettingsState& settings = WindowSettings;
  LogAddUtf16(u"ウインドウモード起動用のウインドウを作成します\n");
  const WindowStylePreset& preset = CurrentStylePreset();
  const DWORD style = preset.style | (settings.resizable != 0 ? WS_THICKFRAME : 0);
  const DWORD exStyle = preset.exStyle;
  settings.cursorVisible = 1;
  // Must come before ScaledScreenSize so the size uses the DPI-adjusted rate.
  ApplyDpiToScale();
  int width = 0;
  int height = 0;
  ScaledScreenSize(&width, &height);
  const RECT adjusted = AdjustWindowForClient(width, height, style, exStyle);
  int monitorWidth = 0;
  int monitorHeight = 0;
  int monitorLeft = 0;
  int monitorTop = 0;
  GetCurrentMonitorState(&monitorWidth, &monitorHeight, nullptr, nullptr, &monitorLeft, &monitorTop,
                         nullptr, nullptr, nullptr, nullptr);
  const int windowWidth = RectWidth(adjusted);
  const int windowHeight = RectHeight(adjusted);
  // Centres the outer size and then shifts by the adjustment; a 1920-wide monitor at 0, a
  // 1296-wide window and adjusted.left of -8 give 312 - 8 = 304.
  int left = monitorLeft + (monitorWidth - windowWidth) / 2 + adjusted.left;
  int top = monitorTop + (monitorHeight - windowHeight) / 2 + adjusted.top;
  // The logged rectangle is the centred one, even when a set position replaces it below.
  LogFormatUtf16(u"ウインドウ矩形 ( %d, %d )-( %d, %d )", left, top, left + windowWidth,
                 top + windowHeight);
  if (settings.positionSet != 0) {
    left = settings.positionLeft;
    top = settings.positionTop;
  }
  return CreateWindowExCompat(exStyle, settings.className, settings.title, style, left, top,
                              windowWidth, windowHeight, nullptr, nullptr, settings.instance,
                              nullptr);
}

// Enumerates the displays before reading the monitor bounds, then creates a topmost popup at the
// monitor's origin with the size GetScreenSizeForWindow picks and hides the cursor.
HWND CreateFullScreen() {
  WindowSettingsState& settings = WindowSettings;
  LogAddUtf16(u"フルスクリーンモード用のウインドウを作成します\n");
  Graphics_Platform_EnumerateDisplays();
  int monitorLeft = 0;
  int monitorTop = 0;
  int monitorRight = 0;
  int monitorBottom = 0;
  GetCurrentMonitorState(nullptr, nullptr, nullptr, nullptr, &monitorLeft, &monitorTop,
                         &monitorRight, &monitorBottom, nullptr, nullptr);
  ApplyDpiToScale();
  settings.cursorVisible = 0;
  int width = 0;
  int height = 0;
  GetScreenSizeForWindow(&width, &height);
  HWND window = CreateWindowExCompat(WS_EX_TOPMOST, settings.className, settings.title, WS_POPUP,
                                     monitorLeft, monitorTop, width, height, nullptr, nullptr,
                                     settings.instance, nullptr);
  // clientRect covers the whole monitor, except in scaling modes 2 and 3, where it is the window's
  // own size measured from the monitor origin.
  settings.clientRect = {monitorLeft, monitorTop, monitorRight, monitorBottom};
  const int mode = GetFullScreenScalingMode();
  if (mode == 2 || mode == 3) {
    settings.clientRect.right = monitorLeft + width;
    settings.clientRect.bottom = monitorTop + height;
  }
  return window;
}

}  // namespace

int OsVersionCode() { return WindowSettings.osVersionCode; }

// Converts both client corners to screen coordinates; returns false and leaves rect untouched when
// there is no window or GetClientRect fails.
bool ReadClientRectOnScreen(RECT* rect) {
  HWND window = WindowSettings.mainWindow;
  RECT client{};
  if (window == nullptr || !CallApi(gApiTable.GetClientRect, FALSE, window, &client)) return false;
  POINT topLeft{client.left, client.top};
  POINT bottomRight{client.right, client.bottom};
  CallApi(gApiTable.ClientToScreen, FALSE, window, &topLeft);
  CallApi(gApiTable.ClientToScreen, FALSE, window, &bottomRight);
  *rect = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
  return true;
}

// SetupMainWindow keeps logicalProcessors and osName across its reset and passes the processor
// count to StartASyncLoadThreads, so calling this first carries its results into start-up; it
// always returns 0.
int LogSystemInformation() {
  EnsureApiTableLoaded();
  WindowSettingsState& settings = WindowSettings;
  LogAddUtf16(u"システムの情報を出力します\n");
  LogIndentIn();
  LogAddUtf16(u"ZOrozed Ver3.24c\n");
  SYSTEM_INFO system{};
  if (gApiTable.GetSystemInfo != nullptr) gApiTable.GetSystemInfo(&system);
  // Zero when GetSystemInfo is missing, because system starts zeroed.
  settings.logicalProcessors = static_cast<int>(system.dwNumberOfProcessors);
  LogFormatUtf16(u"論理プロセッサの数 : %d", settings.logicalProcessors);
  LogAddUtf16(u"ＯＳ  ");
  char16_t name[WindowTextUnits];
  char16_t service[128];
  int build = -1;
  DetermineOsName(name, &build, service);
  // Only the NT path yields a build, giving text like "WindowsXP ( Build 2600 Service Pack 3 )";
  // the older families keep the bare name.
  if (build >= 0) {
    WideSNPrintf(settings.osName, std::size(settings.osName), u"%s ( Build %d %s )", name, build,
                      service);
  } else {
    CopyText(settings.osName, name);
  }
  LogFormatUtf16(u"%s", settings.osName);
  if (gApiTable.timeBeginPeriod != nullptr) gApiTable.timeBeginPeriod(MinimumTimerPeriod());
  LogIndentOut();
  return 0;
}

// Returns -1 when COM is already started or CoInitializeEx fails, E_FAIL standing in when the
// table lacks it; comStarted survives SetupMainWindow's reset, so start and end stay paired.
int StartComLibrary() {
  EnsureApiTableLoaded();
  if (WindowSettings.comStarted != 0) return -1;
  LogAddUtf16(u"ＣＯＭの初期化... ");
  const HRESULT result =
      CallApi(gApiTable.CoInitializeEx, E_FAIL, nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(result)) {
    LogAddUtf16(u"失敗\n");
    return -1;
  }
  LogAddUtf16(u"成功\n");
  WindowSettings.comStarted = 1;
  return 0;
}

// Only a successful start is undone; without one this returns -1 and calls nothing.
int EndComLibrary() {
  EnsureApiTableLoaded();
  if (WindowSettings.comStarted == 0) return -1;
  if (gApiTable.CoUninitialize != nullptr) gApiTable.CoUninitialize();
  LogAddUtf16(u"ＣＯＭを終了... 完了\n");
  WindowSettings.comStarted = 0;
  return 0;
}

// Start-up in order: reset the record, set up threads and file access, measure memory and timers,
// refuse a second copy, register the class, create and show the window, then start the loading
// threads; every stop calls FailStart and returns -1.
int SetupMainWindow() {
  EnsureApiTableLoaded();
  WindowSettingsState& settings = WindowSettings;
  {
    // The snapshot must be taken before the reset, which would otherwise erase the pre-start
    // settings; it is freed at the end of the block.
    auto saved = std::make_unique<WindowSettingsState>(settings);
    settings = WindowSettingsState{};
    KeepPreStartSettings(*saved);
  }
  settings.waitStartTime = -1;

  settings.instance = GetModuleHandleCompat(nullptr);
  settings.mainThreadId = GetCurrentLibraryThreadId();
  // Asynchronous loading is given the main thread's id before any thread is started at the end.
  InitASyncLoad(settings.mainThreadId);
  InitFileAccess();

  // An empty class name takes the title when one was set; since the second-copy check searches by
  // this name, two programs sharing a title are treated as one.
  if (settings.className[0] == 0) {
    CopyText(settings.className, settings.titleSet != 0 ? settings.title : kDefaultClassName);
  }
  ReadMemory();
  CheckTimers();
  SeedMersenneTwister(static_cast<uint32_t>(GetTimeMs()));
  // The screen saver stays off while the program runs; TeardownMainWindow turns it back on.
  SystemParametersInfoCompat(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, SPIF_SENDWININICHANGE);

  LogAddUtf16(u"ソフトの二重起動検査... ");
  // Any existing window of this class counts as a second copy, and start-up stops before
  // registering.
  if (FindWindowCompat(settings.className, nullptr) != nullptr) {
    LogAddErrorUtf16(0x01010002, u"二重起動されています、ソフトを終了します\n");
    FailStart();
    return -1;
  }
  LogAddUtf16(u"二重起動はされていませんでした\n");

  settings.creating = 1;
  // A registration failure requests quit but does not return here, so window creation below still
  // runs.
  if (!RegisterMainClass()) FailStart();
  if (settings.titleSet == 0 || settings.title[0] == 0) CopyText(settings.title, kDefaultTitle);

  HWND window = settings.windowed != 0 ? CreateWindowed() : CreateFullScreen();
  if (window == nullptr) {
    settings.creating = 0;
    FailStart();
    LogAddErrorUtf16(0x01010003, u"ウインドウの作成に失敗しました\n");
    return -1;
  }
  settings.mainWindow = window;
  LogAddUtf16(u"ウインドウの作成に成功しました\n");
  LogAddUtf16(u"ウインドウを表示します\n");
  // The show command comes from the current style preset.
  CallApi(gApiTable.ShowWindow, FALSE, window, CurrentStylePreset().showCommand);
  CallApi(gApiTable.UpdateWindow, FALSE, window);
  CallApi(gApiTable.RegisterTouchWindow, FALSE, window, 0u);

  settings.closing = 0;
  settings.windowDestroyed = 0;
  settings.active = 1;
  if (IsScaledFullScreen()) {
    LogAddUtf16(u"カーソルを不可視にしました\n");
    CallApi(gApiTable.SetCursor, HCURSOR{}, nullptr);
  }
  LogAddUtf16(u"ＩＭＥを無効にしました\n");
  // IME use follows GetImeUseFlag, and TeardownMainWindow re-enables it.
  CallApi(gApiTable.WINNLSEnableIME, FALSE, window, GetImeUseFlag() != 0 ? TRUE : FALSE);
  // In windowed-like modes clientRect becomes the on-screen client area; full screen keeps the
  // rectangle CreateFullScreen set.
  if (IsWindowedLike()) ReadClientRectOnScreen(&settings.clientRect);

  SetMouseCursorVisible(-1);
  settings.endState = 0;
  CallApi(gApiTable.BringWindowToTop, FALSE, window);
  ProcessWindowResize();
  settings.creating = 0;
  // Clearing positionSet means a later window is centred again unless a position is set anew.
  settings.positionSet = 0;
  if (gApiTable.DragAcceptFiles != nullptr) gApiTable.DragAcceptFiles(window, FALSE);

  if (StartASyncLoadThreads(settings.logicalProcessors) != 0) {
    LogAddErrorUtf16(0x01010004, u"非同期読み込み処理を行うスレッドの立ち上げに失敗しました\n");
    FailStart();
    return -1;
  }
  return 0;
}

// Returns 0 at once when there is no window; otherwise undoes start-up, waiting for the window to
// go before unregistering its class, since Win32 refuses to unregister a class that still has
// windows.
int TeardownMainWindow() {
  EnsureApiTableLoaded();
  WindowSettingsState& settings = WindowSettings;
  HWND window = settings.mainWindow;
  if (window == nullptr) return 0;
  LogAddUtf16(u"ウィンドウ関連の終了処理... ");
  SystemParametersInfoCompat(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, SPIF_SENDWININICHANGE);
  CallApi(gApiTable.WINNLSEnableIME, FALSE, window, TRUE);
  SetMouseCursorVisible(1);
  // WM_CLOSE is posted only when closing has not already begun, so it is never sent twice.
  if (settings.closing == 0) {
    settings.closing = 1;
    PostMessageCompat(window, WM_CLOSE, 0, 0);
  }
  // Pumps until PumpMessagesUnlocked returns non-zero or windowDestroyed is set.
  while (PumpMessagesUnlocked() == 0 && settings.windowDestroyed == 0) {
  }
  UnregisterClassCompat(settings.className, settings.instance);
  ResetKeyInputs();
  TermFileAccess();
  // The loading threads are stopped before TermASyncLoad shuts down loading.
  StopASyncLoadThreads();
  TermASyncLoad();
  // Ends the timer period with the same minimum that start-up began.
  if (gApiTable.timeEndPeriod != nullptr) gApiTable.timeEndPeriod(MinimumTimerPeriod());
  LogAddUtf16(u"完了\n");
  // The handle is gone; a later window may be given the same value.
  settings.mainWindow = nullptr;
  return 0;
}

HWND GetMainWindowHwnd() { return WindowSettings.mainWindow; }
HWND GetDisplayTargetHwnd() { return WindowSettings.mainWindow; }
int GetWindowActiveState() { return WindowSettings.active; }
int GetWindowClosingFlag() { return WindowSettings.closing; }
int GetWindowedModeFlag() { return WindowSettings.windowed; }
int GetRunWhileInactiveFlag() { return WindowSettings.runWhileInactive; }

int SetRunWhileInactiveFlag(int flag) {
  WindowSettings.runWhileInactive = flag;
  return 0;
}

// The argument is ignored; the result is 1 only when endState is 4.
int CheckWindowEndState(int) { return WindowSettings.endState == 4 ? 1 : 0; }

// Any out pointer may be null; the display record fills all ten, while the fallback leaves left,
// top, right and bottom unwritten; the result is always 0.
int GetCurrentMonitorState(int* width, int* height, int* colorBits, int* refreshRate, int* left,
                           int* top, int* right, int* bottom, int* dpiX, int* dpiY) {
  auto put = [](int* out, int value) {
    if (out != nullptr) *out = value;
  };
  if (const DisplayInfoRecord* display = Graphics_Platform_GetCurrentDisplay(); display != nullptr) {
    put(width, display->width);
    put(height, display->height);
    put(colorBits, display->colorBits);
    put(refreshRate, display->refreshRate);
    put(left, display->left);
    put(top, display->top);
    put(right, display->right);
    put(bottom, display->bottom);
    put(dpiX, display->dpiX);
    put(dpiY, display->dpiY);
    return 0;
  }
  EnsureApiTableLoaded();
  put(width, CallApi(gApiTable.GetSystemMetrics, 0, SM_CXSCREEN));
  put(height, CallApi(gApiTable.GetSystemMetrics, 0, SM_CYSCREEN));
  HDC screen = CallApi(gApiTable.GetDC, HDC{}, nullptr);
  auto caps = [&](int index) { return CallApi(gApiTable.GetDeviceCaps, 0, screen, index); };
  // Bits per pixel times planes, e.g. 32 × 1 gives 32.
  put(colorBits, caps(BITSPIXEL) * caps(PLANES));
  put(refreshRate, caps(VREFRESH));
  put(dpiX, caps(LOGPIXELSX));
  put(dpiY, caps(LOGPIXELSY));
  if (screen != nullptr) CallApi(gApiTable.ReleaseDC, 0, nullptr, screen);
  return 0;
}

// A negative index reads the current monitor; an unknown index returns -1 and writes nothing.
int GetMonitorDpi(int* dpiX, int* dpiY, int monitorIndex) {
  if (monitorIndex < 0) {
    return GetCurrentMonitorState(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, dpiX, dpiY);
  }
  const DisplayInfoRecord* display = Graphics_Platform_GetDisplay(monitorIndex);
  if (display == nullptr) return -1;
  if (dpiX != nullptr) *dpiX = display->dpiX;
  if (dpiY != nullptr) *dpiY = display->dpiY;
  return 0;
}

// Starts from 640 by 480 in case GetScreenModeSize writes nothing; in full screen a chosen mode
// with positive sizes replaces it; the height is returned.
int GetScreenSizeForWindow(int* width, int* height) {
  int w = 640;
  int h = 480;
  GetScreenModeSize(&w, &h);
  if (WindowSettings.windowed == 0) {
    Graphics_Screen_SelectFullScreenMode();
    const DisplayModeRecord mode = Graphics_Screen_GetChosenDisplayMode();
    if (mode.width > 0 && mode.height > 0) {
      w = mode.width;
      h = mode.height;
    }
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return h;
}
