/*
 * Keeps the main window's title bar and the test-play overlay up to date once per drawn frame.
 * UpdateInfoLine counts drawn frames into a rate per whole second. It lets a running scale notice
 * take the title first, then writes the game title or the rate line according to InfoLineMode, and
 * in test play draws the debug overlay while F8 is held. All state kept between calls lives in
 * gMemory, whose lastMode lets each writer skip a title that is already shown; ForgetInfoLineState
 * puts it back to its start values.
 */
#include "game/shell/InfoLine.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "Main/Windows/System.h"
#include "game/data/BasicInfo.h"
#include "game/data/Database.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/map/MapState.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/ImageCache.h"
#include "game/presentation/PictureImages.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/FrameLoop.h"
#include "game/shell/GameRecords.h"
#include "game/shell/Hotkeys.h"
#include "game/shell/InputState.h"
#include "game/shell/Replay.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/SoundManager.h"
#include "game/shell/Text.h"

// Starts at -10, so the first update writes the game title and turns the mode into 0.
int32_t InfoLineMode = -10;
// Published copy of gMemory.drawRate, refreshed at the end of each update that the scale notice
// does not cut short.
int32_t InfoLineDrawRate = 60;

namespace {

// Times are kept on a 31-bit clock: GetTimeMs is masked with this and each deadline is masked the
// same way, so ElapsedMs compares values of one range.
constexpr int32_t kClockMask = 0x7FFFFFFF;
constexpr int32_t kSecondMs = 1000;
// How long the scale notice holds the title; with 3500 ms the countdown starts at 3 seconds.
constexpr int32_t kNoticeMs = 3500;
constexpr int kDefaultFont = -2;
// At most 21 symbols follow the millisecond figure in the update-time bar.
constexpr int kBarSymbolLimit = 21;
// Number of calls of the test-play line whose command counts it takes the maximum over.
constexpr int kRingSize = 5;

// What the info line remembers between frames. lastMode is the InfoLineMode seen at the end of the
// last full update, and -1 forces the next display to be rewritten. drawCounter and countTime
// count the frames of the current second, and the shown values are what the rate line last wrote.
struct InfoLineMemory {
  int32_t lastMode = -1;
  int32_t drawCounter = 0;
  bool counting = false;
  int32_t countTime = 0;
  int32_t drawRate = 60;
  double lastScale = 1.0;
  int32_t noticeDeadline = 0;
  int32_t noticeSeconds = 0;
  int32_t shownDrawRate = 60;
  int32_t shownInternalRate = 60;
  int32_t shownSpeed = -1;
  std::array<int32_t, kRingSize> commandRing{};
  int ringIndex = 0;
};
InfoLineMemory gMemory;

bool TestPlay() { return TestPlayFlag != 0; }
const char* OnOff() { return gSystemState.cursorLock == 1 ? "ON" : "OFF"; }
bool LockPermitted() { return gSystemState.cursorLockAllowed != 0; }

// The catalogue's 64-bit conversions in this platform's spelling.
std::string WithLongLong(const char* format) { return ReplaceAll(format, "%I64d", "%lld"); }

// Counts down in the title while the window scale just changed. True while
// the notice holds the title.
bool ShowScaleNotice(int32_t now) {
  InfoLineMemory& m = gMemory;
  const double scale = Graphics().GetWindowScaleRate(nullptr, nullptr);
  // A new scale restarts the notice; lastScale starts at 1.0, so a game that stays at scale 1.0
  // never sees it.
  if (scale != m.lastScale) {
    m.noticeDeadline = (now + kNoticeMs) & kClockMask;
    m.lastScale = scale;
  }
  // Time left on the 31-bit clock: a deadline that passed reads as far away.
  const auto left = [&] { return ElapsedMs(m.noticeDeadline, now); };
  // The notice runs only inside its window and never at scale 1.0; a deadline set to now leaves 0
  // and ends it.
  const auto running = [&] { return left() > 0 && left() <= kNoticeMs && m.lastScale != 1.0; };
  if (running()) {
    // The countdown owns the title only while the same mode stays requested: a change at 10000 ms
    // sets the deadline to 13500, and at 11200 ms 2300 ms are left, so the title reads 2 seconds.
    if (InfoLineMode == m.lastMode) {
      const int32_t seconds = left() / kSecondMs;
      if (seconds != m.noticeSeconds) {
        m.noticeSeconds = seconds;
        Graphics().SetMainWindowTitle(FormatText(
            LookupMessage(u"画面が停止した場合は「F4:元サイズ」か「F11：全画面化」を押してプレイを続けてください。[消去まで %d 秒]"),
            seconds));
      }
      // In the last second the notice stops claiming the title, and lastMode -1 makes
      // UpdateInfoLine write the normal line again in this frame.
      if (seconds >= 1) return true;
      m.lastMode = -1;
    } else {
      // Another display was asked for: the notice ends.
      m.noticeDeadline = now;
      m.noticeSeconds = -1;
    }
  }
  // Once the notice has ended or been cut off, its seconds are forgotten and whatever display
  // comes next is rewritten.
  if (!running() && m.noticeSeconds != 0) {
    m.noticeSeconds = 0;
    m.lastMode = -1;
  }
  return false;
}

// Replay time in the lower corner as hours, minutes and seconds, counting 60 frames to a second:
// 219600 frames read 01:01:00.
void DrawReplayClock() {
  const int32_t frames = gReplay.framesPlayed;
  GraphicsPort& port = Graphics();
  port.DrawTextToHandle(530, 460,
                        FormatText("%.2i:%.2i:%.2i", frames / 216000, frames % 216000 / 3600,
                                   frames % 3600 / 60),
                        port.MakeColorCode(235, 235, 255), kDefaultFont, 0, 0);
}

// The F9 hint and the lock state appear only where cursor lock is allowed; setting the mode to 0
// turns a -10 request into the plain title display.
void ShowGameTitle() {
  const char* soft = SoftModeFlag >= 1 ? LookupMessage(u"【ソフトウェアモード】") : "";
  const std::string title = gBasicInfo.texts[kGameTitleSlot];
  const std::string suffix = gBasicInfo.texts[kTitleAdditionSlot];
  std::string line;
  if (LockPermitted()) {
    line = FormatText(LookupMessage(u"%s%s 　%s　 F4:画面変更 / F8:情報変更 / F9:カーソルロック[%s]"),
                      title.c_str(), suffix.c_str(), soft, OnOff());
  } else {
    line = FormatText(LookupMessage(u"%s%s 　%s　 F4:画面変更 / F8:情報変更"), title.c_str(),
                      suffix.c_str(), soft);
  }
  Graphics().SetMainWindowTitle(line);
  InfoLineMode = 0;
}

void ShowRateLine() {
  InfoLineMemory& m = gMemory;
  const int32_t internalRate = CountFrameRate(false);
  const int32_t speed = gScreenState.speedMode;
  // Rewrites only when the mode differs from lastMode (a request, or the frame after a notice) or
  // when the draw rate, internal rate or speed mode changed since the last line written.
  if (InfoLineMode == m.lastMode && m.drawRate == m.shownDrawRate &&
      internalRate == m.shownInternalRate && speed == m.shownSpeed) {
    return;
  }
  // Speed modes 0 and 1 have their own labels; any other value takes the third.
  const char* speedName = speed == 0   ? LookupMessage(u"高スペック用/なめらか")
                          : speed == 1 ? LookupMessage(u"中スペック用/ノーマル")
                                       : LookupMessage(u"低スペック用/ガクガク");
  const std::string speedText = speedName;
  const char* hint = HotkeyAllowed(kSpeedKeySlot) ? LookupMessage(u"(F5で変更)") : "";
  std::string line;
  if (LockPermitted()) {
    line = FormatText(
        LookupMessage(u"[描画FPS%d/内部FPS%d] [%s%s]　 F8:情報変更 / F9:カーソルロック[%s]"),
        m.drawRate, internalRate, speedText.c_str(), hint, OnOff());
  } else {
    line = FormatText(LookupMessage(u"[描画FPS%d/内部FPS%d] [%s%s]　 F8:情報変更"), m.drawRate,
                      internalRate, speedText.c_str(), hint);
  }
  Graphics().SetMainWindowTitle(line);
  m.shownDrawRate = m.drawRate;
  m.shownInternalRate = internalRate;
  m.shownSpeed = speed;
}

// The slowest of the last five updates as "35.4ms" and a bar: a stroke per
// millisecond up to 10, then sparser squares, then stars.
std::string UpdateTimeBar() {
  // The history is printed as thousandths of a millisecond: a slowest value of 35400 reads 35.4ms.
  int64_t slowest = 0;
  for (int64_t time : gSystemState.updateTimeHistory) slowest = std::max(slowest, time);
  std::string bar = FormatText("%lld.%lld", static_cast<long long>(slowest / 1000),
                               static_cast<long long>(slowest % 1000 / 100)) +
                    "ms";
  int added = 0;
  // One step per whole millisecond: 35400 gives steps 0 to 34, so 10 strokes, squares at 12, 15,
  // 18, 21 and 24 and a star at 30, 16 symbols; the 21-symbol cap is first reached at 56 ms.
  for (int64_t i = 0; i < slowest / 1000 && added < kBarSymbolLimit; ++i) {
    if (i < 10) {
      bar += "|";
      ++added;
    } else if (i <= 25) {
      if (i % 3 == 0) {
        bar += LookupMessage(u"■");
        ++added;
      }
    } else if (i % 5 == 0) {
      bar += LookupMessage(u"★");
      ++added;
    }
  }
  return bar;
}

// Written in test play when the frame counter is a multiple of 5: the rates with the last draw
// time, the cursor, the graph handle count, the busiest command count and the update-time bar.
void ShowTestPlayLine(int cursorX, int cursorY) {
  InfoLineMemory& m = gMemory;
  const std::string bar = UpdateTimeBar();
  // The ring stores this call's command count over the oldest of five, and the line shows the
  // largest of them.
  m.commandRing[static_cast<size_t>(m.ringIndex)] = gSystemState.FrameCommandCounter;
  m.ringIndex = (m.ringIndex + 1) % kRingSize;
  int32_t commands = 0;
  for (int32_t count : m.commandRing) commands = std::max(commands, count);
  const int32_t speed = gScreenState.speedMode;
  const char* speedWord = speed == 0 ? "NoSkip" : speed == 1 ? "Skipx2" : "Skipx3";
  const int scale = RuntimeSettings.ScreenScale;
  // The cursor is shown in game pixels: at scale 2 a window position of 400 reads 200.
  if (scale >= 2) {
    cursorX /= scale;
    cursorY /= scale;
  }
  const int64_t drawTime = gSystemState.lastDrawTime;
  GraphicsPort& port = Graphics();
  const std::string format = WithLongLong(
      LookupMessage(u"FPS[描画%d=%I64d.%I64dms<%s>/内部%d]ﾏｳｽX%d Y%d/ｽﾌﾟﾗｲﾄ%d枚 [(%d.%dk)Ev処理]=%s"));
  // Draw time and the command count are printed with one decimal: 12345 commands read 12.3k.
  port.SetMainWindowTitle(FormatText(
      format.c_str(), m.drawRate, static_cast<long long>(drawTime / 1000),
      static_cast<long long>(drawTime % 1000 / 100), speedWord, CountFrameRate(false), cursorX,
      cursorY, port.CountGraphHandles(), commands / 1000, commands % 1000 / 100, bar.c_str()));
}

// ---- the test-play overlay ----

struct Overlay {
  // Both colours are made once per overlay from the port; headings are message keys that get
  // looked up, items are printed as given.
  GraphicsPort& port = Graphics();
  uint32_t heading = port.MakeColorCode(255, 120, 120);
  uint32_t item = port.MakeColorCode(255, 255, 255);

