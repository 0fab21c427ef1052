/*
 * Checks the wide-text wrappers over the platform API table when only the narrow entries may be
 * used. Each test puts recording lambdas into gApiTable and calls a Compat wrapper with UTF-16
 * text. It then compares the text the narrow entry received, converted through the current char
 * code, and the text and fields that come back widened into the caller's buffers and records. The
 * fixture saves the whole table and switches the wide API off before each test, then restores the
 * table afterwards. Note and Reply share the global recording state with the lambdas.
 */
#include "Windows/ApiCompat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CharCode.h"
#include "Memory.h"
#include "Windows/ApiTable.h"

using namespace platform;

namespace {

// Shift-JIS bytes of the katakana "セーブ" (save).
const char SaveSjis[] = "\x83\x5A\x81\x5B\x83\x75";
// The UTF-16 form of the same word, which the wrappers must turn into the SaveSjis bytes under
// char code 932.
const char16_t SaveWide[] = u"セーブ";

// What the recording narrow entries were given.
std::vector<std::string> gTexts;
// Count of narrow calls Note has seen; tests that expect no narrow call check that it stays zero.
int gCalls = 0;
// Tracked heap blocks live at the moment of the last Note, so a test can tell whether the wrapper
// was holding a heap conversion buffer during the narrow call.
int gLiveBlocksDuringCall = 0;

// Records one text argument as a string: null becomes "<null>", an integer resource value becomes
// "#" plus its decimal value, and any other pointer is copied up to its terminator.
void Note(LPCSTR text) {
  ++gCalls;
  gLiveBlocksDuringCall = GetTrackedAllocCount();
  if (text == nullptr) {
    gTexts.push_back("<null>");
  } else if (IS_INTRESOURCE(text)) {
    gTexts.push_back("#" + std::to_string(reinterpret_cast<uintptr_t>(text)));
  } else {
    gTexts.push_back(text);
  }
}

// Narrow entries fill their text fields from this.
std::string gReply;

// Zero-fills the whole field first and then copies at most fieldSize bytes of gReply, so a reply
// as long as the field leaves no terminator; the overflow cases rely on that.
void Reply(char* field, size_t fieldSize) {
  std::memset(field, 0, fieldSize);
  std::memcpy(field, gReply.data(), std::min(gReply.size(), fieldSize));
}

// The platform table with the wide API switched off, restored after each test.
class ApiCompatNarrow : public ::testing::Test {
 protected:
  // Loads the real table before copying it, so TearDown can put back a complete table after the
  // test has replaced entries with lambdas.
  void SetUp() override {
    EnsureApiTableLoaded();
    saved_ = gApiTable;
    // With this cleared the wrappers must take the narrow route; only
    // WideApiCallsTheWideEntryUnchanged sets it back on.
    gApiTable.wideApiUsable = 0;
    // Char code 932 is the one under which SaveWide converts to the SaveSjis bytes that the
    // expectations use.
    SetCharCode(932);
    gTexts.clear();
    gCalls = 0;
    gReply.clear();
  }
  // Only the table is restored here; a test that changes the char code sets it back itself.
  void TearDown() override { gApiTable = saved_; }

