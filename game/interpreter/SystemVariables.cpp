// The number and string system variables. A write maps its index to an action
// that may clamp, substitute a default, store in several places and call into
// the window, input, sound or download layers; a read may give the stored
// value or a live one.
#include "game/interpreter/SystemVariables.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>
#include <utility>

#include "Sound/SoundPlay.h"
#include "game/data/BasicInfo.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/KeyConfig.h"
#include "game/interpreter/RunLoop.h"
#include "game/interpreter/VariableStore.h"
#include "game/map/Game_Player.h"
#include "game/map/MapScrollLayer.h"
#include "game/map/MapState.h"
#include "game/presentation/GameFonts.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/presentation/TextWindowState.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"
#include "game/shell/GraphicsRestore.h"
#include "game/shell/Hotkeys.h"
#include "game/shell/HttpTransfer.h"
#include "game/shell/InputState.h"
#include "game/shell/Random.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/MidiLibrary.h"
#include "game/shell/SoundManager.h"
#include "platform/Time.h"
#include "platform/user/Desktop.h"
#include "platform/user/Messages.h"

// Holds the state that system-variable writes keep outside any screen state: the BGM and BGS
// speeds and volumes, the time settings and the two gated values that reads 69 and 70 return.
SystemVariableGlobals gSystemVariableGlobals;

