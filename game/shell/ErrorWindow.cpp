// The error window: logs a report, keeps it for the scripts and the debug
// log, draws it over the screen and waits for the player.
#include "game/shell/ErrorWindow.h"

#include <algorithm>
#include <string>
#include <utility>

#include "Window/Window.h"
#include "game/data/SaveDataStore.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/RunLoop.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/MaskScreen.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/DebugLog.h"
#include "game/shell/DebugLogWindow.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/FrameLoop.h"
#include "game/shell/GameRecords.h"
#include "game/shell/Hotkeys.h"
#include "game/shell/InputPoll.h"
#include "game/shell/InputState.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"

// Points at the real drawing and waiting functions until a headless run swaps in its own pair.
ErrorWindowDisplay gErrorWindowDisplay{&DrawErrorWindow, &WaitForErrorDismissal};

namespace {

constexpr int kDefaultFont = -2;
constexpr int kBoxTop = 192, kBoxBottom = 288;
constexpr int kHeadingY = 200, kDetailY = 234, kLocationY = 260, kTextX = 10;
constexpr int kSecondHalfDrop = 10;
// A held confirm dismisses once it was seen in more polls than this.
constexpr int kHeldPolls = 10;
constexpr int kWaitMs = 16;
const char* const kLogSeparator = "--------------------";

// Everything up to and including the first occurrence of the folder goes.
std::string CutThroughFolder(std::string text) {
  // Text before the folder goes as well: with GameFolder "C:/G/", the text "Load C:/G/Data/a.png"
  // becomes "Data/a.png". An empty folder leaves the text unchanged.
  if (GameFolder.empty()) return text;
  const size_t at = text.find(GameFolder);
  if (at != std::string::npos) text.erase(0, at + GameFolder.size());
  return text;
}

std::string CutLeadingFolder(std::string text) {
  // Unlike CutThroughFolder, this cuts the folder only when the text begins with it.
  if (!GameFolder.empty() && text.starts_with(GameFolder)) text.erase(0, GameFolder.size());
  return text;
}

// Half the bytes, moved back to the start of the UTF-8 character there, so
// that neither line shows a broken character.
size_t HalfAtCharacterStart(const std::string& text) {
  // A 10-byte text splits at byte 5. If byte 5 is a continuation byte, the split moves back to the
  // nearest lead byte.
  size_t half = text.size() / 2;
  while (half > 0 && (static_cast<unsigned char>(text[half]) & 0xC0) == 0x80) --half;
  return half;
}

// A text as wide as the window or wider goes in two lines.
void DrawReportLine(GraphicsPort& port, const std::string& text, int y, uint32_t white) {
  // A line narrower than the window draws once. Anything as wide or wider is split in half by
  // bytes, and the second half is not measured again.
  if (port.GetTextWidthToHandle(text, -1, kDefaultFont, 0) < RuntimeSettings.WindowWidth) {
    port.DrawTextToHandle(kTextX, y, text, white, kDefaultFont, 0, 0);
    return;
  }
  const size_t half = HalfAtCharacterStart(text);
  port.DrawTextToHandle(kTextX, y, text.substr(0, half), white, kDefaultFont, 0, 0);
  port.DrawTextToHandle(kTextX, y + kSecondHalfDrop, text.substr(half), white, kDefaultFont, 0,
                        0);
}

// Where the command loop last was, as the debug log shows it after a report.
std::string RecordedPointSuffix() {
  // Built from the recorded point, not from a live interpreter. Event 12 with no common event
  // gives " -->[MapEv 12/" followed by the line in the catalogue's format.
  std::string suffix = " -->[";
  if (RunningInterpreter.eventId != -1) suffix += FormatText("MapEv %d/", RunningInterpreter.eventId);
  if (RunningInterpreter.commonId != -1) {
    suffix += FormatText(LookupMessage(u"ｺﾓﾝ%d/"), RunningInterpreter.commonId);
  }
  suffix += FormatText(LookupMessage(u"%d行]"), RunningInterpreter.line);
  return suffix;
}

// Every interpreter stops for this frame and the main loop ends.
void Quit() {
  // The counter at its limit stops every interpreter for this frame, and SceneMode -1 makes
  // RunFrameLoop return after StepFrame.
  gSystemState.FrameCommandCounter = kFrameCommandLimit;
  gSystemState.SceneMode = -1;
}

// False when the second pump reports the end of the program.
bool PumpTwice() {
  // The first pump's result is ignored, so only an end reported by the second pump counts.
  gFrameLoopCalls.pump();
  return gFrameLoopCalls.pump() == 0;
}

}  // namespace

void DrawErrorWindow(const ErrorReport& report) {
  if (!GraphicsPortInstalled()) return;
  GraphicsPort& port = Graphics();
  // These font settings persist after drawing. WaitForErrorDismissal restores only the size, from
  // gScreenState.fontSize.
  port.SetDefaultFontName(LookupMessage(u"Meiryo"), -1);
  port.SetDefaultFontSize(11);
  port.SetDefaultFontType(2);
  port.SetDefaultFontThickness(5);
  const int scale = std::max(1, RuntimeSettings.ScreenScale);
  // The width is rounded down to a multiple of the scale: 645 at scale 2 gives 644. A scale below
  // 1 counts as 1.
  const int width = RuntimeSettings.WindowWidth / scale * scale;
  port.SetBlendMode(1, 240);
  port.DrawRectangle(0, kBoxTop, width, kBoxBottom, port.MakeColorCode(0, 50, 0), 1);
  port.SetBlendMode(0, 255);
  port.SetDrawColorScale(255, 255, 255);
  const uint32_t white = port.MakeColorCode(255, 255, 255);
  DrawReportLine(port, report.heading, kHeadingY, white);
  DrawReportLine(port, report.detail, kDetailY, white);
  // The location is always drawn as one line, however wide it is.
  port.DrawTextToHandle(kTextX, kLocationY, report.location, white, kDefaultFont, 0, 0);
  port.FlipScreen();
}

