/*
 * Gives each Windows call one wide-text signature and routes it to one of two entries of the
 * loaded table. When the table reports wide entries usable, the wide entry gets the arguments as
 * they are. Otherwise the narrow entry is called, with texts converted between the library's
 * current wide code and its current char code. Texts going in are converted by NarrowText into
 * scratch memory that lives until the narrow call returns. Texts coming back are read from fixed
 * narrow buffers or record fields and widened into the caller's storage with WidenInto, while
 * narrow records are rebuilt field by field with their own size fields. A missing entry yields the
 * call's failure value, two calls have no narrow path, and the lstr routines fall back to the
 * library's string code.
 */
#include "Windows/ApiCompat.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "CharCode.h"
#include "CodeString.h"
#include "Memory.h"
#include "Windows/ApiTable.h"

using namespace platform;

namespace {

// Conversions of texts up to this size stay on the stack.
constexpr size_t StackTextBytes = 512;
// What the narrow entries that fill a caller's text are given to write into.
constexpr DWORD NarrowPathBytes = 1024;
// This is the buffer handed to GetTempPathA; a reported length of this size or more means the path
// did not fit, and GetTempPathCompat then answers 0.
constexpr DWORD NarrowTempPathBytes = MAX_PATH + 1;

// Asks for the table to be loaded before reading the flag, so any wrapper can be the first call
// made.
bool WideApiUsable() {
  EnsureApiTableLoaded();
  return gApiTable.wideApiUsable != 0;
}

// Calls an entry of the table, or gives the failure value when it is missing.
template <typename Entry, typename Failure, typename... Args>
auto Call(Entry entry, Failure failure, Args&&... args) -> decltype(entry(args...)) {
  // The failure value is converted to the entry's return type, so 0u, FALSE or ATOM{0} must fit
  // that type. An entry that returns nothing cannot go through here, because returning a value
  // from it would not compile.
  if (entry == nullptr) return failure;
  return entry(std::forward<Args>(args)...);
}

// Working bytes: on the stack up to StackTextBytes, above that a tracked block.
class ScratchBuffer {
 public:
  // Sizes up to StackTextBytes, including 0, use the member array, so data() is non-null then.
  // Larger sizes ask TrackedAlloc: 512 bytes stays on the stack, while 514 goes to the heap.
  explicit ScratchBuffer(size_t size) : size_(size) {
    if (size <= sizeof(stack_)) {
      data_ = stack_;
    } else {
      heap_ = static_cast<char*>(TrackedAlloc(size, __FILE__, __LINE__));
      data_ = heap_;
    }
  }
  // heap_ stays null on the stack path, so only a block this object allocated is handed back.
  ~ScratchBuffer() { TrackedFree(heap_); }
  // Copying is deleted because data_ may point into this object's own stack_, and a copy would
  // share heap_ and free it twice.
  ScratchBuffer(const ScratchBuffer&) = delete;
  ScratchBuffer& operator=(const ScratchBuffer&) = delete;

  char* data() const { return data_; }  // null when the block could not be had
  // Reports the requested size even when allocation failed, so data() must be tested first.
  size_t size() const { return size_; }

 private:
  // Present even when the heap is used, so every instance occupies more than StackTextBytes.
  char stack_[StackTextBytes];
  char* heap_ = nullptr;
  char* data_ = nullptr;
  size_t size_;
};

// A wide text converted to the char code for a narrow entry point, in a buffer
// of length x 6 + 16 bytes (the worst expansion of one wide unit, plus
// terminators). A null text, or a name given by number, passes unchanged:
// neither points at text to convert.
class NarrowText {
 public:
  // The buffer is sized in the member initialiser, before the body runs, so a null or numeric name
  // allocates nothing: size 0 takes the stack path. A length of -1 measures up to the wide
  // terminator, while a given length converts that many units.
  explicit NarrowText(LPCWSTR text, int length = -1)
      : buffer_(text == nullptr || IS_INTRESOURCE(text) ? 0 : BufferSize(text, length)) {
    if (text == nullptr || IS_INTRESOURCE(text)) {
      text_ = reinterpret_cast<LPCSTR>(text);
      return;
    }
    // Only a heap allocation can fail here. get() then stays null, and callers must test failed()
    // before using it.
    if (buffer_.data() == nullptr) {
      failed_ = true;
      return;
    }
    // A char code that takes no text writes nothing: the entry then gets an
    // empty text rather than whatever the buffer held.
    std::memset(buffer_.data(), 0, sizeof(uint32_t));
    CharEncoding charCode = GetCurrentCharCode();
    // Any negative length becomes -1, the same value the default argument uses for a terminated
    // text.
    int written = CodeStrConvert(text, length < 0 ? -1 : length, GetCurrentWideCode(),
                                 buffer_.data(), buffer_.size(), charCode);
    int unit = CodeUnitSize(charCode);
    // The written count includes the terminator, hence the - 1. For example, 6 bytes in a one-byte
    // char code give 5 units. Fewer bytes than one unit, or a code with no unit size, give 0.
    length_ = unit > 0 && written >= unit ? written / unit - 1 : 0;
    text_ = buffer_.data();
  }

  bool failed() const { return failed_; }
  LPCSTR get() const { return text_; }
  int length() const { return length_; }  // narrow units before the terminator

 private:
  // Wide length times 6 plus 16: 10 units give 76 bytes, 82 units give 508 bytes and stay on the
  // stack, and 83 units give 514 bytes and go to the heap.
  static size_t BufferSize(LPCWSTR text, int length) {
    if (length < 0) length = CodeStrLen(GetCurrentWideCode(), text);
    return static_cast<size_t>(length) * 6 + 16;
  }

