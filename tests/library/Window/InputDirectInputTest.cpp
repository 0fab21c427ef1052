// The DirectInput branch of the device layer over a DirectInput registered by
// the test (Linux has none): the keyboard, the mouse, game controllers with
// their effects, the twins of XInput pads, and the management service that
// names XInput devices.
#include <SDL.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Window/Input.h"
#include "Window/InputDevices.h"
#include "WindowTestSupport.h"
#include "platform/com/ComClasses.h"
#include "platform/com/Wmi.h"
#include "platform/user/DirectInput.h"
#include "platform/user/Pads.h"
#include "tests/doubles/LogDouble.h"
#include "tests/support/VirtualPads.h"

namespace {

using namespace platform;

// What the fake devices answer and what was done to them.
struct FakeInput {
  // Enumerated in this order; guidInstance.Data1 of each entry is the id its device is created
  // with.
  std::vector<DIDEVICEINSTANCEW> pads;
  // Read through operator[], so a pad without an entry reads an all-zero state.
  std::map<DWORD, PadDirectInputState> padStates;  // by the instance GUID's first word
  // Counts down by one for each failed read.
  int failedReads = 0;  // pad reads that fail before one succeeds
  BYTE keys[256] = {};
  DIMOUSESTATE2 mouse{};
  // Raised in the Counted constructor and lowered in its destructor; TearDown expects 0 after
  // shutdown.
  int liveObjects = 0;
  // Entries of the form "pad<id>.<slot> <call>", in call order.
  std::vector<std::string> calls;
  // Each DIPROP_DEADZONE value set, one entry per call.
  std::vector<DWORD> deadZones;
  std::vector<std::u16string> pnpIds;  // the management service's device ids
};

// A function-local static lets objects made by parameterless COM factories reach the shared fake
// state; SetUp replaces it with a fresh FakeInput.
FakeInput& Fake() {
  static FakeInput fake;
  return fake;
}

// Counts live objects, so a test sees that everything was released.
template <typename Interface>
class Counted : public ComObject<Interface> {
 public:
  explicit Counted(const IID& iid) : ComObject<Interface>(iid) { Fake().liveObjects += 1; }

 protected:
  ~Counted() override { Fake().liveObjects -= 1; }
};

class FakeEffect : public Counted<IDirectInputEffect> {
 public:
  // Slot 0 is the constant-force effect and slot 1 any other, so pad 7 gives names "pad7.0" and
  // "pad7.1".
  FakeEffect(DWORD pad, int slot) : Counted(IID_IUnknown), name_("pad" + std::to_string(pad) + "." + std::to_string(slot)) {}
  HRESULT Start(DWORD, DWORD) override { return Note("Start"); }
  HRESULT Stop() override { return Note("Stop"); }
  HRESULT SetParameters(const DIEFFECT* effect, DWORD) override {
    // The kind of parameters is chosen by their size: a DICONSTANTFORCE gives its signed
    // lMagnitude, any other size is read as DIPERIODIC and its dwMagnitude is cast to LONG.
    const LONG magnitude = effect->cbTypeSpecificParams == sizeof(DICONSTANTFORCE)
                               ? static_cast<const DICONSTANTFORCE*>(effect->lpvTypeSpecificParams)->lMagnitude
                               : static_cast<LONG>(static_cast<const DIPERIODIC*>(effect->lpvTypeSpecificParams)->dwMagnitude);
    return Note("Magnitude " + std::to_string(magnitude));
  }
  HRESULT Unload() override { return S_OK; }

 private:
  HRESULT Note(const std::string& what) {
    Fake().calls.push_back(name_ + " " + what);
    return S_OK;
  }
  std::string name_;
};

class FakeDevice : public Counted<IDirectInputDevice8W> {
 public:
  enum Kind { kMouse, kKeyboard, kPad };
  FakeDevice(Kind kind, DWORD id) : Counted(IID_IUnknown), kind_(kind), id_(id) {}