bool WaitForErrorDismissal() {
  // False as soon as a pump reports the end of the program, whether before or during the polling.
  if (!PumpTwice()) return false;
  int heldPolls = 0;
  while (true) {
    PollInput(gInputState);
    const InputState& input = gInputState;
    // F11 or F12 held runs the hotkeys and ends the wait without a confirm.
    if (input.f12.held != 0 || input.f11.held != 0) {
      HandleHotkeys(false);
      break;
    }
    if (input.confirmPressed != 0 || input.mousePressed[0] != 0) break;
    if (input.confirmHeld != 0 || input.mouseHeld[0] != 0) {
      // Holding confirm or the left button counts polls, and any poll without a hold resets the
      // count. The 11th held poll in a row dismisses, about 176 ms of waits plus pumping.
      if (++heldPolls > kHeldPolls) break;
    } else {
      heldPolls = 0;
    }
    gFrameLoopCalls.wait(kWaitMs);
    if (!PumpTwice()) return false;
  }
  // Only when the player dismissed the report; an ending program returns before this.
  if (GraphicsPortInstalled()) Graphics().SetDefaultFontSize(gScreenState.fontSize);
  return true;
}

bool ErrorWindowTakesReports() {
  // Reports are taken only with no reload pending, no frame stop and SceneMode above 0.
  return !ReloadPending && gSystemState.StopFrameFlag == 0 && gSystemState.SceneMode > 0;
}

void ShowErrorWindow(bool flushSaves, std::string heading, std::string detail,
                     std::string location) {
  if (!ErrorWindowTakesReports()) return;
  if (gMaskScreen.active != 0 && GraphicsPortInstalled()) Graphics().SetMaskLayerEnabled(0);
  // Queued saves are written before anything is logged or drawn.
  if (flushSaves) FlushPendingSaves();

  // The heading loses everything through the game folder. The detail and location lose the folder
  // only when they begin with it.
  ErrorReport report{flushSaves, CutThroughFolder(std::move(heading)),
                     CutLeadingFolder(std::move(detail)), CutLeadingFolder(std::move(location))};
  // All four lines are logged before the closing check, so a report is written to the file even
  // when play is ending. The results are ignored.
  AppendErrorLog(report.heading);
  AppendErrorLog(report.detail);
  AppendErrorLog(report.location);
  AppendErrorLog(kLogSeparator);

  // With the window closing or the scene already at -1, the report is not drawn or added to the
  // debug log, LastErrorText is left unchanged, and play is ended instead.
  if (GetWindowClosingFlag() != 0 || gSystemState.SceneMode == -1) {
    Quit();
    return;
  }
  gErrorWindowDisplay.draw(report);

  // AppendDebugLog runs right away because the modal wait that follows runs no frames to refresh
  // the window.
  AppendDebugLogLine(report.heading);
  AppendDebugLogLine(report.detail);
  // Set before the suffix is added, so the scripts see the location without the recorded point.
  LastErrorText = report.heading + "\n" + report.detail + "\n" + report.location;
  AppendDebugLogLine(report.location + RecordedPointSuffix());
  AppendDebugLog();

  // A wait ending because the program ends also ends play.
  if (!gErrorWindowDisplay.wait()) Quit();
}

void ShowErrorWindowWhileStopped(bool flushSaves, std::string heading, std::string detail,
                                 std::string location) {
  // The stop flag is saved, cleared so ErrorWindowTakesReports can pass, and put back unchanged
  // after the report.
  const uint8_t held = gSystemState.StopFrameFlag;
  gSystemState.StopFrameFlag = 0;
  ShowErrorWindow(flushSaves, std::move(heading), std::move(detail), std::move(location));
  gSystemState.StopFrameFlag = held;
}

std::string MakeProcessingPointText() {
  std::string text = LookupMessage(u"処理地点:【");
  // A live interpreter is preferred. Without one, the last recorded event, common event and line
  // are used.
  const EventInterpreter* running = RunningInterpreter.interpreter;
  const int32_t eventId = running != nullptr ? running->eventId : RunningInterpreter.eventId;
  const int32_t commonId = running != nullptr ? running->commonId : RunningInterpreter.commonId;
  const int32_t line = running != nullptr ? running->line : RunningInterpreter.line;
  if (eventId != -1) text += FormatText(LookupMessage(u"マップEv %d "), eventId);
  if (commonId != -1) text += FormatText(LookupMessage(u"コモンEv %d "), commonId);
  text += FormatText(LookupMessage(u"行 %d 】"), line);
  if (running != nullptr && running->parent != nullptr) {
    // The callers' chain is joined onto one line by removing its CR LF pairs, leaving " <- "
    // between items. Each caller's line is one less, because ChainItem subtracts 1 for an
    // interpreter with callees.
    text += "       <=[ " + ReplaceAll(MakeCallChainText(running->parent, true), "\r\n", "") + " ]";
  }
  return text;
}