  ScratchBuffer buffer_;
  // Holds the number, cast to a pointer, for a numeric name, and stays null for a null text or a
  // failed allocation.
  LPCSTR text_ = nullptr;
  int length_ = 0;
  bool failed_ = false;
};

// Units of a fixed-size text field before its terminator or its end.
size_t FieldUnits(const void* field, size_t fieldBytes, int unit) {
  // Counts whole units only, stopping at the first all-zero unit or where the next unit would pass
  // fieldBytes. For example, unit 2 and 6 bytes holding 'A', 'B', 0 give 2. A field with no zero
  // unit gives fieldBytes / unit, and a trailing odd byte is ignored.
  size_t units = 0;
  const auto* bytes = static_cast<const unsigned char*>(field);
  while ((units + 1) * unit <= fieldBytes) {
    bool zero = true;
    // A unit is a terminator only when every one of its bytes is zero, so a 2-byte unit with one
    // zero byte still counts as a character.
    for (int index = 0; index < unit; ++index) zero = zero && bytes[units * unit + index] == 0;
    if (zero) break;
    ++units;
  }
  return units;
}

// Narrow text that a narrow entry gave back, into a wide buffer of outputBytes.
// -> wide units written before the terminator.
int WidenInto(const void* narrow, size_t narrowBytes, void* output, size_t outputBytes) {
  CharEncoding charCode = GetCurrentCharCode();
  CharEncoding wideCode = GetCurrentWideCode();
  int narrowUnit = CodeUnitSize(charCode);
  int wideUnit = CodeUnitSize(wideCode);
  // Gives 0 without touching output when there is nowhere to write or either code has no unit
  // size.
  if (output == nullptr || narrowUnit <= 0 || wideUnit <= 0) return 0;
  // Measuring within narrowBytes lets a narrow field that fills its array without a terminator
  // still be converted, and keeps the read inside the field.
  int units = static_cast<int>(FieldUnits(narrow, narrowBytes, narrowUnit));
  int written = CodeStrConvert(narrow, units, charCode, output, outputBytes, wideCode);
  // As in NarrowText, the written count includes the terminator: 10 bytes in a 2-byte wide code
  // give 4 units.
  return written >= wideUnit ? written / wideUnit - 1 : 0;
}

// A wide text field into a fixed-size narrow field.
void NarrowInto(const void* wide, size_t wideBytes, void* output, size_t outputBytes) {
  CharEncoding charCode = GetCurrentCharCode();
  CharEncoding wideCode = GetCurrentWideCode();
  int wideUnit = CodeUnitSize(wideCode);
  // With no wide unit size nothing is written, and the narrow field keeps its earlier contents;
  // the callers here pass value-initialised records, so those contents are zeros.
  if (wideUnit <= 0) return;
  int units = static_cast<int>(FieldUnits(wide, wideBytes, wideUnit));
  CodeStrConvert(wide, units, wideCode, output, outputBytes, charCode);
}

// Copies every numeric field of a device mode between the two forms. The text fields dmDeviceName
// and dmFormName and the size fields dmSize and dmDriverExtra are left to the caller, since their
// sizes differ by form.
template <typename From, typename To>
void CopyDeviceModeFields(const DeviceMode<From>& from, DeviceMode<To>& to) {
  to.dmSpecVersion = from.dmSpecVersion;
  to.dmDriverVersion = from.dmDriverVersion;
  to.dmFields = from.dmFields;
  to.dmPosition = from.dmPosition;
  to.dmDisplayOrientation = from.dmDisplayOrientation;
  to.dmDisplayFixedOutput = from.dmDisplayFixedOutput;
  to.dmColor = from.dmColor;
  to.dmDuplex = from.dmDuplex;
  to.dmYResolution = from.dmYResolution;
  to.dmTTOption = from.dmTTOption;
  to.dmCollate = from.dmCollate;
  to.dmLogPixels = from.dmLogPixels;
  to.dmBitsPerPel = from.dmBitsPerPel;
  to.dmPelsWidth = from.dmPelsWidth;
  to.dmPelsHeight = from.dmPelsHeight;
  to.dmDisplayFlags = from.dmDisplayFlags;
  to.dmDisplayFrequency = from.dmDisplayFrequency;
  to.dmICMMethod = from.dmICMMethod;
  to.dmICMIntent = from.dmICMIntent;
  to.dmMediaType = from.dmMediaType;
  to.dmDitherType = from.dmDitherType;
  to.dmReserved1 = from.dmReserved1;
  to.dmReserved2 = from.dmReserved2;
  to.dmPanningWidth = from.dmPanningWidth;
  to.dmPanningHeight = from.dmPanningHeight;
}

// Numeric fields are copied as they are. Both names are widened from their fixed narrow arrays,
// each bounded by its wide field's byte size.
void WidenFindData(const WIN32_FIND_DATAA& narrow, WIN32_FIND_DATAW* data) {
  data->dwFileAttributes = narrow.dwFileAttributes;
  data->ftCreationTime = narrow.ftCreationTime;
  data->ftLastAccessTime = narrow.ftLastAccessTime;
  data->ftLastWriteTime = narrow.ftLastWriteTime;
  data->nFileSizeHigh = narrow.nFileSizeHigh;
  data->nFileSizeLow = narrow.nFileSizeLow;
  data->dwReserved0 = narrow.dwReserved0;
  data->dwReserved1 = narrow.dwReserved1;
  WidenInto(narrow.cFileName, sizeof(narrow.cFileName), data->cFileName,
            sizeof(data->cFileName));
  WidenInto(narrow.cAlternateFileName, sizeof(narrow.cAlternateFileName),
            data->cAlternateFileName, sizeof(data->cAlternateFileName));
}

// Copies the item fields except cbSize. dwTypeData is carried as a bare pointer cast and not
// converted, because it may hold something other than text. GetMenuItemInfoCompat replaces it when
// text is read.
template <typename From, typename To>
void CopyMenuItemFields(const MenuItemInfo<From>& from, MenuItemInfo<To>& to) {
  to.fMask = from.fMask;
  to.fType = from.fType;
  to.fState = from.fState;
  to.wID = from.wID;
  to.hSubMenu = from.hSubMenu;
  to.hbmpChecked = from.hbmpChecked;
  to.hbmpUnchecked = from.hbmpUnchecked;
  to.dwItemData = from.dwItemData;
  to.dwTypeData = reinterpret_cast<To>(from.dwTypeData);
  to.cch = from.cch;
  to.hbmpItem = from.hbmpItem;
}

}  // namespace

// ---- Same arguments on both sides ----

LRESULT DefWindowProcCompat(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Calls in this group take no text, so both paths pass the same arguments and only the chosen
  // entry differs.
  if (WideApiUsable()) return Call(gApiTable.DefWindowProcW, 0, window, message, wParam, lParam);
  return Call(gApiTable.DefWindowProcA, 0, window, message, wParam, lParam);
}

