/*
 * Fills the global function table gApiTable by loading each listed library by name and looking up
 * every entry point it lists, then records whether the wide entry points work. Each library has an
 * array of EntrySlot rows that pair an entry name with lambdas writing or reading the matching
 * table field, so loading, unloading and the entry listing all walk the same rows. LoadApiTable
 * must run before any table field is called through; it does its work only once per loaded state,
 * guarded by the loaded flag. UnloadApiTable frees the libraries in its own order and nulls their
 * handles and entries so a later load starts over.
 */
#include "Windows/ApiTable.h"

#include <vector>

#include "platform/Modules.h"

// A namespace-scope object with static storage, so it exists before any code runs; both
// LoadApiTable and UnloadApiTable test its loaded field before doing any work.
ApiTable gApiTable{};

namespace {

using platform::FARPROC;
using platform::HMODULE;

// Both lambdas in a row are captureless, which lets them convert to these plain function pointers.
// write stores a looked-up address into one field, and read returns that field's current value as
// a FARPROC for the listing.
struct EntrySlot {
  const char* name;
  void (*write)(ApiTable& table, FARPROC function);
  FARPROC (*read)(const ApiTable& table);
};

// Writes and reads one field by its entry name, cast to the field's own type.
#define ENTRY(Name)                                                               \
  EntrySlot{#Name,                                                                \
            [](ApiTable& table, FARPROC function) {                               \
              table.Name = reinterpret_cast<decltype(table.Name)>(function);      \
            },                                                                    \
            [](const ApiTable& table) { return reinterpret_cast<FARPROC>(table.Name); }}

// The string handed to GetProcAddress is the field name made into a string by ENTRY, so every
// table field must be spelled exactly like the export it holds. For example, ENTRY(WSAStartup)
// looks up "WSAStartup" and stores the result in table.WSAStartup.
const EntrySlot kWs2_32Entries[] = {
    ENTRY(WSAGetLastError),
    ENTRY(WSAStartup),
    ENTRY(WSACleanup),
    ENTRY(WSAAsyncSelect),
    ENTRY(getaddrinfo),
    ENTRY(freeaddrinfo),
    ENTRY(gethostbyaddr),
    ENTRY(gethostbyname),
    ENTRY(gethostname),
    ENTRY(ntohs),
    ENTRY(htons),
    ENTRY(connect),
    ENTRY(socket),
    ENTRY(send),
    ENTRY(sendto),
    ENTRY(recvfrom),
    ENTRY(accept),
    ENTRY(closesocket),
    ENTRY(shutdown),
    ENTRY(listen),
    ENTRY(bind),
    ENTRY(inet_addr),
    ENTRY(recv),
    ENTRY(setsockopt),
};
const EntrySlot kImm32Entries[] = {
    ENTRY(ImmAssociateContext),
    ENTRY(ImmGetContext),
    ENTRY(ImmReleaseContext),
    ENTRY(ImmGetOpenStatus),
    ENTRY(ImmGetConversionStatus),
    ENTRY(ImmNotifyIME),
    ENTRY(ImmSetOpenStatus),
    ENTRY(ImmGetCandidateListW),
    ENTRY(ImmGetCandidateListCountW),
    ENTRY(ImmGetCompositionStringW),
    ENTRY(ImmSetCompositionStringW),
};
const EntrySlot kWinmmEntries[] = {
    ENTRY(timeSetEvent),
    ENTRY(timeKillEvent),
    ENTRY(timeBeginPeriod),
    ENTRY(timeEndPeriod),
    ENTRY(timeGetTime),
    ENTRY(timeGetDevCaps),
    ENTRY(joyGetPosEx),
    ENTRY(joyGetDevCapsW),
    ENTRY(mciSendCommandW),
    ENTRY(waveOutOpen),
    ENTRY(waveOutClose),
    ENTRY(waveOutPrepareHeader),
    ENTRY(waveOutUnprepareHeader),
    ENTRY(waveOutWrite),
    ENTRY(waveOutReset),
};
// Where both an A and a W form are listed, both are looked up; the wrappers in ApiCompat choose
// between them by wideApiUsable.
const EntrySlot kKernel32Entries[] = {
    ENTRY(GetModuleHandleA),
    ENTRY(GetModuleHandleW),
    ENTRY(VerifyVersionInfoA),
    ENTRY(VerifyVersionInfoW),
    ENTRY(VerSetConditionMask),
    ENTRY(CreateEventA),
    ENTRY(SetEvent),
    ENTRY(ResetEvent),
    ENTRY(CreateThread),
    ENTRY(SetThreadPriority),
    ENTRY(GetThreadPriority),
    ENTRY(ExitThread),
    ENTRY(GetExitCodeThread),
    ENTRY(GetCurrentThread),
    ENTRY(GetCurrentThreadId),
    ENTRY(SuspendThread),
    ENTRY(ResumeThread),
    ENTRY(WaitForSingleObject),
    ENTRY(WaitForMultipleObjects),
    ENTRY(GetProcessHeap),
    ENTRY(HeapAlloc),
    ENTRY(HeapFree),
    ENTRY(VirtualAlloc),
    ENTRY(VirtualFree),
    ENTRY(VirtualQuery),
    ENTRY(GlobalAlloc),
    ENTRY(GlobalFree),
    ENTRY(GlobalLock),
    ENTRY(GlobalUnlock),
    ENTRY(GlobalSize),
    ENTRY(CreateSemaphoreA),
    ENTRY(ReleaseSemaphore),
    ENTRY(GetVersionExA),
    ENTRY(GetVersionExW),
    ENTRY(GetSystemInfo),
    ENTRY(lstrlenA),
    ENTRY(lstrlenW),
    ENTRY(lstrcmpA),
    ENTRY(lstrcmpW),
    ENTRY(lstrcpyA),
    ENTRY(lstrcpyW),
    ENTRY(lstrcpynA),
    ENTRY(lstrcpynW),
    ENTRY(GetTickCount),
    ENTRY(QueryPerformanceCounter),
    ENTRY(QueryPerformanceFrequency),
    ENTRY(CloseHandle),
    ENTRY(GetTempPathA),
    ENTRY(GetTempPathW),
    ENTRY(GetTempFileNameA),
    ENTRY(GetTempFileNameW),
    ENTRY(CreateFileA),
    ENTRY(CreateFileW),
    ENTRY(DeleteFileA),
    ENTRY(DeleteFileW),
    ENTRY(GetFileSize),
    ENTRY(WriteFile),
    ENTRY(ReadFile),
    ENTRY(SetFilePointer),
    ENTRY(FindFirstFileA),
    ENTRY(FindFirstFileW),
    ENTRY(FindNextFileA),
    ENTRY(FindNextFileW),
    ENTRY(FindClose),
    ENTRY(SetCurrentDirectoryA),
    ENTRY(SetCurrentDirectoryW),
    ENTRY(GetCurrentDirectoryA),
    ENTRY(GetCurrentDirectoryW),
    ENTRY(Sleep),
    ENTRY(InitializeCriticalSection),
    ENTRY(DeleteCriticalSection),
    ENTRY(EnterCriticalSection),
    ENTRY(LeaveCriticalSection),
    ENTRY(ExitProcess),
    ENTRY(LoadResource),
    ENTRY(FindResourceA),
    ENTRY(FindResourceW),
    ENTRY(LockResource),
    ENTRY(SizeofResource),
    ENTRY(GetOEMCP),
    ENTRY(OutputDebugStringA),
    ENTRY(OutputDebugStringW),
    ENTRY(GlobalMemoryStatus),
    ENTRY(MulDiv),
    ENTRY(GetLocalTime),
    ENTRY(GetSystemPowerStatus),
    ENTRY(FileTimeToLocalFileTime),
    ENTRY(FileTimeToSystemTime),
    ENTRY(GetLastError),
    ENTRY(MultiByteToWideChar),
};
const EntrySlot kOle32Entries[] = {
    ENTRY(CoCreateInstance),
    ENTRY(CoTaskMemAlloc),
    ENTRY(CoTaskMemFree),
    ENTRY(CoInitializeEx),
    ENTRY(CoFreeUnusedLibraries),
    ENTRY(CoUninitialize),
    ENTRY(CLSIDFromString),
};
const EntrySlot kOleaut32Entries[] = {
    ENTRY(SysAllocString),
    ENTRY(SysFreeString),
    ENTRY(VariantClear),
    ENTRY(VariantInit),
};
const EntrySlot kComctl32Entries[] = {
    ENTRY(InitCommonControls),
};
// A second row for ole32 with its own handle field, so its LoadLibraryA call is matched by its own
// FreeLibrary on unload. Unlike the first ole32 row, its entries are not written when the load
// fails.
const EntrySlot kOle32SecondEntries[] = {
    ENTRY(CoSetProxyBlanket),
    ENTRY(PropVariantClear),
};
// User32 is marked as a core library, so these fields are written, with null, even when the
// library fails to load.
const EntrySlot kUser32Entries[] = {
    ENTRY(WINNLSEnableIME),
    ENTRY(UpdateLayeredWindow),
    ENTRY(CreateWindowExA),
    ENTRY(CreateWindowExW),
    ENTRY(DestroyWindow),
    ENTRY(IsWindow),
    ENTRY(ShowWindow),
    ENTRY(UpdateWindow),
    ENTRY(BringWindowToTop),
    ENTRY(SetForegroundWindow),
    ENTRY(GetWindowThreadProcessId),
    ENTRY(SetActiveWindow),
    ENTRY(GetForegroundWindow),
    ENTRY(GetDesktopWindow),
    ENTRY(FindWindowA),
    ENTRY(FindWindowW),
    ENTRY(MoveWindow),
    ENTRY(SetWindowPos),
    ENTRY(GetClientRect),
    ENTRY(AdjustWindowRectEx),
    ENTRY(GetWindowRect),
    ENTRY(SetWindowLongA),
    ENTRY(SetWindowLongW),
    ENTRY(SetWindowLongPtrA),
    ENTRY(SetWindowLongPtrW),
    ENTRY(GetWindowLongA),
    ENTRY(GetWindowLongW),
    ENTRY(GetWindowLongPtrA),
    ENTRY(GetWindowLongPtrW),
    ENTRY(SetWindowTextA),
    ENTRY(SetWindowTextW),
    ENTRY(ClientToScreen),
    ENTRY(EnumDisplayDevicesA),
    ENTRY(EnumDisplayDevicesW),
    ENTRY(ShutdownBlockReasonCreate),
    ENTRY(ShutdownBlockReasonDestroy),
    ENTRY(SetTimer),
    ENTRY(PostThreadMessageA),
    ENTRY(PostThreadMessageW),
    ENTRY(PeekMessageA),
    ENTRY(PeekMessageW),
    ENTRY(GetMessageA),
    ENTRY(GetMessageW),
    ENTRY(SendMessageA),
    ENTRY(SendMessageW),
    ENTRY(PostMessageA),
    ENTRY(PostMessageW),
    ENTRY(PostQuitMessage),
    ENTRY(DefWindowProcA),
    ENTRY(DefWindowProcW),
    ENTRY(TranslateAcceleratorA),
    ENTRY(TranslateAcceleratorW),
    ENTRY(TranslateMessage),
    ENTRY(DispatchMessageA),
    ENTRY(DispatchMessageW),
    ENTRY(MsgWaitForMultipleObjects),
    ENTRY(GetQueueStatus),
    ENTRY(RegisterWindowMessageA),
    ENTRY(RegisterWindowMessageW),
    ENTRY(RegisterClassA),
    ENTRY(RegisterClassW),
    ENTRY(RegisterClassExA),
    ENTRY(RegisterClassExW),
    ENTRY(UnregisterClassA),
    ENTRY(UnregisterClassW),
    ENTRY(SetClassLongA),
    ENTRY(SetClassLongW),
    ENTRY(SetClassLongPtrA),
    ENTRY(SetClassLongPtrW),
    ENTRY(GetDC),
    ENTRY(ReleaseDC),
    ENTRY(BeginPaint),
    ENTRY(EndPaint),
    ENTRY(MessageBoxA),
    ENTRY(MessageBoxW),
    ENTRY(GetSystemMetrics),
    ENTRY(ChangeDisplaySettingsA),
    ENTRY(ChangeDisplaySettingsW),
    ENTRY(ShowCursor),
    ENTRY(SetCursorPos),
    ENTRY(GetCursorPos),
    ENTRY(SetCursor),
    ENTRY(LoadCursorA),
    ENTRY(LoadCursorW),
    ENTRY(LoadIconA),
    ENTRY(LoadIconW),
    ENTRY(ClipCursor),
    ENTRY(LoadMenuA),
    ENTRY(LoadMenuW),
    ENTRY(CreateMenu),
    ENTRY(DeleteMenu),
    ENTRY(DestroyMenu),
    ENTRY(EnableMenuItem),
    ENTRY(GetSubMenu),
    ENTRY(SetMenuItemInfoA),
    ENTRY(SetMenuItemInfoW),
    ENTRY(GetMenuItemInfoA),
    ENTRY(GetMenuItemInfoW),
    ENTRY(SetMenu),
    ENTRY(DrawMenuBar),
    ENTRY(GetMenuItemCount),
    ENTRY(InsertMenuItemA),
    ENTRY(InsertMenuItemW),
    ENTRY(SetWindowRgn),
    ENTRY(FillRect),
    ENTRY(SystemParametersInfoA),
    ENTRY(SystemParametersInfoW),
    ENTRY(AttachThreadInput),
    ENTRY(UnhookWindowsHookEx),
    ENTRY(GetKeyboardState),
    ENTRY(KillTimer),
    ENTRY(EnumDisplaySettingsA),
    ENTRY(EnumDisplaySettingsW),
    ENTRY(EnumDisplayMonitors),
    ENTRY(IsDialogMessageA),
    ENTRY(IsDialogMessageW),
    ENTRY(OpenClipboard),
    ENTRY(CloseClipboard),
    ENTRY(EmptyClipboard),
    ENTRY(SetClipboardData),
    ENTRY(GetClipboardData),
    ENTRY(IsClipboardFormatAvailable),
    ENTRY(CreateAcceleratorTableA),
    ENTRY(CreateAcceleratorTableW),
    ENTRY(DestroyAcceleratorTable),
    ENTRY(CopyAcceleratorTableA),
    ENTRY(CopyAcceleratorTableW),
    ENTRY(GetMonitorInfoA),
    ENTRY(GetMonitorInfoW),
    ENTRY(CharLowerBuffA),
    ENTRY(CharLowerBuffW),
    ENTRY(GetRawInputDeviceList),
    ENTRY(GetRawInputDeviceInfoA),
    ENTRY(CloseTouchInputHandle),
    ENTRY(GetTouchInputInfo),
    ENTRY(IsTouchWindow),
    ENTRY(RegisterTouchWindow),
    ENTRY(UnregisterTouchWindow),
};
// From here on, every library in kModules is optional: when it fails to load, its entries are
// skipped and keep whatever the table already held.
const EntrySlot kGdi32Entries[] = {
    ENTRY(AddFontMemResourceEx),
    ENTRY(RemoveFontMemResourceEx),
    ENTRY(GetFontUnicodeRanges),
    ENTRY(GetDeviceCaps),
    ENTRY(EnumFontFamiliesExA),
    ENTRY(EnumFontFamiliesExW),
    ENTRY(CreateFontA),
    ENTRY(CreateFontW),
    ENTRY(GetTextMetricsA),
    ENTRY(GetTextMetricsW),
    ENTRY(GetTextExtentPoint32A),
    ENTRY(GetTextExtentPoint32W),
    ENTRY(GetCharacterPlacementA),
    ENTRY(GetCharacterPlacementW),
    ENTRY(GetGlyphOutlineA),
    ENTRY(GetGlyphOutlineW),
    ENTRY(TextOutA),
    ENTRY(TextOutW),
    ENTRY(SetTextColor),
    ENTRY(SetBkColor),
    ENTRY(SetBkMode),
    ENTRY(CreateCompatibleDC),
    ENTRY(CreateDCA),
    ENTRY(CreateDCW),
    ENTRY(GetObjectA),
    ENTRY(GetObjectW),
    ENTRY(GetStockObject),
    ENTRY(SelectObject),
    ENTRY(DeleteObject),
    ENTRY(DeleteDC),
    ENTRY(CreateSolidBrush),
    ENTRY(Rectangle),
    ENTRY(BitBlt),
    ENTRY(CreateDIBSection),
    ENTRY(StretchDIBits),
    ENTRY(SetDIBitsToDevice),
    ENTRY(CreateRectRgn),
    ENTRY(CombineRgn),
    ENTRY(GetKerningPairsW),
};
const EntrySlot kAdvapi32Entries[] = {
    ENTRY(RegOpenKeyA),
    ENTRY(RegOpenKeyW),
    ENTRY(RegEnumKeyA),
    ENTRY(RegEnumKeyW),
    ENTRY(RegOpenKeyExA),
    ENTRY(RegOpenKeyExW),
    ENTRY(RegQueryValueExA),
    ENTRY(RegQueryValueExW),
};
const EntrySlot kShell32Entries[] = {
    ENTRY(DragQueryFileA),
    ENTRY(DragQueryFileW),
    ENTRY(DragFinish),
    ENTRY(DragAcceptFiles),
};
const EntrySlot kNtdllEntries[] = {
    ENTRY(RtlGetVersion),
};
// These media entries are looked up only when the library loads.
const EntrySlot kMfplatEntries[] = {
    ENTRY(MFStartup),
    ENTRY(MFShutdown),
    ENTRY(MFCreateMediaType),
    ENTRY(MFCreateWaveFormatExFromMFMediaType),
    ENTRY(MFCreateAttributes),
    ENTRY(MFCreateAsyncResult),
    ENTRY(MFInvokeCallback),
};
const EntrySlot kMfreadwriteEntries[] = {
    ENTRY(MFCreateSourceReaderFromURL),
    ENTRY(MFCreateSourceReaderFromByteStream),
};
const EntrySlot kPropsysEntries[] = {
    ENTRY(PropVariantToInt64),
};
const EntrySlot kUsp10Entries[] = {
    ENTRY(ScriptItemize),
    ENTRY(ScriptShape),
};
const EntrySlot kShcoreEntries[] = {
    ENTRY(SetProcessDpiAwareness),
    ENTRY(GetProcessDpiAwareness),
    ENTRY(GetDpiForMonitor),
};
const EntrySlot kDwmapiEntries[] = {
    ENTRY(DwmEnableComposition),
    ENTRY(DwmGetWindowAttribute),
};

#undef ENTRY

// One row per library. handle is a pointer to member, so the same row names the handle field that
// LoadApiTable fills and UnloadApiTable frees in gApiTable; entries spans that library's EntrySlot
// array.
struct ApiModule {
  const char* fileName;
  HMODULE ApiTable::*handle;
  std::span<const EntrySlot> entries;
  // The core libraries' entries are looked up even when the library did not
  // load; they then stay null.
  bool lookUpWhenNotLoaded;
};

// The order of these rows is the load order and also the order of ApiTableEntries. Each handle
// member appears in exactly one row, which ModuleOfHandle relies on.
const ApiModule kModules[] = {
    {"ws2_32.dll", &ApiTable::ws2_32Module, kWs2_32Entries, true},
    {"Imm32.dll", &ApiTable::imm32Module, kImm32Entries, true},
    {"winmm.dll", &ApiTable::winmmModule, kWinmmEntries, true},
    {"kernel32.dll", &ApiTable::kernel32Module, kKernel32Entries, true},
    {"ole32.dll", &ApiTable::ole32Module, kOle32Entries, true},
    {"oleaut32.dll", &ApiTable::oleaut32Module, kOleaut32Entries, true},
    {"comctl32.dll", &ApiTable::comctl32Module, kComctl32Entries, false},
    {"Ole32.dll", &ApiTable::ole32SecondModule, kOle32SecondEntries, false},
    {"User32.dll", &ApiTable::user32Module, kUser32Entries, true},
    {"gdi32.dll", &ApiTable::gdi32Module, kGdi32Entries, false},
    {"advapi32.dll", &ApiTable::advapi32Module, kAdvapi32Entries, false},
    {"shell32.dll", &ApiTable::shell32Module, kShell32Entries, false},
    {"ntdll.dll", &ApiTable::ntdllModule, kNtdllEntries, false},
    {"Mfplat.dll", &ApiTable::mfplatModule, kMfplatEntries, false},
    {"Mfreadwrite.dll", &ApiTable::mfreadwriteModule, kMfreadwriteEntries, false},
    {"Propsys.dll", &ApiTable::propsysModule, kPropsysEntries, false},
    {"usp10.dll", &ApiTable::usp10Module, kUsp10Entries, false},
    {"shcore.dll", &ApiTable::shcoreModule, kShcoreEntries, false},
    {"dwmapi.dll", &ApiTable::dwmapiModule, kDwmapiEntries, false},
};

// Libraries are freed in this order, which is not the load order.
HMODULE ApiTable::*const kUnloadOrder[] = {
    &ApiTable::dwmapiModule,
    &ApiTable::winmmModule,
    &ApiTable::kernel32Module,
    &ApiTable::ole32Module,
    &ApiTable::oleaut32Module,
    &ApiTable::comctl32Module,
    &ApiTable::ole32SecondModule,
    &ApiTable::user32Module,
    &ApiTable::gdi32Module,
    &ApiTable::advapi32Module,
    &ApiTable::shell32Module,
    &ApiTable::ntdllModule,
    &ApiTable::mfplatModule,
    &ApiTable::mfreadwriteModule,
    &ApiTable::propsysModule,
    &ApiTable::usp10Module,
    &ApiTable::shcoreModule,
    &ApiTable::ws2_32Module,
    &ApiTable::imm32Module,
};

// Finds the row whose handle member matches, by a linear scan of kModules. Every member in
// kUnloadOrder has a row here, so the scan always ends at a match.
const ApiModule& ModuleOfHandle(HMODULE ApiTable::*handle) {
  for (const ApiModule& module : kModules) {
    if (module.handle == handle) return module;
  }
  return kModules[0];  // not reached: every handle has its module
}

// Whether the wide entry points work: GetCurrentDirectoryW must write into the buffer.
int TestWideApi() {
  // Without the entry the wide calls cannot work: narrow text, rather than a call through null.
  if (gApiTable.GetCurrentDirectoryW == nullptr) return 0;
  // 1024 is the size in wide characters, matching the size passed on the next call.
  platform::WCHAR buffer[1024];
  // Marks the first unit so that a call which writes nothing can be told apart from one that
  // writes a path; any successful write replaces it.
  buffer[0] = 0xFFFF;
  // On success the call returns the path length without its terminator. When the buffer is too
  // small it returns the size needed including the terminator. For example, a 1023-character
  // folder fits (1023 + 1 = 1024) and is written, whereas a 1024-character one returns 1025 and
  // writes nothing. That is why the check below uses length > 1024.
  const platform::DWORD length = gApiTable.GetCurrentDirectoryW(1024, buffer);
  // A folder longer than the buffer (possible here, unlike the platform's own
  // path limit) leaves it untouched but is answered with the size it needs.
  return buffer[0] != 0xFFFF || length > 1024 ? 1 : 0;
}

}  // namespace

