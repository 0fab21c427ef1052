// The input queries over the window stand-in: keys and mouse injected as SDL
// events, pads as SDL's virtual game controllers and joysticks, touch frames
// and the cursor in screen-image coordinates.
#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "Graphics/GraphicsScreen.h"
#include "Window/Input.h"
#include "Window/InputDevices.h"
#include "WindowTestSupport.h"
#include "platform/Modules.h"
#include "platform/user/Pads.h"
#include "tests/doubles/LogDouble.h"
#include "tests/support/VirtualPads.h"

namespace {

using namespace platform;

// Rumbles the virtual controllers received, newest last.
std::vector<std::pair<Uint16, Uint16>>& Rumbles() {
  // Function-local, so every test shares one list; SetUp clears it, so each test sees only the
  // speeds sent during its own run.
  static std::vector<std::pair<Uint16, Uint16>> rumbles;
  return rumbles;
}

// The virtual controller's rumble callback records the low and high motor speeds it is sent and
// returns 0, which SDL takes as success.
int RecordRumble(void*, Uint16 low, Uint16 high) {
  Rumbles().emplace_back(low, high);
  return 0;
}

class InputTest : public WindowLayerTest {
 protected:
  // Virtual pads are set up after the window layer and before any test attaches a device; an
  // ASSERT failure here ends the test before its body runs.
  void SetUp() override {
    WindowLayerTest::SetUp();
    WindowSettings.osVersionCode = 268;  // Windows 10, as the system information names it
    ASSERT_TRUE(virtual_pads::Begin());
    Rumbles().clear();
  }
  void TearDown() override {
    // Input is shut down before the joysticks it may hold are closed and before the virtual pads
    // end, the reverse of the order of setup.
    ShutdownInputSystem();
    for (SDL_Joystick* joystick : opened_) SDL_JoystickClose(joystick);
    virtual_pads::End();
    WindowLayerTest::TearDown();
  }

  // A controller with SDL's standard layout, whose motors report to Rumbles.
  SDL_Joystick* AttachController() {
    // The descriptor is zeroed first, so every callback but Rumble stays null, and its version
    // field must be set for SDL to accept it.
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    // With the maximum counts, every standard controller axis and button exists, so the controller
    // enums index it directly.
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.Rumble = RecordRumble;
    return Open(SDL_JoystickAttachVirtualEx(&desc));
  }
  SDL_Joystick* AttachJoystick(int axes, int buttons, int hats) {
    // An unknown type gives a plain joystick, which the tests expect not to read as an XInput pad.
    return Open(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, axes, buttons, hats));
  }

  // Starts the window and input; the first query only starts input.
  void StartInput() {
    // The attached pads are marked present before the start so that the start enumerates them;
    // even so, the first, starting query reports 0 pads.
    virtual_pads::PresentAtStart();
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(GetPadCount(), 0);
    ASSERT_EQ(InputSystem.started, 1);
  }

  LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendMessageW(Main(), message, wParam, lParam);
  }

  void Keys(std::initializer_list<SDL_Scancode> keys, bool down) {
    for (SDL_Scancode key : keys) sdl_events::Key(Main(), key, down);
  }

 private:
  SDL_Joystick* Open(int index) {
    // Every opened joystick is kept so TearDown can close it after input is shut down.
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    opened_.push_back(joystick);
    return joystick;
  }
  std::vector<SDL_Joystick*> opened_;
};

TEST_F(InputTest, ThePadOneKeyMapReadsArrowsAndZWithoutPads) {
  // Start is called directly here, not StartInput, so the first bit query is the one that starts
  // input.
  ASSERT_EQ(Start(), 0);
  // The first query starts input and gives no data yet.
  Keys({SDL_SCANCODE_UP, SDL_SCANCODE_LEFT, SDL_SCANCODE_Z}, true);
  EXPECT_EQ(GetPadInputBits(0x1000), 0);
  EXPECT_EQ(InputSystem.started, 1);
  // Up reads 8, left 2 and Z 16 in the keyboard map; the flag 0x1000 picks the keyboard, and index
  // 1 reads the same map as index 0.
  EXPECT_EQ(GetPadInputBits(0x1000), 8 | 2 | 16);
  EXPECT_EQ(GetPadInputBits(0x1001), 8 | 2 | 16);
  Keys({SDL_SCANCODE_UP, SDL_SCANCODE_LEFT, SDL_SCANCODE_Z}, false);
  Keys({SDL_SCANCODE_DOWN, SDL_SCANCODE_RIGHT, SDL_SCANCODE_SPACE, SDL_SCANCODE_ESCAPE}, true);
  // Down 1, right 4, Space bit 13 and Escape bit 12; the first set was released, so none of its
  // bits remain.
  EXPECT_EQ(GetPadInputBits(0x1000), 1 | 4 | (1 << 13) | (1 << 12));
  // Without the keyboard flag, and for maps no pad has, nothing.
  EXPECT_EQ(GetPadInputBits(1), 0);
  EXPECT_EQ(GetPadInputBits(0x1000 | 500), 0);
  EXPECT_EQ(GetPadInputBits(0x1002), 0);  // pad 2's map is empty
  Keys({SDL_SCANCODE_DOWN, SDL_SCANCODE_RIGHT, SDL_SCANCODE_SPACE, SDL_SCANCODE_ESCAPE}, false);
  EXPECT_EQ(GetPadInputBits(0x1000), 0);
}