  HRESULT GetCapabilities(DIDEVCAPS* caps) override {
    // The test expects this count in the pad's buttonCount.
    caps->dwButtons = 12;
    return S_OK;
  }
  HRESULT SetProperty(ULONG_PTR property, const DIPROPHEADER* header) override {
    if (property == DIPROP_DEADZONE) {
      Fake().deadZones.push_back(reinterpret_cast<const DIPROPDWORD*>(header)->dwData);
    }
    return S_OK;
  }
  HRESULT Acquire() override { return S_OK; }
  HRESULT Unacquire() override { return S_OK; }
  // Each kind accepts only its own state size: a DIMOUSESTATE2, 256 key bytes or an 80-byte pad
  // state; any other size fails with E_FAIL.
  HRESULT GetDeviceState(DWORD size, void* data) override {
    switch (kind_) {
      case kMouse:
        if (size != sizeof(DIMOUSESTATE2)) return E_FAIL;
        std::memcpy(data, &Fake().mouse, size);
        return S_OK;
      case kKeyboard:
        if (size != 256) return E_FAIL;
        std::memcpy(data, Fake().keys, size);
        return S_OK;
      case kPad:
        if (size != 80) return E_FAIL;
        // While failedReads is above zero each pad read fails with DIERR_INPUTLOST and uses up one
        // failure.
        if (Fake().failedReads > 0) {
          Fake().failedReads -= 1;
          return DIERR_INPUTLOST;
        }
        std::memcpy(data, &Fake().padStates[id_], size);
        return S_OK;
    }
    return E_FAIL;
  }
  HRESULT SetDataFormat(const DIDATAFORMAT* format) override {
    // Indexed by Kind, so this order must follow kMouse, kKeyboard, kPad.
    const DWORD sizes[] = {sizeof(DIMOUSESTATE2), 256, 80};
    return format->dwDataSize == sizes[kind_] ? S_OK : E_FAIL;
  }
  HRESULT SetEventNotification(HANDLE) override { return DI_OK; }
  HRESULT SetCooperativeLevel(HWND, DWORD) override { return S_OK; }
  HRESULT GetDeviceInfo(DIDEVICEINSTANCEW* instance) override {
    // Copies the pad whose instance Data1 matches this device's id; when none matches, the
    // instance is left as the caller passed it.
    for (const DIDEVICEINSTANCEW& pad : Fake().pads) {
      if (pad.guidInstance.Data1 == id_) *instance = pad;
    }
    return S_OK;
  }
  HRESULT CreateEffect(const GUID& effect, const DIEFFECT*, IDirectInputEffect** out,
                       IUnknown*) override {
    *out = new FakeEffect(id_, IsEqualGUID(effect, GUID_ConstantForce) ? 0 : 1);
    return S_OK;
  }
  HRESULT Poll() override { return S_OK; }

 private:
  Kind kind_;
  DWORD id_;
};

class FakeDirectInput : public Counted<IDirectInput8W> {
 public:
  FakeDirectInput() : Counted(IID_IDirectInput8W) {}
  // The two system GUIDs give the mouse and the keyboard; any other GUID becomes a pad keyed by
  // its Data1.
  HRESULT CreateDevice(const GUID& instance, IDirectInputDevice8W** device, IUnknown*) override {
    if (IsEqualGUID(instance, GUID_SysMouse)) {
      *device = new FakeDevice(FakeDevice::kMouse, 0);
    } else if (IsEqualGUID(instance, GUID_SysKeyboard)) {
      *device = new FakeDevice(FakeDevice::kKeyboard, 0);
    } else {
      *device = new FakeDevice(FakeDevice::kPad, instance.Data1);
    }
    return S_OK;
  }
  HRESULT EnumDevices(DWORD type, LPDIENUMDEVICESCALLBACKW callback, void* context,
                      DWORD) override {
    // Only game controllers are listed, and the listing stops as soon as the callback returns
    // DIENUM_STOP.
    if (type != DI8DEVCLASS_GAMECTRL) return E_FAIL;
    for (const DIDEVICEINSTANCEW& pad : Fake().pads) {
      if (callback(&pad, context) == DIENUM_STOP) break;
    }
    return S_OK;
  }
  HRESULT Initialize(HINSTANCE, DWORD version) override {
    return version == DIRECTINPUT_VERSION ? S_OK : E_FAIL;
  }
};

// The management service: one class of entries, each with a device id.
class FakeEntry : public Counted<IWbemClassObject> {
 public:
  explicit FakeEntry(std::u16string id) : Counted(IID_IUnknown), id_(std::move(id)) {}
  // Only the DeviceID property is answered, as a BSTR copy of the stored id.
  HRESULT Get(const WCHAR* name, LONG, VARIANT* value, LONG*, LONG*) override {
    if (std::u16string(name) != u"DeviceID") return E_FAIL;
    value->vt = VT_BSTR;
    value->bstrVal = SysAllocString(id_.c_str());
    return S_OK;
  }

