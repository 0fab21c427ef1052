#include "game/shell/GameIni.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <string>
#include <string_view>

#include "FileHandle.h"
#include "game/data/OpenGameFile.h"
#include "game/messages/MessageCatalog.h"
#include "game/shell/PathUtils.h"
#include "game/shell/ProgramFolder.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"
#include "platform/MessageBox.h"

namespace {

// The file is read into a zeroed buffer of this size and kept terminated.
constexpr size_t kIniBufferSize = 5000;

constexpr char16_t kTemplate[] =
    u"[DEFAULT]\r\nStart=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:SE･BGMなし "
    u"1:SEのみ 2:BGMのみ 3:SE+BGMあり\nFrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\n"
    u"F12_Reset=%d\nDisplay_Number=%d\nOld_DirectX_Use=%d\nClipBoard_Use=%d\n"
    u"MainText_to_ClipBoard=%d\nSelectedText_to_ClipBoard_F2=%d\n";

// The text of "Game.ini" up to its first zero byte, spaces removed; empty when
// it cannot be read.
std::string ReadIniText() {
  // A link that leads out of the program folder is a missing file.
  const std::string path = ResolveInFolder(GetExeFolder(), "Game.ini");
  if (path.empty()) return {};
  int64_t size = GetFileSizeByPath(path.c_str());
  TypedHandle handle = OpenGameFile(path);
  if (handle == 0) return {};
  std::array<char, kIniBufferSize> buffer{};
  if (size > 0) {
    // A longer file is cut, never read past the buffer's terminator.
    auto wanted = static_cast<size_t>(std::min<int64_t>(size, kIniBufferSize - 1));
    FileHandleRead(buffer.data(), wanted, handle);
  }
  DeleteGraphHandle(handle);
  std::string text(buffer.data());
  std::erase(text, ' ');
  return text;
}

// Leading sign and decimal digits; stops at any other character, 0 without digits.
int ReadDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  long long value = 0;
  for (char digit : text) {
    if (digit < '0' || digit > '9') break;
    value = std::min(value * 10 + (digit - '0'), static_cast<long long>(INT_MAX) + 1);
  }
  if (negative) value = -value;
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// The text after the first "key=", or npos.
size_t ValueStart(const std::string& text, std::string_view key) {
  size_t found = text.find(std::string(key) + "=");
  return found == std::string::npos ? found : found + key.size() + 1;
}

// The value read from at most width characters after "key=", or the default.
int ReadNumber(const std::string& text, std::string_view key, size_t width, int fallback) {
  size_t start = ValueStart(text, key);
  if (start == std::string::npos) return fallback;
  return ReadDecimal(std::string_view(text).substr(start, width));
}

// The value up to the line's end less its CR; a value followed directly by LF
// or by the end of the text is empty.
std::string ReadLine(const std::string& text, std::string_view key) {
  size_t start = ValueStart(text, key);
  if (start == std::string::npos) return {};
  size_t end = text.find('\n', start);
  if (end == std::string::npos) end = text.size();
  return end > start ? text.substr(start, end - start - 1) : std::string();
}

constexpr size_t kOneCharacter = 1;
constexpr size_t kRestOfText = std::string::npos;

// The file is written as text mode writes it (each LF as CR LF, so the
// section line ends CR CR LF) and replaces "Game.ini" whole: a failed write or
// a power cut leaves the old file.
bool ReplaceIniWith(const std::string& text) {
  return ReplaceFileWith(GetExeFolder() + "Game.ini", TextModeLines(text));
}

// A run writes the file twice while it starts and once at its end; a folder
// that cannot be written stays so, and the player is told once a run (a run
// begins with its one read of the file).
bool gWriteFailureShown = false;

}  // namespace

void ReadGameIni(int& start, int& softMode, int& windowMode, int& seAndBgm, int& frameSkip) {
  gWriteFailureShown = false;
  std::string text = ReadIniText();
  start = ReadNumber(text, "Start", kRestOfText, 0);
  softMode = ReadNumber(text, "SoftModeFlag", kOneCharacter, 0);
  windowMode = ReadNumber(text, "WindowModeFlag", 2, 1);  // two characters, so "-1" reads
  seAndBgm = ReadNumber(text, "SEandBGM", kOneCharacter, 3);
  frameSkip = ReadNumber(text, "FrameSkip", kOneCharacter, 0);
  Proxy = ReadLine(text, "Proxy");
  ProxyPort = ReadLine(text, "ProxyPort");
  RuntimeSettings.ScreenShotFlag = ReadNumber(text, "ScreenShotFlag", kOneCharacter, 1);
  RuntimeSettings.F12_Reset = ReadNumber(text, "F12_Reset", kOneCharacter, 1);
  Display_Number = ReadNumber(text, "Display_Number", kOneCharacter, 0);
  Old_DirectX_Use = ReadNumber(text, "Old_DirectX_Use", kOneCharacter, 0);
  RuntimeSettings.ClipBoard_Use = ReadNumber(text, "ClipBoard_Use", kOneCharacter, 1);
  MainText_to_ClipBoard = ReadNumber(text, "MainText_to_ClipBoard", kOneCharacter, 0);
  SelectedText_to_ClipBoard_F2 =
      ReadNumber(text, "SelectedText_to_ClipBoard_F2", kOneCharacter, 0);
}

bool SoftModeByFallback = false;

bool WriteGameIni(int start, int frameSkip) {
  const int softMode = SoftModeByFallback ? 0 : SoftModeFlag;
  const std::string format = LookupMessage(kTemplate);
  auto fill = [&](char* output, size_t size) {
    return std::snprintf(output, size, format.c_str(), start, softMode,
                         RuntimeSettings.WindowModeFlag, RuntimeSettings.SEandBGM, frameSkip,
                         Proxy.c_str(), ProxyPort.c_str(), RuntimeSettings.ScreenShotFlag,
                         RuntimeSettings.F12_Reset, Display_Number, Old_DirectX_Use,
                         RuntimeSettings.ClipBoard_Use, MainText_to_ClipBoard,
                         SelectedText_to_ClipBoard_F2);
  };
  std::string text(static_cast<size_t>(std::max(fill(nullptr, 0), 0)), '\0');
  fill(text.data(), text.size() + 1);

  if (!ReplaceIniWith(text)) {
    if (!gWriteFailureShown) {
      gWriteFailureShown = true;
      platform::MessageBoxW(
          nullptr,
          LookupMessageWide(u"Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"),
          LookupMessageWide(u"書き込みエラー"), platform::MB_OK);
    }
    return false;
  }
  return true;
}