namespace {

// Game numbers from kGateFirst up to, but not including, kGateEnd open the gate that
// MakerFeatureGateOpen checks.
constexpr int kGateFirst = 41150;
constexpr int kGateEnd = 41230;
constexpr int kMarginVersion = 230;
constexpr int32_t kNone = -1;
constexpr int32_t kMillisecondsCap = 1999;
constexpr int kWindowFrameStyle = 7;
constexpr int kFullScreenFrameStyle = 2;
constexpr int32_t kCameraLimit = 99999;
constexpr int32_t kDiagonalLimit = 10000;
// The platform clock counts 100-nanosecond ticks, hence ten million per second; this is that
// clock's tick count at the start of 1970, which UnixNow subtracts.
constexpr int64_t kFileTimeUnixEpoch = 116444736000000000LL;
constexpr int64_t kFileTimeTicksPerSecond = 10000000;

SystemVariableGlobals& G() { return gSystemVariableGlobals; }

// The lower bound is applied first, so when low is above high the result is high.
int32_t Clamp(int32_t value, int32_t low, int32_t high) {
  return std::min(std::max(value, low), high);
}

int Tile() { return RuntimeSettings.TileSize; }
// Kept at least 1 so the divisions by the scale below never divide by zero.
int Scale() { return std::max(RuntimeSettings.ScreenScale, 1); }
// The game's own size in pixels: the window size divided by the scale, e.g. 1280 at scale 2 gives
// 640.
int GameWidth() { return RuntimeSettings.WindowWidth / Scale(); }
int GameHeight() { return RuntimeSettings.WindowHeight / Scale(); }

bool PortReady() { return GraphicsPortInstalled(); }

// With no graphics port, the window counts as active (1).
int WindowActive() { return PortReady() ? Graphics().GetWindowActiveState() : 1; }

// Seconds since 1970 from the platform's clock.
int64_t UnixNow() {
  platform::FILETIME time{};
  platform::GetSystemTimeAsFileTime(&time);
  // The two 32-bit halves are joined into one 64-bit tick count before the epoch offset is taken
  // away.
  const int64_t ticks = (static_cast<int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return (ticks - kFileTimeUnixEpoch) / kFileTimeTicksPerSecond;
}

std::tm BrokenDownNow(bool universal, int64_t offset) {
  // The offset, in seconds, is added before the time is broken down, so it can move the date as
  // well as the hour.
  const std::time_t now = static_cast<std::time_t>(UnixNow() + offset);
  std::tm parts{};
  if (universal) {
    gmtime_r(&now, &parts);
  } else {
    localtime_r(&now, &parts);
  }
  return parts;
}

int32_t DateTimePart(int32_t index) {
  // Universal time is used only when the stored setting is exactly 1; any other value gives local
  // time.
  const std::tm parts = BrokenDownNow(G().universalTime == 1, G().timeOffset);
  switch (index) {
    // std::tm counts years from 1900 and months from 0, so both are shifted to calendar numbers;
    // index 82, like any other index, gives the seconds.
    case 77: return parts.tm_year + 1900;
    case 78: return parts.tm_mon + 1;
    case 79: return parts.tm_mday;
    case 80: return parts.tm_hour;
    case 81: return parts.tm_min;
    default: return parts.tm_sec;
  }
}

// From the game's own screen size, whatever window shows it.
int32_t ScreenSizeCode() {
  const int width = gBasicInfo.ScreenWidth();
  const int height = gBasicInfo.ScreenHeight();
  // Only these three sizes have a code; any other size reads -1.
  if (width == 320 && height == 240) return 0;
  if (width == 640 && height == 480) return 1;
  if (width == 800 && height == 600) return 2;
  return -1;
}

// The scroll in pixels, folded into the range the map loop shows.
int32_t FoldedScroll(int32_t quarterPixels, int32_t cells, double visibleCells) {
  // The loop length of the map in pixels; a map with no cells reads 0 rather than dividing by
  // zero.
  const int64_t span = static_cast<int64_t>(cells) * Tile();
  if (span == 0) return 0;
  // The stored scroll is in quarter pixels. E.g. tile 16 and 30 cells give span 480 and threshold
  // (30 - 10) * 16 = 320; a stored 1600 gives 400, which is above 320 and so folds to -80.
  int64_t pixels = (quarterPixels / 4) % span;
  const double threshold = (cells - visibleCells) * Tile();
  while (static_cast<double>(pixels) > threshold) pixels -= span;
  return static_cast<int32_t>(pixels);
}

// Takes pixels and stores quarter pixels, the unit that FoldedScroll divides back out.
void WriteScrollX(int32_t value) {
  MapState& map = gMapState;
  const int32_t width = map.GetMapWidth();
  int32_t low = 0;
  // A map that does not loop stops where its last screen of 20 cells begins. E.g. 30 cells of 16
  // pixels allow 0 to 160; looping allows 1 - 160 = -159 to 320.
  int32_t high = std::max((width - 20) * Tile(), 0);
  if (map.loopX != 0) {
    low = 1 - 10 * Tile();
    high = (width - 10) * Tile();
  }
  map.scrollX = Clamp(value, low, high) * 4;
}

void WriteScrollY(int32_t value) {
  MapState& map = gMapState;
  const int32_t height = map.GetMapHeight();
  int32_t low = 0;
  // The vertical limits follow the same scheme with 15 cells per screen, or 7.5 cells when
  // looping. E.g. 20 cells of 16 pixels allow 0 to 81, and looping allows -121 to 201.
  int32_t high = std::max((height - 15) * Tile() + 1, 0);
  if (map.loopY != 0) {
    low = -static_cast<int32_t>(7.5 * Tile()) - 1;
    high = static_cast<int32_t>((height - 7.5) * Tile() + 1);
  }
  map.scrollY = Clamp(value, low, high) * 4;
}

// A channel's volume change of the BGM (0) or BGS (1): a running change keeps
// its frames, also on its last frame (0), which then lands on the new volume.
void ChangeChannelVolume(int channel, int32_t volume, int32_t frames, int32_t framesLeft) {
  SoundManager::Channel& sound = gSoundManager.channels[static_cast<size_t>(channel)];
  // A negative framesLeft means no change is running; only then is a new length set, so a running
  // change keeps its frame count.
  if (sound.framesLeft < 0) {
    sound.framesLeft = framesLeft;
    sound.fadeLength = frames;
  }
  // The change starts from the volume last aimed at, not from the volume now playing.
  sound.fadeInStartVolume = sound.targetVolume;
  sound.targetVolume = volume;
}

void SetSoundSpeed(int32_t handle, int32_t percent) {
  // A handle of -1 means no sound is playing on the channel, so nothing changes.
  if (handle == -1) return;
  // The data's own rate is the base the percentage applies to.
  SetSoundHandleFrequency(-1, handle);
  const int base = GetSoundHandleFrequency(handle);
  if (base > 0) {
    // Worked in 64 bits, so a high rate times a large percentage does not overflow. E.g. base
    // 44100 at 150 gives 66150; a base of 0 or less leaves the rate untouched.
    SetSoundHandleFrequency(static_cast<int>(static_cast<int64_t>(base) * percent / 100), handle);
  }
}

// Moves the pointer along one axis; the other stays where the pointer is now.
// The written position is also the one the next poll measures the movement
// from, so moving the pointer by script is no movement of the player's.
void SetMouseX(int32_t x) {
  // Script positions are in game pixels, and the cursor is set in window pixels, hence the
  // multiplication by the scale.
  if (PortReady()) Graphics().SetMouseCursorPos(x * Scale(), gInputState.mouseY * Scale());
  gInputState.mouseX = x;
  gInputState.previousMouseX = x;
}

void SetMouseY(int32_t y) {
  if (PortReady()) Graphics().SetMouseCursorPos(gInputState.mouseX * Scale(), y * Scale());
  gInputState.mouseY = y;
  gInputState.previousMouseY = y;
}

void ApplyMouseCursorFlag() {
  if (PortReady()) Graphics().SetMouseCursorVisible(gScreenState.mouseCursorShown);
}

void RestoreWindow() {
  GraphicsPort& port = Graphics();
  port.SendMessageW(port.GetMainWindowHwnd(), platform::WM_SYSCOMMAND, platform::SC_RESTORE, 0);
}

// Setting a rate 0.01 higher first means the final call never repeats the rate just in place, even
// when the requested scale equals the current one.
void ApplyWindowScale(double scale) {
  GraphicsPort& port = Graphics();
  port.SetWindowFrameStyle(kWindowFrameStyle);
  port.SetWindowScaleRate(scale + 0.01, -1);
  port.SetWindowFrameStyle(kWindowFrameStyle);
  port.SetWindowScaleRate(scale, -1);
}

void WriteWindowSize(int32_t value) {
  if (!PortReady()) return;
  GraphicsPort& port = Graphics();
  // Written as a percentage of the game size, at least 25, and no larger than fits the desktop.
  // E.g. a window 640 wide on a desktop 1920 wide caps it at 300, so a write of 400 applies a
  // scale of 3.0.
  int32_t percent = std::max(value, 25);
  const int width = std::max(RuntimeSettings.WindowWidth, 1);
  const int height = std::max(RuntimeSettings.WindowHeight, 1);
  percent = std::min(percent, port.GetSystemMetrics(platform::SM_CXFULLSCREEN) * 100 / width);
  percent = std::min(percent, port.GetSystemMetrics(platform::SM_CYFULLSCREEN) * 100 / height);
  // The window is taken out of the maximized state before the new scale is applied.
  RestoreWindow();
  ApplyWindowScale(percent / 100.0);
}

// Writes 0 for a window, 1 for a maximized window and 2 for full screen; any other value, or no
// graphics port, leaves the mode as it is.
void WriteScreenMode(int32_t value) {
  if (value < 0 || value > 2 || !PortReady()) return;
  GraphicsPort& port = Graphics();
  // The previous mode is captured before the flags change, because it decides the scale to restore
  // and whether graphics need reloading.
  const bool wasFullScreen = RuntimeSettings.WindowModeFlag == 0;
  const bool wasVirtual = WindowMaximized != 0;
  if (value == 0) {
    RuntimeSettings.WindowModeFlag = 1;
    WindowMaximized = 0;
    double scale = port.GetWindowScaleRate(nullptr, nullptr);
    // Leaving full screen or the maximized window, or a scale of 0.01 or less, falls back to a
    // scale of 1.
    if (scale <= 0.01 || wasFullScreen || wasVirtual) scale = 1.0;
    port.ChangeWindowMode(1);
    port.SetDrawTarget(-2);
    RestoreWindow();
    ApplyMouseCursorFlag();
    // Graphics are reloaded only after full screen; ReloadAllGraphics runs before the scale is
    // applied.
    if (wasFullScreen) ReloadAllGraphics();
    ApplyWindowScale(scale);
    int x = 0;
    int y = 0;
    port.GetWindowScreenPos(&x, &y);
    // A window whose top edge ends up above the screen is moved down to y = 0, keeping its x.
    if (y < 0) port.SetWindowScreenPos(x, 0);
  } else if (value == 1) {
    RuntimeSettings.WindowModeFlag = 1;
    WindowMaximized = 1;
    port.ChangeWindowMode(1);
    port.SetDrawTarget(-2);
    port.SetWindowFrameStyle(kFullScreenFrameStyle);
    port.SendMessageW(port.GetMainWindowHwnd(), platform::WM_SYSCOMMAND, platform::SC_MAXIMIZE,
                      0);
    ApplyMouseCursorFlag();
    if (wasFullScreen) ReloadAllGraphics();
  } else {
    RuntimeSettings.WindowModeFlag = 0;
    WindowMaximized = 0;
    port.ChangeWindowMode(0);
    port.SetDrawTarget(-2);
    ReloadAllGraphics();
    ApplyMouseCursorFlag();
  }
}

int32_t ReadScreenMode() {
  // Mirrors the codes WriteScreenMode takes.
  if (RuntimeSettings.WindowModeFlag == 0) return 2;
  return WindowMaximized != 0 ? 1 : 0;
}

int32_t ReadWindowScale() {
  if (!PortReady()) return 100;
  // The 0.001 absorbs rounding in the product, so a rate of 1.5 stored as 1.4999… still reads 150
  // rather than 149.
  return static_cast<int32_t>(Graphics().GetWindowScaleRate(nullptr, nullptr) * 100 + 0.001);
}

// Keyboard slots 1 and 2 written directly: the range check, report and swap
// of the key configuration.
void WriteKeyboardSlot(ScreenState& state, int slot, int32_t value) {
  // A code outside the keyboard range is reported and leaves the slot as it was.
  if (value < kFirstKeyboardCode || value > kLastKeyboardCode) {
    ReportKeyboardCodeOutOfRange();
    return;
  }
  AssignKeySlot(state.extraKeys.data(), slot, value);
}

// These indexes have no value; reads of them always give -1.
bool IsNoneIndex(int32_t index) {
  switch (index) {
    case 34: case 38: case 58: case 86: case 92: case 93: case 94: case 99: case 103:
    case 106: case 107: case 109: case 124: case 126: case 128: case 133: case 136:
    case 139: case 140: case 141: case 142: case 144: case 145:
      return true;
    default:
      return false;
  }
}

// Reads of these indexes give -1 unless the game passes MakerFeatureGateOpen; writes to them are
// not checked.
bool IsGated(int32_t index) {
  switch (index) {
    case 49: case 50: case 51: case 69: case 70: case 75: case 76: case 83: case 121:
      return true;
    default:
      return false;
  }
}

// Every "/" written as an escaped backslash, and doubled slashes, become one.
std::string CleanGraphicName(std::string text) {
  std::string once;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "\x01\x02\x01") == 0) {
      once += '/';
      i += 2;
    } else {
      once += text[i];
    }
  }
  std::string cleaned;
  // Each pair of slashes collapses to one, so "a//b" becomes "a/b", and "a///b" becomes "a//b".
  for (size_t i = 0; i < once.size(); ++i) {
    cleaned += once[i];
    if (once[i] == '/' && i + 1 < once.size() && once[i + 1] == '/') ++i;
  }
  return cleaned;
}