LRESULT DispatchMessageCompat(const MSG* message) {
  if (WideApiUsable()) return Call(gApiTable.DispatchMessageW, 0, message);
  return Call(gApiTable.DispatchMessageA, 0, message);
}

LONG GetWindowLongCompat(HWND window, int index) {
  if (WideApiUsable()) return Call(gApiTable.GetWindowLongW, 0, window, index);
  return Call(gApiTable.GetWindowLongA, 0, window, index);
}

BOOL IsDialogMessageCompat(HWND dialog, MSG* message) {
  if (WideApiUsable()) return Call(gApiTable.IsDialogMessageW, FALSE, dialog, message);
  return Call(gApiTable.IsDialogMessageA, FALSE, dialog, message);
}

HCURSOR LoadCursorCompat(HINSTANCE instance, LPCWSTR name) {
  if (WideApiUsable()) return Call(gApiTable.LoadCursorW, nullptr, instance, name);
  return Call(gApiTable.LoadCursorA, nullptr, instance, reinterpret_cast<LPCSTR>(name));
}

HICON LoadIconCompat(HINSTANCE instance, LPCWSTR name) {
  if (WideApiUsable()) return Call(gApiTable.LoadIconW, nullptr, instance, name);
  return Call(gApiTable.LoadIconA, nullptr, instance, reinterpret_cast<LPCSTR>(name));
}

BOOL PeekMessageCompat(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
  if (WideApiUsable()) {
    return Call(gApiTable.PeekMessageW, FALSE, message, window, filterMin, filterMax, remove);
  }
  return Call(gApiTable.PeekMessageA, FALSE, message, window, filterMin, filterMax, remove);
}

BOOL PostMessageCompat(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (WideApiUsable()) return Call(gApiTable.PostMessageW, FALSE, window, message, wParam, lParam);
  return Call(gApiTable.PostMessageA, FALSE, window, message, wParam, lParam);
}

LRESULT SendMessageCompat(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (WideApiUsable()) return Call(gApiTable.SendMessageW, 0, window, message, wParam, lParam);
  return Call(gApiTable.SendMessageA, 0, window, message, wParam, lParam);
}

DWORD SetClassLongCompat(HWND window, int index, LONG value) {
  if (WideApiUsable()) return Call(gApiTable.SetClassLongW, 0u, window, index, value);
  return Call(gApiTable.SetClassLongA, 0u, window, index, value);
}

LONG SetWindowLongCompat(HWND window, int index, LONG value) {
  if (WideApiUsable()) return Call(gApiTable.SetWindowLongW, 0, window, index, value);
  return Call(gApiTable.SetWindowLongA, 0, window, index, value);
}

BOOL SystemParametersInfoCompat(UINT action, UINT param, LPVOID data, UINT winIni) {
  if (WideApiUsable()) {
    return Call(gApiTable.SystemParametersInfoW, FALSE, action, param, data, winIni);
  }
  return Call(gApiTable.SystemParametersInfoA, FALSE, action, param, data, winIni);
}

int TranslateAcceleratorCompat(HWND window, HACCEL table, MSG* message) {
  if (WideApiUsable()) return Call(gApiTable.TranslateAcceleratorW, 0, window, table, message);
  return Call(gApiTable.TranslateAcceleratorA, 0, window, table, message);
}

// ---- One name or path converted in ----

HANDLE CreateFileCompat(LPCWSTR path, DWORD access, DWORD shareMode,
                        SECURITY_ATTRIBUTES* security, DWORD creation, DWORD flags,
                        HANDLE templateFile) {
  if (WideApiUsable()) {
    return Call(gApiTable.CreateFileW, INVALID_HANDLE_VALUE, path, access, shareMode, security,
                creation, flags, templateFile);
  }
  // The converted path lives until the narrow call returns. A failed conversion buffer gives the
  // same INVALID_HANDLE_VALUE that a missing entry gives.
  NarrowText narrowPath(path);
  if (narrowPath.failed()) return INVALID_HANDLE_VALUE;
  return Call(gApiTable.CreateFileA, INVALID_HANDLE_VALUE, narrowPath.get(), access, shareMode,
              security, creation, flags, templateFile);
}

BOOL DeleteFileCompat(LPCWSTR path) {
  if (WideApiUsable()) return Call(gApiTable.DeleteFileW, FALSE, path);
  NarrowText narrowPath(path);
  if (narrowPath.failed()) return FALSE;
  return Call(gApiTable.DeleteFileA, FALSE, narrowPath.get());
}

HMODULE GetModuleHandleCompat(LPCWSTR moduleName) {
  if (WideApiUsable()) return Call(gApiTable.GetModuleHandleW, nullptr, moduleName);
  // A null module name passes through NarrowText unchanged, so the narrow entry also gets null.
  NarrowText narrowName(moduleName);
  if (narrowName.failed()) return nullptr;
  return Call(gApiTable.GetModuleHandleA, nullptr, narrowName.get());
}

void OutputDebugStringCompat(LPCWSTR text) {
  if (WideApiUsable()) {
    // Call cannot be used for an entry that returns nothing, so the null checks are written out
    // here and below.
    if (gApiTable.OutputDebugStringW != nullptr) gApiTable.OutputDebugStringW(text);
    return;
  }
  NarrowText narrowText(text);
  if (narrowText.failed() || gApiTable.OutputDebugStringA == nullptr) return;
  gApiTable.OutputDebugStringA(narrowText.get());
}

LONG RegOpenKeyCompat(HKEY key, LPCWSTR subKey, HKEY* result) {
  // -1 is the failure value both for a missing entry and for a failed conversion buffer.
  if (WideApiUsable()) return Call(gApiTable.RegOpenKeyW, -1, key, subKey, result);
  NarrowText narrowKey(subKey);
  if (narrowKey.failed()) return -1;
  return Call(gApiTable.RegOpenKeyA, -1, key, narrowKey.get(), result);
}