TEST_F(InputTest, EnterSetsBothReturnCodesAndKeysReadAsScanCodes) {
  StartInput();
  Keys({SDL_SCANCODE_RETURN, SDL_SCANCODE_A, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_F12}, true);
  char keys[256];
  // Every entry starts at 7, so the 0-or-1 check below proves that all 256 entries are written.
  std::memset(keys, 7, sizeof(keys));
  ASSERT_EQ(GetAllKeyStates(keys), 0);
  std::vector<int> down;
  for (int code = 0; code < 256; ++code) {
    if (keys[code] != 0) down.push_back(code);
    EXPECT_TRUE(keys[code] == 0 || keys[code] == 1);
  }
  // Enter sets both 28 and 156, A reads 30, right Shift 54 and F12 88.
  EXPECT_EQ(down, (std::vector<int>{28, 30, 54, 88, 156}));
  EXPECT_EQ(IsKeyDown(156), 1);
  EXPECT_EQ(IsKeyDown(29), 0);
  // Codes outside 0 to 255 read as up rather than failing.
  EXPECT_EQ(IsKeyDown(-1), 0);
  EXPECT_EQ(IsKeyDown(256), 0);
  Keys({SDL_SCANCODE_RETURN, SDL_SCANCODE_A, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_F12}, false);
  EXPECT_EQ(IsKeyDown(28), 0);
}

TEST_F(InputTest, QueriesWhileTheWindowClosesStartNothing) {
  ASSERT_EQ(Start(), 0);
  // While the window closes, queries return 0 and leave input unstarted.
  WindowSettings.closing = 1;
  EXPECT_EQ(GetPadInputBits(0x1000), 0);
  EXPECT_EQ(GetPadCount(), 0);
  EXPECT_EQ(InputSystem.started, 0);
  WindowSettings.closing = 0;
  // Input never started, so there are no pads to release and the call fails.
  EXPECT_EQ(ReleasePads(), -1);
}

TEST_F(InputTest, TheStartLogsXInputAndGoesOnWithoutDirectInput) {
  // Direct input is asked for, but getting it fails here, so both flags below end up 1 and the
  // start goes on with XInput alone.
  SetDirectInputEnabled(1);
  const int loads = GetModuleLoadCount("xinput1_4.dll");
  StartInput();
  EXPECT_TRUE(Logged("XInput DLL の読み込み中... "));
  EXPECT_TRUE(Logged("DirectInput8 の取得を試みます..."));
  EXPECT_TRUE(Logged("取得に失敗。"));
  EXPECT_TRUE(Logged("DirectInput を使用しません。\n"));
  EXPECT_TRUE(Logged("パッドの数は 0 個です\n"));
  EXPECT_TRUE(Logged("入力関連の初期化をしました\n"));
  EXPECT_EQ(InputSystem.directInputOff, 1);
  EXPECT_EQ(InputSystem.directInputForced, 1);
  // The start loads the XInput module once, and the shutdown below unloads it, bringing the count
  // back.
  EXPECT_EQ(GetModuleLoadCount("xinput1_4.dll"), loads + 1);
  EXPECT_EQ(InputSystem.defaultDeadZone, 22937);
  EXPECT_EQ(InputSystem.keyMap[0][4][0], 44);
  ClearLoggedTexts();
  EXPECT_EQ(ShutdownInputSystem(), 0);
  EXPECT_TRUE(Logged("入力関連の終了処理... 完了\n"));
  EXPECT_EQ(GetModuleLoadCount("xinput1_4.dll"), loads);
  EXPECT_EQ(InputSystem.started, 0);
}

