// Pads and keys of the stand-in: XInput and the multimedia joysticks over
// SDL's virtual joysticks, the device-change message, and the key state that
// the message stand-in keeps from SDL's key and mouse events.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/Modules.h"
#include "platform/user/Keys.h"
#include "platform/user/Messages.h"
#include "platform/user/Pads.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/SdlEvents.h"
#include "tests/support/VirtualPads.h"

namespace {

using namespace platform;

// Virtual devices attached for one test and detached after it.
class VirtualPads : public ::testing::Test {
 protected:
  // Headless video lets SDL's events and joysticks run with no display.
  void SetUp() override {
    sdl_events::UseHeadlessVideo();
    ASSERT_TRUE(virtual_pads::Begin());
    // The pads start now; what is attached from here on is a change.
    XINPUT_STATE state{};
    XInputGetState(0, &state);
  }
  void TearDown() override { virtual_pads::End(); }

  // A controller with SDL's standard layout: six axes, fifteen buttons.
  static SDL_Joystick* AttachController() {
    // A failed attach gives index -1, and SDL_JoystickOpen then returns null, which the tests
    // assert against.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    return SDL_JoystickOpen(index);
  }
  // The unknown type keeps SDL from taking the device for a game controller, so it is served as a
  // multimedia joystick rather than as an XInput pad.
  static SDL_Joystick* AttachJoystick(int axes, int buttons, int hats) {
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, axes, buttons, hats);
    return SDL_JoystickOpen(index);
  }
};

TEST_F(VirtualPads, AControllerIsAnXInputPadWithXInputsSenses) {
  SDL_Joystick* pad = AttachController();
  ASSERT_NE(pad, nullptr);
  XINPUT_STATE state{};
  // The first controller takes slot 0; with nothing pressed no button bits are set.
  ASSERT_EQ(XInputGetState(0, &state), ERROR_SUCCESS);
  EXPECT_EQ(state.Gamepad.wButtons, 0);
  SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, -32768);
  SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -32768);  // pushed up
  SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY, 32767);  // pulled down
  SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
  SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
  SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 1);
  ASSERT_EQ(XInputGetState(0, &state), ERROR_SUCCESS);
  EXPECT_EQ(state.Gamepad.wButtons,
            XINPUT_GAMEPAD_A | XINPUT_GAMEPAD_DPAD_LEFT | XINPUT_GAMEPAD_RIGHT_SHOULDER);
  EXPECT_EQ(state.Gamepad.sThumbLX, -32768);
  // SDL's Y grows downward and XInput's upward, so Y is negated: 32767 becomes -32767, and -32768,
  // whose negation does not fit a SHORT, becomes 32767.
  EXPECT_EQ(state.Gamepad.sThumbLY, 32767);
  EXPECT_EQ(state.Gamepad.sThumbRY, -32767);
  // The full axis range maps onto 0 to 255: 32767 gives 255 and -32768 gives 0.
  EXPECT_EQ(state.Gamepad.bLeftTrigger, 255);
  EXPECT_EQ(state.Gamepad.bRightTrigger, 0);
  // The packet number stays the same while the state is unchanged and moves once a button is
  // released.
  const DWORD packet = state.dwPacketNumber;
  ASSERT_EQ(XInputGetState(0, &state), ERROR_SUCCESS);
  EXPECT_EQ(state.dwPacketNumber, packet);
  SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 0);
  ASSERT_EQ(XInputGetState(0, &state), ERROR_SUCCESS);
  EXPECT_NE(state.dwPacketNumber, packet);

  // Slot 1 is in range but empty; 4 lies past the four slots, so the argument itself is refused.
  EXPECT_EQ(XInputGetState(1, &state), ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(XInputGetState(4, &state), ERROR_BAD_ARGUMENTS);
  XINPUT_VIBRATION off{0, 0};
  EXPECT_EQ(XInputSetState(0, &off), ERROR_SUCCESS);
  EXPECT_EQ(XInputSetState(1, &off), ERROR_DEVICE_NOT_CONNECTED);
  // No joystick number serves the controller a second time.
  JOYCAPSW caps{};
  EXPECT_EQ(joyGetDevCapsW(0, &caps, sizeof(caps)), JOYERR_PARMS);
  SDL_JoystickClose(pad);
}