// Loads the libraries in kModules order and writes every entry from each one that loaded or is
// marked core. It then sets wideApiUsable and loaded. It always returns 0, including when
// libraries or entries are missing; callers must test each field for null.
int LoadApiTable() {
  if (gApiTable.loaded == 1) return 0;
  for (const ApiModule& module : kModules) {
    HMODULE& handle = gApiTable.*module.handle;
    // A handle already in the table is kept rather than loaded again. The load goes through
    // platform::LoadLibraryA directly because the table is not filled yet.
    if (handle == nullptr) handle = platform::LoadLibraryA(module.fileName);
    // For an optional library that did not load, its fields are left untouched rather than
    // cleared.
    if (handle == nullptr && !module.lookUpWhenNotLoaded) continue;
    for (const EntrySlot& slot : module.entries) {
      // Each slot is written even when GetProcAddress returns null, so an export the library lacks
      // leaves its field null rather than stale.
      slot.write(gApiTable, platform::GetProcAddress(handle, slot.name));
    }
  }
  // Must come after the loop, because TestWideApi calls through the kernel32 entry
  // GetCurrentDirectoryW that the loop has just written.
  gApiTable.wideApiUsable = TestWideApi();
  // Set last, so a second LoadApiTable call returns at the check above without reloading anything.
  gApiTable.loaded = 1;
  return 0;
}

