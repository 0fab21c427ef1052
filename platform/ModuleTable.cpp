// One list per stand-in module of the entry points it implements. An entry
// that is not listed is looked up as null, as on a system that lacks it.
#include "platform/ModuleTable.h"

#include <iterator>

#include "platform/CodePages.h"
#include "platform/Dpi.h"
#include "platform/Files.h"
#include "platform/GlobalMemory.h"
#include "platform/Handles.h"
#include "platform/Live2DCore.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/ProcessHeap.h"
#include "platform/Registry.h"
#include "platform/SystemInfo.h"
#include "platform/Threads.h"
#include "platform/Time.h"
#include "platform/VersionInfo.h"
#include "platform/VirtualMemory.h"
#include "platform/audio/Acm.h"
#include "platform/audio/DirectSound.h"
#include "platform/audio/Mci.h"
#include "platform/audio/OutsideMidiLibrary.h"
#include "platform/audio/WaveOut.h"
#include "platform/com/ComClasses.h"
#include "platform/com/ComMemory.h"
#include "platform/com/Wmi.h"
#include "platform/d3d/DeviceProfile.h"
#include "platform/d3d11/D3D11.h"
#include "platform/d3d9/D3D9.h"
#include "platform/gdi/Dib.h"
#include "platform/gdi/Fonts.h"
#include "platform/media/MediaFoundation.h"
#include "platform/gdi/Gdi.h"
#include "platform/net/Sockets.h"
#include "platform/user/Clipboard.h"
#include "platform/user/Cursor.h"
#include "platform/user/Desktop.h"
#include "platform/user/Dialog.h"
#include "platform/user/Ime.h"
#include "platform/user/Keys.h"
#include "platform/user/LayeredWindow.h"
#include "platform/user/Displays.h"
#include "platform/user/Messages.h"
#include "platform/user/Pads.h"
#include "platform/user/Window.h"