LONG RegOpenKeyExCompat(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, HKEY* result) {
  if (WideApiUsable()) {
    return Call(gApiTable.RegOpenKeyExW, -1, key, subKey, options, access, result);
  }
  NarrowText narrowKey(subKey);
  if (narrowKey.failed()) return -1;
  return Call(gApiTable.RegOpenKeyExA, -1, key, narrowKey.get(), options, access, result);
}

BOOL SetCurrentDirectoryCompat(LPCWSTR path) {
  if (WideApiUsable()) return Call(gApiTable.SetCurrentDirectoryW, FALSE, path);
  NarrowText narrowPath(path);
  if (narrowPath.failed()) return FALSE;
  return Call(gApiTable.SetCurrentDirectoryA, FALSE, narrowPath.get());
}

BOOL SetWindowTextCompat(HWND window, LPCWSTR text) {
  if (WideApiUsable()) return Call(gApiTable.SetWindowTextW, FALSE, window, text);
  NarrowText narrowText(text);
  if (narrowText.failed()) return FALSE;
  return Call(gApiTable.SetWindowTextA, FALSE, window, narrowText.get());
}

BOOL UnregisterClassCompat(LPCWSTR className, HINSTANCE instance) {
  if (WideApiUsable()) return Call(gApiTable.UnregisterClassW, FALSE, className, instance);
  // A class name given as a number passes unchanged, since NarrowText leaves numeric names alone.
  NarrowText narrowName(className);
  if (narrowName.failed()) return FALSE;
  return Call(gApiTable.UnregisterClassA, FALSE, narrowName.get(), instance);
}

// ---- Class and window names ----

HWND CreateWindowExCompat(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                          int x, int y, int width, int height, HWND parent, HMENU menu,
                          HINSTANCE instance, LPVOID parameter) {
  if (WideApiUsable()) {
    return Call(gApiTable.CreateWindowExW, nullptr, exStyle, className, windowName, style, x, y,
                width, height, parent, menu, instance, parameter);
  }
  // Both texts are converted before either is checked, so both buffers live until the narrow call
  // returns. A null window name stays null.
  NarrowText narrowClass(className);
  NarrowText narrowWindow(windowName);
  if (narrowClass.failed() || narrowWindow.failed()) return nullptr;
  return Call(gApiTable.CreateWindowExA, nullptr, exStyle, narrowClass.get(), narrowWindow.get(),
              style, x, y, width, height, parent, menu, instance, parameter);
}

HWND FindWindowCompat(LPCWSTR className, LPCWSTR windowName) {
  if (WideApiUsable()) return Call(gApiTable.FindWindowW, nullptr, className, windowName);
  NarrowText narrowClass(className);
  NarrowText narrowWindow(windowName);
  if (narrowClass.failed() || narrowWindow.failed()) return nullptr;
  return Call(gApiTable.FindWindowA, nullptr, narrowClass.get(), narrowWindow.get());
}

int MessageBoxCompat(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  if (WideApiUsable()) return Call(gApiTable.MessageBoxW, 0, owner, text, caption, type);
  NarrowText narrowText(text);
  NarrowText narrowCaption(caption);
  if (narrowText.failed() || narrowCaption.failed()) return 0;
  return Call(gApiTable.MessageBoxA, 0, owner, narrowText.get(), narrowCaption.get(), type);
}

ATOM RegisterClassExCompat(const WNDCLASSEXW* windowClass) {
  if (WideApiUsable()) return Call(gApiTable.RegisterClassExW, ATOM{0}, windowClass);
  // A null record is forwarded as null without being read.
  if (windowClass == nullptr) return Call(gApiTable.RegisterClassExA, ATOM{0}, nullptr);
  // A menu name given as a number passes unchanged through NarrowText, as does a null one.
  NarrowText menuName(windowClass->lpszMenuName);
  NarrowText className(windowClass->lpszClassName);
  if (menuName.failed() || className.failed()) return 0;
  // Value-initialised so that fields with no counterpart read zero. cbSize is then set to the
  // narrow record's size and not copied from the caller.
  WNDCLASSEXA narrowClass{};
  narrowClass.cbSize = sizeof(narrowClass);
  narrowClass.style = windowClass->style;
  narrowClass.lpfnWndProc = windowClass->lpfnWndProc;
  narrowClass.cbClsExtra = windowClass->cbClsExtra;
  narrowClass.cbWndExtra = windowClass->cbWndExtra;
  narrowClass.hInstance = windowClass->hInstance;
  narrowClass.hIcon = windowClass->hIcon;
  narrowClass.hCursor = windowClass->hCursor;
  narrowClass.hbrBackground = windowClass->hbrBackground;
  narrowClass.lpszMenuName = menuName.get();
  narrowClass.lpszClassName = className.get();
  narrowClass.hIconSm = windowClass->hIconSm;
  // narrowClass only points into the buffers of menuName and className, so those must outlive this
  // call, which they do as locals.
  return Call(gApiTable.RegisterClassExA, ATOM{0}, &narrowClass);
}

// ---- Fonts and device contexts ----

HFONT CreateFontCompat(int height, int width, int escapement, int orientation, int weight,
                       DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                       DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                       DWORD pitchAndFamily, LPCWSTR faceName) {
  if (WideApiUsable()) {
    return Call(gApiTable.CreateFontW, nullptr, height, width, escapement, orientation, weight,
                italic, underline, strikeOut, charSet, outPrecision, clipPrecision, quality,
                pitchAndFamily, faceName);
  }
  NarrowText narrowFace(faceName);
  if (narrowFace.failed()) return nullptr;
  return Call(gApiTable.CreateFontA, nullptr, height, width, escapement, orientation, weight,
              italic, underline, strikeOut, charSet, outPrecision, clipPrecision, quality,
              pitchAndFamily, narrowFace.get());
}

