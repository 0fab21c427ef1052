// The string command's queries about the running game and its access to the
// game folder's files: reading a text file, writing one, listing a folder and
// reading any file as Base64. These are its only ways to files, so they hold
// the rules on what a game may read and write.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "Main/FileAccess.h"
#include "Main/FileHandle.h"
#include "Main/Handle.h"
#include "Sound/SoundLoad.h"
#include "Sound/SoundPlay.h"
#include "game/data/BasicInfo.h"
#include "game/data/CommonEvent.h"
#include "game/data/OpenGameFile.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/StringCommand.h"
#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/TextCodes.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"
#include "game/shell/PathUtils.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"
#include "platform/Files.h"
#include "platform/PathQueries.h"

namespace {

constexpr std::string_view kSignature = "\xEF\xBB\xBF";
constexpr int32_t kCodePageEncoding = 2;
constexpr int32_t kAutomaticEncoding = 0;

bool TestPlay() { return TestPlayFlag != 0; }

void Report(const char16_t* message, std::string detail, std::string location) {
  ShowErrorWindow(true, LookupMessage(message), std::move(detail), std::move(location));
}

// The file a script names, as ResolveGamePath answers it; "" for a path that
// leaves the game folder: a drive or an absolute start, "..", or a link on
// the way that leads out.
std::string GameFile(const std::string& path) {
  if (path.find(':') != std::string::npos || path.find("..") != std::string::npos ||
      (!path.empty() && (path[0] == '/' || path[0] == '\\'))) {
    return {};
  }
  return ResolveGamePath(path);
}

void ReportOutsidePath() {
  if (!TestPlay()) return;
  Report(u"[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。",
         LookupMessage(u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
         MakeProcessingPointText());
}

// The whole file through the library's file layer (archives included).
bool ReadWholeFile(const std::string& path, std::string& bytes) {
  TypedHandle file = OpenGameFile(path);
  if (file == 0) return false;
  const int64_t size = FileHandleSize(file);
  bool read = false;
  if (size >= 0 && static_cast<uint64_t>(size) < std::numeric_limits<int32_t>::max()) {
    bytes.assign(static_cast<size_t>(size), '\0');
    read = size == 0 || FileHandleRead(bytes.data(), bytes.size(), file) >= 0;
  }
  DeleteGraphHandle(file);
  return read;
}

std::string ReadTextFile(const std::string& path, const EventCommand& command) {
  std::string text;
  if (!ReadWholeFile(path, text)) return "<NoFile>";
  text.resize(std::strlen(text.c_str()));  // the text ends at its first zero byte
  const int32_t encoding =
      command.arguments.size() >= 5 ? command.ArgumentAt(4) : kAutomaticEncoding;
  bool codePage = encoding == kCodePageEncoding;
  if (encoding == kAutomaticEncoding) codePage = !IsValidUtf8(text.c_str());
  const bool signed8 = text.starts_with(kSignature);
  if ((codePage && !signed8) || gBasicInfo.dataEncoding == 0) {
    text = CodePageToUtf8(text.c_str(), CurrentLocale());
  }
  if (text.size() >= 3 && text.starts_with(kSignature)) text.erase(0, 3);
  return text;
}

// Replaces the file (a real path) with the text, each LF as CR LF, only once
// the whole text is on the disk.
bool WriteWholeTextFile(const std::string& path, const std::string& content) {
  return ReplaceFileWith(path, TextModeLines(content));
}

// A ".dat" or ".project" file into a folder named BasicData.
bool IntoBasicData(std::string path) {
  std::transform(path.begin(), path.end(), path.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return (path.find("BASICDATA\\") != std::string::npos ||
          path.find("BASICDATA/") != std::string::npos) &&
         (path.find(".DAT") != std::string::npos || path.find(".PROJECT") != std::string::npos);
}

void WriteTextFileStep(const EventCommand& command, const std::string& name,
                       const std::string& old) {
  if (name.empty() && TestPlay()) {
    Report(u"[文字列操作] テスト専用エラー:書き込み先が空欄です。ファイル出力しませんでした。",
           MakeProcessingPointText(), std::string());
    return;
  }
  if (name.find(':') != std::string::npos || name.find("..") != std::string::npos) {
    ReportOutsidePath();
    return;
  }
  const std::string path = ControlSequencesToEscapes(name);
  // One check, and its answer is the file written.
  const std::string target = IsSafeGamePath(path, 1) ? ResolveGamePath(path) : std::string();
  if (target.empty()) {
    Report(u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)", name,
           MakeProcessingPointText());
    return;
  }
  MakeFolderChain(path, GameFolder);
  // Where the file really goes counts too: a link may lead into BasicData.
  const std::string root = ResolveGamePath("");
  if (IntoBasicData(path) || IntoBasicData(target.substr(std::min(root.size(), target.size())))) {
    Report(u"【文字列操作】Basicdataと名の付くフォルダ内に.datや.projectファイルを出力することはできません。",
           path, MakeProcessingPointText());
    return;
  }
  std::string content = ControlSequencesToEscapes(old);
  if (gBasicInfo.dataEncoding == 0) {
    content = WideToCodePage(Utf8ToWide(content.c_str()), CurrentLocale());
  }
  if (command.arguments.size() >= 5 && command.ArgumentAt(4) == 1 &&
      !content.starts_with(kSignature)) {
    content.insert(0, kSignature);
  }
  if (path.empty() || !WriteWholeTextFile(target, content)) {
    Report(u"【テキスト出力】 ファイルを出力できませんでした。",
           LookupMessage(u"フォルダが存在しないか、アクセス制限されている可能性があります"), path);
  }
}

std::string ListFolder(const std::string& value) {
  constexpr const char16_t* kNoFolder =
      u"[文字列操作]ﾃｽﾄ専用ｴﾗｰ:指定されたフォルダが存在しないか、暗号化データ内のファイルリストは読み込めません。";
  std::string path = ControlSequencesToEscapes(value);
  // The real folder, so a link that leads out of the game folder is refused.
  const std::string full = IsSafeGamePath(path, 1) ? ResolveGamePath(path) : std::string();
  if (full.empty()) {
    if (TestPlay()) {
      Report(u"[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。", path,
             MakeProcessingPointText());
      // The refused path became "<<ERROR>>", which names no folder either.
      Report(kNoFolder, "<<ERROR>>", MakeProcessingPointText());
    }
    return "<<ERROR>>";
  }
  const std::u16string wideFull = Utf8ToWide(full.c_str());
  if (!path.empty() && !platform::PathFileExistsW(wideFull.c_str())) {
    if (TestPlay()) Report(kNoFolder, path, MakeProcessingPointText());
    return "<<ERROR>>";
  }
  if (!platform::PathIsDirectoryW(wideFull.c_str())) return "<<ERROR>>";
  // The full path is enumerated: the current folder stays, as worker
  // threads open files meanwhile.
  const std::u16string pattern = Utf8ToWide((full + "/*").c_str());
  platform::WIN32_FIND_DATAW entry{};
  platform::HANDLE find = platform::FindFirstFileW(pattern.c_str(), &entry);
  std::string list;
  if (find == platform::INVALID_HANDLE_VALUE) return list;
  bool first = true;
  do {
    const std::string name = WideToUtf8(entry.cFileName);
    if (name == "." || name == "..") continue;
    if (!first) list += '\n';
    list += name;
    first = false;
  } while (platform::FindNextFileW(find, &entry));
  platform::FindClose(find);
  return list;
}

bool IsProtectedDataFile(std::string path) {
  std::transform(path.begin(), path.end(), path.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (std::string_view ending :
       {"commonevent.dat", "database.dat", "database.project", "cdatabase.dat",
        "cdatabase.project", "sysdatabase.dat", "sysdatabase.project", ".mps"}) {
    if (path.ends_with(ending)) return true;
  }
  return false;
}

// The file layer's find: 1 for an entry (a folder only when asked), else 0.
// Only a name of one file in the game folder can be asked: a wildcard finds
// none, and neither does a name that leads out.
std::string FindAnswer(const std::string& path, bool folderOnly) {
  if (path.empty() || path.find_first_of("*?") != std::string::npos) return "0";
  const std::string file = ResolveGamePath(path);
  if (file.empty()) return "0";
  FileFindInfo info{};
  const FindHandle find = FileAccessFindFirst(file.c_str(), &info);
  if (find == -1) return "0";
  FileAccessFindClose(find);
  return !folderOnly || info.isDirectory != 0 ? "1" : "0";
}

std::string SoundTimeAnswer(const std::string& path) {
  const std::string file = ResolveGamePath(path);
  if (file.empty()) return "-1";
  const int sound = LoadBgmSoundHandle(file.c_str());
  if (sound == -1) return "-1";
  const int64_t total = GetSoundHandleTotalTime(sound);
  DeleteGraphHandle(sound);  // only its length was wanted
  return IntToText(static_cast<int>(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX)));
}

std::string MapEventFileNames(EventInterpreter& interpreter, int32_t id) {
  Game_Character* character = nullptr;
  if (id <= -2) {
    character = interpreter.GetTargetCharacter(id);
  } else if (id >= 0) {
    for (Game_Event& event : gMapState.events) {
      if (event.Id == id) {
        character = &event;
        break;
      }
    }
  }
  if (character == nullptr) return "<<NotFound>>";
  const bool mapEvent = character->IsPlayer == 0 && character->IsFollower == 0;
  if (mapEvent && character->TileGraphic >= 0) {
    return "<TILE>" + std::to_string(character->TileGraphic + 32);
  }
  std::string names = character->GraphicName;
  for (const std::string& overlay : character->OverlayNames) names += "\n" + overlay;
  return names;
}

// The escaped backslash and plain backslashes as one mark, so the text's
// codes expand without them.
std::string MarkBackslashes(std::string text, const std::string& mark) {
  text = ReplaceAll(std::move(text), "\x01\x02\x01", mark);
  return ReplaceAll(std::move(text), "\\", mark);
}

// Answers a query key at the start of the value; false when none matches.
bool AnswerQuery(EventInterpreter& interpreter, std::string& value) {
  auto expand = [&](const std::string& text) {
    return ExpandTextCodes(text, interpreter.eventId, interpreter.commonId, interpreter.mapId,
                           false, false, nullptr, nullptr, false);
  };
  auto take = [&](std::string_view key, std::string& rest) {
    if (!value.starts_with(key)) return false;
    rest = value.substr(key.size());
    return true;
  };
  std::string rest;
  if (take("<<GET_SOUNDTIME>>", rest)) {
    value = SoundTimeAnswer(rest);
  } else if (take("<<GET_FILE_EXIST>>", rest)) {
    value = FindAnswer(rest, false);
  } else if (value.starts_with("<<GET_DIRECTORY_EXIST>>")) {
    std::string whole = value;
    if (whole.ends_with('\\') || whole.ends_with('/')) whole.pop_back();
    value = FindAnswer(whole.substr(std::string_view("<<GET_DIRECTORY_EXIST>>").size()), true);
  } else if (take("<<GET_MAPEVENT_ID_FROM_NAME>>", rest)) {
    const auto found = gMapState.eventNames.find(rest);
    value = found == gMapState.eventNames.end() ? "-1" : std::to_string(found->second);
  } else if (take("<<GET_MAPEVENT_NAME_FROM_ID>>", rest)) {
    const int32_t id = LeadingInteger(rest);
    value = "<<NotFound>>";
    for (const MapEvent& event : gMapState.map.events) {
      if (event.id == id) value = event.name;
    }
  } else if (take("<<GET_COMMONEVENT_ID_FROM_NAME>>", rest)) {
    const auto found = CommonEventNameIndex.find(rest);
    value = found == CommonEventNameIndex.end() ? "-1" : std::to_string(found->second);
  } else if (take("<<GET_FILENAME_FROM_PICTURE>>", rest)) {
    value = GetPictureFileName(LeadingInteger(rest));
  } else if (take("<<GET_TILE_FILENAME>>", rest)) {
    const int32_t n = LeadingInteger(rest);
    value = n >= 0 && n < kTileSetImageCount ? gMapState.tileset.imageNames[static_cast<size_t>(n)]
                                             : "<<NotFound>>";
  } else if (take("<<GET_MAPEV_FILENAME>>", rest)) {
    value = MapEventFileNames(interpreter, LeadingInteger(rest));
  } else if (take("<<GET_STRING_WIDTH_COUNT>>", rest)) {
    std::string text = StripControlCodes(expand(MarkBackslashes(rest, "X")));
    text = ReplaceAll(ReplaceAll(std::move(text), "\r\n", ""), "\n", "");
    value = std::to_string(Utf8DisplayWidth(text));
  } else if (take("<<CUT_STRING_WIDTH_COUNT=", rest)) {
    const int32_t width = LeadingInteger(rest);
    const size_t close = value.find(">>", 2);
    if (close != std::string::npos) {
      std::string text = MarkBackslashes(value.substr(close + 2), "\x04");
      text = ReplaceAll(StripControlCodes(expand(text)), "\x04", "\\");
      value = TruncateToDisplayWidth(text, static_cast<unsigned>(std::max(width, 0)), false);
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool RunStringFileStep(EventInterpreter& interpreter, const EventCommand& command,
                       int32_t operation, const std::string& old, std::string& value) {
  switch (operation) {
    case kQueryOrReadOperation: {
      if (value.starts_with("<<") && AnswerQuery(interpreter, value)) return true;
      const std::string file = GameFile(ControlSequencesToEscapes(value));
      if (file.empty()) {
        ReportOutsidePath();
        return false;
      }
      value = ReadTextFile(file, command);
      return true;
    }
    case kWriteFileOperation:
      WriteTextFileStep(command, value, old);
      return false;
    case kListFolderOperation:
      value = ListFolder(value);
      return true;
    case kBase64Operation: {
      const std::string path = ControlSequencesToEscapes(value);
      const std::string file = GameFile(path);
      if (file.empty()) {
        ReportOutsidePath();
        return false;
      }
      if (IsProtectedDataFile(path) || IsProtectedDataFile(file)) {
        Report(u"【文字列操作】セキュリティの都合で、Base64読込では以下のファイルを読み込めません。", path,
               MakeProcessingPointText());
        return false;
      }
      std::string bytes;
      value = ReadWholeFile(file, bytes) ? EncodeBase64(bytes.data(), bytes.size()) : "<NoFile>";
      return true;
    }
    default:
      return true;
  }
}