  void Heading(int x, int y, std::u16string_view key) {
    port.DrawTextToHandle(x, y, LookupMessage(key), heading, kDefaultFont, 0, 0);
  }
  void Item(int x, int y, const std::string& text) {
    port.DrawTextToHandle(x, y, text, item, kDefaultFont, 0, 0);
  }
};

// Sound types 0 to 2 live in system-database types 1 to 3.
template <typename Visit>
void ForEachLoadedDatabaseSound(Visit visit) {
  for (int type = 0; type < 3; ++type) {
    const int32_t count = gSystemDatabase.GetDBDataCount(type + 1);
    for (int32_t id = 0; id < count; ++id) {
      // Only ids with a loaded handle are visited, so the count and the list show what is held in
      // memory.
      if (LoadedSoundHandle(type, id) != 0) visit(type, id);
    }
  }
}

int32_t CountLoadedSounds() {
  int32_t count = 0;
  ForEachLoadedDatabaseSound([&](int, int32_t) { ++count; });
  return count;
}

// The running parallel common events; the y they ended on.
int DrawParallelCommons(Overlay& overlay, int width) {
  overlay.Heading(0, 22, u"[実行中並列コモン]");
  // Items start to the right of the heading, further right when MessageLanguage is not 0.
  int x = MessageLanguage != 0 ? 160 : 120;
  int y = 22;
  for (const CommonEventRunner& runner : gMapState.parallelCommonEvents) {
    // A runner without interpreters is skipped; otherwise its id and the line of its first
    // interpreter show as id(line).
    if (runner.interpreters.empty()) continue;
    overlay.Item(x, y, FormatText("%d(%d),", runner.commonEventId, runner.interpreters[0].line));
    x += 60;
    // Each item takes 60 pixels, and a row wraps once x passes 50 pixels short of the width.
    if (x > width - 50) {
      x = 0;
      y += 12;
    }
  }
  return y;
}

std::string ChainItem(const EventInterpreter& level) {
  // Ev and the event id appear only when eventId is not -1, the common word and its id only when
  // commonId is not -1; a level that has a child shows its line minus one.
  const bool hasEvent = level.eventId != -1;
  const bool hasCommon = level.commonId != -1;
  const std::string eventId = hasEvent ? IntToText(level.eventId) : "";
  const std::string commonWord = hasCommon ? LookupMessage(u" ｺﾓﾝ") : "";
  const std::string commonId = hasCommon ? IntToText(level.commonId) : "";
  return FormatText(LookupMessage(u"<%s%s%s%s %d行>"), hasEvent ? "Ev" : "", eventId.c_str(),
                    commonWord.c_str(), commonId.c_str(),
                    level.line - (level.children.empty() ? 0 : 1));
}

// The main interpreter's call chain, four joins to a row; the y it ended on.
int DrawRunningEvents(Overlay& overlay, int y) {
  y += 15;
  overlay.Heading(0, y, u"[実行中イベント]");
  const EventInterpreter* level = &gScreenState.mainInterpreter;
  // Without a command list only the heading is drawn, and the y of that heading is returned.
  if (level->commandList == nullptr) return y;
  int x = 120;
  std::string text;
  int joins = 0;
  // Follows the first child at each level; every fourth join flushes the row, and the later rows
  // start at x 10.
  for (bool first = true; level != nullptr; first = false) {
    if (!first) {
      text += " -> ";
      if (++joins % 4 == 0) {
        overlay.Item(x, y, text);
        x = 10;
        y += 12;
        text.clear();
      }
    }
    text += ChainItem(*level);
    level = level->children.empty() ? nullptr : &level->children.front();
  }
  overlay.Item(x, y, text);
  return y;
}

void DrawLoadedFiles(Overlay& overlay, int y) {
  int line = y + 22;
  overlay.Heading(0, line, u"[読込ピクチャ]");
  // Pictures, then database sounds by their field-0 string, then sounds loaded by name, each on
  // the next 12-pixel line.
  for (const std::string& name : gPictureImageCache.names) overlay.Item(0, line += 12, name);
  overlay.Heading(0, line += 12, u"[読込サウンド]");
  ForEachLoadedDatabaseSound([&](int type, int32_t id) {
    overlay.Item(0, line += 12, gSystemDatabase.ReadDBString(type + 1, id, 0));
  });
  for (const std::string& path : SoundsLoadedByName()) overlay.Item(0, line += 12, path);

  overlay.Heading(320, 62, u"[読込スプライト]");
  // Sprites are listed in their cache index order; indices outside the entry count and slots
  // without a name are left out.
  std::vector<const std::string*> images(static_cast<size_t>(gImageCache.EntryCount()), nullptr);
  for (const auto& [name, index] : gImageCache.nameMap) {
    if (index >= 0 && static_cast<size_t>(index) < images.size()) {
      images[static_cast<size_t>(index)] = &name;
    }
  }
  int imageY = 76;
  for (const std::string* name : images) {
    if (name == nullptr) continue;
    overlay.Item(320, imageY, *name);
    imageY += 12;
  }
}

// The numbers of all pictures, ten to a row after the first eleven.
void DrawPictureNumbers(Overlay& overlay, int width, int height) {
  overlay.port.SetBlendMode(1, 120);
  overlay.port.DrawRectangle(0, 300, width, height, 0, 1);
  overlay.port.SetBlendMode(0, 255);
  int x = 0;
  int y = 322;
  const std::vector<PictureSlot>& slots = gPictures.slots;
  for (size_t index = 0; index < slots.size(); ++index) {
    overlay.Item(x, y, FormatText("%d,", slots[index].number));
    x += 60;
    // Wraps after indices 10, 20 and so on, so the first row holds 11 numbers and each later row
    // 10.
    if (index >= 1 && index % 10 == 0) {
      x = 0;
      y += 12;
    }
  }
}

void DrawDebugOverlay() {
  Overlay overlay;
  GraphicsPort& port = overlay.port;
  const int width = RuntimeSettings.WindowWidth;
  const int height = RuntimeSettings.WindowHeight;
  port.SetDrawColorScale(255, 255, 255);
  port.SetBlendMode(1, 180);
  port.DrawRectangle(0, 0, width, height, 0, 1);
  port.SetBlendMode(0, 255);
  port.SetDefaultFontName(LookupMessage(u"Meiryo"), -1);
  port.SetDefaultFontSize(11);
  port.SetDefaultFontType(2);
  port.SetDefaultFontThickness(5);
  overlay.Item(0, 0,
               FormatText(LookupMessage(u"[デバッグデータ]　　[ピクチャ %d(画像数%d)] ｽﾌﾟﾗｲﾄ数 %d / [音声数 %d]/ 現在マップ %d"),
                          static_cast<int>(gPictures.slots.size()),
                          gPictureImageCache.EntryCount(), port.CountGraphHandles(),
                          CountLoadedSounds(), gMapState.mapId));
  // The sections chain their y: the call chain starts below the last row of parallel commons, and
  // the file lists below the chain.
  int y = DrawParallelCommons(overlay, width);
  y = DrawRunningEvents(overlay, y);
  DrawLoadedFiles(overlay, y);
  DrawPictureNumbers(overlay, width, height);
}

}  // namespace