HDC CreateDCCompat(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const DEVMODEW* mode) {
  if (WideApiUsable()) return Call(gApiTable.CreateDCW, nullptr, driver, device, output, mode);
  NarrowText narrowDriver(driver);
  NarrowText narrowDevice(device);
  NarrowText narrowOutput(output);
  if (narrowDriver.failed() || narrowDevice.failed() || narrowOutput.failed()) return nullptr;
  // The narrow mode stays zeroed when the caller gave none, and null is then passed instead of its
  // address.
  DEVMODEA narrowMode{};
  if (mode != nullptr) {
    CopyDeviceModeFields(*mode, narrowMode);
    // Names are measured within the wide fields, so a name that fills its array without a
    // terminator is still converted.
    NarrowInto(mode->dmDeviceName, sizeof(mode->dmDeviceName), narrowMode.dmDeviceName,
               sizeof(narrowMode.dmDeviceName));
    NarrowInto(mode->dmFormName, sizeof(mode->dmFormName), narrowMode.dmFormName,
               sizeof(narrowMode.dmFormName));
    // Driver-private bytes after the record are not carried over.
    narrowMode.dmSize = sizeof(narrowMode);
    narrowMode.dmDriverExtra = 0;
  }
  return Call(gApiTable.CreateDCA, nullptr, narrowDriver.get(), narrowDevice.get(),
              narrowOutput.get(), mode != nullptr ? &narrowMode : nullptr);
}

BOOL TextOutCompat(HDC dc, int x, int y, LPCWSTR text, int length) {
  if (WideApiUsable()) return Call(gApiTable.TextOutW, FALSE, dc, x, y, text, length);
  // A negative length is taken as 0, so the conversion is bounded by the given count and not by a
  // terminator. The narrow call gets the converted unit count, which can differ from the wide
  // count in a multi-byte char code, for example 3 wide units becoming 6 bytes.
  NarrowText narrowText(text, std::max(length, 0));
  if (narrowText.failed()) return FALSE;
  return Call(gApiTable.TextOutA, FALSE, dc, x, y, narrowText.get(), narrowText.length());
}

BOOL GetTextExtentPoint32Compat(HDC dc, LPCWSTR text, int length, SIZE* size) {
  if (WideApiUsable()) return Call(gApiTable.GetTextExtentPoint32W, FALSE, dc, text, length, size);
  // Same count handling as TextOutCompat: the narrow entry measures the converted units, not the
  // wide ones.
  NarrowText narrowText(text, std::max(length, 0));
  if (narrowText.failed()) return FALSE;
  return Call(gApiTable.GetTextExtentPoint32A, FALSE, dc, narrowText.get(), narrowText.length(),
              size);
}

// ---- Registry ----

LONG RegQueryValueExCompat(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type,
                           LPBYTE data, LPDWORD dataSize) {
  if (WideApiUsable()) {
    return Call(gApiTable.RegQueryValueExW, -1, key, valueName, reserved, type, data, dataSize);
  }
  NarrowText narrowName(valueName);
  if (narrowName.failed()) return -1;
  return Call(gApiTable.RegQueryValueExA, -1, key, narrowName.get(), reserved, type, data,
              dataSize);
}

LONG RegEnumKeyCompat(HKEY key, DWORD index, LPWSTR name, DWORD nameSize) {
  if (WideApiUsable()) return Call(gApiTable.RegEnumKeyW, -1, key, index, name, nameSize);
  // Without a buffer there is nothing to widen into, so the narrow entry gets null and its result
  // is returned as it is.
  if (name == nullptr) return Call(gApiTable.RegEnumKeyA, -1, key, index, nullptr, nameSize);
  // The name is fetched into a fixed NarrowPathBytes buffer, whatever nameSize the caller gave.
  char narrowName[NarrowPathBytes] = {};
  LONG result = Call(gApiTable.RegEnumKeyA, -1, key, index, narrowName, NarrowPathBytes);
  if (result == 0) {
    // nameSize counts wide units and is doubled to bytes for WidenInto, so 260 units give 520
    // bytes. Only a zero result, the platform's success code, is widened.
    WidenInto(narrowName, sizeof(narrowName), name, static_cast<size_t>(nameSize) * 2);
  }
  return result;
}

// ---- Records with texts coming back ----

HANDLE FindFirstFileCompat(LPCWSTR pattern, WIN32_FIND_DATAW* data) {
  if (WideApiUsable()) return Call(gApiTable.FindFirstFileW, INVALID_HANDLE_VALUE, pattern, data);
  NarrowText narrowPattern(pattern);
  if (narrowPattern.failed()) return INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAA narrowData{};
  // A null data pointer is passed as null, and nothing is widened afterwards.
  HANDLE find = Call(gApiTable.FindFirstFileA, INVALID_HANDLE_VALUE, narrowPattern.get(),
                     data != nullptr ? &narrowData : nullptr);
  // Widening happens only on success. On failure the caller's record is left as it was.
  if (find != INVALID_HANDLE_VALUE && data != nullptr) WidenFindData(narrowData, data);
  return find;
}

BOOL FindNextFileCompat(HANDLE find, WIN32_FIND_DATAW* data) {
  if (WideApiUsable()) return Call(gApiTable.FindNextFileW, FALSE, find, data);
  WIN32_FIND_DATAA narrowData{};
  // As in FindFirstFileCompat, the caller's record is changed only when the narrow entry succeeds.
  BOOL result = Call(gApiTable.FindNextFileA, FALSE, find, data != nullptr ? &narrowData : nullptr);
  if (result != FALSE && data != nullptr) WidenFindData(narrowData, data);
  return result;
}

BOOL EnumDisplayDevicesCompat(LPCWSTR device, DWORD deviceIndex, DISPLAY_DEVICEW* displayDevice,
                              DWORD flags) {
  if (WideApiUsable()) {
    return Call(gApiTable.EnumDisplayDevicesW, FALSE, device, deviceIndex, displayDevice, flags);
  }
  NarrowText narrowDevice(device);
  if (narrowDevice.failed()) return FALSE;
  DISPLAY_DEVICEA narrowDisplay{};
  // cb is set to the narrow record's size; the caller's cb is neither read nor changed.
  narrowDisplay.cb = sizeof(narrowDisplay);
  BOOL result = Call(gApiTable.EnumDisplayDevicesA, FALSE, narrowDevice.get(), deviceIndex,
                     displayDevice != nullptr ? &narrowDisplay : nullptr, flags);
  if (result != FALSE && displayDevice != nullptr) {
    // StateFlags is the only numeric field copied back. The four texts are widened one by one,
    // each bounded by its wide field.
    displayDevice->StateFlags = narrowDisplay.StateFlags;
    WidenInto(narrowDisplay.DeviceName, sizeof(narrowDisplay.DeviceName),
              displayDevice->DeviceName, sizeof(displayDevice->DeviceName));
    WidenInto(narrowDisplay.DeviceString, sizeof(narrowDisplay.DeviceString),
              displayDevice->DeviceString, sizeof(displayDevice->DeviceString));
    WidenInto(narrowDisplay.DeviceID, sizeof(narrowDisplay.DeviceID), displayDevice->DeviceID,
              sizeof(displayDevice->DeviceID));
    WidenInto(narrowDisplay.DeviceKey, sizeof(narrowDisplay.DeviceKey), displayDevice->DeviceKey,
              sizeof(displayDevice->DeviceKey));
  }
  return result;
}