TEST_F(InputTest, AVirtualControllerIsAnXInputPadAndAJoystickFollows) {
  // The controller attaches first and becomes pad 1; the plain joystick becomes pad 2.
  SDL_Joystick* pad = AttachController();
  SDL_Joystick* stick = AttachJoystick(2, 4, 1);
  StartInput();
  EXPECT_TRUE(Logged("XInput 対応コントローラー No.0 を入力ナンバー 1 で登録します\n"));
  EXPECT_TRUE(Logged("XInput 対応コントローラー No.1 の接続は確認できませんでした\n"));
  EXPECT_TRUE(Logged("パッドの数は 2 個です\n"));
  EXPECT_EQ(GetPadCount(), 2);
  EXPECT_EQ(IsXInputPad(1), 1);
  EXPECT_EQ(IsXInputPad(2), 0);
  // Indexes past the pad count give -1, while a pad that is not XInput gives 0.
  EXPECT_EQ(IsXInputPad(3), -1);
  EXPECT_EQ(GetPadControllerType(1), 2);
  EXPECT_EQ(GetPadControllerType(2), -1);
  char instance[PadNameUnits] = {};
  char product[PadNameUnits] = {};
  ASSERT_EQ(GetPadNames(1, instance, product), 0);
  EXPECT_STREQ(instance, "Controller (XBOX 360 For Windows)");
  EXPECT_STREQ(product, "Controller (XBOX 360 For Windows)");
  EXPECT_EQ(GetPadNames(1, nullptr, nullptr), 0);
  EXPECT_EQ(GetPadNames(2, instance, product), -1);

  // One stick and trigger setting with the state and bits it should read; each case sets all four
  // axes, so nothing carries over from the case before.
  struct StickCase {
    const char* name;
    Sint16 leftX;
    Sint16 leftY;
    Sint16 leftTrigger;
    Sint16 rightTrigger;
    int x;
    int y;
    int z;
    int bits;
  };
  const StickCase cases[] = {
      {"full left", -32768, 0, -32768, -32768, -1000, 0, 0, 2},
      {"inside the dead zone", 11000, -11000, -32768, -32768, 0, 0, 0, 0},
      {"pushed up", 0, -32768, -32768, -32768, 0, -1000, 0, 8},
      {"half right", 22000, 0, -32768, -32768, 494, 0, 0, 4},
      {"both triggers", 0, 0, 32767, 32767, 0, 0, 0, 0},
      {"left trigger", 0, 0, 32767, -32768, 0, 0, 1000, 0},
      {"right trigger", 0, 0, -32768, 32767, 0, 0, -1000, 0},
  };
  // Triggers at -32768 are released; the left trigger alone reads z +1000 and the right alone
  // -1000, so both full cancel to 0, and 11000 each way stays inside the default dead zone.
  for (const StickCase& c : cases) {
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, c.leftX);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, c.leftY);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, c.leftTrigger);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, c.rightTrigger);
    PadDirectInputState state{};
    // The stick reads as x and y from -1000 to 1000, and with no d-pad held pov[0] stays -1.
    ASSERT_EQ(GetPadDirectInputState(1, &state), 0);
    EXPECT_EQ(state.x, c.x) << c.name;
    EXPECT_EQ(state.y, c.y) << c.name;
    EXPECT_EQ(state.z, c.z) << c.name;
    EXPECT_EQ(state.pov[0], -1) << c.name;
    EXPECT_EQ(GetPadInputBits(1), c.bits) << c.name;
  }
  SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
  SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  // Up and right give pov 4500; B and Start land in buttons 1 and 7 at 0x80.
  SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
  SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
  SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_B, 1);
  SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_START, 1);
  PadDirectInputState state{};
  ASSERT_EQ(GetPadDirectInputState(1, &state), 0);
  EXPECT_EQ(state.pov[0], 4500);
  EXPECT_EQ(state.buttons[1], 0x80);
  EXPECT_EQ(state.buttons[7], 0x80);
  // Button n reads as bit 4 + n: B (1) gives bit 5 and Start (7) gives bit 11, beside up 8 and
  // right 4.
  EXPECT_EQ(GetPadInputBits(1), 8 | 4 | (1 << 5) | (1 << 11));
  PadXInputState xinput{};
  ASSERT_EQ(GetPadXInputState(1, &xinput), 0);
  EXPECT_EQ(xinput.buttons[0], 1);   // d-pad up
  EXPECT_EQ(xinput.buttons[3], 1);   // d-pad right
  EXPECT_EQ(xinput.buttons[4], 1);   // start
  EXPECT_EQ(xinput.buttons[13], 1);  // B
  EXPECT_EQ(xinput.buttons[12], 0);
  // Filled with 9 so the check after the failing call shows that the call zeroes the state.
  std::memset(&xinput, 9, sizeof(xinput));
  EXPECT_EQ(GetPadXInputState(2, &xinput), -1);
  EXPECT_EQ(xinput.leftTrigger, 0);

  // The joystick: POV 4500 with X at -500 reads up, right and left together.
  const int x = 10650 - 32768;  // -500 after the default dead zone
  SDL_JoystickSetVirtualAxis(stick, 0, static_cast<Sint16>(x));
  // The hat at right-up reads pov 4500, which counts as up and right, while X at -500 counts as
  // left, so three directions are held at once.
  SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_RIGHTUP);
  SDL_JoystickSetVirtualButton(stick, 3, 1);
  ASSERT_EQ(GetPadDirectInputState(2, &state), 0);
  EXPECT_EQ(state.x, -500);
  EXPECT_EQ(state.pov[0], 4500);
  // Joystick button 3 gives bit 4 + 3 = 7, the same rule as the controller's buttons.
  EXPECT_EQ(GetPadInputBits(2), 8 | 4 | 2 | (1 << 7));
  // Keyboard map 2 is empty, so the flagged index adds nothing to pad 2's own bits.
  EXPECT_EQ(GetPadInputBits(0x1002), 8 | 4 | 2 | (1 << 7));
  std::memset(&state, 9, sizeof(state));
  // A failing state query writes a neutral state: zero axes and -1 for every pov.
  EXPECT_EQ(GetPadDirectInputState(3, &state), -1);
  EXPECT_EQ(state.x, 0);
  EXPECT_EQ(state.pov[3], -1);
  EXPECT_EQ(GetPadInputBits(3), 0);
}

