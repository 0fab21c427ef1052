/*
 * Serves game pads from SDL2 as the platform's XInput and multimedia-joystick calls. Every public
 * call takes the one PadState lock, starts SDL's controller system on first use, and then runs
 * RefreshLocked. RefreshLocked matches the four XInput slots and the numbered joystick list to the
 * devices attached at that moment, before anything is read. Reads poll SDL directly, because the
 * events SDL would send for pad motion are switched off at start. Device changes are found by
 * comparing attached ids with the set last reported, separately from the slot bookkeeping.
 */
#include "platform/user/Pads.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/Paths.h"

namespace platform {
namespace {

// Axes X, Y, Z, R, U and V in that order; a device's axes past the sixth are never reported.
constexpr int kAxisCount = 6;
// dwButtons holds one bit per button, so buttons past the thirty-second are left out of both the
// count and the bits.
constexpr int kButtonCount = 32;
constexpr Uint32 kLongestRumbleMs = 0xFFFF;

// Motion and device-detail events that nothing reads: pads are read by polling.
constexpr Uint32 kIgnoredEvents[] = {
    SDL_JOYAXISMOTION,        SDL_JOYBALLMOTION,          SDL_JOYHATMOTION,
    SDL_JOYBUTTONDOWN,        SDL_JOYBUTTONUP,            SDL_JOYBATTERYUPDATED,
    SDL_CONTROLLERAXISMOTION, SDL_CONTROLLERBUTTONDOWN,   SDL_CONTROLLERBUTTONUP,
    SDL_CONTROLLERDEVICEADDED, SDL_CONTROLLERDEVICEREMOVED, SDL_CONTROLLERDEVICEREMAPPED,
    SDL_CONTROLLERTOUCHPADDOWN, SDL_CONTROLLERTOUCHPADMOTION, SDL_CONTROLLERTOUCHPADUP,
    SDL_CONTROLLERSENSORUPDATE,
};

// One XInput user slot. An id of -1 marks it empty; the slot holds the opened controller until its
// device disappears from SDL's list.
struct Slot {
  SDL_JoystickID id = -1;
  SDL_GameController* controller = nullptr;
  // Zeroed at first, so a first read with nothing pressed and the sticks at rest leaves the packet
  // number at 0.
  XINPUT_GAMEPAD last{};
  DWORD packet = 0;
};

// A device served as a multimedia joystick. Its position in PadState::joysticks is the number
// callers pass, and the vector owns the open handle.
struct Joystick {
  SDL_JoystickID id;
  SDL_Joystick* joystick;
};

// Everything here is read and changed only with lock held; each public function takes it for its
// whole body.
struct PadState {
  std::mutex lock;
  // started and failed are both sticky: once SDL's controller system fails to start, every later
  // call reports no device without trying again.
  bool started = false;
  bool failed = false;
  Slot slots[XUSER_MAX_COUNT];
  std::vector<Joystick> joysticks;  // multimedia joystick numbers in order
  // Set at start and by TakePadDeviceChange, and never touched by RefreshLocked, so a change is
  // reported once however many refreshes see it.
  std::set<SDL_JoystickID> announced;  // the devices the windows were told about
};

// Made once and never deleted, so the pads stay usable while static objects are being destroyed.
PadState& State() {
  static PadState* state = new PadState;
  return *state;
}

// A device in SDL's list: its instance id, its current device index (used only to open it) and
// whether SDL can map it as a game controller.
struct Attached {
  SDL_JoystickID id;
  int index;
  bool controller;
};

// Lists devices in SDL's index order, which sets the joystick numbering. An index whose instance
// id comes back negative is left out.
std::vector<Attached> AttachedDevices() {
  std::vector<Attached> devices;
  const int count = SDL_NumJoysticks();
  for (int index = 0; index < count; ++index) {
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
    if (id >= 0) devices.push_back({id, index, SDL_IsGameController(index) == SDL_TRUE});
  }
  return devices;
}

std::set<SDL_JoystickID> IdsOf(const std::vector<Attached>& devices) {
  std::set<SDL_JoystickID> ids;
  for (const Attached& device : devices) ids.insert(device.id);
  return ids;
}

// Brings the slots and the joystick numbers up to the attached devices.
void RefreshLocked(PadState& state) {
  // Updates SDL's state for open devices; because their events are ignored, this pull is what
  // keeps the polled values current.
  SDL_GameControllerUpdate();
  const std::vector<Attached> devices = AttachedDevices();
  const std::set<SDL_JoystickID> ids = IdsOf(devices);
  // First frees slots whose device is gone, so a returning or new controller can take the lowest
  // free slot below.
  for (Slot& slot : state.slots) {
    if (slot.id < 0 || ids.contains(slot.id)) continue;
    if (slot.controller != nullptr) SDL_GameControllerClose(slot.controller);
    // Resetting to a default Slot also clears last and packet, so a controller later placed here
    // starts again from packet 0.
    slot = Slot{};
  }
  // A device already in a slot keeps it; it is neither opened again nor numbered as a joystick.
  auto slotted = [&](SDL_JoystickID id) {
    return std::any_of(std::begin(state.slots), std::end(state.slots),
                       [id](const Slot& slot) { return slot.id == id; });
  };
  for (const Attached& device : devices) {
    if (!device.controller || slotted(device.id)) continue;
    auto free = std::find_if(std::begin(state.slots), std::end(state.slots),
                             [](const Slot& slot) { return slot.id < 0; });
    // With all four slots taken, the remaining controllers stay unslotted and are numbered as
    // joysticks in the loop below.
    if (free == std::end(state.slots)) break;
    SDL_GameController* controller = SDL_GameControllerOpen(device.index);
    // A controller that SDL cannot open stays unslotted and is therefore served as a joystick
    // instead.
    if (controller == nullptr) continue;
    free->id = device.id;
    free->controller = controller;
  }
  // The list is rebuilt in device order each time. Numbers follow position, so when a device
  // earlier in the list goes, the ones after it move down by one.
  std::vector<Joystick> joysticks;
  for (const Attached& device : devices) {
    if (slotted(device.id)) continue;
    auto known = std::find_if(state.joysticks.begin(), state.joysticks.end(),
                              [&](const Joystick& joystick) { return joystick.id == device.id; });
    // The open handle moves into the new list and is nulled in the old one, so the closing loop
    // after it leaves it alone.
    if (known != state.joysticks.end()) {
      joysticks.push_back(*known);
      known->joystick = nullptr;
      continue;
    }
    // A device that cannot be opened gets no number; the ones after it take its place.
    if (SDL_Joystick* joystick = SDL_JoystickOpen(device.index)) {
      joysticks.push_back({device.id, joystick});
    }
  }
  // Whatever still holds a handle here is either unplugged or a controller that has just taken a
  // slot, and is closed.
  for (const Joystick& gone : state.joysticks) {
    if (gone.joystick != nullptr) SDL_JoystickClose(gone.joystick);
  }
  state.joysticks = std::move(joysticks);
}

// Starts SDL's pads on first use; false when they cannot start.
bool StartedLocked(PadState& state) {
  // After a successful start each call returns here at once; the hint and the event switches below
  // run once per process.
  if (state.started) return true;
  if (state.failed) return false;
  // Pads are read whether or not a window of ours has the focus.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    state.failed = true;
    return false;
  }
  // These event types are dropped instead of queued.
  for (Uint32 type : kIgnoredEvents) SDL_EventState(type, SDL_IGNORE);
  state.started = true;
  // The devices present now come with the start: no change to report.
  state.announced = IdsOf(AttachedDevices());
  return true;
}

// The controller in an XInput slot, or null when the slot is empty.
Slot* SlotLocked(PadState& state, DWORD userIndex) {
  // The slot is refreshed on every call, so a pad unplugged since the last call reads as not
  // connected.
  if (!StartedLocked(state)) return nullptr;
  RefreshLocked(state);
  // Callers have already checked that userIndex is below XUSER_MAX_COUNT.
  Slot& slot = state.slots[userIndex];
  return slot.controller != nullptr ? &slot : nullptr;
}

// The joystick number is the device's index in the list just rebuilt; a number at or past its size
// finds nothing.
Joystick* JoystickLocked(PadState& state, UINT_PTR joystickId) {
  if (!StartedLocked(state)) return nullptr;
  RefreshLocked(state);
  if (joystickId >= state.joysticks.size()) return nullptr;
  return &state.joysticks[joystickId];
}

// -32768 has no positive counterpart in a SHORT, so it maps to 32767; for example 100 becomes
// -100.
SHORT Negated(Sint16 value) { return static_cast<SHORT>(value == -32768 ? 32767 : -value); }

// Negative values become 0. 32767 gives 255, and 16384 gives 16384*255/32767 = 127 after integer
// division.
BYTE TriggerByte(Sint16 value) { return static_cast<BYTE>(std::max<int>(value, 0) * 255 / 32767); }

XINPUT_GAMEPAD ReadGamepad(SDL_GameController* controller) {
  struct ButtonBit {
    SDL_GameControllerButton button;
    WORD bit;
  };
  static constexpr ButtonBit kButtons[] = {
      {SDL_CONTROLLER_BUTTON_DPAD_UP, XINPUT_GAMEPAD_DPAD_UP},
      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, XINPUT_GAMEPAD_DPAD_DOWN},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, XINPUT_GAMEPAD_DPAD_LEFT},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, XINPUT_GAMEPAD_DPAD_RIGHT},
      {SDL_CONTROLLER_BUTTON_START, XINPUT_GAMEPAD_START},
      {SDL_CONTROLLER_BUTTON_BACK, XINPUT_GAMEPAD_BACK},
      {SDL_CONTROLLER_BUTTON_LEFTSTICK, XINPUT_GAMEPAD_LEFT_THUMB},
      {SDL_CONTROLLER_BUTTON_RIGHTSTICK, XINPUT_GAMEPAD_RIGHT_THUMB},
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, XINPUT_GAMEPAD_LEFT_SHOULDER},
      {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER},
      {SDL_CONTROLLER_BUTTON_A, XINPUT_GAMEPAD_A},
      {SDL_CONTROLLER_BUTTON_B, XINPUT_GAMEPAD_B},
      {SDL_CONTROLLER_BUTTON_X, XINPUT_GAMEPAD_X},
      {SDL_CONTROLLER_BUTTON_Y, XINPUT_GAMEPAD_Y},
  };
  // Starts zeroed so buttons that are not pressed leave their bits clear.
  XINPUT_GAMEPAD pad{};
  for (const ButtonBit& entry : kButtons) {
    if (SDL_GameControllerGetButton(controller, entry.button) != 0) pad.wButtons |= entry.bit;
  }
  auto axis = [controller](SDL_GameControllerAxis which) {
    return SDL_GameControllerGetAxis(controller, which);
  };
  pad.bLeftTrigger = TriggerByte(axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT));
  pad.bRightTrigger = TriggerByte(axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
  // SDL's sticks grow downwards; XInput's upwards.
  pad.sThumbLX = axis(SDL_CONTROLLER_AXIS_LEFTX);
  pad.sThumbLY = Negated(axis(SDL_CONTROLLER_AXIS_LEFTY));
  pad.sThumbRX = axis(SDL_CONTROLLER_AXIS_RIGHTX);
  pad.sThumbRY = Negated(axis(SDL_CONTROLLER_AXIS_RIGHTY));
  return pad;
}