// Index 10 is the player and 11 onward are followers 0, 1 and so on; an index past the last
// follower gives null, since the size_t cast makes any lower index huge.
Game_Character* GraphicCharacter(int32_t index) {
  if (index == 10) return &gPlayer;
  const size_t follower = static_cast<size_t>(index - 11);
  return follower < gPlayer.Followers.size() ? &gPlayer.Followers[follower] : nullptr;
}

const char* PadTypeName(int type) {
  static const char* const kNames[] = {"UNKNOWN",         "XBOX_360",         "XBOX_ONE",
                                       "PS_DUAL_SHOCK_3", "PS_DUAL_SHOCK_4",  "PS_DUAL_SENSE",
                                       "SWITCH_JOY_CON_L", "SWITCH_JOY_CON_R", "SWITCH_PRO_CON",
                                       "SWITCH_HORI_PAD"};
  return type >= 0 && type <= 9 ? kNames[type] : "?????";
}

}  // namespace

bool MakerFeatureGateOpen() {
  const int number = gBasicInfo.GameNumber();
  return number >= kGateFirst && number < kGateEnd;
}

int32_t VariableStore::GetSystemVariable(int32_t index) {
  // With no screen state attached every read gives 0; a bad index gives -1.
  if (screenState == nullptr) return 0;
  if (index < 0 || index >= kSystemVariableCount || IsNoneIndex(index)) return kNone;
  if (IsGated(index) && !MakerFeatureGateOpen()) return kNone;
  // Most reads come from this store's own screen state, while those through live always come from
  // the global screen state, whichever store asks.
  ScreenState& s = *screenState;
  ScreenState& live = gScreenState;
  const HttpTransfer::Published& download = gHttpTransfer.published;
  switch (index) {
    case 0: return s.valueC;
    case 1: return s.messageWindowSettings[0];
    case 2: return s.messageWindowSettings[1];
    case 3: return s.choiceWindowSettings[0];
    case 4: return s.choiceWindowSettings[1];
    case 5: return s.messageWindowSize[0];
    case 6: return s.messageWindowSize[1];
    case 7: return s.choiceWindowValue;
    case 8: return s.fontSize;
    case 9: return s.messageValue;
    case 10: return s.messageFlag;
    case 11: return s.defaultTextSpeed;
    case 12: return MessageOpenState() != 0 ? 1 : 0;
    case 13: return live.mainInterpreter.commandList != nullptr ? 1 : 0;
    // Stored unsigned and read back signed, so a written -1 is stored as 255 and reads back as -1.
    case 14: return static_cast<int8_t>(s.choiceFlag);
    case 15: return s.inputTiming[0];
    case 16: return s.inputTiming[1];
    case 17: return s.choiceWindowSettings[3];
    case 18: return s.choiceWindowSettings[2];
    case 19: return s.choiceWindowSettings[4];
    case 20: return CurrentChoice();
    case 21: return live.textValue;
    case 22: return live.choiceValue;
    case 23: return live.rubySize;
    case 24: return s.shortA;
    case 25: return s.saveValue;
    case 26: return s.choiceOffsets[0];
    case 27: return s.choiceOffsets[1];
    case 28: return s.frameLoopValue;
    case 29: return s.valueA;
    case 30: {
      // Milliseconds since the current second began, kept between 0 and 1999. E.g. a clock at 5000
      // with the second started at 4200 reads 800; a clock that wrapped below the start reads 0.
      const int64_t since = static_cast<int64_t>(platform::timeGetTime()) -
                            static_cast<uint32_t>(gSystemState.secondStart);
      return static_cast<int32_t>(std::clamp<int64_t>(since, 0, kMillisecondsCap));
    }
    case 31: return s.frameRateValue;
    case 32: return s.valueB;
    case 33: return s.speedMode;
    case 35: {
      const bool moving = gPlayer.UpdateMovingFlag();
      return moving ? 1 : 0;
    }
    case 36: return s.PlayerImageIndex;
    case 37: return s.FollowerSpacing;
    case 39: return s.interpreterValue;
    case 40: return s.textInputBoxSize[0];
    case 41: return s.textInputBoxSize[1];
    case 42: return s.inputBoxValue;
    case 43: return download.received;
    case 44: return download.total;
    case 45: return download.speed;
    case 46: return download.elapsed;
    case 47: return download.remaining;
    case 48: return download.status;
    case 49: return s.flagA;
    case 50: return s.flagB;
    case 51: return gSystemState.value6;
    case 52: case 53: case 54: return GetKeyConfig(index - 52, true, &s);
    case 55: case 56: case 57: return GetKeyConfig(index - 55, false, &s);
    case 59: return s.interpreterValues[0];
    case 60: return s.interpreterValues[1];
    case 61: case 62: case 63: case 64: case 65:
      return s.fogSettings[static_cast<size_t>(index - 61)];
    case 66: case 67: case 68: return s.panoramaSettings[static_cast<size_t>(index - 66)];
    case 69: case 70: return G().gatedValues[static_cast<size_t>(index - 69)];
    case 71: return gInputState.mouseX;
    case 72: return gInputState.mouseY;
    case 73: return s.windowValue;
    case 74: return s.mouseCursorShown != 0 ? 1 : 0;
    case 75: return G().universalTime;
    case 76: return BrokenDownNow(false, 0).tm_isdst > 0 ? 1 : 0;
    case 77: case 78: case 79: case 80: case 81: case 82: return DateTimePart(index);
    case 83: return G().timeOffset;
    case 84: return ScreenSizeCode();
    // Reads 0 with hardware acceleration and 1 without it or with no graphics port.
    case 85: return PortReady() && Graphics().IsHardwareAccelerated() != 0 ? 0 : 1;
    case 87: case 88: case 89: case 90: case 91: {
      // A follower slot that does not exist reads -1.
      const size_t slot = static_cast<size_t>(index - 87);
      return slot < s.FollowerImageIndexes.size() ? s.FollowerImageIndexes[slot] : kNone;
    }
    case 95: return live.bgmParameters[0];
    case 96: return G().bgmSpeed;
    case 97: return live.bgsParameters[0];
    case 98: return G().bgsSpeed;
    case 100: return s.bgmVolume;
    case 101: return s.bgsVolume;
    case 102: return s.seVolume;
    // Pixels of scroll folded by the map size, with 10 visible cells across and 7.5 down.
    case 104: return FoldedScroll(gMapState.scrollX, gMapState.GetMapWidth(), 10.0);
    case 105: return FoldedScroll(gMapState.scrollY, gMapState.GetMapHeight(), 7.5);
    case 108: return gSystemState.FrameCommandCounter;
    case 110: return RandomGenerator(kRandomGet);
    case 111: return WindowActive();
    case 112: return TestPlayFlag != 0 ? 1 : 0;
    case 113: case 114: case 143: return 0;
    case 115: return ProgramVersion;
    case 116: return GameWidth();
    case 117: return GameHeight();
    case 118: return gBasicInfo.TileSize();
    case 119: return RuntimeSettings.ScreenScale;
    case 120: return ResetHistory;
    case 121: return s.valueD;
    case 122: return s.tileLayerValue;
    case 123: return s.textOption;
    case 125: return s.textValueB;
    case 127: return s.mapValue;
    case 129: return s.DiagonalSpeedPercent[0];
    case 130: return s.DiagonalSpeedPercent[1];
    case 131: return s.CameraOffset[0];
    case 132: return s.CameraOffset[1];
    case 134: return s.inputFlags[0];
    case 135: return s.inputFlags[1];
    case 137: return ReadWindowScale();
    case 138: return ReadScreenMode();
    case 146: return live.inputValue;
    default: return kNone;
  }
}