TEST_F(InputTest, OnlyTheEightDpadDirectionsGiveAnAngle) {
  SDL_Joystick* pad = AttachController();
  StartInput();
  constexpr int up = 1;
  constexpr int down = 2;
  constexpr int left = 4;
  constexpr int right = 8;
  const struct {
    int held;
    int pov;
  } cases[] = {
      {0, -1},
      {up, 0},
      {up | right, 4500},
      {right, 9000},
      {right | down, 13500},
      {down, 18000},
      {down | left, 22500},
      {left, 27000},
      {left | up, 31500},
      {up | down, -1},
      {left | right, -1},
      {up | down | right, -1},
      {left | right | down, -1},
      {up | down | left, -1},
      {left | right | up, -1},
      {up | down | left | right, -1},
  };
  for (const auto& c : cases) {
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_UP, (c.held & up) != 0);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN, (c.held & down) != 0);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT, (c.held & left) != 0);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, (c.held & right) != 0);
    PadDirectInputState state{};
    ASSERT_EQ(GetPadDirectInputState(1, &state), 0);
    // Angles go in steps of 4500 clockwise from up at 0; any opposite pair held gives -1, even
    // with a third direction.
    EXPECT_EQ(state.pov[0], c.pov) << "held " << c.held;
  }
}

TEST_F(InputTest, DeadZonesAreClampedAndAppliedToTheConversion) {
  SDL_Joystick* pad = AttachController();
  StartInput();
  // 1.5 is clamped to 1.0, stored as 65536 and marked changed.
  EXPECT_EQ(SetPadDeadZone(1, 1.5), 0);
  EXPECT_EQ(InputSystem.pads[0].deadZone, 65536);
  EXPECT_DOUBLE_EQ(InputSystem.pads[0].deadZoneDouble, 1.0);
  EXPECT_EQ(InputSystem.pads[0].deadZoneChanged, 1);
  SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 32000);
  PadDirectInputState state{};
  GetPadDirectInputState(1, &state);
  // With the full dead zone even 32000 reads 0.
  EXPECT_EQ(state.x, 0);  // everything inside the dead zone
  // Clamped to 0, which leaves the plain scale: 32000 * 1000 / 32767 truncates to 976.
  SetPadDeadZone(1, -2.0);
  EXPECT_EQ(InputSystem.pads[0].deadZone, 0);
  GetPadDirectInputState(1, &state);
  EXPECT_EQ(state.x, 32000 * 1000 / 32767);
  // The test expects 0 for an index with no pad.
  EXPECT_EQ(SetPadDeadZone(9, 0.5), 0);
}