void UpdateInfoLine() {
  InfoLineMemory& m = gMemory;
  // Masked to 31 bits like every time this routine keeps.
  const int32_t now = GetTimeMs() & kClockMask;
  ++m.drawCounter;
  // The first call only starts the second; later, once a second has passed, the frames counted,
  // this one included, become the draw rate.
  if (!m.counting) {
    m.counting = true;
    m.countTime = now;
  } else if (ElapsedMs(now, m.countTime) >= kSecondMs) {
    m.drawRate = m.drawCounter;
    m.drawCounter = 0;
    m.countTime = now;
  }
  // While the notice holds the title nothing else happens in this frame, not even the replay
  // clock, and lastMode and InfoLineDrawRate keep their values.
  if (ShowScaleNotice(now)) return;
  if (ReplayPlaying) DrawReplayClock();
  int cursorX = 0;
  int cursorY = 0;
  Graphics().GetMouseCursorPos(&cursorX, &cursorY);
  // The game title is written when mode 0 has just been entered, or when -10 asks for it.
  if ((InfoLineMode == 0 && m.lastMode != 0) || InfoLineMode == -10) ShowGameTitle();
  if (InfoLineMode == 1 || InfoLineMode == -11) {
    // In test play a rate request always becomes mode 1, and the detailed line is written only
    // when the frame counter of the current second is a multiple of 5.
    if (!TestPlay()) {
      ShowRateLine();
    } else {
      InfoLineMode = 1;
      if (m.drawCounter % 5 == 0) ShowTestPlayLine(cursorX, cursorY);
    }
  }
  // F8 held in test play draws the overlay in every frame, whatever the title shows.
  if (TestPlay() && gInputState.f8.held != 0) DrawDebugOverlay();
  m.lastMode = InfoLineMode;
  InfoLineDrawRate = m.drawRate;
}

void ForgetInfoLineState() {
  // The published rate goes back to 60 as well, the start value of drawRate.
  gMemory = InfoLineMemory();
  InfoLineDrawRate = gMemory.drawRate;
}