// Hundredths of a degree clockwise from up, so right-up is 4500. A centred hat, or any combination
// not listed, reports JOY_POVCENTERED.
DWORD PovOfHat(Uint8 hat) {
  switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return JOY_POVCENTERED;
  }
}

}  // namespace

// Reads the slot's controller afresh each time. The packet number goes up only when the whole
// gamepad record differs from the last one read in this slot.
DWORD XInputGetState(DWORD userIndex, XINPUT_STATE* state) {
  if (userIndex >= XUSER_MAX_COUNT || state == nullptr) return ERROR_BAD_ARGUMENTS;
  PadState& pads = State();
  std::lock_guard<std::mutex> hold(pads.lock);
  Slot* slot = SlotLocked(pads, userIndex);
  if (slot == nullptr) return ERROR_DEVICE_NOT_CONNECTED;
  const XINPUT_GAMEPAD pad = ReadGamepad(slot->controller);
  // Compares the records byte by byte, so a change in any button, trigger or stick counts, however
  // small.
  if (std::memcmp(&pad, &slot->last, sizeof(pad)) != 0) {
    slot->last = pad;
    slot->packet += 1;
  }
  state->dwPacketNumber = slot->packet;
  state->Gamepad = pad;
  return ERROR_SUCCESS;
}

