// DirectInput 8: its creation, the keyboard and mouse devices, one device per
// game controller with its force-feedback effects, reading, re-acquiring and
// releasing them.
#include "Window/InputDirectInput.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "Log.h"
#include "Window/InputDevices.h"
#include "Window/Window.h"
#include "Window/WindowSettings.h"
#include "Windows/ApiTable.h"
#include "Windows/ComCreate.h"
#include "Windows/MessagePump.h"
#include "platform/com/Wmi.h"
#include "platform/user/DirectInput.h"

using namespace platform;

namespace {

// Compared with OsVersionCode(); from this code on, IsXInputTwin also asks WMI.
constexpr int kWindows10 = 268;
// Events buffered for the keyboard, set through DIPROP_BUFFERSIZE.
constexpr DWORD kKeyboardBufferSize = 100;
constexpr int kMotorResendMs = 1000;
constexpr DWORD kAxisOffsets[] = {DIJOFS_X, DIJOFS_Y, DIJOFS_Z, DIJOFS_RX, DIJOFS_RY, DIJOFS_RZ};
// The keyState index that kVirtualKeyCodes gives VK_RSHIFT.
constexpr int kRightShiftCode = 54;
// DirectInput gives periods in microseconds, so the sine repeats every 1.5 seconds.
constexpr DWORD kSinePeriod = 1500000;

// GetDeviceState writes the c_dfDIJoystick layout straight into this struct: six axes, two
// sliders, four hats and 32 buttons, 80 bytes in all, so its size must not change.
static_assert(sizeof(PadDirectInputState) == 80, "the joystick state's layout");

// Casts InputSystem.directInput back; it must hold a real interface, not the start-without marker,
// when this is called.
IDirectInput8W* DirectInput() { return static_cast<IDirectInput8W*>(InputSystem.directInput); }
IDirectInputDevice8W* Device(void* device) { return static_cast<IDirectInputDevice8W*>(device); }

HWND MainWindow() { return GetMainWindowHwnd(); }

bool Signalled(HANDLE event) {
  // A zero timeout only tests the event and never waits; a missing event or API counts as not
  // signalled.
  return event != nullptr && gApiTable.WaitForSingleObject != nullptr &&
         gApiTable.WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

HANDLE NewManualResetEvent() {
  // Manual reset: the event stays signalled until an update function resets it after a read, so a
  // signal during a skipped tick is not lost.
  return gApiTable.CreateEventA != nullptr ? gApiTable.CreateEventA(nullptr, TRUE, FALSE, nullptr)
                                           : nullptr;
}

void CloseEvent(HANDLE event) {
  if (event != nullptr && gApiTable.CloseHandle != nullptr) gApiTable.CloseHandle(event);
}

void LogFailureCode(HRESULT result) {
  LogFormatUtf16(u"失敗 Error Code :0x%08x", static_cast<unsigned>(result));
}

// A step of a device's set-up: logs the step, then success or the failure code.
bool Step(const char16_t* text, HRESULT result) {
  LogAddUtf16(text);
  if (SUCCEEDED(result)) {
    LogAddUtf16(u"成功\n");
    return true;
  }
  LogFailureCode(result);
  return false;
}

void LogGuid(const char16_t* label, const GUID& guid) {
  LogFormatUtf16(u"%s: %08x,%04x,%04x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x", label,
                 static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                 guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                 guid.Data4[6], guid.Data4[7]);
}

template <typename Property>
Property PropertyByOffset(DWORD offset) {
  // DIPH_BYOFFSET names the axis by its offset in the data format, so SetDataFormat must have run
  // first.
  Property property{};
  property.diph.dwSize = sizeof(Property);
  property.diph.dwHeaderSize = sizeof(DIPROPHEADER);
  property.diph.dwObj = offset;
  property.diph.dwHow = DIPH_BYOFFSET;
  return property;
}

void SetAxisDeadZones(IDirectInputDevice8W* device, int deadZone) {
  for (DWORD offset : kAxisOffsets) {
    DIPROPDWORD zone = PropertyByOffset<DIPROPDWORD>(offset);
    // The 16.16 fraction goes to DirectInput's 0..10000 scale: 0x4000 gives 2500. Axes the device
    // lacks refuse the property and are passed over.
    zone.dwData = static_cast<DWORD>((deadZone * 10000) >> 16);
    device->SetProperty(DIPROP_DEADZONE, &zone.diph);
  }
}

// Acquires, falling back to background access when exclusive access is refused.
void AcquireWithFallback(IDirectInputDevice8W* device) {
  // The retry's result is not checked; a device left unacquired is tried again on the next failed
  // read.
  if (SUCCEEDED(device->Acquire())) return;
  device->SetCooperativeLevel(MainWindow(), DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
  device->Acquire();
}

// Sets an effect's strength: slot 0 a constant force, slot 1 a sine.
void SetEffectMagnitude(IDirectInputEffect* effect, int slot, int value) {
  // Both are built but only this slot's one is sent; a negative value is kept for the constant
  // force and clamped to 0 for the sine's magnitude.
  DICONSTANTFORCE constant{value};
  DIPERIODIC periodic{static_cast<DWORD>(std::max(value, 0)), 0, 0, kSinePeriod};
  DIEFFECT parameters{};
  parameters.dwSize = sizeof(parameters);
  parameters.dwFlags = DIEFF_OBJECTOFFSETS;
  if (slot == 0) {
    parameters.cbTypeSpecificParams = sizeof(constant);
    parameters.lpvTypeSpecificParams = &constant;
  } else {
    parameters.cbTypeSpecificParams = sizeof(periodic);
    parameters.lpvTypeSpecificParams = &periodic;
  }
  // Only the type-specific part is replaced, so the axes, direction, envelope and duration set in
  // CreateEffects stay.
  effect->SetParameters(&parameters, DIEP_TYPESPECIFICPARAMS);
}

// Motor slot 1's sine and slot 0's constant force of a new pad.
void CreateEffects(IDirectInputDevice8W* device, PadRecord& pad) {
  DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
  LONG direction[2] = {0, 0};
  // Rises from level 0 over 0.5 s and fades to 0 over 1 s, both in microseconds.
  DIENVELOPE envelope{sizeof(DIENVELOPE), 0, 500000, 0, 1000000};
  DIPERIODIC periodic{DI_FFNOMINALMAX, 0, 0, kSinePeriod};
  DIEFFECT sine{};
  sine.dwSize = sizeof(sine);
  sine.dwFlags = DIEFF_POLAR | DIEFF_OBJECTOFFSETS;
  // Runs until ProcessDirectInputMotors stops it.
  sine.dwDuration = INFINITE;
  sine.dwGain = DI_FFNOMINALMAX;
  sine.dwTriggerButton = DIEB_NOTRIGGER;
  sine.cAxes = 2;
  sine.rgdwAxes = axes;
  sine.rglDirection = direction;
  sine.lpEnvelope = &envelope;
  sine.cbTypeSpecificParams = sizeof(periodic);
  sine.lpvTypeSpecificParams = &periodic;
  IDirectInputEffect* effect = nullptr;
  // A failure leaves the slot's effect null, and ProcessDirectInputMotors skips that motor.
  const HRESULT sineResult = device->CreateEffect(GUID_Sine, &sine, &effect, nullptr);
  if (FAILED(sineResult)) {
    LogFailureCode(sineResult);
    effect = nullptr;
  }
  pad.motors[1].effect = effect;

  DICONSTANTFORCE constant{static_cast<LONG>(DI_FFNOMINALMAX)};
  // Copies the sine's axes, duration and gain, then swaps in a Cartesian direction, no envelope
  // and a full constant force.
  DIEFFECT force = sine;
  force.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
  force.lpEnvelope = nullptr;
  force.cbTypeSpecificParams = sizeof(constant);
  force.lpvTypeSpecificParams = &constant;
  effect = nullptr;
  const HRESULT forceResult = device->CreateEffect(GUID_ConstantForce, &force, &effect, nullptr);
  if (FAILED(forceResult)) {
    LogFailureCode(forceResult);
    effect = nullptr;
  }
  pad.motors[0].effect = effect;
}

bool NameContains(const char16_t* name, const char16_t* wanted) {
  // Only ASCII a..z are raised, so wanted must be written in upper case.
  std::u16string upper(name);
  for (char16_t& unit : upper) {
    if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
  }
  return upper.find(wanted) != std::u16string::npos;
}

// Whether the device is a controller that XInput serves too.
bool IsXInputTwin(const PadRecord& pad) {
  LogAddUtf16(u"検出した DirectInput 対応入力装置が Xbox360コントローラーか確認... ");
  bool hit = NameContains(pad.instanceName, u"XBOX 360 FOR WINDOWS");
  LogAddUtf16(hit ? u"一致\n" : u"不一致\n");
  if (hit) return true;
  LogAddUtf16(u"検出した DirectInput 対応入力装置が XboxOneコントローラーか確認... ");
  hit = NameContains(pad.instanceName, u"XBOX ONE FOR WINDOWS");
  LogAddUtf16(hit ? u"一致\n" : u"不一致\n");
  // A name match ends the check; the WMI query runs only from kWindows10 on.
  if (hit || OsVersionCode() < kWindows10) return hit;
  LogAddUtf16(u"検出した DirectInput 対応入力装置が XInput 対応コントローラーか確認... ");
  // Data1 carries vendor and product, which IsXInputDeviceByWmi compares with the device ids.
  hit = IsXInputDeviceByWmi(pad.productGuid.Data1) == 1;
  LogAddUtf16(hit ? u"一致\n" : u"不一致\n");
  return hit;
}

// Sets up one enumerated device as the next pad; false when it is left out.
bool RegisterDevice(const DIDEVICEINSTANCEW& found) {
  InputSystemState& input = InputSystem;
  LogFormatUtf16(u"DirectInput 対応入力装置を検出しました");
  LogGuid(u"Device Product GUID  ", found.guidProduct);
  LogGuid(u"Device Instance GUID ", found.guidInstance);
  IDirectInputDevice8W* device = nullptr;
  if (!Step(u"DirectInputDevice8 の作成... ",
            DirectInput()->CreateDevice(found.guidInstance, &device, nullptr))) {
    LogFormatUtf16(u"検出した DirectInput 対応入力装置の初期化を中断します");
    return false;
  }
  // The slot at padCount is filled but not counted until the end, so each failure below resets it
  // for reuse.
  PadRecord& pad = NewInputPad();
  pad.instanceGuid = found.guidInstance;
  pad.productGuid = found.guidProduct;
  DIDEVICEINSTANCEW info{};
  info.dwSize = sizeof(info);
  LogAddUtf16(u"DirectInputDevice の情報を取得します... ");
  const HRESULT infoResult = device->GetDeviceInfo(&info);
  bool kept = SUCCEEDED(infoResult);
  if (!kept) {
    LogFormatUtf16(u"失敗 ErrorCode :%08x", static_cast<unsigned>(infoResult));
  } else {
    LogAddUtf16(u"成功\n");
    // Cut to the pad's name length before copying.
    info.tszInstanceName[PadNameUnits - 1] = 0;
    info.tszProductName[PadNameUnits - 1] = 0;
    std::copy(std::begin(info.tszInstanceName), std::end(info.tszInstanceName), pad.instanceName);
    std::copy(std::begin(info.tszProductName), std::end(info.tszProductName), pad.productName);
    LogFormatUtf16(u"Device Product Name  : %s", pad.productName);
    LogFormatUtf16(u"Device Instance Name : %s", pad.instanceName);
    // A duplicate is dropped only when XInput pads were registered; with none, the DirectInput
    // device stands in for them.
    if (input.xinputDuplicateCheckOff == 0 && IsXInputTwin(pad) && input.xinputCount > 0) {
      // XInput serves it already, under a lower pad number.
      device->Release();
      pad = PadRecord{};
      return false;
    }
    kept = Step(u"DirectInputDevice のデータ形式に JOYSTICK 形式を設定... ",
                device->SetDataFormat(&c_dfDIJoystick));
  }
  if (kept) {
    // Starting from E_FAIL sends background access straight to the non-exclusive level.
    HRESULT level = E_FAIL;
    if (input.padsBackgroundAccess == 0) {
      level = device->SetCooperativeLevel(MainWindow(), DISCL_FOREGROUND | DISCL_EXCLUSIVE);
    }
    // Exclusive foreground first, falling back to background non-exclusive; failure of both is
    // logged but not fatal.
    if (FAILED(level)) {
      level = device->SetCooperativeLevel(MainWindow(), DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
      if (FAILED(level)) LogFailureCode(level);
    }
    for (DWORD offset : kAxisOffsets) {
      DIPROPRANGE range = PropertyByOffset<DIPROPRANGE>(offset);
      // Same −1000..1000 range as the XInput and joystick conversions, so every kind of pad reads
      // alike.
      range.lMin = -1000;
      range.lMax = 1000;
      // A device without this axis refuses; it stays at rest.
      device->SetProperty(DIPROP_RANGE, &range.diph);
    }
    DIDEVCAPS caps{};
    caps.dwSize = sizeof(caps);
    const HRESULT capsResult = device->GetCapabilities(&caps);
    kept = SUCCEEDED(capsResult);
    if (kept) {
      pad.buttonCount = static_cast<int>(caps.dwButtons);
      LogFormatUtf16(u"成功　ボタンの数は %d 個です", pad.buttonCount);
      // DirectInput applies the dead zone for these pads, unlike the other kinds.
      SetAxisDeadZones(device, pad.deadZone);
    } else {
      LogFailureCode(capsResult);
    }
  }
  HANDLE event = nullptr;
  if (kept) {
    // Effects are made only when exclusive foreground access was asked for; with background access
    // both motors stay without an effect.
    if (input.padsBackgroundAccess == 0) CreateEffects(device, pad);
    for (PadMotor& motor : pad.motors) {
      motor.playing = 0;
      // 10000 is DirectInput's nominal maximum; playing 0 keeps the motor silent until asked.
      motor.power = 10000;
    }
    event = NewManualResetEvent();
    const HRESULT notify = device->SetEventNotification(event);
    // DI_POLLEDDEVICE is accepted: such a device signals nothing, and UpdateDirectInputPad polls
    // before each read anyway.
    kept = notify == DI_OK || notify == DI_POLLEDDEVICE;
    if (!kept) LogFailureCode(notify);
  }
  // Undoes what was made above; padCount was never raised, so the slot stays free.
  if (!kept) {
    LogFormatUtf16(u"検出した DirectInput 対応入力装置の初期化を中断します");
    for (PadMotor& motor : pad.motors) {
      if (motor.effect != nullptr) static_cast<IDirectInputEffect*>(motor.effect)->Release();
    }
    device->Release();
    CloseEvent(event);
    pad = PadRecord{};
    return false;
  }
  // An Acquire failure is not fatal: after switching to background non-exclusive the device is
  // registered even if the second try fails, and reads retry it.
  if (!Step(u"DirectInputDevice のアクセス権を取得... ", device->Acquire())) {
    device->SetCooperativeLevel(MainWindow(), DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
    Step(u"DirectInputDevice の協調レベルを DISCL_BACKGROUND | DISCL_NONEXCLUSIVE に変更... ",
         device->Acquire());
  }
  pad.device = device;
  pad.event = event;
  pad.state = PadDirectInputState{};
  CentrePovs(pad.state);
  // Counting the pad last makes it visible to UpdatePadState only once it is complete.
  input.padCount += 1;
  LogFormatUtf16(u"検出した DirectInput 対応入力装置を入力ナンバー %d で登録します", input.padCount);
  LogAddUtf16(u"検出した DirectInput 対応入力装置の初期化は正常に終了しました\n");
  return true;
}

BOOL EnumeratedDevice(const DIDEVICEINSTANCEW* found, void*) {
  // DIENUM_STOP once the list is full ends the enumeration.
  if (found != nullptr && InputSystem.padCount < MaxPadCount) RegisterDevice(*found);
  return InputSystem.padCount < MaxPadCount ? DIENUM_CONTINUE : DIENUM_STOP;
}

void StartMouse() {
  InputSystemState& input = InputSystem;
  LogAddUtf16(u"マウスデバイスの初期化... ");
  IDirectInputDevice8W* mouse = nullptr;
  // Each step runs only if the one before succeeded; c_dfDIMouse2 gives eight buttons and the
  // wheel in lZ. The mouse is not acquired here; ReadDirectInputMouse acquires it after its first
  // failed read.
  const bool made = SUCCEEDED(DirectInput()->CreateDevice(GUID_SysMouse, &mouse, nullptr)) &&
                    SUCCEEDED(mouse->SetDataFormat(&c_dfDIMouse2)) &&
                    SUCCEEDED(mouse->SetCooperativeLevel(
                        MainWindow(), DISCL_NONEXCLUSIVE | DISCL_BACKGROUND));
  if (!made) {
    if (mouse != nullptr) mouse->Release();
    LogAddUtf16(u"マウスデバイスの取得に失敗しました\n");
    return;
  }
  input.mouseDevice = mouse;
  LogAddUtf16(u"初期化成功\n");
}

void StartKeyboard() {
  InputSystemState& input = InputSystem;
  LogAddUtf16(u"キーボードデバイスの初期化... ");
  IDirectInputDevice8W* keyboard = nullptr;
  bool made = SUCCEEDED(DirectInput()->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr)) &&
              SUCCEEDED(keyboard->SetDataFormat(&c_dfDIKeyboard));
  if (made) {
    // Exclusive only when keyboardExclusive asks for it and it succeeds; otherwise background
    // non-exclusive.
    const bool exclusive =
        input.keyboardExclusive != 0 &&
        SUCCEEDED(keyboard->SetCooperativeLevel(MainWindow(), DISCL_FOREGROUND | DISCL_EXCLUSIVE));
    made = exclusive || SUCCEEDED(keyboard->SetCooperativeLevel(
                            MainWindow(), DISCL_NONEXCLUSIVE | DISCL_BACKGROUND));
  }
  HANDLE event = nullptr;
  if (made) {
    DIPROPDWORD buffer{};
    buffer.diph = {sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE};
    buffer.dwData = kKeyboardBufferSize;
    // A refused buffer size is logged but not fatal.
    if (FAILED(keyboard->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph))) {
      LogAddUtf16(u"キーボードのプロパティ設定に失敗しました\n");
    }
    event = NewManualResetEvent();
    const HRESULT notify = keyboard->SetEventNotification(event);
    if (notify != DI_OK && notify != DI_POLLEDDEVICE) {
      LogAddUtf16(u"キーボードイベントのセットアップが失敗しました\n");
      made = false;
    }
  }
  // One retry of Acquire; failure of both drops the keyboard.
  if (made && FAILED(keyboard->Acquire())) made = SUCCEEDED(keyboard->Acquire());
  // keyboardDevice stays null, which makes KeyboardFromKeyState choose the platform's key state.
  if (!made) {
    if (keyboard != nullptr) keyboard->Release();
    CloseEvent(event);
    LogAddUtf16(u"キーボードデバイスの取得に失敗しました\n");
    return;
  }
  input.keyboardDevice = keyboard;
  input.keyboardEvent = event;
  LogAddUtf16(u"初期化成功\n");
}

// Up to four hexadecimal digits after the prefix, as "VID_%4X" reads them; -1
// when the prefix is missing or no digit follows.
int HexAfter(const std::u16string& text, const char16_t* prefix) {
  // Example: "VID_12AB&PID_0001" gives 0x12AB for "VID_"; "VID_1G" stops at G and gives 1; "VID_G"
  // reads no digit and gives -1.
  const size_t at = text.find(prefix);
  if (at == std::u16string::npos) return -1;
  int value = 0;
  int digits = 0;
  for (size_t i = at + std::char_traits<char16_t>::length(prefix); i < text.size() && digits < 4;
       ++i, ++digits) {
    const char16_t unit = text[i];
    int digit = -1;
    if (unit >= u'0' && unit <= u'9') digit = unit - u'0';
    if (unit >= u'A' && unit <= u'F') digit = unit - u'A' + 10;
    if (unit >= u'a' && unit <= u'f') digit = unit - u'a' + 10;
    if (digit < 0) break;
    value = value * 16 + digit;
  }
  return digits > 0 ? value : -1;
}

// Whether one Plug-and-Play entry is an XInput device ("IG_" in its id) of
// this product and vendor.
bool EntryMatches(IWbemClassObject* entry, BSTR property, uint32_t id) {
  VARIANT value{};
  if (gApiTable.VariantInit != nullptr) gApiTable.VariantInit(&value);
  bool match = false;
  if (SUCCEEDED(entry->Get(property, 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR &&
      value.bstrVal != nullptr) {
    const std::u16string deviceId(value.bstrVal);
    const int vendor = HexAfter(deviceId, u"VID_");
    const int product = HexAfter(deviceId, u"PID_");
    // Built as product << 16 | vendor, the same layout as productGuid.Data1.
    match = deviceId.find(u"IG_") != std::u16string::npos && vendor >= 0 && product >= 0 &&
            ((static_cast<uint32_t>(product) << 16) | static_cast<uint32_t>(vendor)) == id;
  }
  if (gApiTable.VariantClear != nullptr) gApiTable.VariantClear(&value);
  return match;
}

bool AnyEntryMatches(IWbemLocator* locator, uint32_t id) {
  auto allocate = gApiTable.SysAllocString;
  auto release = gApiTable.SysFreeString;
  if (allocate == nullptr || release == nullptr) return false;
  // The local WMI namespace; all three strings are freed at the end whatever happened.
  BSTR nameSpace = allocate(u"\\\\.\\root\\cimv2");
  BSTR className = allocate(u"Win32_PNPEntity");
  BSTR property = allocate(u"DeviceID");
  IWbemServices* services = nullptr;
  IEnumWbemClassObject* entries = nullptr;
  bool found = false;
  if (nameSpace != nullptr && className != nullptr && property != nullptr &&
      SUCCEEDED(locator->ConnectServer(nameSpace, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                       &services)) &&
      services != nullptr) {
    if (gApiTable.CoSetProxyBlanket != nullptr) {
      // Sets the security for calls through the services proxy, as WMI requires; its result is not
      // checked.
      reinterpret_cast<CoSetProxyBlanketProc>(gApiTable.CoSetProxyBlanket)(
          services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
          RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    }
    if (SUCCEEDED(services->CreateInstanceEnum(className, 0, nullptr, &entries)) && entries != nullptr) {
      constexpr ULONG kBatch = 20;
      constexpr LONG kTimeoutMs = 10000;
      // Entries come 20 at a time with a 10-second timeout per batch; the loop ends on the first
      // match or when a batch returns none.
      while (!found) {
        IWbemClassObject* batch[kBatch] = {};
        ULONG got = 0;
        entries->Next(kTimeoutMs, kBatch, batch, &got);
        if (got == 0) break;
        // Every object of a batch is released, also after a match.
        for (ULONG i = 0; i < std::min(got, kBatch); ++i) {
          if (batch[i] == nullptr) continue;
          if (!found && EntryMatches(batch[i], property, id)) found = true;
          batch[i]->Release();
        }
      }
      entries->Release();
    }
    services->Release();
  }
  if (nameSpace != nullptr) release(nameSpace);
  if (className != nullptr) release(className);
  if (property != nullptr) release(property);
  return found;
}

// After a pump inside a read: false when the program ends or the devices went.
bool StillReading(int padCount) {
  // A pump can re-enter and rebuild or shrink the pad list; a non-zero pump result, lost
  // DirectInput or fewer pads than before ends the read.
  return PumpMessagesUnlocked() == 0 && UsesDirectInput() && InputSystem.padCount >= padCount;
}

}  // namespace

int StartDirectInput() {
  InputSystemState& input = InputSystem;
  LogAddUtf16(u"DirectInput関係初期化処理\n");
  // Opens a log indent that the failure path below closes and StartDirectInputDevices closes on
  // success.
  LogIndentIn();
  LogAddUtf16(u"DirectInput8 の取得を試みます...");
  IDirectInput8W* created = nullptr;
  const HRESULT result = CoCreateInstanceOnMainThread(CLSID_DirectInput8, nullptr,
                                                      CLSCTX_INPROC_SERVER, IID_IDirectInput8W,
                                                      reinterpret_cast<void**>(&created), 0);
  if (SUCCEEDED(result) && created != nullptr) {
    LogAddUtf16(u"成功\n");
    LogAddUtf16(u"引き続き初期化処理... ");
    // The interface is stored only after Initialize succeeds; otherwise directInput is left alone
    // and -1 makes SetupInputPlatform turn DirectInput off.
    if (SUCCEEDED(created->Initialize(WindowSettings.instance, DIRECTINPUT_VERSION))) {
      LogAddUtf16(u"初期化成功\n");
      input.directInput = created;
      return 0;
    }
    LogAddUtf16(u"初期化に失敗。");
    created->Release();
  } else {
    LogAddUtf16(u"取得に失敗。");
  }
  LogAddUtf16(u"DirectInput を使用しません。\n");
  LogIndentOut();
  return -1;
}

void StartDirectInputDevices() {
  InputSystemState& input = InputSystem;
  // Pumps once before any device is made.
  PumpMessagesUnlocked();
  RefreshPads();
  StartMouse();
  // Stamped so a keyboard read in the same tick is skipped unless the event fires; stamped again
  // after the keyboard start.
  input.lastKeyboardTick = static_cast<int>(InputNow());
  if (input.directInputKeyboardOff == 0) {
    StartKeyboard();
    input.lastKeyboardTick = static_cast<int>(InputNow());
  }
  LogAddUtf16(u"DirectInput 関連の初期化は正常に終了しました\n");
  LogIndentOut();
}

void EnumerateDirectInputPads() {
  LogFormatUtf16(u"DirectInput 対応ジョイパッドの列挙を開始します");
  // DIEDFL_ATTACHEDONLY limits enumeration to connected controllers; each goes through
  // RegisterDevice.
  DirectInput()->EnumDevices(DI8DEVCLASS_GAMECTRL, EnumeratedDevice, nullptr, DIEDFL_ATTACHEDONLY);
  LogFormatUtf16(u"DirectInput 対応ジョイパッドの列挙終了");
}

int UpdateDirectInputPad(int index) {
  InputSystemState& input = InputSystem;
  PadRecord* pad = &input.pads[index];
  const bool signalled = Signalled(pad->event);
  const DWORD now = InputNow();
  // A signalled event forces a read even within the same tick.
  if (pad->lastUpdateTick == static_cast<int>(now) && !signalled) return 0;
  pad->lastUpdateTick = static_cast<int>(now);
  PadDirectInputState read{};
  IDirectInputDevice8W* device = Device(pad->device);
  // Polled first so polled devices report fresh data.
  device->Poll();
  HRESULT result = device->GetDeviceState(sizeof(read), &read);
  // On a failed read the device is re-acquired and read once more, with a pump before and after
  // the re-acquire.
  if (FAILED(result)) {
    const int count = input.padCount;
    if (!StillReading(count)) return -1;
    // Reloaded after each pump, since the pump can change the list.
    pad = &input.pads[index];
    device = Device(pad->device);
    AcquireWithFallback(device);
    if (!StillReading(count)) return -1;
    pad = &input.pads[index];
    device = Device(pad->device);
    device->Poll();
    result = device->GetDeviceState(sizeof(read), &read);
  }
  // A pad that still cannot be read keeps its last state.
  if (SUCCEEDED(result)) pad->state = read;
  // Reset only after the read, so a later signal is seen by the next call.
  if (signalled && gApiTable.ResetEvent != nullptr) gApiTable.ResetEvent(pad->event);
  return 0;
}

int UpdateDirectInputKeyboard(int pumpFirst) {
  InputSystemState& input = InputSystem;
  const bool signalled = Signalled(input.keyboardEvent);
  const DWORD now = InputNow();
  if (static_cast<int>(now) == input.lastKeyboardTick && !signalled) return 0;
  if (pumpFirst != 0 && PumpMessagesUnlocked() != 0) return 0;
  auto* keyboard = Device(input.keyboardDevice);
  if (keyboard == nullptr) return 0;
  // keyState takes the 256-byte c_dfDIKeyboard state; on failure one re-acquire and retry, and a
  // second failure leaves lastKeyboardTick alone so the next call tries again.
  if (FAILED(keyboard->GetDeviceState(sizeof(input.keyState), input.keyState))) {
    keyboard->Acquire();
    if (FAILED(keyboard->GetDeviceState(sizeof(input.keyState), input.keyState))) return 0;
  }
  input.lastKeyboardTick = static_cast<int>(now);
  if (signalled && gApiTable.ResetEvent != nullptr) gApiTable.ResetEvent(input.keyboardEvent);
  // DirectInput misses the right Shift key on some systems.
  BYTE keys[256] = {};
  if (gApiTable.GetKeyboardState != nullptr) gApiTable.GetKeyboardState(keys);
  // Overwritten from the platform's key state whatever DirectInput reported.
  input.keyState[kRightShiftCode] = keys[VK_RSHIFT];
  return 1;
}

int ReadDirectInputMouse() {
  InputSystemState& input = InputSystem;
  auto* mouse = Device(input.mouseDevice);
  DIMOUSESTATE2 state{};
  if (FAILED(mouse->GetDeviceState(sizeof(state), &state))) {
    mouse->Acquire();
    if (FAILED(mouse->GetDeviceState(sizeof(state), &state))) return 0;
  }
  // lZ is relative, so movement adds up until ReadMouseWheel takes whole notches.
  input.directInputWheel += state.lZ;
  int bits = 0;
  // All eight buttons of DIMOUSESTATE2 are reported, unlike the key-state path's five.
  for (int button = 0; button < 8; ++button) {
    if (state.rgbButtons[button] & 0x80) bits |= 1 << button;
  }
  return bits;
}

void ProcessDirectInputMotors(PadRecord& pad, bool active, DWORD now) {
  for (int slot = 0; slot < 2; ++slot) {
    PadMotor& motor = pad.motors[slot];
    auto* effect = static_cast<IDirectInputEffect*>(motor.effect);
    if (effect == nullptr) continue;
    const int value = motor.playing != 0 ? motor.power : 0;
    // DWORD subtraction stays right when the timer wraps; each motor keeps its own tick.
    const bool stale = static_cast<int>(now - static_cast<DWORD>(motor.lastSentTick)) > kMotorResendMs;
    // When inactive, the effect is stopped and zeroed once, then again only when stale.
    if (!active) {
      if (motor.lastSentPlaying == 0 && motor.lastSentPower == 0 && !stale) continue;
      effect->Stop();
      SetEffectMagnitude(effect, slot, 0);
      motor.lastSentPlaying = 0;
      motor.lastSentPower = 0;
      motor.lastSentTick = static_cast<int>(now);
      continue;
    }
    // Skipped while the power and playing state match what was last sent and nothing is stale.
    if (value == motor.lastSentPower && (value > 0) == (motor.lastSentPlaying != 0) && !stale) {
      continue;
    }
    if (value <= 0) {
      // The magnitude is still set so the effect holds the new value when started again.
      if (motor.lastSentPlaying != 0 || stale) effect->Stop();
      SetEffectMagnitude(effect, slot, value);
    } else {
      SetEffectMagnitude(effect, slot, value);
      // Started only on a change from stopped to playing; while playing only the magnitude
      // changes.
      if (motor.lastSentPlaying == 0) effect->Start(INFINITE, 0);
    }
    motor.lastSentPower = value;
    motor.lastSentPlaying = value > 0 ? 1 : 0;
    motor.lastSentTick = static_cast<int>(now);
  }
}

void ReacquireDirectInputDevices() {
  InputSystemState& input = InputSystem;
  // Background access is used when pads are set to it or the window is inactive.
  const bool background = input.padsBackgroundAccess != 0 || GetWindowActiveState() == 0;
  for (int index = 0; index < input.padCount; ++index) {
    IDirectInputDevice8W* device = Device(input.pads[index].device);
    if (device == nullptr) continue;
    // DirectInput changes the cooperative level only on an unacquired device, so each is released
    // first.
    device->Unacquire();
    const bool exclusive =
        !background &&
        SUCCEEDED(device->SetCooperativeLevel(MainWindow(), DISCL_FOREGROUND | DISCL_EXCLUSIVE));
    if (!exclusive) device->SetCooperativeLevel(MainWindow(), DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
    AcquireWithFallback(device);
  }
  // The keyboard keeps its cooperative level; only its access is renewed.
  if (auto* keyboard = Device(input.keyboardDevice)) {
    keyboard->Unacquire();
    keyboard->Acquire();
  }
}

// pad.device must not be null; ApplyPadDeadZone checks this before calling.
void ApplyDirectInputDeadZone(PadRecord& pad) { SetAxisDeadZones(Device(pad.device), pad.deadZone); }

void ReleaseDirectInputPad(PadRecord& pad) {
  IDirectInputDevice8W* device = Device(pad.device);
  // Unacquired and its notification cleared before the event is closed below, so the device never
  // holds a closed handle.
  device->Unacquire();
  device->SetEventNotification(nullptr);
  for (PadMotor& motor : pad.motors) {
    auto* effect = static_cast<IDirectInputEffect*>(motor.effect);
    if (effect == nullptr) continue;
    effect->Stop();
    // Unload removes the effect from the device before the interface is released.
    effect->Unload();
    effect->Release();
    motor.effect = nullptr;
  }
  device->Release();
  CloseEvent(pad.event);
  pad.device = nullptr;
  pad.event = nullptr;
}

int IsXInputDeviceByWmi(uint32_t productGuidFirstWord) {
  EnsureApiTableLoaded();
  // COM is started on this thread for the query; CoUninitialize runs only when that start
  // succeeded, including S_FALSE when COM was already running there, keeping the calls paired.
  const HRESULT com = gApiTable.CoInitializeEx != nullptr
                          ? gApiTable.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)
                          : E_FAIL;
  IWbemLocator* locator = nullptr;
  bool found = false;
  if (SUCCEEDED(CoCreateInstanceOnMainThread(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_IWbemLocator, reinterpret_cast<void**>(&locator),
                                             0)) &&
      locator != nullptr) {
    found = AnyEntryMatches(locator, productGuidFirstWord);
    locator->Release();
  }
  if (SUCCEEDED(com) && gApiTable.CoUninitialize != nullptr) gApiTable.CoUninitialize();
  return found ? 1 : 0;
}

void ShutdownDirectInput() {
  InputSystemState& input = InputSystem;
  if (auto* keyboard = Device(input.keyboardDevice)) {
    // The notification is cleared before the event is closed.
    keyboard->SetEventNotification(nullptr);
    keyboard->Unacquire();
    keyboard->Release();
    CloseEvent(input.keyboardEvent);
  }
  if (auto* mouse = Device(input.mouseDevice)) {
    mouse->Unacquire();
    mouse->Release();
  }
  // Released after its devices; the fields are cleared afterwards so UsesDirectInput turns false
  // and SetupInputPlatform can run again.
  if (IDirectInput8W* directInput = DirectInput()) directInput->Release();
  input.keyboardDevice = nullptr;
  input.keyboardEvent = nullptr;
  input.mouseDevice = nullptr;
  input.directInput = nullptr;
}
