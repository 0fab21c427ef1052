/*
 * Builds the three standard data formats at compile time. Each entry names an object kind by GUID
 * pointer (null matches any), its byte offset in the state record, type and instance bits, and
 * aspect flags. The exported DIDATAFORMAT records point into these constexpr tables, which have
 * static storage, so the pointers stay valid for the whole run.
 */
#include "platform/user/DirectInput.h"

#include <array>

namespace platform {
namespace {

// The object GUIDs here differ only in their first field; the other fields are shared.
constexpr GUID AxisGuid(DWORD first) {
  return {first, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
}

constexpr GUID kXAxis = AxisGuid(0xA36D02E0);
constexpr GUID kYAxis = AxisGuid(0xA36D02E1);
constexpr GUID kZAxis = AxisGuid(0xA36D02E2);
constexpr GUID kRzAxis = AxisGuid(0xA36D02E3);
constexpr GUID kSlider = AxisGuid(0xA36D02E4);
constexpr GUID kButton = AxisGuid(0xA36D02F0);
constexpr GUID kPov = AxisGuid(0xA36D02F2);
constexpr GUID kRxAxis = AxisGuid(0xA36D02F4);
constexpr GUID kRyAxis = AxisGuid(0xA36D02F5);
// {55728220-D33C-11CF-BFC7-444553540000}
constexpr GUID kKey = {0x55728220, 0xD33C, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

constexpr DWORD kRelativeAxis = 0x1;
constexpr DWORD kAnyAxis = 0x3;
constexpr DWORD kAnyButton = 0xC;
constexpr DWORD kPovType = 0x10;
constexpr DWORD kAnyInstance = 0x00FFFF00;
constexpr DWORD kOptional = 0x80000000;
constexpr DWORD kAspectPosition = 0x100;
constexpr DWORD kFormatAbsoluteAxes = 0x1;
constexpr DWORD kFormatRelativeAxes = 0x2;

// Puts the instance number in bits 8 to 23, the same field kAnyInstance fills. For example, key 30
// gives 30 << 8 = 0x1E00.
constexpr DWORD Instance(DWORD number) { return (number & 0xFFFF) << 8; }

// Offsets follow DIMOUSESTATE2: the X, Y and wheel LONGs sit at 0, 4 and 8, and the eight button
// bytes at 12 to 19. Only the wheel and the buttons after the first two carry kOptional.
constexpr std::array<DIOBJECTDATAFORMAT, 11> kMouseObjects = {{
    {&kXAxis, 0, kRelativeAxis | kAnyInstance, 0},
    {&kYAxis, 4, kRelativeAxis | kAnyInstance, 0},
    {&kZAxis, 8, kRelativeAxis | kAnyInstance | kOptional, 0},
    {nullptr, 12, kAnyButton | kAnyInstance, 0},
    {nullptr, 13, kAnyButton | kAnyInstance, 0},
    {nullptr, 14, kAnyButton | kAnyInstance | kOptional, 0},
    {nullptr, 15, kAnyButton | kAnyInstance | kOptional, 0},
    {nullptr, 16, kAnyButton | kAnyInstance | kOptional, 0},
    {nullptr, 17, kAnyButton | kAnyInstance | kOptional, 0},
    {nullptr, 18, kAnyButton | kAnyInstance | kOptional, 0},
    {nullptr, 19, kAnyButton | kAnyInstance | kOptional, 0},
}};

constexpr std::array<DIOBJECTDATAFORMAT, 256> KeyboardObjects() {
  std::array<DIOBJECTDATAFORMAT, 256> objects{};
  for (DWORD key = 0; key < 256; ++key) {
    // Key n takes byte n and instance n, so each of the 256 bytes in the keyboard state stands for
    // one key. Every entry is optional.
    objects[key] = {&kKey, key, kAnyButton | Instance(key) | kOptional, 0};
  }
  return objects;
}
constexpr std::array<DIOBJECTDATAFORMAT, 256> kKeyboardObjects = KeyboardObjects();

constexpr std::array<DIOBJECTDATAFORMAT, 44> JoystickObjects() {
  std::array<DIOBJECTDATAFORMAT, 44> objects{};
  // The slider appears twice, so both of the last two axis slots, at offsets 24 and 28, take a
  // slider.
  const GUID* const axes[] = {&kXAxis, &kYAxis, &kZAxis, &kRxAxis, &kRyAxis, &kRzAxis, &kSlider, &kSlider};
  size_t at = 0;
  for (DWORD axis = 0; axis < 8; ++axis) {
    // Only the first two axes, X and Y, are left without kOptional.
    const DWORD optional = axis < 2 ? 0 : kOptional;
    objects[at++] = {axes[axis], axis * 4, kAnyAxis | kAnyInstance | optional, kAspectPosition};
  }
  // The four POV hats take the DWORDs at 32, 36, 40 and 44.
  for (DWORD pov = 0; pov < 4; ++pov) {
    objects[at++] = {&kPov, 32 + pov * 4, kPovType | kAnyInstance | kOptional, 0};
  }
  for (DWORD button = 0; button < 32; ++button) {
    // The 32 buttons take bytes 48 to 79, which ends the 80-byte record given in c_dfDIJoystick.
    objects[at++] = {&kButton, 48 + button, kAnyButton | kAnyInstance | kOptional, 0};
  }
  return objects;
}
constexpr std::array<DIOBJECTDATAFORMAT, 44> kJoystickObjects = JoystickObjects();

}  // namespace

// The mouse record is 20 bytes, 3 × 4 + 8, and its axes are flagged relative.
const DIDATAFORMAT c_dfDIMouse2 = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT),
                                   kFormatRelativeAxes, sizeof(DIMOUSESTATE2),
                                   kMouseObjects.size(), kMouseObjects.data()};
// The keyboard format sets no axis flags, and its state is one byte per key.
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 0, 256,
                                     kKeyboardObjects.size(), kKeyboardObjects.data()};
const DIDATAFORMAT c_dfDIJoystick = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT),
                                     kFormatAbsoluteAxes, 80, kJoystickObjects.size(),
                                     kJoystickObjects.data()};

}  // namespace platform