// Forwards both speeds to SDL unchanged, with kLongestRumbleMs as the duration, on each call.
DWORD XInputSetState(DWORD userIndex, XINPUT_VIBRATION* vibration) {
  if (userIndex >= XUSER_MAX_COUNT || vibration == nullptr) return ERROR_BAD_ARGUMENTS;
  PadState& pads = State();
  std::lock_guard<std::mutex> hold(pads.lock);
  Slot* slot = SlotLocked(pads, userIndex);
  if (slot == nullptr) return ERROR_DEVICE_NOT_CONNECTED;
  // A pad without motors ignores the speeds, as the platform does.
  SDL_GameControllerRumble(slot->controller, vibration->wLeftMotorSpeed,
                           vibration->wRightMotorSpeed, kLongestRumbleMs);
  return ERROR_SUCCESS;
}

// Fills a fresh zeroed record, so every minimum, szRegKey and szOEMVxD stay 0 or empty. A size
// smaller than JOYCAPSW is refused before the lock is taken.
UINT joyGetDevCapsW(UINT_PTR joystickId, JOYCAPSW* caps, UINT size) {
  if (caps == nullptr || size < sizeof(JOYCAPSW)) return MMSYSERR_INVALPARAM;
  PadState& pads = State();
  std::lock_guard<std::mutex> hold(pads.lock);
  Joystick* found = JoystickLocked(pads, joystickId);
  if (found == nullptr) return JOYERR_PARMS;
  SDL_Joystick* joystick = found->joystick;
  *caps = JOYCAPSW{};
  caps->wMid = SDL_JoystickGetVendor(joystick);
  caps->wPid = SDL_JoystickGetProduct(joystick);
  const char* name = SDL_JoystickName(joystick);
  const std::u16string wide = Utf8ToUtf16(name != nullptr ? name : "");
  // At most MAXPNAMELEN - 1 UTF-16 units are copied; the zeroed record supplies the terminator.
  std::copy_n(wide.begin(), std::min<size_t>(wide.size(), MAXPNAMELEN - 1), caps->szPname);
  const int axes = std::clamp(SDL_JoystickNumAxes(joystick), 0, kAxisCount);
  caps->wXmax = caps->wYmax = caps->wZmax = caps->wRmax = caps->wUmax = caps->wVmax = 65535;
  caps->wNumButtons = static_cast<UINT>(std::clamp(SDL_JoystickNumButtons(joystick), 0, kButtonCount));
  caps->wPeriodMin = 10;
  caps->wPeriodMax = 1000;
  // X and Y get no flag of their own. A device with four axes, for example, gets JOYCAPS_HASZ |
  // JOYCAPS_HASR.
  const UINT axisCaps[] = {0, 0, JOYCAPS_HASZ, JOYCAPS_HASR, JOYCAPS_HASU, JOYCAPS_HASV};
  for (int axis = 2; axis < axes; ++axis) caps->wCaps |= axisCaps[axis];
  if (SDL_JoystickNumHats(joystick) > 0) caps->wCaps |= JOYCAPS_HASPOV | JOYCAPS_POVCTS;
  caps->wMaxAxes = kAxisCount;
  caps->wNumAxes = static_cast<UINT>(axes);
  caps->wMaxButtons = kButtonCount;
  return JOYERR_NOERROR;
}