TEST_F(VirtualPads, PlainJoysticksAndAFifthControllerAreMultimediaJoysticks) {
  std::vector<SDL_Joystick*> opened;
  // Five controllers overflow the four XInput slots, so the fifth goes to multimedia joystick 0.
  for (int i = 0; i < 5; ++i) opened.push_back(AttachController());
  SDL_Joystick* plain = AttachJoystick(4, 3, 1);
  opened.push_back(plain);
  XINPUT_STATE state{};
  for (DWORD slot = 0; slot < 4; ++slot) EXPECT_EQ(XInputGetState(slot, &state), ERROR_SUCCESS);

  JOYCAPSW caps{};
  ASSERT_EQ(joyGetDevCapsW(0, &caps, sizeof(caps)), JOYERR_NOERROR);  // the fifth controller
  EXPECT_EQ(caps.wNumAxes, 6u);
  // The controller's six axes give Z, R, U and V beyond X and Y; it has no hat, so no POV flag.
  EXPECT_EQ(caps.wCaps, JOYCAPS_HASZ | JOYCAPS_HASR | JOYCAPS_HASU | JOYCAPS_HASV);
  ASSERT_EQ(joyGetDevCapsW(1, &caps, sizeof(caps)), JOYERR_NOERROR);  // the plain joystick
  EXPECT_EQ(caps.wNumAxes, 4u);
  EXPECT_EQ(caps.wNumButtons, 3u);
  // Four axes give Z and R only; the one hat gives a POV reported in continuous degrees.
  EXPECT_EQ(caps.wCaps, JOYCAPS_HASZ | JOYCAPS_HASR | JOYCAPS_HASPOV | JOYCAPS_POVCTS);
  EXPECT_EQ(caps.wXmax, 65535u);
  EXPECT_EQ(joyGetDevCapsW(2, &caps, sizeof(caps)), JOYERR_PARMS);
  // A size of 8 is smaller than JOYCAPSW and is refused.
  EXPECT_EQ(joyGetDevCapsW(1, &caps, 8), MMSYSERR_INVALPARAM);

  SDL_JoystickSetVirtualAxis(plain, 0, -32768);
  SDL_JoystickSetVirtualAxis(plain, 1, 32767);
  SDL_JoystickSetVirtualButton(plain, 2, 1);
  struct HatCase {
    Uint8 hat;
    DWORD pov;
  };
  // Directions are hundredths of a degree clockwise from up: up-right is 4500 and left is 27000.
  const HatCase hats[] = {{SDL_HAT_CENTERED, JOY_POVCENTERED}, {SDL_HAT_UP, 0},
                          {SDL_HAT_RIGHTUP, 4500},             {SDL_HAT_RIGHTDOWN, 13500},
                          {SDL_HAT_LEFT, 27000},               {SDL_HAT_LEFTUP, 31500}};
  for (const HatCase& c : hats) {
    SDL_JoystickSetVirtualHat(plain, 0, c.hat);
    JOYINFOEX info{};
    info.dwSize = sizeof(info);
    info.dwFlags = JOY_RETURNALL;
    ASSERT_EQ(joyGetPosEx(1, &info), JOYERR_NOERROR);
    EXPECT_EQ(info.dwPOV, c.pov) << int{c.hat};
    // A position is the SDL value plus 32768: -32768 gives 0, 32767 gives 65535, and the untouched
    // Z axis at 0 gives 32768.
    EXPECT_EQ(info.dwXpos, 0u);
    EXPECT_EQ(info.dwYpos, 65535u);
    EXPECT_EQ(info.dwZpos, 32768u);
    // Button index 2 sets bit 1 << 2 = 4, and one button is down.
    EXPECT_EQ(info.dwButtons, 4u);
    EXPECT_EQ(info.dwButtonNumber, 1u);
  }
  JOYINFOEX wrong{};
  // Any dwSize other than sizeof(JOYINFOEX) is refused.
  wrong.dwSize = 12;
  EXPECT_EQ(joyGetPosEx(1, &wrong), MMSYSERR_INVALPARAM);

  // A freed slot goes to the controller that had none; the numbers close up.
  SDL_JoystickClose(opened[1]);
  // Device index 1 is the second controller; its slot goes to the fifth controller, so joystick 0
  // becomes the plain one with 4 axes and number 1 is gone.
  SDL_JoystickDetachVirtual(1);
  ASSERT_EQ(XInputGetState(1, &state), ERROR_SUCCESS);
  ASSERT_EQ(joyGetDevCapsW(0, &caps, sizeof(caps)), JOYERR_NOERROR);
  EXPECT_EQ(caps.wNumAxes, 4u);
  EXPECT_EQ(joyGetDevCapsW(1, &caps, sizeof(caps)), JOYERR_PARMS);
  // The closed joystick leaves the list so that it is not closed a second time.
  opened.erase(opened.begin() + 1);
  for (SDL_Joystick* joystick : opened) SDL_JoystickClose(joystick);
}