namespace platform {

// EXPORT pairs the identifier's spelling, made by the # operator, with its address cast to
// FARPROC, so a listed name cannot drift from the function it stands for. For example,
// EXPORT(Sleep) becomes ModuleExport{"Sleep", reinterpret_cast<FARPROC>(&Sleep)}. Each name must
// resolve to a single function visible through the headers above, since &function of an overloaded
// name has no single target for the cast. The cast drops the signature, so any caller going
// through an entry must cast it back to the function's real type before calling.
#define EXPORT(function) ModuleExport{#function, reinterpret_cast<FARPROC>(&function)}

// Writes the number of records to *count and returns the first record; records are read by index
// below that count. count is written without a check, so it must not be null.
ModuleRecord* GetModuleTable(size_t* count) {
  // Function-local static: C++ initializes it once, even when the first calls race, and it lives
  // until the program exits. Each record gives a module name, its export list and a third member
  // that is 0 throughout. The d3d9, d3d11 and dxgi records add two functions; the Live2D record
  // adds two nulls and a path function, which answers an empty string when the executable's folder
  // cannot be read; the MIDI record adds one function. Members a record leaves out take their
  // defaults under aggregate initialization. Records with an empty list still carry their module
  // name.
  static ModuleRecord modules[] = {
      {"ws2_32.dll",
       {
           EXPORT(WSAGetLastError),
           EXPORT(WSAAsyncSelect),
           EXPORT(accept),
           EXPORT(recv),
           EXPORT(send),
           EXPORT(closesocket),
       },
       0},
      {"imm32.dll",
       {
           EXPORT(ImmAssociateContext),
           EXPORT(ImmGetContext),
           EXPORT(ImmReleaseContext),
           EXPORT(ImmGetOpenStatus),
           EXPORT(ImmNotifyIME),
           EXPORT(ImmSetOpenStatus),
           EXPORT(ImmGetCandidateListW),
           EXPORT(ImmGetCompositionStringW),
           EXPORT(ImmSetCompositionStringW),
       },
       0},
      {"winmm.dll",
       {
           // clocks
           EXPORT(timeGetTime),
           EXPORT(timeGetDevCaps),
           EXPORT(timeBeginPeriod),
           EXPORT(timeEndPeriod),
           // joysticks
           EXPORT(joyGetDevCapsW),
           EXPORT(joyGetPosEx),
           // MIDI and wave output
           EXPORT(mciSendCommandW),
           EXPORT(waveOutOpen),
           EXPORT(waveOutClose),
           EXPORT(waveOutPrepareHeader),
           EXPORT(waveOutUnprepareHeader),
           EXPORT(waveOutWrite),
           EXPORT(waveOutReset),
       },
       0},
      {"kernel32.dll",
       {
           // handles
           EXPORT(CloseHandle),
           EXPORT(GetLastError),
           // threads and locks
           EXPORT(CreateEventA),
           EXPORT(SetEvent),
           EXPORT(ResetEvent),
           EXPORT(CreateThread),
           EXPORT(SetThreadPriority),
           EXPORT(GetThreadPriority),
           EXPORT(ExitThread),
           EXPORT(GetExitCodeThread),
           EXPORT(GetCurrentThread),
           EXPORT(GetCurrentThreadId),
           EXPORT(SuspendThread),
           EXPORT(ResumeThread),
           EXPORT(WaitForSingleObject),
           EXPORT(WaitForMultipleObjects),
           EXPORT(CreateSemaphoreA),
           EXPORT(ReleaseSemaphore),
           EXPORT(InitializeCriticalSection),
           EXPORT(DeleteCriticalSection),
           EXPORT(EnterCriticalSection),
           EXPORT(LeaveCriticalSection),
           EXPORT(ExitProcess),
           // clocks
           EXPORT(GetTickCount),
           EXPORT(QueryPerformanceCounter),
           EXPORT(QueryPerformanceFrequency),
           EXPORT(Sleep),
           EXPORT(GetLocalTime),
           EXPORT(FileTimeToLocalFileTime),
           EXPORT(FileTimeToSystemTime),
           // pages
           EXPORT(VirtualAlloc),
           EXPORT(VirtualFree),
           EXPORT(VirtualQuery),
           // code pages
           EXPORT(MultiByteToWideChar),
           EXPORT(GetOEMCP),
           // files and folders
           EXPORT(GetTempPathA),
           EXPORT(GetTempPathW),
           EXPORT(GetTempFileNameA),
           EXPORT(GetTempFileNameW),
           EXPORT(CreateFileA),
           EXPORT(CreateFileW),
           EXPORT(DeleteFileA),
           EXPORT(DeleteFileW),
           EXPORT(GetFileSize),
           EXPORT(WriteFile),
           EXPORT(ReadFile),
           EXPORT(SetFilePointer),
           EXPORT(FindFirstFileA),
           EXPORT(FindFirstFileW),
           EXPORT(FindNextFileA),
           EXPORT(FindNextFileW),
           EXPORT(FindClose),
           EXPORT(SetCurrentDirectoryA),
           EXPORT(SetCurrentDirectoryW),
           EXPORT(GetCurrentDirectoryA),
           EXPORT(GetCurrentDirectoryW),
           EXPORT(OutputDebugStringA),
           EXPORT(OutputDebugStringW),
           EXPORT(GlobalMemoryStatus),
           EXPORT(GlobalMemoryStatusEx),
           // process heap
           EXPORT(GetProcessHeap),
           EXPORT(HeapAlloc),
           EXPORT(HeapFree),
           // global memory blocks
           EXPORT(GlobalAlloc),
           EXPORT(GlobalFree),
           EXPORT(GlobalLock),
           EXPORT(GlobalUnlock),
           EXPORT(GlobalSize),
           // system
           EXPORT(GetSystemInfo),
           EXPORT(GetVersionExA),
           EXPORT(GetVersionExW),
           EXPORT(VerifyVersionInfoA),
           EXPORT(VerifyVersionInfoW),
           EXPORT(VerSetConditionMask),
       },
       0},
      {"ole32.dll",
       {
           EXPORT(CoCreateInstance),
           EXPORT(CLSIDFromString),
           EXPORT(CoInitializeEx),
           EXPORT(CoUninitialize),
           EXPORT(CoTaskMemAlloc),
           EXPORT(CoTaskMemFree),
           EXPORT(PropVariantClear),
       },
       0},
      {"oleaut32.dll",
       {
           EXPORT(SysAllocString),
           EXPORT(SysFreeString),
           EXPORT(VariantInit),
           EXPORT(VariantClear),
       },
       0},
      {"msacm32.dll",
       {
           EXPORT(acmFormatSuggest),
           EXPORT(acmStreamOpen),
           EXPORT(acmStreamClose),
           EXPORT(acmMetrics),
           EXPORT(acmStreamPrepareHeader),
           EXPORT(acmStreamConvert),
           EXPORT(acmStreamUnprepareHeader),
           EXPORT(acmStreamSize),
       },
       0},
      {"Mfplat.dll",
       {
           EXPORT(MFStartup),
           EXPORT(MFShutdown),
           EXPORT(MFCreateMediaType),
           EXPORT(MFCreateWaveFormatExFromMFMediaType),
           EXPORT(MFCreateAttributes),
           EXPORT(MFCreateAsyncResult),
           EXPORT(MFInvokeCallback),
       },
       0},
      {"Mfreadwrite.dll",
       {
           EXPORT(MFCreateSourceReaderFromURL),
           EXPORT(MFCreateSourceReaderFromByteStream),
       },
       0},
      {"comctl32.dll", {}, 0},
      {"user32.dll",
       {
           // text
           EXPORT(CharLowerBuffW),
           // message boxes
           EXPORT(MessageBoxA),
           EXPORT(MessageBoxW),
           // windows
           EXPORT(RegisterClassExW),
           EXPORT(UnregisterClassW),
           EXPORT(CreateWindowExW),
           EXPORT(DestroyWindow),
           EXPORT(IsWindow),
           EXPORT(ShowWindow),
           EXPORT(UpdateWindow),
           EXPORT(BringWindowToTop),
           EXPORT(SetForegroundWindow),
           EXPORT(GetForegroundWindow),
           EXPORT(GetDesktopWindow),
           EXPORT(SetActiveWindow),
           EXPORT(GetWindowThreadProcessId),
           EXPORT(AttachThreadInput),
           EXPORT(FindWindowW),
           EXPORT(MoveWindow),
           EXPORT(SetWindowPos),
           EXPORT(UpdateLayeredWindow),
           EXPORT(GetClientRect),
           EXPORT(GetWindowRect),
           EXPORT(AdjustWindowRectEx),
           EXPORT(ClientToScreen),
           EXPORT(ClipCursor),
           EXPORT(SetWindowLongW),
           EXPORT(GetWindowLongW),
           EXPORT(SetWindowLongPtrW),
           EXPORT(GetWindowLongPtrW),
           EXPORT(SetClassLongW),
           EXPORT(SetClassLongPtrW),
           EXPORT(SetWindowTextW),
           // messages
           EXPORT(PeekMessageW),
           EXPORT(PostMessageW),
           EXPORT(SendMessageW),
           EXPORT(DispatchMessageW),
           EXPORT(IsDialogMessageW),
           EXPORT(TranslateMessage),
           EXPORT(DefWindowProcW),
           EXPORT(PostQuitMessage),
           EXPORT(SetTimer),
           EXPORT(KillTimer),
           EXPORT(RegisterTouchWindow),
           EXPORT(UnregisterTouchWindow),
           EXPORT(IsTouchWindow),
           EXPORT(GetTouchInputInfo),
           EXPORT(CloseTouchInputHandle),
           // painting
           EXPORT(GetDC),
           EXPORT(ReleaseDC),
           EXPORT(BeginPaint),
           EXPORT(EndPaint),
           EXPORT(FillRect),
           // cursor
           EXPORT(LoadCursorW),
           EXPORT(LoadIconW),
           EXPORT(SetCursor),
           EXPORT(ShowCursor),
           EXPORT(GetCursorPos),
           EXPORT(SetCursorPos),
           // keys
           EXPORT(GetKeyboardState),
           // desktop
           EXPORT(GetSystemMetrics),
           EXPORT(SystemParametersInfoW),
           // displays
           EXPORT(EnumDisplayMonitors),
           EXPORT(GetMonitorInfoW),
           EXPORT(EnumDisplayDevicesW),
           EXPORT(EnumDisplaySettingsW),
           EXPORT(ChangeDisplaySettingsA),
           EXPORT(ChangeDisplaySettingsW),
           EXPORT(WINNLSEnableIME),
           // clipboard
           EXPORT(OpenClipboard),
           EXPORT(CloseClipboard),
           EXPORT(EmptyClipboard),
           EXPORT(SetClipboardData),
           EXPORT(GetClipboardData),
           EXPORT(IsClipboardFormatAvailable),
       },
       0},
      {"gdi32.dll",
       {
           EXPORT(GetDeviceCaps),
           EXPORT(CreateDCW),
           EXPORT(CreateCompatibleDC),
           EXPORT(DeleteDC),
           EXPORT(CreateDIBSection),
           EXPORT(GetObjectA),
           EXPORT(GetObjectW),
           EXPORT(SetDIBitsToDevice),
           EXPORT(StretchDIBits),
           EXPORT(Rectangle),
           EXPORT(GetStockObject),
           EXPORT(CreateSolidBrush),
           EXPORT(SelectObject),
           EXPORT(DeleteObject),
           // fonts
           EXPORT(CreateFontA),
           EXPORT(CreateFontW),
           EXPORT(GetTextMetricsA),
           EXPORT(GetTextMetricsW),
           EXPORT(GetTextExtentPoint32W),
           EXPORT(TextOutW),
           EXPORT(SetTextColor),
           EXPORT(SetBkColor),
           EXPORT(SetBkMode),
           EXPORT(GetGlyphOutlineA),
           EXPORT(GetGlyphOutlineW),
           EXPORT(GetFontUnicodeRanges),
           EXPORT(GetKerningPairsW),
           EXPORT(GetCharacterPlacementW),
           EXPORT(EnumFontFamiliesExW),
       },
       0},
      {"advapi32.dll",
       {
           EXPORT(RegOpenKeyW),
           EXPORT(RegOpenKeyA),
           EXPORT(RegOpenKeyExW),
           EXPORT(RegOpenKeyExA),
           EXPORT(RegEnumKeyW),
           EXPORT(RegEnumKeyA),
           EXPORT(RegQueryValueExW),
           EXPORT(RegQueryValueExA),
       },
       0},
      {"shell32.dll", {EXPORT(DragAcceptFiles)}, 0},
      {"ntdll.dll", {EXPORT(RtlGetVersion)}, 0},
      {"mfplat.dll", {}, 0},
      {"mfreadwrite.dll", {}, 0},
      {"propsys.dll", {}, 0},
      {"usp10.dll", {EXPORT(ScriptItemize), EXPORT(ScriptShape)}, 0},
      {"shcore.dll",
       {EXPORT(SetProcessDpiAwareness), EXPORT(GetProcessDpiAwareness), EXPORT(GetDpiForMonitor)},
       0},
      {"dwmapi.dll", {EXPORT(DwmEnableComposition)}, 0},
      {"xinput1_4.dll", {EXPORT(XInputGetState), EXPORT(XInputSetState)}, 0},
      {"dsound.dll", {EXPORT(DirectSoundEnumerateW)}, 0},
      // Present only while a device profile offers them.
      {"d3d9.dll",
       {EXPORT(Direct3DCreate9), EXPORT(Direct3DCreate9Ex)},
       0,
       &ProfileOffersD3D9Module,
       &ProfileOffersEntry},
      {"d3d11.dll", {EXPORT(D3D11CreateDevice)}, 0, &ProfileOffersD3D11Module, &ProfileOffersEntry},
      {"dxgi.dll",
       {EXPORT(CreateDXGIFactory), EXPORT(CreateDXGIFactory1), EXPORT(CreateDXGIFactory2)},
       0,
       &ProfileOffersDxgiModule,
       &ProfileOffersEntry},
      // The one outside library loaded from disk, when placed beside the program.
      {"Live2DCubismCore.dll", {}, 0, nullptr, nullptr, &Live2DCoreLibraryPath},
      // The outside MIDI library, when its file lies in the folder asked for.
      {kOutsideMidiLibraryName,
       {EXPORT(GGS4OpenDevice), EXPORT(GGS4Play), EXPORT(GGS4Stop), EXPORT(GGS4Pause),
        EXPORT(GGS4Restart), EXPORT(GGS4SetMasterTempo), EXPORT(GGS4SetMasterVolume),
        EXPORT(GGS4GetPlayerStatus), EXPORT(GGS4GetSmfInformation), EXPORT(GGS4AddListFromMemory),
        EXPORT(GGS4DeleteListItem), EXPORT(GGS4ClearList)},
       0,
       &OutsideMidiLibraryPresent},
  };
  *count = std::size(modules);
  // The array lives for the whole run and is not const, so every caller receives the same address,
  // and whatever one caller writes into a record is seen by every later caller.
  return modules;
}

#undef EXPORT

}  // namespace platform