// Fields whose flag is absent from dwFlags are left as the caller set them.
UINT joyGetPosEx(UINT joystickId, JOYINFOEX* info) {
  if (info == nullptr || info->dwSize != sizeof(JOYINFOEX)) return MMSYSERR_INVALPARAM;
  PadState& pads = State();
  std::lock_guard<std::mutex> hold(pads.lock);
  Joystick* found = JoystickLocked(pads, joystickId);
  if (found == nullptr) return JOYERR_PARMS;
  SDL_Joystick* joystick = found->joystick;
  // A handle can still be in the list after its device has gone, up to the next refresh; SDL
  // reports that here.
  if (SDL_JoystickGetAttached(joystick) != SDL_TRUE) return JOYERR_UNPLUGGED;
  const DWORD flags = info->dwFlags;
  const int axes = std::clamp(SDL_JoystickNumAxes(joystick), 0, kAxisCount);
  DWORD* const axisFields[kAxisCount] = {&info->dwXpos, &info->dwYpos, &info->dwZpos,
                                         &info->dwRpos, &info->dwUpos, &info->dwVpos};
  for (int axis = 0; axis < kAxisCount; ++axis) {
    // JOY_RETURNX shifted by the axis index gives each axis's flag; shifting by 5 gives
    // JOY_RETURNV.
    if ((flags & (JOY_RETURNX << axis)) == 0) continue;
    // An axis the device lacks reads 0. Adding 32768 maps SDL's -32768..32767 to 0..65535, so a
    // missing or centred axis reports 32768.
    const int value = axis < axes ? SDL_JoystickGetAxis(joystick, axis) : 0;
    *axisFields[axis] = static_cast<DWORD>(value + 32768);
  }
  if (flags & JOY_RETURNBUTTONS) {
    const int buttons = std::clamp(SDL_JoystickNumButtons(joystick), 0, kButtonCount);
    // dwButtonNumber counts pressed buttons: buttons 0 and 3 down give dwButtons 9 and
    // dwButtonNumber 2.
    info->dwButtons = 0;
    info->dwButtonNumber = 0;
    for (int button = 0; button < buttons; ++button) {
      if (SDL_JoystickGetButton(joystick, button) == 0) continue;
      info->dwButtons |= DWORD{1} << button;
      info->dwButtonNumber += 1;
    }
  }
  if (flags & JOY_RETURNPOV) {
    // Only the first hat is read; a device without hats always reports centred.
    info->dwPOV = SDL_JoystickNumHats(joystick) > 0 ? PovOfHat(SDL_JoystickGetHat(joystick, 0))
                                                     : JOY_POVCENTERED;
  }
  return JOYERR_NOERROR;
}

// Returns false before the pads start, since StartedLocked sets the first baseline. After that,
// true once for each difference between the attached ids and the last set reported, even if the
// devices change back later.
bool TakePadDeviceChange() {
  PadState& pads = State();
  std::lock_guard<std::mutex> hold(pads.lock);
  if (!pads.started) return false;
  std::set<SDL_JoystickID> now = IdsOf(AttachedDevices());
  if (now == pads.announced) return false;
  pads.announced = std::move(now);
  return true;
}

}  // namespace platform