// A write with no screen state attached, or with an index out of range, does nothing; indexes with
// no case are ignored.
void VariableStore::SetSystemVariable(int32_t index, int32_t value) {
  if (screenState == nullptr || index < 0 || index >= kSystemVariableCount) return;
  ScreenState& s = *screenState;
  ScreenState& live = gScreenState;
  // Effects on the running game (layer switches, channel changes, scrolling) happen only when this
  // store is the global one; other stores only keep the value.
  const bool isLive = this == &gVariables;
  switch (index) {
    case 0: s.valueC = value; break;
    // Writing -1 stores a default derived from the tile size. E.g. tile 16 gives 8 here, 152 for
    // index 2 and 160 for index 3; index 4 gives 170 / scale, 85 at scale 2.
    case 1: s.messageWindowSettings[0] = value == -1 ? Tile() / 2 : value; break;
    case 2:
      s.messageWindowSettings[1] = value == -1 ? static_cast<int32_t>(Tile() * 9.5) : value;
      break;
    case 3: s.choiceWindowSettings[0] = value == -1 ? Tile() * 10 : value; break;
    case 4: s.choiceWindowSettings[1] = value == -1 ? 170 / Scale() : value; break;
    case 5: s.messageWindowSize[0] = static_cast<int16_t>(value); break;
    case 6: s.messageWindowSize[1] = static_cast<int16_t>(value); break;
    case 7: s.choiceWindowValue = value; break;
    case 8: s.fontSize = value; break;
    case 9: s.messageValue = value; break;
    case 10: s.messageFlag = value; break;
    case 11: s.defaultTextSpeed = value; break;
    // Stored in 8 bits, so only the low byte of the value is kept.
    case 14: s.choiceFlag = static_cast<uint8_t>(value); break;
    case 15: s.inputTiming[0] = std::max(value, 1); break;
    case 16: s.inputTiming[1] = std::max(value, 1); break;
    case 17: s.choiceWindowSettings[3] = value; break;
    case 18: s.choiceWindowSettings[2] = value; break;
    case 19: s.choiceWindowSettings[4] = value; break;
    case 21: live.textValue = value; break;
    case 22: live.choiceValue = Clamp(value, 0, 3); break;
    case 23: live.rubySize = std::max(value, 0); break;
    case 25: s.saveValue = value; break;
    case 26: case 27:
      // With data older than kMarginVersion these writes are ignored.
      if (gBasicInfo.DataVersion() >= kMarginVersion) {
        s.choiceOffsets[static_cast<size_t>(index - 26)] = value;
      }
      break;
    case 28: s.frameLoopValue = value; break;
    case 29: s.valueA = value; break;
    case 30: s.infoLineValue = value; break;
    case 33: {
      // The mode is clamped to 0 to 2, passed to the frame skip, and turned into a draw rate of 1,
      // 0.5 or 0.25.
      const int32_t mode = Clamp(value, 0, 2);
      s.speedMode = mode;
      FrameSkip = mode;
      s.DrawRate = mode == 0 ? 1.0f : mode == 1 ? 0.5f : 0.25f;
      break;
    }
    case 36: s.PlayerImageIndex = static_cast<int16_t>(value); break;
    case 37: s.FollowerSpacing = static_cast<int16_t>(value); break;
    case 40: s.textInputBoxSize[0] = static_cast<int16_t>(value); break;
    case 41: s.textInputBoxSize[1] = static_cast<int16_t>(value); break;
    case 42: s.inputBoxValue = Clamp(value, 0, 3); break;
    case 48:
      // Only -1 has an effect: it shuts the transfer down. Other values change nothing, since the
      // status is read from the transfer itself.
      if (value == -1) ShutdownHttpTransfer();
      break;
    case 52: SetKeyConfig(value, 0, true, &s); break;
    // Slots 1 and 2 go through the keyboard range check, while slot 0 is passed to SetKeyConfig
    // like the pad slots.
    case 53: case 54: WriteKeyboardSlot(s, index - 52, value); break;
    case 55: case 56: case 57: SetKeyConfig(value, index - 55, false, &s); break;
    case 59: s.interpreterValues[0] = value; break;
    case 60: s.interpreterValues[1] = value; break;
    case 61:
      s.fogSettings[0] = value;
      // The layer switches at once, even to the number it shows: its scroll
      // starts again and its speeds come from the database entry.
      if (isLive && gFogLayer != nullptr) ChangeFogImage(*gFogLayer);
      break;
    case 62: case 63: case 64: case 65:
      s.fogSettings[static_cast<size_t>(index - 61)] = value;
      break;
    case 66:
      s.panoramaSettings[0] = value;
      if (isLive && gPanoramaLayer != nullptr) ChangePanoramaImage(*gPanoramaLayer);
      break;
    case 67: case 68: s.panoramaSettings[static_cast<size_t>(index - 66)] = value; break;
    case 71: SetMouseX(value); break;
    case 72: SetMouseY(value); break;
    case 73: s.windowValue = value; break;
    case 74:
      s.mouseCursorShown = value != 0 ? 1 : 0;
      if (PortReady()) {
        Graphics().SetMouseCursorVisible(WindowActive() != 0 ? live.mouseCursorShown : 1);
      }
      break;
    // 75 and 83 write the first follower's shadow number, as 87 does; games
    // may rely on it.
    case 75: case 83: case 87: case 88: case 89: case 90: case 91: {
      const size_t slot = index >= 87 ? static_cast<size_t>(index - 87) : 0;
      if (slot < s.FollowerImageIndexes.size()) s.FollowerImageIndexes[slot] = value;
      break;
    }
    case 95:
      live.bgmParameters[0] = value;
      G().bgmVolume = value;
      // The channel volume is this value scaled by the stored master BGM volume. E.g. 80 at a
      // master of 50 gives 40.
      ChangeChannelVolume(0, value * live.bgmVolume / 100, 3, 3);
      break;
    case 96:
      G().bgmSpeed = value;
      // Streamed music changes its playback rate, and MIDI changes its tempo. E.g. 150 gives a
      // tempo factor of 1.5, applied only when the MIDI library is usable.
      if (gSoundManager.currentIsMidi == 0) {
        SetSoundSpeed(gSoundManager.channels[0].currentHandle, value);
      } else if (MidiUsable != 0) {
        MidiSetMasterTempo(static_cast<float>(value * 0.01));
      }
      break;
    case 97:
      live.bgsParameters[0] = value;
      G().bgsVolume = value;
      ChangeChannelVolume(1, value * live.bgsVolume / 100, 3, 3);
      break;
    case 98:
      G().bgsSpeed = value;
      SetSoundSpeed(gSoundManager.channels[1].currentHandle, value);
      break;
    case 100:
      // The master volume scales the last volume set through index 95 or 97. The new volume is
      // sent before the stored value is limited to 0 or more.
      if (isLive) ChangeChannelVolume(0, value * G().bgmVolume / 100, 1, 0);
      s.bgmVolume = std::max(value, 0);
      break;
    case 101:
      if (isLive) ChangeChannelVolume(1, value * G().bgsVolume / 100, 1, 0);
      s.bgsVolume = std::max(value, 0);
      break;
    case 102: s.seVolume = std::max(value, 0); break;
    case 104:
      // Scrolling is written only for the global store and goes through the clamping in
      // WriteScrollX and WriteScrollY.
      if (isLive) WriteScrollX(value);
      break;
    case 105:
      if (isLive) WriteScrollY(value);
      break;
    case 110: RandomGenerator(kRandomSet, value); break;
    case 120: ResetHistory = Clamp(value, 0, 2); break;
    case 122: s.tileLayerValue = Clamp(value, 0, 1); break;
    case 123: s.textOption = Clamp(value, 0, 1); break;
    case 125:
      // The font cache is cleared whenever the written value differs from the stored one; the
      // stored value is then clamped to 1 to 10.
      if (value != s.textValueB) ClearFontCache();
      s.textValueB = Clamp(value, 1, 10);
      break;
    case 127: s.mapValue = Clamp(value, 0, 1); break;
    case 129: case 130:
      s.DiagonalSpeedPercent[static_cast<size_t>(index - 129)] = Clamp(value, 0, kDiagonalLimit);
      break;
    case 131: case 132:
      s.CameraOffset[static_cast<size_t>(index - 131)] = Clamp(value, -kCameraLimit, kCameraLimit);
      break;
    case 134: case 135:
      // Any value of 1 or more stores 1, and any value of 0 or less stores 0.
      s.inputFlags[static_cast<size_t>(index - 134)] = Clamp(value, 0, 1) == 1 ? 1 : 0;
      break;
    case 137: WriteWindowSize(value); break;
    case 138: WriteScreenMode(value); break;
    case 146: live.inputValue = Clamp(value, 0, 1); break;
    default: break;
  }
}