// Does nothing unless a load has completed. It walks kUnloadOrder, which names all nineteen handle
// members, so every library's handle and every entry field ends up null. wideApiUsable is not
// touched here; the next LoadApiTable recomputes it.
int UnloadApiTable() {
  if (gApiTable.loaded == 0) return 0;
  for (HMODULE ApiTable::*member : kUnloadOrder) {
    // kUnloadOrder holds only handle members, so the matching row is looked up to reach that
    // library's entry list.
    const ApiModule& module = ModuleOfHandle(member);
    HMODULE& handle = gApiTable.*member;
    // A handle that failed to load is skipped, but its fields are still cleared below.
    if (handle != nullptr) platform::FreeLibrary(handle);
    handle = nullptr;
    // Entries are nulled whether or not the library had loaded, so no field keeps an address into
    // a freed library.
    for (const EntrySlot& slot : module.entries) slot.write(gApiTable, nullptr);
  }
  gApiTable.loaded = 0;
  return 0;
}

// Lists every entry as its library file name, its entry name and the reader lambda, in kModules
// order and then row order. The list is built on first call, which is thread-safe in C++11, and
// kept for the life of the program, so the returned span stays valid. Because each reader reads
// gApiTable when called, the values it gives follow the current load state rather than the state
// at build time.
std::span<const ApiEntryInfo> ApiTableEntries() {
  static const std::vector<ApiEntryInfo> entries = [] {
    std::vector<ApiEntryInfo> list;
    for (const ApiModule& module : kModules) {
      for (const EntrySlot& slot : module.entries) {
        // The two ole32 rows carry differently cased file names, so their entries are listed under
        // two separate library names.
        list.push_back({module.fileName, slot.name, slot.read});
      }
    }
    return list;
  }();
  return entries;
}