 private:
  std::u16string id_;
};

class FakeEntries : public Counted<IEnumWbemClassObject> {
 public:
  FakeEntries() : Counted(IID_IUnknown) {}
  // Hands out a new entry for each remaining id until count entries are given or the ids run out;
  // fewer than count returns S_FALSE.
  HRESULT Next(LONG, ULONG count, IWbemClassObject** objects, ULONG* returned) override {
    *returned = 0;
    while (*returned < count && next_ < Fake().pnpIds.size()) {
      objects[(*returned)++] = new FakeEntry(Fake().pnpIds[next_++]);
    }
    return *returned == count ? S_OK : S_FALSE;
  }

 private:
  // Each enumerator starts again at the first id.
  size_t next_ = 0;
};

class FakeServices : public Counted<IWbemServices> {
 public:
  FakeServices() : Counted(IID_IUnknown) {}
  HRESULT CreateInstanceEnum(BSTR className, LONG, IUnknown*, IEnumWbemClassObject** out) override {
    if (std::u16string(className) != u"Win32_PNPEntity") return E_FAIL;
    *out = new FakeEntries;
    return S_OK;
  }
};

class FakeLocator : public Counted<IWbemLocator> {
 public:
  FakeLocator() : Counted(IID_IWbemLocator) {}
  HRESULT ConnectServer(BSTR nameSpace, BSTR, BSTR, BSTR, LONG, BSTR, IUnknown*,
                        IWbemServices** out) override {
    if (std::u16string(nameSpace) != u"\\\\.\\root\\cimv2") return E_FAIL;
    *out = new FakeServices;
    return S_OK;
  }
};

template <typename Object>
void RegisterFake(const CLSID& classId) {
  // The Release after QueryInterface leaves the caller's reference as the one that keeps the
  // object; the liveObjects check in TearDown depends on this balance.
  RegisterComClass(classId, [](IUnknown*, REFIID iid, void** object) {
    auto* made = new Object;
    const HRESULT result = made->QueryInterface(iid, object);
    made->Release();
    return result;
  });
}

DIDEVICEINSTANCEW PadInstance(DWORD id, uint16_t vendor, uint16_t product, const char16_t* name) {
  DIDEVICEINSTANCEW pad{};
  pad.dwSize = sizeof(pad);
  pad.guidInstance = {id, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  // Data1 packs the product into the high 16 bits and the vendor into the low ones, e.g. vendor
  // 0x045E and product 0x028E give 0x028E045E.
  pad.guidProduct = {(uint32_t{product} << 16) | vendor, 0, 0, {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};
  std::u16string text(name);
  // No terminator is copied; the zeroed structure supplies it for names shorter than the arrays.
  std::copy(text.begin(), text.end(), pad.tszInstanceName);
  std::copy(text.begin(), text.end(), pad.tszProductName);
  return pad;
}

// Swapping out the log lets each check see only the calls made since the last one.
std::vector<std::string> TakeCalls() {
  std::vector<std::string> calls;
  calls.swap(Fake().calls);
  return calls;
}

class DirectInputTest : public WindowLayerTest {
 protected:
  void SetUp() override {
    WindowLayerTest::SetUp();
    WindowSettings.osVersionCode = 268;
    // Clears the state the previous test left before any fake can be created.
    Fake() = FakeInput{};
    RegisterFake<FakeDirectInput>(CLSID_DirectInput8);
    RegisterFake<FakeLocator>(CLSID_WbemLocator);
    SetDirectInputEnabled(1);
    ASSERT_TRUE(virtual_pads::Begin());
  }
  void TearDown() override {
    ShutdownInputSystem();
    EXPECT_EQ(Fake().liveObjects, 0);
    UnregisterComClass(CLSID_DirectInput8);
    UnregisterComClass(CLSID_WbemLocator);
    if (controller_ != nullptr) SDL_JoystickClose(controller_);
    virtual_pads::End();
    WindowLayerTest::TearDown();
  }

  void AttachController() {
    // An SDL virtual game controller with 6 axes, 15 buttons and no hats; the tests that attach it
    // expect pad 1 to be an XInput pad.
    controller_ = SDL_JoystickOpen(
        SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0));
  }

  void StartInput() {
    virtual_pads::PresentAtStart();
    // Start must succeed before SetupInputSystem runs.
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(SetupInputSystem(), 0);
  }

  SDL_Joystick* controller_ = nullptr;
};

TEST_F(DirectInputTest, ControllersAreListedOnceWithXInputPadsFirst) {
  AttachController();
  // The first entry's vendor and product match the attached controller; the third's appear with an
  // IG_ part among the device ids below.
  Fake().pads = {PadInstance(1, 0x045E, 0x028E, u"Controller (Xbox 360 For Windows)"),
                 PadInstance(2, 0x054C, 0x05C4, u"Wireless Controller"),
                 PadInstance(3, 0x1234, 0x0001, u"Arcade Stick")};
  // The arcade stick is an XInput device by the management service's word.
  Fake().pnpIds = {u"USB\\VID_045E&PID_0B12\\1", u"HID\\VID_1234&PID_0001&IG_00\\7&1"};
  StartInput();
  EXPECT_TRUE(Logged("初期化成功\n"));
  EXPECT_TRUE(Logged("DirectInput 関連の初期化は正常に終了しました\n"));
  EXPECT_TRUE(Logged("Device Instance Name : Wireless Controller\n"));
  EXPECT_TRUE(Logged("検出した DirectInput 対応入力装置を入力ナンバー 2 で登録します\n"));
  EXPECT_EQ(InputSystem.directInputOff, 0);
  EXPECT_NE(InputSystem.mouseDevice, nullptr);
  EXPECT_NE(InputSystem.keyboardDevice, nullptr);
  // The XInput pad comes first, then the one DirectInput-only pad, so neither the twin nor the
  // arcade stick is added a second time.
  ASSERT_EQ(GetPadCount(), 2);
  EXPECT_EQ(IsXInputPad(1), 1);
  EXPECT_EQ(IsXInputPad(2), 0);
  EXPECT_EQ(GetPadControllerType(1), 2);
  EXPECT_EQ(GetPadControllerType(2), 4);
  char name[PadNameUnits] = {};
  ASSERT_EQ(GetPadNames(2, name, nullptr), 0);
  EXPECT_STREQ(name, "Wireless Controller");
  EXPECT_EQ(InputSystem.pads[1].buttonCount, 12);
  // The default dead zone reached every axis of the device.
  EXPECT_EQ(Fake().deadZones, std::vector<DWORD>(6, 3499));

  Fake().padStates[2].x = 300;
  Fake().padStates[2].pov[0] = 9000;
  Fake().padStates[2].buttons[2] = 0x80;
  Fake().failedReads = 1;  // lost once: acquired again and read
  // POV 9000 yields 4 and button 2 yields 1 << 6, for 68 in all, after a single lost read.
  EXPECT_EQ(GetPadInputBits(2), 4 | (1 << 6));
  PadDirectInputState state{};
  ASSERT_EQ(GetPadDirectInputState(2, &state), 0);
  EXPECT_EQ(state.x, 300);
  // Five failures exceed the retry, so the read keeps the earlier x of 300 instead of -300.
  Fake().failedReads = 5;  // still lost: the last state stays
  Fake().padStates[2].x = -300;
  ASSERT_EQ(GetPadDirectInputState(2, &state), 0);
  EXPECT_EQ(state.x, 300);

  Fake().deadZones.clear();
  // A dead zone of 0.5 becomes 5000 on each of the six axes, against 3499 by default.
  SetPadDeadZone(2, 0.5);
  EXPECT_EQ(Fake().deadZones, std::vector<DWORD>(6, 5000));
  ClearLoggedTexts();
  EXPECT_EQ(ShutdownInputSystem(), 0);
  EXPECT_TRUE(Logged("DirectInput 関連の終了処理... 完了\n"));
}

TEST_F(DirectInputTest, WithoutXInputPadsATwinIsServedByDirectInput) {
  AttachController();
  InputSystem.xinputOff = 1;
  Fake().pads = {PadInstance(1, 0x045E, 0x028E, u"Controller (XBOX 360 For Windows)")};
  StartInput();
  ASSERT_EQ(GetPadCount(), 1);
  EXPECT_EQ(IsXInputPad(1), 0);
  EXPECT_EQ(GetPadControllerType(1), 1);
}

TEST_F(DirectInputTest, TheEnumerationStopsAtSixteenPads) {
  for (DWORD id = 1; id <= 20; ++id) Fake().pads.push_back(PadInstance(id, 0x0F0D, 0x00C1, u"Pad"));
  StartInput();
  EXPECT_EQ(GetPadCount(), 16);
  EXPECT_EQ(GetPadControllerType(16), 9);
}

TEST_F(DirectInputTest, KeysAndMouseComeFromTheirDevicesWhenForced) {
  StartInput();
  // Entry 30 is the A key in the DirectInput key layout and 54 is right Shift.
  Fake().keys[30] = 0x80;
  Fake().keys[54] = 0x80;  // right Shift is taken from the platform's key state instead
  EXPECT_EQ(IsKeyDown(30), 1);
  EXPECT_EQ(IsKeyDown(54), 0);
  sdl_events::Key(Main(), SDL_SCANCODE_RSHIFT, true);
  Pump();
  EXPECT_EQ(IsKeyDown(54), 1);
  sdl_events::Key(Main(), SDL_SCANCODE_RSHIFT, false);
  Pump();

  Fake().mouse.rgbButtons[0] = 0x80;
  Fake().mouse.rgbButtons[5] = 0x80;
  Fake().mouse.lZ = 100;
  // Mouse buttons 0 and 5 map to bits 1 and 32.
  EXPECT_EQ(GetMouseButtonState(), 1 | 32);
  EXPECT_EQ(InputSystem.directInputWheel, 100);
  // The wheel reads the mouse first: 200 now, two notches over time.
  EXPECT_EQ(GetMouseWheelDelta(1), 1);
  EXPECT_EQ(InputSystem.directInputWheel, 80);
  Fake().mouse.lZ = 0;
}

TEST_F(DirectInputTest, MotorsPlayStopAndStopWhileInactive) {
  // Id 7 gives the effect names "pad7.0" and "pad7.1".
  Fake().pads = {PadInstance(7, 0x054C, 0x09CC, u"Pad")};
  StartInput();
  PadRecord& pad = InputSystem.pads[0];
  ASSERT_NE(pad.motors[0].effect, nullptr);
  ASSERT_NE(pad.motors[1].effect, nullptr);
  EXPECT_EQ(pad.motors[0].power, 10000);
  TakeCalls();
  // After 1001 ms with no new request both motors are stale: each gets Stop, then magnitude 0.
  TestClockAdvance(1001);
  ProcessPadMotors();  // stale: off again
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"pad7.0 Stop", "pad7.0 Magnitude 0",
                                                   "pad7.1 Stop", "pad7.1 Magnitude 0"}));
  // Motors that are already stopped get no calls.
  ProcessPadMotors();
  EXPECT_TRUE(TakeCalls().empty());
  pad.motors[0].playing = 1;
  pad.motors[0].power = 3000;
  // The magnitude is set before Start, so the motor starts at 3000.
  ProcessPadMotors();
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"pad7.0 Magnitude 3000", "pad7.0 Start"}));
  pad.motors[0].power = 4000;
  // A power change while playing only updates the magnitude, with no new Start.
  ProcessPadMotors();
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"pad7.0 Magnitude 4000"}));
  // With the window inactive, motor 0 is stopped and set to 0; motor 1 is not playing and gets no
  // calls.
  WindowSettings.active = 0;
  ProcessPadMotors();
  WindowSettings.active = 1;
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"pad7.0 Stop", "pad7.0 Magnitude 0"}));
  pad.motors[0].playing = 0;
  // Clearing playing after the motor was already stopped sends nothing more.
  ProcessPadMotors();
  EXPECT_TRUE(TakeCalls().empty());
}

}  // namespace