TEST_F(InputTest, APadAttachedAfterTheStartJoinsThroughTheDeviceChange) {
  AttachController();
  StartInput();
  ASSERT_EQ(GetPadCount(), 1);
  ClearLoggedTexts();
  AttachJoystick(2, 2, 0);
  // The pump delivers the device change, after which the new joystick joins as pad 2 behind the
  // XInput pad.
  Pump();
  EXPECT_EQ(GetPadCount(), 2);
  EXPECT_TRUE(Logged("ジョイパッドの初期化は正常に終了しました\n"));
  EXPECT_EQ(IsXInputPad(1), 1);
  EXPECT_EQ(IsXInputPad(2), 0);
  EXPECT_EQ(ReleasePads(), 0);
  EXPECT_EQ(GetPadCount(), 0);
}

TEST_F(InputTest, TheMotorUpkeepKeepsMotorsOffAndSendsTheSpeedsItIsGiven) {
  AttachController();
  StartInput();
  // A reference into the first pad record, so the motor fields can be set and read between upkeep
  // calls.
  PadRecord& pad = InputSystem.pads[0];
  // Over a second after the last (never) sent speeds: they are sent.
  TestClockAdvance(1001);
  ProcessPadVibrationTimers();
  const int sent = pad.motors[0].lastSentTick;
  EXPECT_NE(sent, 0);
  // Called again at once: the speeds are unchanged and under a second old, so nothing is resent.
  ProcessPadVibrationTimers();
  EXPECT_EQ(pad.motors[0].lastSentTick, sent);  // nothing changed, not stale
  TestClockAdvance(1001);
  ProcessPadVibrationTimers();
  EXPECT_NE(pad.motors[0].lastSentTick, sent);
  EXPECT_TRUE(Rumbles().empty());  // off all along

  // Power runs up to 10000 for 65535: 5000 gives 5000 * 65535 / 10000 = 32767 after truncation and
  // 10000 gives 65535, both sent in one rumble.
  pad.motors[0].playing = 1;
  pad.motors[0].power = 5000;
  pad.motors[1].playing = 1;
  pad.motors[1].power = 10000;
  ProcessPadVibrationTimers();
  ASSERT_EQ(Rumbles().size(), 1u);
  EXPECT_EQ(Rumbles().back(), std::make_pair(Uint16{32767}, Uint16{65535}));
  // Inactive: the motors stop.
  WindowSettings.active = 0;
  ProcessPadVibrationTimers();
  WindowSettings.active = 1;
  ASSERT_EQ(Rumbles().size(), 2u);
  EXPECT_EQ(Rumbles().back(), std::make_pair(Uint16{0}, Uint16{0}));
  pad.motors[0].playing = pad.motors[1].playing = 0;
  ProcessPadVibrationTimers();
}

TEST_F(InputTest, WheelNotchesKeepTheRemainderAndButtonsComeFromTheKeyState) {
  StartInput();
  sdl_events::Wheel(Main(), 0, 2);
  Pump();
  // Index 0 reads the count and keeps it, while index 1 reads it and clears it, so a second read
  // with 1 gives 0.
  EXPECT_EQ(GetMouseWheelDelta(0), 2);
  EXPECT_EQ(GetMouseWheelDelta(1), 2);
  EXPECT_EQ(GetMouseWheelDelta(1), 0);
  // 200 units give one notch of 120 and keep 80; adding 40 makes 120, a second notch with 0 left.
  Send(WM_MOUSEWHEEL, MAKEWPARAM(0, 200));
  EXPECT_EQ(GetMouseWheelDelta(1), 1);
  EXPECT_EQ(WindowSettings.wheel, 80);
  Send(WM_MOUSEWHEEL, MAKEWPARAM(0, 40));
  EXPECT_EQ(GetMouseWheelDelta(1), 1);
  EXPECT_EQ(WindowSettings.wheel, 0);

  sdl_events::MouseButton(Main(), SDL_BUTTON_LEFT, true, 5, 5);
  sdl_events::MouseButton(Main(), SDL_BUTTON_X1, true, 5, 5);
  // Left reads 1, X1 8 and middle 4, taken from the button state at the moment of the query.
  EXPECT_EQ(GetMouseButtonState(), 1 | 8);
  sdl_events::MouseButton(Main(), SDL_BUTTON_LEFT, false, 5, 5);
  sdl_events::MouseButton(Main(), SDL_BUTTON_X1, false, 5, 5);
  sdl_events::MouseButton(Main(), SDL_BUTTON_MIDDLE, true, 5, 5);
  EXPECT_EQ(GetMouseButtonState(), 4);
  sdl_events::MouseButton(Main(), SDL_BUTTON_MIDDLE, false, 5, 5);
  EXPECT_EQ(GetMouseButtonState(), 0);
}