std::string& VariableStore::GetStringSystemVariable(std::string& out, int32_t index) {
  // Starts empty, so any index with no case returns an empty string.
  out.clear();
  ScreenState& live = gScreenState;
  switch (index) {
    case 1: case 2: case 3: return GetKeyConfigName(out, index - 1, true);
    case 4: case 5: case 6: return GetKeyConfigName(out, index - 4, false);
    case 10: case 11: case 12: case 13: case 14: case 15:
      // A follower that does not exist leaves the result empty.
      if (Game_Character* character = GraphicCharacter(index)) out = character->GraphicName;
      break;
    case 20: out = Proxy; break;
    case 21: out = ProxyPort; break;
    case 25: out = LastMessageText(); break;
    case 26: out = live.stringA; break;
    case 27: out = live.stringB; break;
    case 30: out = live.panoramaImage; break;
    case 31: out = live.fogImage; break;
    case 33: out = live.bgmName; break;
    case 34: out = live.bgsName; break;
    case 52: out = DataFolder; break;
    case 54: out = LastErrorText; break;
    case 55: out = MakeCallChainText(RunningInterpreter.interpreter, false); break;
    // The library numbers its pads from 1.
    case 70:
      if (PortReady() && Graphics().GetPadCount() > 0) {
        Graphics().GetPadNames(PadKeyboardFlag | 1, &out, nullptr);
      }
      break;
    case 71:
      if (PortReady() && Graphics().GetPadCount() > 0) {
        out = PadTypeName(Graphics().GetPadControllerType(1));
      }
      break;
    default:
      // Indexes 40 to 49 give the ten choice texts in order.
      if (index >= 40 && index <= 49) out = ChoiceTexts()[static_cast<size_t>(index - 40)];
      break;
  }
  return out;
}

// The out parameter is only cleared; nothing is returned through it.
void VariableStore::SetStringSystemVariable(std::string& out, int32_t index, std::string text) {
  out.clear();
  ScreenState& live = gScreenState;
  switch (index) {
    case 10: case 11: case 12: case 13: case 14: case 15:
      if (Game_Character* character = GraphicCharacter(index)) {
        character->SetGraphic(CleanGraphicName(std::move(text)));
      }
      break;
    case 20: Proxy = std::move(text); break;
    case 21: ProxyPort = std::move(text); break;
    case 26: live.stringA = std::move(text); break;
    case 27: live.stringB = std::move(text); break;
    case 30:
      live.panoramaImage = std::move(text);
      // Writing an image name also sets a flag, which marks that the layer was given by name.
      gSystemState.panoramaByName = 1;
      break;
    case 31:
      live.fogImage = std::move(text);
      gSystemState.fogByName = 1;
      break;
    default: break;
  }
}
