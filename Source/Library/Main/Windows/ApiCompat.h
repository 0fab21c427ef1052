// Wrappers over the platform function table that work with and without the
// wide entry points. Each has the signature of the wide entry point and returns
// what it returns. When the wide API is usable the wide entry is called as it
// is; otherwise strings (and records holding strings) are converted between
// the library's wide code and its char code and the narrow entry is called.
// A missing entry, or a conversion buffer that cannot be had, gives the entry
// point's failure value.
#pragma once

#include "platform/Files.h"
#include "platform/GdiTypes.h"
#include "platform/KernelText.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/SystemInfo.h"
#include "platform/UserTypes.h"
#include "platform/VersionInfo.h"
#include "platform/WinTypes.h"

// Same arguments on both sides.
platform::LRESULT DefWindowProcCompat(platform::HWND window, platform::UINT message,
                                      platform::WPARAM wParam, platform::LPARAM lParam);
platform::LRESULT DispatchMessageCompat(const platform::MSG* message);
platform::LONG GetWindowLongCompat(platform::HWND window, int index);
platform::BOOL IsDialogMessageCompat(platform::HWND dialog, platform::MSG* message);
platform::HCURSOR LoadCursorCompat(platform::HINSTANCE instance, platform::LPCWSTR name);
platform::HICON LoadIconCompat(platform::HINSTANCE instance, platform::LPCWSTR name);
platform::BOOL PeekMessageCompat(platform::MSG* message, platform::HWND window,
                                 platform::UINT filterMin, platform::UINT filterMax,
                                 platform::UINT remove);
platform::BOOL PostMessageCompat(platform::HWND window, platform::UINT message,
                                 platform::WPARAM wParam, platform::LPARAM lParam);
platform::LRESULT SendMessageCompat(platform::HWND window, platform::UINT message,
                                    platform::WPARAM wParam, platform::LPARAM lParam);
platform::DWORD SetClassLongCompat(platform::HWND window, int index, platform::LONG value);
platform::LONG SetWindowLongCompat(platform::HWND window, int index, platform::LONG value);
platform::BOOL SystemParametersInfoCompat(platform::UINT action, platform::UINT param,
                                          platform::LPVOID data, platform::UINT winIni);
int TranslateAcceleratorCompat(platform::HWND window, platform::HACCEL table,
                               platform::MSG* message);

// One name or path converted in. Null names and names given by number pass
// unchanged.
platform::HANDLE CreateFileCompat(platform::LPCWSTR path, platform::DWORD access,
                                  platform::DWORD shareMode,
                                  platform::SECURITY_ATTRIBUTES* security,
                                  platform::DWORD creation, platform::DWORD flags,
                                  platform::HANDLE templateFile);
platform::BOOL DeleteFileCompat(platform::LPCWSTR path);
platform::HMODULE GetModuleHandleCompat(platform::LPCWSTR moduleName);
void OutputDebugStringCompat(platform::LPCWSTR text);
platform::LONG RegOpenKeyCompat(platform::HKEY key, platform::LPCWSTR subKey,
                                platform::HKEY* result);
platform::LONG RegOpenKeyExCompat(platform::HKEY key, platform::LPCWSTR subKey,
                                  platform::DWORD options, platform::REGSAM access,
                                  platform::HKEY* result);
platform::BOOL SetCurrentDirectoryCompat(platform::LPCWSTR path);
platform::BOOL SetWindowTextCompat(platform::HWND window, platform::LPCWSTR text);
platform::BOOL UnregisterClassCompat(platform::LPCWSTR className, platform::HINSTANCE instance);

// Class name and window name (text and caption) converted in.
platform::HWND CreateWindowExCompat(platform::DWORD exStyle, platform::LPCWSTR className,
                                    platform::LPCWSTR windowName, platform::DWORD style, int x,
                                    int y, int width, int height, platform::HWND parent,
                                    platform::HMENU menu, platform::HINSTANCE instance,
                                    platform::LPVOID parameter);
platform::HWND FindWindowCompat(platform::LPCWSTR className, platform::LPCWSTR windowName);
int MessageBoxCompat(platform::HWND owner, platform::LPCWSTR text, platform::LPCWSTR caption,
                     platform::UINT type);
platform::ATOM RegisterClassExCompat(const platform::WNDCLASSEXW* windowClass);

platform::HFONT CreateFontCompat(int height, int width, int escapement, int orientation,
                                 int weight, platform::DWORD italic, platform::DWORD underline,
                                 platform::DWORD strikeOut, platform::DWORD charSet,
                                 platform::DWORD outPrecision, platform::DWORD clipPrecision,
                                 platform::DWORD quality, platform::DWORD pitchAndFamily,
                                 platform::LPCWSTR faceName);