BOOL EnumDisplaySettingsCompat(LPCWSTR device, DWORD modeIndex, DEVMODEW* mode) {
  if (WideApiUsable()) return Call(gApiTable.EnumDisplaySettingsW, FALSE, device, modeIndex, mode);
  NarrowText narrowDevice(device);
  if (narrowDevice.failed()) return FALSE;
  DEVMODEA narrowMode{};
  // dmSize gives the entry the size of the narrow record it is filling.
  narrowMode.dmSize = sizeof(narrowMode);
  BOOL result = Call(gApiTable.EnumDisplaySettingsA, FALSE, narrowDevice.get(), modeIndex,
                     mode != nullptr ? &narrowMode : nullptr);
  if (result != FALSE && mode != nullptr) {
    // The caller's size fields describe the caller's record and stay.
    CopyDeviceModeFields(narrowMode, *mode);
    // The caller's texts are overwritten only after a successful call, each bounded by the wide
    // field's byte size.
    WidenInto(narrowMode.dmDeviceName, sizeof(narrowMode.dmDeviceName), mode->dmDeviceName,
              sizeof(mode->dmDeviceName));
    WidenInto(narrowMode.dmFormName, sizeof(narrowMode.dmFormName), mode->dmFormName,
              sizeof(mode->dmFormName));
  }
  return result;
}

UINT GetTempFileNameCompat(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR tempFileName) {
  if (WideApiUsable()) {
    return Call(gApiTable.GetTempFileNameW, 0u, folder, prefix, unique, tempFileName);
  }
  NarrowText narrowFolder(folder);
  NarrowText narrowPrefix(prefix);
  if (narrowFolder.failed() || narrowPrefix.failed()) return 0;
  // MAX_PATH bytes hold the narrow name. A null caller buffer makes the entry receive null in its
  // place.
  char narrowName[MAX_PATH] = {};
  UINT result = Call(gApiTable.GetTempFileNameA, 0u, narrowFolder.get(), narrowPrefix.get(),
                     unique, tempFileName != nullptr ? narrowName : nullptr);
  if (result != 0) {
    // The caller's buffer is taken to hold MAX_PATH wide characters. When it is null, WidenInto
    // writes nothing and the entry's result is still returned.
    WidenInto(narrowName, sizeof(narrowName), tempFileName, MAX_PATH * sizeof(WCHAR));
  }
  return result;
}

DWORD GetCurrentDirectoryCompat(DWORD size, LPWSTR buffer) {
  if (WideApiUsable()) return Call(gApiTable.GetCurrentDirectoryW, 0u, size, buffer);
  char narrowPath[NarrowPathBytes] = {};
  // The narrow path is fetched into a fixed NarrowPathBytes buffer, whatever the caller's size.
  DWORD length = Call(gApiTable.GetCurrentDirectoryA, 0u, NarrowPathBytes, narrowPath);
  // A result of the buffer's size or more is the size needed: nothing was written.
  if (length > 0 && length < NarrowPathBytes) {
    WidenInto(narrowPath, sizeof(narrowPath), buffer, size);
  }
  return length * 2;
}

DWORD GetTempPathCompat(DWORD size, LPWSTR buffer) {
  if (WideApiUsable()) return Call(gApiTable.GetTempPathW, 0u, size, buffer);
  char narrowPath[NarrowTempPathBytes] = {};
  DWORD length = Call(gApiTable.GetTempPathA, 0u, NarrowTempPathBytes, narrowPath);
  // A zero result, or one of at least NarrowTempPathBytes, means no usable path was written; both
  // are reported as 0.
  if (length == 0 || length >= NarrowTempPathBytes) return 0;
  // The result is the count of wide units widened before the terminator, not the narrow length.
  return static_cast<DWORD>(WidenInto(narrowPath, sizeof(narrowPath), buffer, size));
}

UINT DragQueryFileCompat(HDROP drop, UINT index, LPWSTR file, UINT size) {
  if (WideApiUsable()) return Call(gApiTable.DragQueryFileW, 0u, drop, index, file, size);
  // Without a buffer the narrow entry answers counts and lengths directly.
  if (file == nullptr) return Call(gApiTable.DragQueryFileA, 0u, drop, index, nullptr, size);
  char narrowName[NarrowPathBytes] = {};
  UINT length = Call(gApiTable.DragQueryFileA, 0u, drop, index, narrowName, NarrowPathBytes);
  // A zero length means nothing was copied, so nothing is widened.
  if (length == 0) return 0;
  // size counts wide units and is doubled to bytes. The result is the wide units written before
  // the terminator.
  return static_cast<UINT>(
      WidenInto(narrowName, sizeof(narrowName), file, static_cast<size_t>(size) * 2));
}