 private:
  ApiTable saved_;
};

TEST_F(ApiCompatNarrow, NamesAndPathsAreConvertedIn) {
  gApiTable.CreateFileA = [](LPCSTR path, DWORD, DWORD, SECURITY_ATTRIBUTES*, DWORD, DWORD,
                             HANDLE) -> HANDLE {
    Note(path);
    return reinterpret_cast<HANDLE>(7);
  };
  gApiTable.DeleteFileA = [](LPCSTR path) -> BOOL { return Note(path), TRUE; };
  gApiTable.GetModuleHandleA = [](LPCSTR name) -> HMODULE {
    Note(name);
    return reinterpret_cast<HMODULE>(8);
  };
  gApiTable.OutputDebugStringA = [](LPCSTR text) { Note(text); };
  gApiTable.RegOpenKeyA = [](HKEY, LPCSTR key, HKEY*) -> LONG { return Note(key), 0; };
  gApiTable.RegOpenKeyExA = [](HKEY, LPCSTR key, DWORD, REGSAM, HKEY*) -> LONG {
    return Note(key), 0;
  };
  gApiTable.RegQueryValueExA = [](HKEY, LPCSTR name, LPDWORD, LPDWORD, LPBYTE, LPDWORD) -> LONG {
    return Note(name), 0;
  };
  gApiTable.SetCurrentDirectoryA = [](LPCSTR path) -> BOOL { return Note(path), TRUE; };
  gApiTable.SetWindowTextA = [](HWND, LPCSTR text) -> BOOL { return Note(text), TRUE; };
  gApiTable.UnregisterClassA = [](LPCSTR name, HINSTANCE) -> BOOL { return Note(name), TRUE; };
  gApiTable.CreateWindowExA = [](DWORD, LPCSTR className, LPCSTR windowName, DWORD, int, int,
                                 int, int, HWND, HMENU, HINSTANCE, LPVOID) -> HWND {
    Note(className);
    Note(windowName);
    return reinterpret_cast<HWND>(9);
  };
  gApiTable.FindWindowA = [](LPCSTR className, LPCSTR windowName) -> HWND {
    Note(className);
    Note(windowName);
    return reinterpret_cast<HWND>(9);
  };
  gApiTable.MessageBoxA = [](HWND, LPCSTR text, LPCSTR caption, UINT) -> int {
    Note(text);
    Note(caption);
    return 1;
  };
  gApiTable.CreateFontA = [](int, int, int, int, int, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                             DWORD, DWORD, LPCSTR face) -> HFONT {
    Note(face);
    return reinterpret_cast<HFONT>(10);
  };

  // The class name is given as the integer atom 0x1234, which the narrow entry must see
  // unconverted as "#4660", its decimal value.
  const auto atom = reinterpret_cast<LPCWSTR>(uintptr_t{0x1234});
  struct Case {
    const char* name;
    std::function<bool()> call;  // true when the entry's result came back
    std::vector<std::string> texts;
  };
  // Each case calls one wrapper and lists the texts its narrow entry must receive, in argument
  // order; null arguments must arrive as null, not as empty strings.
  const Case cases[] = {
      {"CreateFile",
       [] {
         return CreateFileCompat(SaveWide, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr) ==
                reinterpret_cast<HANDLE>(7);
       },
       {SaveSjis}},
      {"DeleteFile", [] { return DeleteFileCompat(SaveWide) == TRUE; }, {SaveSjis}},
      {"GetModuleHandle of the program",
       [] { return GetModuleHandleCompat(nullptr) == reinterpret_cast<HMODULE>(8); },
       {"<null>"}},
      {"OutputDebugString", [] { return OutputDebugStringCompat(u"log\n"), true; }, {"log\n"}},
      {"RegOpenKey",
       [] { return RegOpenKeyCompat(nullptr, u"Software\\セーブ", nullptr) == 0; },
       {std::string("Software\\") + SaveSjis}},
      {"RegOpenKeyEx",
       [] { return RegOpenKeyExCompat(nullptr, SaveWide, 0, 0, nullptr) == 0; }, {SaveSjis}},
      {"RegQueryValueEx of the default value",
       [] { return RegQueryValueExCompat(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == 0; },
       {"<null>"}},
      {"SetCurrentDirectory", [] { return SetCurrentDirectoryCompat(SaveWide) == TRUE; },
       {SaveSjis}},
      {"SetWindowText", [] { return SetWindowTextCompat(nullptr, SaveWide) == TRUE; },
       {SaveSjis}},
      {"UnregisterClass by atom", [atom] { return UnregisterClassCompat(atom, nullptr) == TRUE; },
       {"#4660"}},
      {"CreateWindowEx",
       [] {
         return CreateWindowExCompat(0, u"GameWindow", SaveWide, 0, 0, 0, 640, 480, nullptr,
                                     nullptr, nullptr, nullptr) == reinterpret_cast<HWND>(9);
       },
       {"GameWindow", SaveSjis}},
      {"FindWindow without a title",
       [] { return FindWindowCompat(u"GameWindow", nullptr) == reinterpret_cast<HWND>(9); },
       {"GameWindow", "<null>"}},
      {"MessageBox", [] { return MessageBoxCompat(nullptr, SaveWide, u"Error", 0) == 1; },
       {SaveSjis, "Error"}},
      {"CreateFont",
       [] {
         return CreateFontCompat(16, 0, 0, 0, 400, 0, 0, 0, 128, 0, 0, 3, 1, u"ＭＳ ゴシック") ==
                reinterpret_cast<HFONT>(10);
       },
       {"\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E"}},
  };
  // gTexts is cleared per case, so each comparison covers only the narrow calls made by that one
  // wrapper.
  for (const Case& test : cases) {
    gTexts.clear();
    EXPECT_TRUE(test.call()) << test.name;
    EXPECT_EQ(gTexts, test.texts) << test.name;
  }
}

TEST_F(ApiCompatNarrow, ConversionBufferMovesToTheHeapAbove512Bytes) {
  gApiTable.DeleteFileA = [](LPCSTR path) -> BOOL { return Note(path), TRUE; };
  struct Case {
    size_t length;
    int extraBlocks;  // blocks live while the narrow entry runs
  };
  // length x 6 + 16 bytes: 82 units need 508, 83 need 514.
  for (Case test : {Case{82, 0}, Case{83, 1}, Case{400, 1}}) {
    gTexts.clear();
    std::u16string path(test.length, u'a');
    int before = GetTrackedAllocCount();
    EXPECT_EQ(DeleteFileCompat(path.c_str()), TRUE);
    // gLiveBlocksDuringCall is sampled inside the narrow entry, so a heap buffer shows up there as
    // one extra live block; the next check proves the block is freed once the wrapper returns.
    EXPECT_EQ(gLiveBlocksDuringCall - before, test.extraBlocks) << test.length;
    EXPECT_EQ(GetTrackedAllocCount(), before) << test.length;
    ASSERT_EQ(gTexts.size(), 1u);
    EXPECT_EQ(gTexts[0], std::string(test.length, 'a'));
  }
}

// A conversion buffer beyond what the heap hands out gives the entry point's
// failure value, and the narrow entry is not called.
TEST_F(ApiCompatNarrow, ConversionBufferThatCannotBeHadGivesTheFailureValue) {
  gApiTable.TextOutA = [](HDC, int, int, LPCSTR text, int) -> BOOL { return Note(text), TRUE; };
  gApiTable.GetMenuItemInfoA = [](HMENU, UINT, BOOL, MENUITEMINFOA*) -> BOOL {
    return Note(nullptr), TRUE;
  };
  // Both wrappers below must fail before any narrow call and must leave no tracked block behind.
  int before = GetTrackedAllocCount();
  // The buffer is sized from the length given: 0x7FFFFFFF x 6 + 16 bytes.
  EXPECT_EQ(TextOutCompat(nullptr, 0, 0, u"a", 0x7FFFFFFF), FALSE);
  char16_t text[2] = {};
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_STRING;
  info.dwTypeData = text;
  // cch is the largest unsigned value, so a buffer sized from it cannot be had either.
  info.cch = 0xFFFFFFFFu;
  EXPECT_EQ(GetMenuItemInfoCompat(nullptr, 0, TRUE, &info), FALSE);
  // Neither narrow entry ran.
  EXPECT_EQ(gCalls, 0);
  EXPECT_EQ(GetTrackedAllocCount(), before);
}

// A char code that cannot hold any text gives the narrow entry an empty text,
// never the bytes left in the conversion buffer.
TEST_F(ApiCompatNarrow, TextThatCannotBeConvertedArrivesEmpty) {
  gApiTable.DeleteFileA = [](LPCSTR path) -> BOOL { return Note(path), TRUE; };
  // This first call leaves "stale" in the conversion buffer, so the next call can show that
  // leftover bytes do not reach the narrow entry.
  EXPECT_EQ(DeleteFileCompat(u"stale"), TRUE);
  SetCharCode(1234);
  EXPECT_EQ(DeleteFileCompat(u"abc"), TRUE);
  // The char code is set back by hand because TearDown restores only the table.
  SetCharCode(932);
  EXPECT_EQ(gTexts, (std::vector<std::string>{"stale", ""}));
}

TEST_F(ApiCompatNarrow, MissingEntriesGiveTheFailureValue) {
  // With these entries null, each wrapper must return the failure value its own entry point uses:
  // an invalid handle, FALSE, GDI_ERROR or a nonzero registry result.
  gApiTable.CreateFileA = nullptr;
  gApiTable.DeleteFileA = nullptr;
  gApiTable.GetGlyphOutlineA = nullptr;
  gApiTable.FindFirstFileA = nullptr;
  gApiTable.RegOpenKeyA = nullptr;
  WIN32_FIND_DATAW data{};
  EXPECT_EQ(CreateFileCompat(u"a", 0, 0, nullptr, 0, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(DeleteFileCompat(u"a"), FALSE);
  EXPECT_EQ(GetGlyphOutlineCompat(nullptr, 'a', 0, nullptr, 0, nullptr, nullptr), GDI_ERROR);
  EXPECT_EQ(FindFirstFileCompat(u"*", &data), INVALID_HANDLE_VALUE);
  EXPECT_NE(RegOpenKeyCompat(nullptr, u"a", nullptr), 0);
}

TEST_F(ApiCompatNarrow, WideApiCallsTheWideEntryUnchanged) {
  // With the wide API usable, the wrapper must hand the caller's own pointer straight to the wide
  // entry with no conversion.
  gApiTable.wideApiUsable = 1;
  static const char16_t* seen = nullptr;
  gApiTable.DeleteFileW = [](LPCWSTR path) -> BOOL { return seen = path, TRUE; };
  // The narrow entry returns FALSE, so a TRUE result also shows which entry ran.
  gApiTable.DeleteFileA = [](LPCSTR path) -> BOOL { return Note(path), FALSE; };
  EXPECT_EQ(DeleteFileCompat(SaveWide), TRUE);
  EXPECT_EQ(seen, SaveWide);
  EXPECT_EQ(gCalls, 0);
}

TEST_F(ApiCompatNarrow, SameArgumentWrappersPassThrough) {
  static MSG* seenMessage = nullptr;
  // The narrow entry sums its arguments, so 0x10 + 2 + 3 = 0x15 shows that all three pass through
  // unchanged.
  gApiTable.SendMessageA = [](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    return message + wParam + lParam;
  };
  gApiTable.PeekMessageA = [](MSG* message, HWND, UINT, UINT, UINT remove) -> BOOL {
    seenMessage = message;
    // Returning the remove flag shows that the fifth argument reaches the entry.
    return static_cast<BOOL>(remove);
  };
  gApiTable.LoadCursorA = [](HINSTANCE, LPCSTR name) -> HCURSOR {
    // Returns the name pointer as the cursor, so the expectation checks that integer resource
    // 32512 reaches the narrow entry as the same value.
    return reinterpret_cast<HCURSOR>(const_cast<char*>(name));
  };
  MSG message{};
  EXPECT_EQ(SendMessageCompat(nullptr, 0x10, 2, 3), 0x15);
  EXPECT_EQ(PeekMessageCompat(&message, nullptr, 0, 0, 1), 1);
  EXPECT_EQ(seenMessage, &message);
  const auto arrow = reinterpret_cast<LPCWSTR>(uintptr_t{32512});
  EXPECT_EQ(LoadCursorCompat(nullptr, arrow), reinterpret_cast<HCURSOR>(uintptr_t{32512}));
}

TEST_F(ApiCompatNarrow, VersionRecords) {
  gApiTable.GetVersionExA = [](OSVERSIONINFOA* info) -> BOOL {
    ++gCalls;
    // The narrow entry must get a record whose size field holds the narrow record's 148 bytes.
    EXPECT_EQ(info->dwOSVersionInfoSize, 148u);
    info->dwMajorVersion = 6;
    info->dwMinorVersion = 1;
    info->dwBuildNumber = 7601;
    info->dwPlatformId = 2;
    std::strcpy(info->szCSDVersion, "Service Pack 1");
    return TRUE;
  };
  // A null record gives 0 and never reaches the narrow entry.
  EXPECT_EQ(GetVersionExCompat(nullptr), 0);
  EXPECT_EQ(gCalls, 0);

  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  EXPECT_EQ(GetVersionExCompat(&info), TRUE);
  // The caller's own size is back in place after the call; the numbers are copied over and the
  // service pack text is widened.
  EXPECT_EQ(info.dwOSVersionInfoSize, sizeof(info));
  EXPECT_EQ(info.dwMajorVersion, 6u);
  EXPECT_EQ(info.dwMinorVersion, 1u);
  EXPECT_EQ(info.dwBuildNumber, 7601u);
  EXPECT_EQ(info.dwPlatformId, 2u);
  EXPECT_EQ(std::u16string(info.szCSDVersion), u"Service Pack 1");

  // The wanted record's service pack text must be converted to narrow before the call, with the
  // version fields passed through.
  gApiTable.VerifyVersionInfoA = [](OSVERSIONINFOEXA* info, DWORD, ULONGLONG) -> BOOL {
    Note(info->szCSDVersion);
    return info->dwMajorVersion == 10 && info->wServicePackMajor == 2;
  };
  OSVERSIONINFOEXW wanted{};
  wanted.dwMajorVersion = 10;
  wanted.wServicePackMajor = 2;
  std::memcpy(wanted.szCSDVersion, SaveWide, sizeof(SaveWide));
  EXPECT_EQ(VerifyVersionInfoCompat(&wanted, 0, 0), TRUE);
  EXPECT_EQ(gTexts, std::vector<std::string>{SaveSjis});
}

TEST_F(ApiCompatNarrow, MonitorInfoConvertsOnlyTheExtendedRecord) {
  static MONITORINFO* seen = nullptr;
  gApiTable.GetMonitorInfoA = [](HMONITOR, MONITORINFO* info) -> BOOL {
    seen = info;
    // Only a record sized as the extended narrow one has a device name to fill.
    if (info->cbSize == sizeof(MONITORINFOEXA)) {
      auto* extended = static_cast<MONITORINFOEXA*>(info);
      std::strcpy(extended->szDevice, "\\\\.\\DISPLAY1");
    }
    info->rcMonitor = {0, 0, 1920, 1080};
    info->dwFlags = MONITORINFOF_PRIMARY;
    return TRUE;
  };

  MONITORINFO plain{};
  plain.cbSize = sizeof(plain);
  EXPECT_EQ(GetMonitorInfoCompat(nullptr, &plain), TRUE);
  // A plain record holds no text, so the caller's pointer goes straight through and its size stays
  // 40 bytes.
  EXPECT_EQ(seen, &plain);
  EXPECT_EQ(plain.cbSize, 40u);
  EXPECT_EQ(plain.rcMonitor.right, 1920);

  MONITORINFOEXW extended{};
  extended.cbSize = sizeof(extended);
  EXPECT_EQ(GetMonitorInfoCompat(nullptr, &extended), TRUE);
  // The extended record goes through a separate narrow record, so the entry sees another pointer;
  // the caller's size of 104 is kept and the device name comes back widened.
  EXPECT_NE(seen, &extended);
  EXPECT_EQ(extended.cbSize, 104u);
  EXPECT_EQ(extended.rcMonitor.bottom, 1080);
  EXPECT_EQ(extended.dwFlags, MONITORINFOF_PRIMARY);
  EXPECT_EQ(std::u16string(extended.szDevice), u"\\\\.\\DISPLAY1");
}

TEST_F(ApiCompatNarrow, FindRecordsAreWidenedFieldByField) {
  gApiTable.FindFirstFileA = [](LPCSTR pattern, WIN32_FIND_DATAA* data) -> HANDLE {
    Note(pattern);
    data->dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    data->nFileSizeLow = 1234;
    data->ftLastWriteTime.dwLowDateTime = 99;
    Reply(data->cFileName, sizeof(data->cFileName));
    std::strcpy(data->cAlternateFileName, "SAVE~1");
    return reinterpret_cast<HANDLE>(5);
  };
  gApiTable.FindNextFileA = [](HANDLE, WIN32_FIND_DATAA* data) -> BOOL {
    Reply(data->cFileName, sizeof(data->cFileName));
    return TRUE;
  };

  gReply = SaveSjis;
  WIN32_FIND_DATAW data{};
  // The pattern is converted on the way in; each numeric field is copied back and both names are
  // widened.
  EXPECT_EQ(FindFirstFileCompat(u"Save\\*.sav", &data), reinterpret_cast<HANDLE>(5));
  EXPECT_EQ(gTexts, std::vector<std::string>{"Save\\*.sav"});
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(data.nFileSizeLow, 1234u);
  EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, 99u);
  EXPECT_EQ(std::u16string(data.cFileName), SaveWide);
  EXPECT_EQ(std::u16string(data.cAlternateFileName), u"SAVE~1");

  // A name that fills the narrow field without a terminator stays within the wide one.
  gReply = std::string(MAX_PATH, 'n');
  // A narrow name of MAX_PATH bytes with no terminator comes back as MAX_PATH - 1 units, so the
  // wide field stays terminated.
  EXPECT_EQ(FindNextFileCompat(reinterpret_cast<HANDLE>(5), &data), TRUE);
  EXPECT_EQ(std::u16string(data.cFileName), std::u16string(MAX_PATH - 1, u'n'));
}

TEST_F(ApiCompatNarrow, DisplayRecordsAreConverted) {
  gApiTable.EnumDisplayDevicesA = [](LPCSTR device, DWORD, DISPLAY_DEVICEA* display,
                                     DWORD) -> BOOL {
    Note(device);
    // The narrow entry sees the narrow record size; the caller's wide size is put back afterwards.
    EXPECT_EQ(display->cb, sizeof(DISPLAY_DEVICEA));
    std::strcpy(display->DeviceName, "\\\\.\\DISPLAY1");
    std::strcpy(display->DeviceString, SaveSjis);
    std::strcpy(display->DeviceID, "PCI\\VEN_1234");
    std::strcpy(display->DeviceKey, "Key");
    display->StateFlags = 5;
    return TRUE;
  };
  DISPLAY_DEVICEW display{};
  display.cb = sizeof(display);
  EXPECT_EQ(EnumDisplayDevicesCompat(nullptr, 0, &display, 0), TRUE);
  EXPECT_EQ(display.cb, sizeof(display));
  EXPECT_EQ(display.StateFlags, 5u);
  EXPECT_EQ(std::u16string(display.DeviceName), u"\\\\.\\DISPLAY1");
  EXPECT_EQ(std::u16string(display.DeviceString), SaveWide);
  EXPECT_EQ(std::u16string(display.DeviceID), u"PCI\\VEN_1234");
  EXPECT_EQ(std::u16string(display.DeviceKey), u"Key");

  gApiTable.EnumDisplaySettingsA = [](LPCSTR device, DWORD, DEVMODEA* mode) -> BOOL {
    Note(device);
    // 156 is the narrow mode record's size, set in place of the caller's wide size.
    EXPECT_EQ(mode->dmSize, 156);
    std::strcpy(mode->dmDeviceName, "Display");
    mode->dmPelsWidth = 1280;
    mode->dmPelsHeight = 720;
    mode->dmBitsPerPel = 32;
    mode->dmDisplayFrequency = 60;
    return TRUE;
  };
  DEVMODEW mode{};
  mode.dmSize = sizeof(mode);
  EXPECT_EQ(EnumDisplaySettingsCompat(u"\\\\.\\DISPLAY1", 3, &mode), TRUE);
  EXPECT_EQ(mode.dmSize, sizeof(mode));
  EXPECT_EQ(mode.dmPelsWidth, 1280u);
  EXPECT_EQ(mode.dmPelsHeight, 720u);
  EXPECT_EQ(mode.dmBitsPerPel, 32u);
  EXPECT_EQ(mode.dmDisplayFrequency, 60u);
  EXPECT_EQ(std::u16string(mode.dmDeviceName), u"Display");

  // The driver name is converted, null device and output stay null, and the wide mode record is
  // rebuilt as a narrow one with its names converted and numbers copied.
  gApiTable.CreateDCA = [](LPCSTR driver, LPCSTR device, LPCSTR output,
                           const DEVMODEA* mode) -> HDC {
    Note(driver);
    Note(device);
    Note(output);
    Note(mode->dmDeviceName);
    Note(mode->dmFormName);
    EXPECT_EQ(mode->dmSize, 156);
    EXPECT_EQ(mode->dmPelsWidth, 800u);
    return reinterpret_cast<HDC>(3);
  };
  gTexts.clear();
  DEVMODEW request{};
  request.dmSize = sizeof(request);
  request.dmPelsWidth = 800;
  std::memcpy(request.dmDeviceName, SaveWide, sizeof(SaveWide));
  // A full 32-unit form name has no terminator: the narrow field takes what fits.
  std::fill(std::begin(request.dmFormName), std::end(request.dmFormName), u'f');
  // The 31 expected 'f' bytes leave room in the narrow field for a terminator.
  EXPECT_EQ(CreateDCCompat(u"DISPLAY", nullptr, nullptr, &request), reinterpret_cast<HDC>(3));
  EXPECT_EQ(gTexts, (std::vector<std::string>{"DISPLAY", "<null>", "<null>", SaveSjis,
                                              std::string(31, 'f')}));
}

TEST_F(ApiCompatNarrow, TextsComingBackRespectTheCallersSize) {
  // The narrow entry always gets its own 1024-byte buffer, whatever size the caller passes, and
  // the result is copied into the caller's buffer afterwards.
  gApiTable.GetCurrentDirectoryA = [](DWORD size, LPSTR buffer) -> DWORD {
    EXPECT_EQ(size, 1024u);
    Reply(buffer, size);
    return static_cast<DWORD>(gReply.size());
  };
  gReply = std::string("\\game\\") + SaveSjis;  // 6 + 6 bytes, 9 wide units
  char16_t buffer[16];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // The size is taken as bytes: 8 bytes hold three units and the terminator.
  EXPECT_EQ(GetCurrentDirectoryCompat(8, buffer), 24u);
  EXPECT_EQ(std::u16string(buffer), u"\\ga");
  // The unit after the terminator is still '#', so nothing is written past what the 8 bytes allow.
  EXPECT_EQ(buffer[4], u'#');
  // 32 bytes hold all nine units and the terminator; the result is 24 for both sizes.
  EXPECT_EQ(GetCurrentDirectoryCompat(32, buffer), 24u);
  EXPECT_EQ(std::u16string(buffer), u"\\game\\セーブ");

  gApiTable.GetTempPathA = [](DWORD size, LPSTR buffer) -> DWORD {
    // The narrow temp path buffer is 261 bytes whatever size the caller gives.
    EXPECT_EQ(size, 261u);
    Reply(buffer, size);
    return static_cast<DWORD>(gReply.size());
  };
  gReply = "\\tmp\\";
  EXPECT_EQ(GetTempPathCompat(sizeof(buffer), buffer), 5u);
  EXPECT_EQ(std::u16string(buffer), u"\\tmp\\");

  gApiTable.GetTempFileNameA = [](LPCSTR folder, LPCSTR prefix, UINT, LPSTR name) -> UINT {
    Note(folder);
    Note(prefix);
    std::strcpy(name, "\\tmp\\GAM1.TMP");
    return 1;
  };
  char16_t name[MAX_PATH];
  // The folder and prefix are converted in, and the narrow name is widened into the caller's
  // buffer.
  EXPECT_EQ(GetTempFileNameCompat(u"\\tmp", u"GAM", 0, name), 1u);
  EXPECT_EQ(std::u16string(name), u"\\tmp\\GAM1.TMP");

  gApiTable.DragQueryFileA = [](HDROP, UINT index, LPSTR file, UINT size) -> UINT {
    if (index == 0xFFFFFFFFu) return 2;
    if (file == nullptr) return 6;
    Reply(file, size);
    return static_cast<UINT>(gReply.size());
  };
  gReply = SaveSjis;
  // The count query with index 0xFFFFFFFF and the length query with a null buffer pass the narrow
  // results, 2 and 6, through unchanged.
  EXPECT_EQ(DragQueryFileCompat(nullptr, 0xFFFFFFFFu, nullptr, 0), 2u);
  EXPECT_EQ(DragQueryFileCompat(nullptr, 0, nullptr, 0), 6u);
  // The result is the number of wide units written, not the narrow length.
  EXPECT_EQ(DragQueryFileCompat(nullptr, 0, buffer, 3), 2u);  // 3 units: two and a terminator
  EXPECT_EQ(std::u16string(buffer), u"セー");

  gApiTable.RegEnumKeyA = [](HKEY, DWORD, LPSTR name, DWORD size) -> LONG {
    Reply(name, size);
    return 0;
  };
  // A size of 16 is enough for the whole name here.
  EXPECT_EQ(RegEnumKeyCompat(nullptr, 0, buffer, 16), 0);
  EXPECT_EQ(std::u16string(buffer), SaveWide);
}

TEST_F(ApiCompatNarrow, MenuItemTextIsReadThroughANarrowRecord) {
  gApiTable.GetMenuItemInfoA = [](HMENU, UINT, BOOL, MENUITEMINFOA* info) -> BOOL {
    // The wrapper builds its own narrow record; the stub fills the narrow text buffer of cch
    // bytes.
    EXPECT_EQ(info->cbSize, sizeof(MENUITEMINFOA));
    if (info->fMask & MIIM_STRING) {
      Reply(info->dwTypeData, info->cch);
      info->cch = static_cast<UINT>(gReply.size());
    }
    info->wID = 40001;
    return TRUE;
  };
  gReply = std::string(SaveSjis) + "(&S)";
  char16_t text[8];
  std::fill(std::begin(text), std::end(text), u'#');
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_STRING | MIIM_ID;
  info.dwTypeData = text;
  // Five units of room hold four and a terminator, so the text ends after "(", cch becomes 4,
  // text[5] is untouched and dwTypeData points at the caller's buffer again.
  info.cch = 5;
  EXPECT_EQ(GetMenuItemInfoCompat(nullptr, 0, TRUE, &info), TRUE);
  EXPECT_EQ(info.wID, 40001u);
  EXPECT_EQ(info.dwTypeData, text);
  EXPECT_EQ(std::u16string(text), u"セーブ(");
  EXPECT_EQ(info.cch, 4u);
  EXPECT_EQ(text[5], u'#');

  // Without MIIM_STRING no text buffer is set up, so dwTypeData stays null.
  MENUITEMINFOW idOnly{};
  idOnly.cbSize = sizeof(idOnly);
  idOnly.fMask = MIIM_ID;
  EXPECT_EQ(GetMenuItemInfoCompat(nullptr, 0, TRUE, &idOnly), TRUE);
  EXPECT_EQ(idOnly.wID, 40001u);
  EXPECT_EQ(idOnly.dwTypeData, nullptr);
}

TEST_F(ApiCompatNarrow, GlyphsAndMetricsUseTheCharCode) {
  gApiTable.TextOutA = [](HDC, int, int, LPCSTR text, int length) -> BOOL {
    // The narrow text comes with a length and no terminator; returning the length makes the result
    // show how many narrow bytes were passed.
    Note(std::string(text, length).c_str());
    return length;
  };
  // Two double-byte characters and a letter: five narrow units.
  EXPECT_EQ(TextOutCompat(nullptr, 0, 0, u"セーXYZ", 3), 5);
  // Only the first three wide units are converted.
  EXPECT_EQ(gTexts, std::vector<std::string>{"\x83\x5A\x81\x5BX"});

  gApiTable.GetTextExtentPoint32A = [](HDC, LPCSTR, int length, SIZE* size) -> BOOL {
    size->cx = length * 8;
    return TRUE;
  };
  SIZE size{};
  // Three wide units become six narrow bytes, and 6 x 8 = 48.
  EXPECT_EQ(GetTextExtentPoint32Compat(nullptr, SaveWide, 3, &size), TRUE);
  EXPECT_EQ(size.cx, 48);

  static UINT glyph = 0;
  gApiTable.GetGlyphOutlineA = [](HDC, UINT character, UINT, GLYPHMETRICS*, DWORD, LPVOID,
                                  const MAT2*) -> DWORD { return glyph = character, 0; };
  // The wide code unit reaches the narrow entry converted through the char code, as 0x82A0.
  EXPECT_EQ(GetGlyphOutlineCompat(nullptr, 0x3042, 0, nullptr, 0, nullptr, nullptr), 0u);
  EXPECT_EQ(glyph, 0x82A0u);

  gApiTable.GetTextMetricsA = [](HDC, TEXTMETRICA* metrics) -> BOOL {
    metrics->tmHeight = 16;
    metrics->tmFirstChar = 0x20;
    metrics->tmLastChar = 0xFC;  // widened as a number, not decoded
    metrics->tmCharSet = 128;
    return TRUE;
  };
  TEXTMETRICW metrics{};
  EXPECT_EQ(GetTextMetricsCompat(nullptr, &metrics), TRUE);
  EXPECT_EQ(metrics.tmHeight, 16);
  EXPECT_EQ(metrics.tmFirstChar, u' ');
  EXPECT_EQ(metrics.tmLastChar, 0x00FC);
  EXPECT_EQ(metrics.tmCharSet, 128);
}

TEST_F(ApiCompatNarrow, ClassRecordNamesAreConverted) {
  gApiTable.RegisterClassExA = [](const WNDCLASSEXA* windowClass) -> ATOM {
    // The narrow record keeps the caller's numeric fields and carries the narrow record size.
    EXPECT_EQ(windowClass->cbSize, sizeof(WNDCLASSEXA));
    EXPECT_EQ(windowClass->cbWndExtra, 16);
    Note(windowClass->lpszMenuName);
    Note(windowClass->lpszClassName);
    return 0xC001;
  };
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.cbWndExtra = 16;
  windowClass.lpszMenuName = reinterpret_cast<LPCWSTR>(uintptr_t{101});
  windowClass.lpszClassName = SaveWide;
  EXPECT_EQ(RegisterClassExCompat(&windowClass), 0xC001);
  // The integer menu name arrives unconverted as "#101", and the class name is converted.
  EXPECT_EQ(gTexts, (std::vector<std::string>{"#101", SaveSjis}));
}

TEST_F(ApiCompatNarrow, WideOnlyEntriesFallBack) {
  char16_t text[] = u"Game\\DATA.ÀB";
  // Only ASCII letters are lowered, so À stays as it is; the result is the count of 12 units.
  EXPECT_EQ(CharLowerBuffCompat(text, 12), 12u);
  EXPECT_EQ(std::u16string(text), u"game\\data.Àb");
  // Only the given units change, whatever follows them.
  char16_t part[] = u"ABCD";
  EXPECT_EQ(CharLowerBuffCompat(part, 2), 2u);
  EXPECT_EQ(std::u16string(part), u"abCD");
  char16_t unterminated[3] = {u'X', u'Y', u'Z'};
  EXPECT_EQ(CharLowerBuffCompat(unterminated, 3), 3u);
  EXPECT_EQ(std::u16string(unterminated, 3), u"xyz");
  // With no narrow entry these give fixed failure results: -1 for font enumeration and 0 for
  // character placement.
  EXPECT_EQ(EnumFontFamiliesExCompat(nullptr, nullptr, nullptr, 0, 0), -1);
  EXPECT_EQ(GetCharacterPlacementCompat(nullptr, u"a", 1, 0, nullptr, 0), 0u);
}

TEST_F(ApiCompatNarrow, StringRoutinesWithoutTheWideApi) {
  // The length counts units up to the terminator, and a null string counts as 0.
  EXPECT_EQ(LstrlenWCompat(SaveWide), 3);
  EXPECT_EQ(LstrlenWCompat(nullptr), 0);
  // The comparison gives exactly -1, 0 or 1, not just values of those signs.
  EXPECT_EQ(LstrcmpWCompat(u"abc", u"abd"), -1);
  EXPECT_EQ(LstrcmpWCompat(u"abc", u"abc"), 0);
  EXPECT_EQ(LstrcmpWCompat(u"b", u"a"), 1);

  char16_t copy[8];
  EXPECT_EQ(LstrcpyWCompat(copy, SaveWide), copy);
  EXPECT_EQ(std::u16string(copy), SaveWide);

  std::fill(std::begin(copy), std::end(copy), u'#');
  // Four units of room take three copied units and a terminator, leaving copy[4] untouched.
  EXPECT_EQ(LstrcpynWCompat(copy, u"abcdef", 4), copy);
  EXPECT_EQ(std::u16string(copy), u"abc");
  EXPECT_EQ(copy[4], u'#');
  LstrcpynWCompat(copy, u"xyz", 0);  // no room: nothing written
  EXPECT_EQ(copy[0], u'a');
}

}  // namespace