TEST_F(InputTest, TheCursorMovesInScreenImageCoordinates) {
  // Scale 2 makes each screen-image pixel two client pixels, so 100, 50 lands at 200, 100 from the
  // client origin and reads back as 100, 50.
  SetWindowScaleRate(2.0, 2.0);
  StartInput();
  const RECT client = WindowSettings.clientRect;
  ASSERT_EQ(SetMouseCursorPos(100, 50), 0);
  POINT cursor{};
  GetCursorPos(&cursor);
  EXPECT_EQ(cursor.x, client.left + 200);
  EXPECT_EQ(cursor.y, client.top + 100);
  int x = 0;
  int y = 0;
  ASSERT_EQ(GetMouseCursorPos(&x, &y), 0);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 50);
  // Outside the image: the client edge.
  SetMouseCursorPos(5000, -7);
  GetCursorPos(&cursor);
  EXPECT_EQ(cursor.x, client.left + 1280);
  EXPECT_EQ(cursor.y, client.top);

  // Full screen: the screen's own conversion, or the position as given.
  WindowSettings.windowed = 0;
  const GraphicsScreenState saved = GraphicsScreen;
  // Mode 3 on a 1400 x 960 display: a 640 x 480 screen shows at scale 2, 60 in.
  GraphicsScreen.fullScreenMode = 3;
  GraphicsScreen.width = 640;
  GraphicsScreen.height = 480;
  GraphicsScreen.chosenMode.width = 1400;
  GraphicsScreen.chosenMode.height = 960;
  // 640 x 480 at scale 2 fills 1280 x 960, centred by (1400 - 1280) / 2 = 60: x = 60 + 10 * 2 = 80
  // and y = 20 * 2 = 40.
  SetMouseCursorPos(10, 20);
  GetCursorPos(&cursor);
  EXPECT_EQ(cursor.x, 80);
  EXPECT_EQ(cursor.y, 40);
  // No display size: the conversion fails and the position stays as given.
  GraphicsScreen.chosenMode.width = 0;
  GraphicsScreen.chosenMode.height = 0;
  SetMouseCursorPos(10, 20);
  GetCursorPos(&cursor);
  EXPECT_EQ(cursor.x, 10);
  EXPECT_EQ(cursor.y, 20);
  GraphicsScreen = saved;
  WindowSettings.windowed = 1;
}

TEST_F(InputTest, TouchPointsComeFromTheCurrentFrame) {
  StartInput();
  TouchFrame frame{};
  frame.count = 2;
  // Each point gives the id second and x and y third and fourth; the first and last fields are 0
  // here.
  frame.points[0] = {0, 7, 10, 20, 0};
  frame.points[1] = {0, 9, 30, 40, 0};
  ASSERT_EQ(AddTouchFrame(&frame), 0);
  EXPECT_EQ(GetTouchPointCount(), 2);
  int x = -1;
  int y = -1;
  int id = -1;
  int device = -1;
  int fifth = -1;
  ASSERT_EQ(GetTouchPoint(1, &x, &y, &id, &device, &fifth), 0);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 40);
  EXPECT_EQ(id, 9);
  EXPECT_EQ(device, 0);
  EXPECT_EQ(fifth, 0);
  x = y = id = -5;
  // An index past the count or below 0 fails and writes none of its outputs.
  EXPECT_EQ(GetTouchPoint(2, &x, &y, &id, nullptr, nullptr), -1);
  EXPECT_EQ(GetTouchPoint(-1, &x, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(x, -5);
  EXPECT_EQ(id, -5);
  // Null outputs are skipped, so a single value can be asked for.
  EXPECT_EQ(GetTouchPoint(0, nullptr, &y, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(y, 20);
  // An empty frame replaces the current one too.
  frame.count = 0;
  AddTouchFrame(&frame);
  EXPECT_EQ(GetTouchPointCount(), 0);
  // A count over the maximum is cut to 16.
  frame.count = 99;
  AddTouchFrame(&frame);
  EXPECT_EQ(GetTouchPointCount(), 16);
}

}  // namespace
