// A hardware backend that records: it fills the Direct3D 9 or Direct3D 11
// table of the graphics front end (and the DirectDraw calls of the vertical-
// blank wait) with members that append "Name(arguments)" to CallLog and
// answer scripted results. Start-up, shut-down, the device queries and the
// DirectDraw object behave like a small device so the front end's own logic
// runs as with a real backend: a successful start-up sets the device-ready
// flag and copies the capability record into GraphicsCaps. Every member
// records except the pure queries (D3D9_HasDevice, D3D9_HasDirect3D,
// D3D11_HasDevice, DDraw7_GetObject), which would fill the log.
#pragma once

#include <map>
#include <string>
#include <type_traits>

#include "Graphics/GraphicsBackend.h"

struct RecordingBackendState {
  int kind = 1;
  int startUpResult = 0;  // Graphics_D3D9_StartUp / Graphics_D3D11_StartUp
  int hasDevice = 0;  // set by a successful start-up, cleared by shut-down
  int hasDirect3D = 1;
  int directDrawResult = 0;  // DDraw7_CreateObject
  void* directDraw = nullptr;  // the object while it exists
  GraphicsDeviceCaps caps{};  // copied into GraphicsCaps at start-up
  // Results of the other members by name; 0 when not listed.
  std::map<std::string, int> results;
};

// Fills the table of kind 1 (Direct3D 9) or 2 (Direct3D 11) and the
// DirectDraw members, and empties the other table.
void InstallRecordingBackend(int kind);
// Empties both tables and resets the state.
void RemoveRecordingBackend();
RecordingBackendState& RecordingBackendControl();

// An argument as the recorders write it: integers in decimal, floats with %g,
// pointers as "null" or "0x..." (hexadecimal address).
std::string FormatRecordedArgument(long long value);
std::string FormatRecordedArgument(unsigned long long value);
std::string FormatRecordedArgument(double value);
std::string FormatRecordedArgument(const void* value);

template <typename Value>
std::string RecordedArgument(Value value) {
  if constexpr (std::is_pointer_v<Value> || std::is_null_pointer_v<Value>) {
    return FormatRecordedArgument(static_cast<const void*>(value));
  } else if constexpr (std::is_floating_point_v<Value>) {
    return FormatRecordedArgument(static_cast<double>(value));
  } else if constexpr (std::is_unsigned_v<Value>) {
    return FormatRecordedArgument(static_cast<unsigned long long>(value));
  } else {
    return FormatRecordedArgument(static_cast<long long>(value));
  }
}

// The text a recorder writes for a call of name with these arguments.
template <typename... Args>
std::string RecordedCallText(const std::string& name, Args... args) {
  std::string text = name + "(";
  bool first = true;
  ((text += (first ? "" : ",") + RecordedArgument(args), first = false), ...);
  return text + ")";
}