platform::HDC CreateDCCompat(platform::LPCWSTR driver, platform::LPCWSTR device,
                             platform::LPCWSTR output, const platform::DEVMODEW* mode);
// The text is converted in with its length in narrow units.
platform::BOOL TextOutCompat(platform::HDC dc, int x, int y, platform::LPCWSTR text, int length);
platform::BOOL GetTextExtentPoint32Compat(platform::HDC dc, platform::LPCWSTR text, int length,
                                          platform::SIZE* size);

// The value's data comes back as the narrow entry gives it.
platform::LONG RegQueryValueExCompat(platform::HKEY key, platform::LPCWSTR valueName,
                                     platform::LPDWORD reserved, platform::LPDWORD type,
                                     platform::LPBYTE data, platform::LPDWORD dataSize);
platform::LONG RegEnumKeyCompat(platform::HKEY key, platform::DWORD index, platform::LPWSTR name,
                                platform::DWORD nameSize);

platform::HANDLE FindFirstFileCompat(platform::LPCWSTR pattern, platform::WIN32_FIND_DATAW* data);
platform::BOOL FindNextFileCompat(platform::HANDLE find, platform::WIN32_FIND_DATAW* data);
platform::BOOL EnumDisplayDevicesCompat(platform::LPCWSTR device, platform::DWORD deviceIndex,
                                        platform::DISPLAY_DEVICEW* displayDevice,
                                        platform::DWORD flags);
platform::BOOL EnumDisplaySettingsCompat(platform::LPCWSTR device, platform::DWORD modeIndex,
                                         platform::DEVMODEW* mode);
platform::UINT GetTempFileNameCompat(platform::LPCWSTR folder, platform::LPCWSTR prefix,
                                     platform::UINT unique, platform::LPWSTR tempFileName);
// Without the wide API the size is taken as a byte count and the result is
// the narrow length times two.
platform::DWORD GetCurrentDirectoryCompat(platform::DWORD size, platform::LPWSTR buffer);
// Without the wide API the size is taken as a byte count.
platform::DWORD GetTempPathCompat(platform::DWORD size, platform::LPWSTR buffer);
platform::UINT DragQueryFileCompat(platform::HDROP drop, platform::UINT index,
                                   platform::LPWSTR file, platform::UINT size);
platform::BOOL GetMenuItemInfoCompat(platform::HMENU menu, platform::UINT item,
                                     platform::BOOL byPosition, platform::MENUITEMINFOW* info);
// Records of 104 bytes or more get the device name; smaller ones pass unchanged.
platform::BOOL GetMonitorInfoCompat(platform::HMONITOR monitor, platform::MONITORINFO* info);
// A null record gives 0.
platform::BOOL GetVersionExCompat(platform::OSVERSIONINFOW* info);
platform::BOOL VerifyVersionInfoCompat(platform::OSVERSIONINFOEXW* info, platform::DWORD typeMask,
                                       platform::ULONGLONG conditionMask);
platform::BOOL GetTextMetricsCompat(platform::HDC dc, platform::TEXTMETRICW* metrics);
// The character is converted from the wide code to the char code.
platform::DWORD GetGlyphOutlineCompat(platform::HDC dc, platform::UINT character,
                                      platform::UINT format, platform::GLYPHMETRICS* metrics,
                                      platform::DWORD bufferSize, platform::LPVOID buffer,
                                      const platform::MAT2* matrix);

// Wide only: without the wide API the library's own routine stands in
// (ASCII lower-casing), or the call fails.
platform::DWORD CharLowerBuffCompat(platform::LPWSTR text, platform::DWORD length);
int EnumFontFamiliesExCompat(platform::HDC dc, platform::LOGFONTW* font,
                             platform::FONTENUMPROCW callback, platform::LPARAM parameter,
                             platform::DWORD flags);
platform::DWORD GetCharacterPlacementCompat(platform::HDC dc, platform::LPCWSTR text, int count,
                                            int maxExtent, platform::GCP_RESULTSW* results,
                                            platform::DWORD flags);

// The platform's wide string routines, or the library's own in the wide code.
int LstrcmpWCompat(platform::LPCWSTR a, platform::LPCWSTR b);
platform::LPWSTR LstrcpyWCompat(platform::LPWSTR destination, platform::LPCWSTR source);
// Copies at most maxLength - 1 characters and always terminates.
platform::LPWSTR LstrcpynWCompat(platform::LPWSTR destination, platform::LPCWSTR source,
                                 int maxLength);
int LstrlenWCompat(platform::LPCWSTR text);