BOOL GetMenuItemInfoCompat(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info) {
  if (WideApiUsable()) return Call(gApiTable.GetMenuItemInfoW, FALSE, menu, item, byPosition, info);
  // A null record is forwarded as null without being read.
  if (info == nullptr) return Call(gApiTable.GetMenuItemInfoA, FALSE, menu, item, byPosition, nullptr);
  // Text is handled only when the mask asks for the type or string and the caller gave a buffer
  // with room. For example, cch 10 gives a 76-byte narrow buffer.
  bool textAsked = (info->fMask & (MIIM_TYPE | MIIM_STRING)) != 0 && info->dwTypeData != nullptr &&
                   info->cch > 0;
  ScratchBuffer text(textAsked ? static_cast<size_t>(info->cch) * 6 + 16 : 0);
  // Failing to get the buffer fails the call before the entry runs.
  if (textAsked && text.data() == nullptr) return FALSE;
  MENUITEMINFOA narrowInfo{};
  // The caller's fields, including a non-text dwTypeData, are carried in, and cbSize is then set
  // to the narrow record's size.
  CopyMenuItemFields(*info, narrowInfo);
  narrowInfo.cbSize = sizeof(narrowInfo);
  if (textAsked) {
    narrowInfo.dwTypeData = text.data();
    // cch is set to the scratch buffer's size, so the narrow entry may use all of it.
    narrowInfo.cch = static_cast<UINT>(text.size());
  }
  BOOL result = Call(gApiTable.GetMenuItemInfoA, FALSE, menu, item, byPosition, &narrowInfo);
  if (result == FALSE) return result;
  // The caller's buffer and capacity are saved first, because the copy-back below overwrites both
  // with the narrow values.
  LPWSTR callerText = info->dwTypeData;
  UINT callerUnits = info->cch;
  CopyMenuItemFields(narrowInfo, *info);
  // The text pointer comes back as ours only when the item's text was read;
  // any other value (a bitmap handle) is what the entry reported.
  if (textAsked && narrowInfo.dwTypeData == text.data()) {
    info->dwTypeData = callerText;
    // cch becomes the wide units written before the terminator, bounded by the caller's original
    // capacity doubled to bytes.
    info->cch = static_cast<UINT>(WidenInto(text.data(), text.size(), callerText,
                                            static_cast<size_t>(callerUnits) * 2));
  }
  return result;
}

BOOL GetMonitorInfoCompat(HMONITOR monitor, MONITORINFO* info) {
  if (WideApiUsable()) return Call(gApiTable.GetMonitorInfoW, FALSE, monitor, info);
  // A plain MONITORINFO carries no text, so a record smaller than the wide extended form goes
  // straight to the narrow entry. Only a record with room for the device name is rebuilt.
  if (info == nullptr || info->cbSize < sizeof(MONITORINFOEXW)) {
    return Call(gApiTable.GetMonitorInfoA, FALSE, monitor, info);
  }
  MONITORINFOEXA narrowInfo{};
  narrowInfo.cbSize = sizeof(narrowInfo);
  BOOL result = Call(gApiTable.GetMonitorInfoA, FALSE, monitor, &narrowInfo);
  if (result != FALSE) {
    // The size check above is what allows the caller's record to be treated as the extended wide
    // form.
    auto* wideInfo = static_cast<MONITORINFOEXW*>(info);
    wideInfo->rcMonitor = narrowInfo.rcMonitor;
    wideInfo->rcWork = narrowInfo.rcWork;
    wideInfo->dwFlags = narrowInfo.dwFlags;
    WidenInto(narrowInfo.szDevice, sizeof(narrowInfo.szDevice), wideInfo->szDevice,
              sizeof(wideInfo->szDevice));
  }
  return result;
}

BOOL GetVersionExCompat(OSVERSIONINFOW* info) {
  // A null record fails before either path runs, so neither entry is called with null.
  if (info == nullptr) return FALSE;
  if (WideApiUsable()) return Call(gApiTable.GetVersionExW, FALSE, info);
  OSVERSIONINFOA narrowInfo{};
  narrowInfo.dwOSVersionInfoSize = sizeof(narrowInfo);
  BOOL result = Call(gApiTable.GetVersionExA, FALSE, &narrowInfo);
  if (result != FALSE) {
    // The caller's size field describes the caller's record and stays.
    info->dwMajorVersion = narrowInfo.dwMajorVersion;
    info->dwMinorVersion = narrowInfo.dwMinorVersion;
    info->dwBuildNumber = narrowInfo.dwBuildNumber;
    info->dwPlatformId = narrowInfo.dwPlatformId;
    WidenInto(narrowInfo.szCSDVersion, sizeof(narrowInfo.szCSDVersion), info->szCSDVersion,
              sizeof(info->szCSDVersion));
  }
  return result;
}

BOOL VerifyVersionInfoCompat(OSVERSIONINFOEXW* info, DWORD typeMask, ULONGLONG conditionMask) {
  if (WideApiUsable()) {
    return Call(gApiTable.VerifyVersionInfoW, FALSE, info, typeMask, conditionMask);
  }
  // Null is checked only on this path, where the record is read; the wide entry receives whatever
  // the caller passed.
  if (info == nullptr) return FALSE;
  OSVERSIONINFOEXA narrowInfo{};
  // Every comparison field is copied in; only the service-pack text needs converting.
  narrowInfo.dwOSVersionInfoSize = sizeof(narrowInfo);
  narrowInfo.dwMajorVersion = info->dwMajorVersion;
  narrowInfo.dwMinorVersion = info->dwMinorVersion;
  narrowInfo.dwBuildNumber = info->dwBuildNumber;
  narrowInfo.dwPlatformId = info->dwPlatformId;
  NarrowInto(info->szCSDVersion, sizeof(info->szCSDVersion), narrowInfo.szCSDVersion,
             sizeof(narrowInfo.szCSDVersion));
  narrowInfo.wServicePackMajor = info->wServicePackMajor;
  narrowInfo.wServicePackMinor = info->wServicePackMinor;
  narrowInfo.wSuiteMask = info->wSuiteMask;
  narrowInfo.wProductType = info->wProductType;
  narrowInfo.wReserved = info->wReserved;
  return Call(gApiTable.VerifyVersionInfoA, FALSE, &narrowInfo, typeMask, conditionMask);
}