TEST_F(VirtualPads, DevicesArrivingOrLeavingAfterTheStartTellEveryWindow) {
  RecordingWindow window;
  RecordingWindow::Pump();
  // Messages from creating the window are dropped so that only device changes count.
  window.Messages().clear();
  SDL_Joystick* pad = AttachJoystick(2, 2, 0);
  RecordingWindow::Pump();
  const auto changes = window.Of(WM_DEVICECHANGE);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].wParam, DBT_DEVNODES_CHANGED);
  SDL_JoystickClose(pad);
  // The plain joystick is the only attached device, so it has index 0.
  SDL_JoystickDetachVirtual(0);
  RecordingWindow::Pump();
  EXPECT_EQ(window.Of(WM_DEVICECHANGE).size(), 2u);
  // Motion is polled, never queued.
  RecordingWindow::Pump();
  // With nothing attached or detached, a further pump adds no message.
  EXPECT_EQ(window.Of(WM_DEVICECHANGE).size(), 2u);
}

TEST(StandInPadModules, XInputIsTheFirstOfItsNamesAndItsEntriesAreFound) {
  HMODULE module = LoadLibraryA("xinput1_4.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(GetProcAddress(module, "XInputGetState"), reinterpret_cast<FARPROC>(&XInputGetState));
  EXPECT_NE(GetProcAddress(module, "XInputSetState"), nullptr);
  FreeLibrary(module);
  // Other XInput names are not known modules and give null.
  EXPECT_EQ(LoadLibraryA("xinput1_3.dll"), nullptr);
  EXPECT_EQ(LoadLibraryA("xinput9_1_0.dll"), nullptr);
  HMODULE winmm = LoadLibraryA("winmm.dll");
  // The handle is not checked; a null one would make this lookup fail, and that is where a failure
  // would show.
  EXPECT_NE(GetProcAddress(winmm, "joyGetPosEx"), nullptr);
  FreeLibrary(winmm);
}

TEST(StandInKeyState, KeyAndButtonEventsKeepTheKeyState) {
  RecordingWindow window;
  // Bit 0x80 of each byte marks a key as down and bit 0x01 is its toggle.
  auto state = [] {
    std::vector<BYTE> keys(256);
    EXPECT_TRUE(GetKeyboardState(keys.data()));
    return keys;
  };
  sdl_events::Key(window.get(), SDL_SCANCODE_Z, true);
  sdl_events::Key(window.get(), SDL_SCANCODE_RSHIFT, true);
  sdl_events::Key(window.get(), SDL_SCANCODE_KP_ENTER, true);
  sdl_events::MouseButton(window.get(), SDL_BUTTON_X2, true, 3, 4);
  RecordingWindow::Pump();
  std::vector<BYTE> keys = state();
  EXPECT_EQ(keys['Z'] & 0x80, 0x80);
  EXPECT_EQ(keys[VK_RSHIFT] & 0x80, 0x80);
  // Right shift sets both its own key and the shared VK_SHIFT, but never VK_LSHIFT.
  EXPECT_EQ(keys[VK_SHIFT] & 0x80, 0x80);
  EXPECT_EQ(keys[VK_LSHIFT] & 0x80, 0);
  // Keypad Enter reports as VK_RETURN.
  EXPECT_EQ(keys[VK_RETURN] & 0x80, 0x80);
  // The X2 mouse button is kept in the same table; the coordinates play no part.
  EXPECT_EQ(keys[VK_XBUTTON2] & 0x80, 0x80);
  // The toggle is read rather than assumed, because earlier tests may have left it either way.
  const BYTE toggled = keys['Z'] & 0x01;

  // A repeat is no new press; a release clears the key and its shared key.
  sdl_events::Key(window.get(), SDL_SCANCODE_Z, true, KMOD_NONE, true);
  sdl_events::Key(window.get(), SDL_SCANCODE_RSHIFT, false);
  sdl_events::MouseButton(window.get(), SDL_BUTTON_X2, false, 3, 4);
  RecordingWindow::Pump();
  keys = state();
  // The repeat leaves the toggle as it was.
  EXPECT_EQ(keys['Z'] & 0x01, toggled);
  EXPECT_EQ(keys[VK_SHIFT] & 0x80, 0);
  EXPECT_EQ(keys[VK_RSHIFT] & 0x80, 0);
  EXPECT_EQ(keys[VK_XBUTTON2] & 0x80, 0);
  sdl_events::Key(window.get(), SDL_SCANCODE_Z, false);
  sdl_events::Key(window.get(), SDL_SCANCODE_Z, true);
  // Release, press, release adds one more press, so the toggle flips once and the down bit is
  // clear: the byte equals the flipped toggle alone.
  sdl_events::Key(window.get(), SDL_SCANCODE_Z, false);
  // Releasing Enter keeps VK_RETURN from staying down for later tests.
  sdl_events::Key(window.get(), SDL_SCANCODE_KP_ENTER, false);
  RecordingWindow::Pump();
  keys = state();
  EXPECT_EQ(keys['Z'], toggled ^ 0x01);
  // A null buffer makes the call fail.
  EXPECT_FALSE(GetKeyboardState(nullptr));
}

}  // namespace