BOOL GetTextMetricsCompat(HDC dc, TEXTMETRICW* metrics) {
  if (WideApiUsable()) return Call(gApiTable.GetTextMetricsW, FALSE, dc, metrics);
  TEXTMETRICA narrow{};
  BOOL result = Call(gApiTable.GetTextMetricsA, FALSE, dc, metrics != nullptr ? &narrow : nullptr);
  // A null metrics pointer still reaches the narrow entry as null, and its result is returned with
  // nothing copied.
  if (result == FALSE || metrics == nullptr) return result;
  metrics->tmHeight = narrow.tmHeight;
  metrics->tmAscent = narrow.tmAscent;
  metrics->tmDescent = narrow.tmDescent;
  metrics->tmInternalLeading = narrow.tmInternalLeading;
  metrics->tmExternalLeading = narrow.tmExternalLeading;
  metrics->tmAveCharWidth = narrow.tmAveCharWidth;
  metrics->tmMaxCharWidth = narrow.tmMaxCharWidth;
  metrics->tmWeight = narrow.tmWeight;
  metrics->tmOverhang = narrow.tmOverhang;
  metrics->tmDigitizedAspectX = narrow.tmDigitizedAspectX;
  metrics->tmDigitizedAspectY = narrow.tmDigitizedAspectY;
  // Widened as numbers, not converted as characters.
  metrics->tmFirstChar = narrow.tmFirstChar;
  metrics->tmLastChar = narrow.tmLastChar;
  metrics->tmDefaultChar = narrow.tmDefaultChar;
  metrics->tmBreakChar = narrow.tmBreakChar;
  metrics->tmItalic = narrow.tmItalic;
  metrics->tmUnderlined = narrow.tmUnderlined;
  metrics->tmStruckOut = narrow.tmStruckOut;
  metrics->tmPitchAndFamily = narrow.tmPitchAndFamily;
  metrics->tmCharSet = narrow.tmCharSet;
  return result;
}

DWORD GetGlyphOutlineCompat(HDC dc, UINT character, UINT format, GLYPHMETRICS* metrics,
                            DWORD bufferSize, LPVOID buffer, const MAT2* matrix) {
  if (WideApiUsable()) {
    return Call(gApiTable.GetGlyphOutlineW, GDI_ERROR, dc, character, format, metrics,
                bufferSize, buffer, matrix);
  }
  // The character value is converted from the current wide code to the current char code before
  // the narrow call.
  UINT narrowCharacter = CodeCharConvert(character, GetCurrentWideCode(), GetCurrentCharCode());
  return Call(gApiTable.GetGlyphOutlineA, GDI_ERROR, dc, narrowCharacter, format, metrics,
              bufferSize, buffer, matrix);
}

// ---- Wide only ----

DWORD CharLowerBuffCompat(LPWSTR text, DWORD length) {
  if (WideApiUsable()) return Call(gApiTable.CharLowerBuffW, 0u, text, length);
  // Null text gives 0 on this path without touching anything.
  if (text == nullptr) return 0;
  // The text need not be terminated within length, and what follows it is not
  // ours to change: a terminated copy of those units is lowered.
  CharEncoding wideCode = GetCurrentWideCode();
  int unit = CodeUnitSize(wideCode);
  if (unit <= 0) return length;
  // For example, length 3 in a 2-byte wide code copies 6 bytes into an 8-byte buffer, and the last
  // 2 bytes become the terminator.
  size_t bytes = static_cast<size_t>(length) * unit;
  ScratchBuffer copy(bytes + unit);
  // Allocation failure gives 0 and leaves the text unchanged.
  if (copy.data() == nullptr) return 0;
  std::memcpy(copy.data(), text, bytes);
  std::memset(copy.data() + bytes, 0, unit);
  CodeStrLwr(wideCode, copy.data());
  // Only the original length units are copied back, so the caller's storage beyond them is
  // untouched.
  std::memcpy(text, copy.data(), bytes);
  return length;
}

int EnumFontFamiliesExCompat(HDC dc, LOGFONTW* font, FONTENUMPROCW callback, LPARAM parameter,
                             DWORD flags) {
  if (WideApiUsable()) {
    return Call(gApiTable.EnumFontFamiliesExW, -1, dc, font, callback, parameter, flags);
  }
  // There is no narrow path: -1 is reported without calling anything.
  return -1;
}

DWORD GetCharacterPlacementCompat(HDC dc, LPCWSTR text, int count, int maxExtent,
                                  GCP_RESULTSW* results, DWORD flags) {
  if (WideApiUsable()) {
    return Call(gApiTable.GetCharacterPlacementW, 0u, dc, text, count, maxExtent, results, flags);
  }
  // There is no narrow path: 0 is reported without calling anything.
  return 0;
}

// ---- String routines ----

namespace {
// The fallbacks below read a null text as this one-unit empty text.
const WCHAR EmptyText[1] = {0};
LPCWSTR OrEmpty(LPCWSTR text) { return text != nullptr ? text : EmptyText; }
}  // namespace

int LstrcmpWCompat(LPCWSTR a, LPCWSTR b) {
  // The built-in routine is used only when wide entries are usable and this entry exists.
  // Otherwise the library's own comparison runs on the current wide code, with null read as empty.
  if (WideApiUsable() && gApiTable.lstrcmpW != nullptr) return gApiTable.lstrcmpW(a, b);
  return CodeStrCmp(GetCurrentWideCode(), OrEmpty(a), OrEmpty(b));
}

LPWSTR LstrcpyWCompat(LPWSTR destination, LPCWSTR source) {
  if (WideApiUsable() && gApiTable.lstrcpyW != nullptr) {
    return gApiTable.lstrcpyW(destination, source);
  }
  // The fallback returns null for a null destination instead of writing to it.
  if (destination == nullptr) return nullptr;
  CodeStrCpy(GetCurrentWideCode(), destination, OrEmpty(source));
  return destination;
}

LPWSTR LstrcpynWCompat(LPWSTR destination, LPCWSTR source, int maxLength) {
  if (WideApiUsable() && gApiTable.lstrcpynW != nullptr) {
    return gApiTable.lstrcpynW(destination, source, maxLength);
  }
  if (destination == nullptr) return nullptr;
  CharEncoding wideCode = GetCurrentWideCode();
  int unit = CodeUnitSize(wideCode);
  if (maxLength > 0 && unit > 0) {
    // maxLength is scaled to a byte size, so 4 units in a 2-byte code give 8 bytes. A maxLength of
    // 0 or less leaves the destination untouched.
    CodeStrCpyS(wideCode, destination, static_cast<size_t>(maxLength) * unit, OrEmpty(source));
  }
  return destination;
}

int LstrlenWCompat(LPCWSTR text) {
  if (WideApiUsable() && gApiTable.lstrlenW != nullptr) return gApiTable.lstrlenW(text);
  // A null text is measured as the empty text.
  return CodeStrLen(GetCurrentWideCode(), OrEmpty(text));
}
