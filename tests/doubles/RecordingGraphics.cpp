/*
 * RecordingGraphics is a GraphicsPort that installs itself as the active port for its lifetime and
 * writes every call it receives as one text line in `lines`, as well as passing it to LogCall.
 * When built around another port it forwards each call there and records that port's answer; when
 * target_ is null it answers from public scripted fields such as padCount, touchPoints,
 * failingImages or movieFiles. Handles it creates are kept in made_ with a kind, a readable name,
 * a size and a live flag, so later calls can check a handle, report its size and fail on dead
 * handles. The PNG header readers supply image sizes for loads, and the movie, dialog and
 * key-input calls build on the same map and fields.
 */
#include "RecordingGraphics.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <tuple>
#include <utility>

#include "CallLog.h"
#include "platform/user/Messages.h"

namespace {

// Formats an int in plain decimal; nearly every recorded argument and result goes through it, so a
// value of -1 reads "-1".
std::string I(int value) { return std::to_string(value); }

// Builds the text of one call, for example "DrawGraphAt" with {"0","0","graph1","1"} gives
// "DrawGraphAt(0,0,graph1,1)". Arguments are joined by commas with no spaces, and an empty list
// still gives "()".
std::string JoinCall(const char* name, const std::vector<std::string>& arguments) {
  std::string line = name;
  line += '(';
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i != 0) line += ',';
    line += arguments[i];
  }
  line += ')';
  return line;
}

// The handle type numbers of the library's handle layout (bits 26 to 30).
constexpr int kTypeBits[4] = {1, 2, 7, 8};

}  // namespace

// Uses std::to_chars without a precision, which writes the shortest text that reads back to the
// same double, so 0.5 gives "0.5" and 1.0 gives "1". A float argument is widened to double first,
// so 0.1f is written as "0.10000000149011612", not "0.1". Sixty-four characters is enough for any
// double in this form.
std::string ExactFloatText(double value) {
  char text[64];
  auto end = std::to_chars(text, text + sizeof(text), value).ptr;
  return std::string(text, end);
}

// Reads width and height from a PNG held in memory without decoding it. The first 8 bytes must be
// the PNG signature and bytes 12 to 15 must name the IHDR chunk; the two big-endian 32-bit fields
// that follow are the width and the height. A null pointer, fewer than 24 bytes or any mismatch
// gives {-1, -1}, which callers treat as a failed load.
std::pair<int, int> PngMemorySize(const void* bytes, int size) {
  if (bytes == nullptr || size < 24) return {-1, -1};
  const auto* header = static_cast<const unsigned char*>(bytes);
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (int i = 0; i < 8; ++i) {
    if (header[i] != kSignature[i]) return {-1, -1};
  }
  if (header[12] != 'I' || header[13] != 'H' || header[14] != 'D' || header[15] != 'R') {
    return {-1, -1};
  }
  // Joins four bytes most significant first, so bytes 0,0,2,128 give 640.
  auto big = [&](int at) {
    return static_cast<int>((uint32_t{header[at]} << 24) | (uint32_t{header[at + 1]} << 16) |
                            (uint32_t{header[at + 2]} << 8) | uint32_t{header[at + 3]});
  };
  return {big(16), big(20)};
}

// Gives the size of a PNG file from its first 24 bytes only. A missing file or one shorter than 24
// bytes fails the read and gives {-1, -1}, as does a file that is not a PNG.
std::pair<int, int> PngFileSize(const std::string& path) {
  // The runtime's paths keep the platform's separator; the stand-in takes both.
  std::string posixPath = path;
  // Backslashes become forward slashes so that a path written with either separator opens the same
  // file.
  std::replace(posixPath.begin(), posixPath.end(), '\\', '/');
  std::ifstream file(posixPath, std::ios::binary);
  char header[24] = {};
  if (!file.read(header, sizeof(header))) return {-1, -1};
  return PngMemorySize(header, sizeof(header));
}

// Saves the port that was active before this one so the destructor can put it back. Recorders that
// nest must therefore be destroyed in reverse order of construction, or an outer recorder would
// restore a port that is already gone.
RecordingGraphics::RecordingGraphics() { previous_ = InstallGraphicsPort(this); }

// Wraps target: every call below is forwarded to it, and its answer is what gets recorded and
// returned.
RecordingGraphics::RecordingGraphics(GraphicsPort* target) : target_(target) {
  previous_ = InstallGraphicsPort(this);
}

// Restores the port saved at construction, whether or not this recorder wrapped another.
RecordingGraphics::~RecordingGraphics() { InstallGraphicsPort(previous_); }

// Joins every recorded line with a newline after each, so two calls give "A()\nB() -> 1\n" and an
// empty log gives an empty string.
std::string RecordingGraphics::Text() const {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// True only for a handle this recorder made or noted whose live flag is still set; unknown and
// deleted handles both give false.
bool RecordingGraphics::IsLive(int handle) const {
  auto found = made_.find(handle);
  return found != made_.end() && found->second.live;
}

// Gives the readable name stored when the handle was made, or the handle's decimal number when it
// was never recorded.
std::string RecordingGraphics::NameOf(int handle) const {
  auto found = made_.find(handle);
  return found == made_.end() ? I(handle) : found->second.name;
}

// Gives the width and height stored for a recorded handle, dead or live, or {-1, -1} for an
// unknown one.
std::pair<int, int> RecordingGraphics::SizeOf(int handle) const {
  auto found = made_.find(handle);
  if (found == made_.end()) return {-1, -1};
  return {found->second.width, found->second.height};
}

// Counts the entries of one kind that are still live; deleted entries stay in made_, so they must
// be skipped here.
int RecordingGraphics::CountLive(Kind kind) const {
  int count = 0;
  for (const auto& [handle, made] : made_) count += made.kind == kind && made.live ? 1 : 0;
  return count;
}

// Appends "name(args)" plus " -> result" when result is not empty, then hands the same name and
// arguments to LogCall. Both sinks get every call, in call order.
void RecordingGraphics::Record(const char* name, std::vector<std::string> arguments,
                               const std::string& result) {
  std::string line = JoinCall(name, arguments);
  if (!result.empty()) line += " -> " + result;
  lines.push_back(line);
  LogCall(name, std::move(arguments));
}

// Leaves out a zero status so successful calls read as bare "SetBlendMode(1,255)", while a failure
// reads "SetBlendMode(1,255) -> -1".
void RecordingGraphics::RecordStatus(const char* name, std::vector<std::string> arguments,
                                     int status) {
  Record(name, std::move(arguments), status == 0 ? std::string() : I(status));
}

// Stores a handle under the name prefix of its kind plus that kind's counter, then advances the
// counter. A handle of -1, which the wrapped port returns on failure, is passed back without an
// entry, so it stays unknown and IsLive reports false. Noting a handle already present replaces
// its entry and marks it live again with a new name.
int RecordingGraphics::Note(Kind kind, int handle, int width, int height) {
  if (handle == -1) return handle;
  // Indexed by kind, so this table and kTypeBits must keep the same order as the Kind values.
  static const char* const kPrefix[4] = {"graph", "soft", "mask", "font"};
  made_[handle] = Made{kind, kPrefix[kind] + I(next_[kind]++), width, height, true};
  return handle;
}

// Builds a handle with the kind's type number in bits 26 and up and the kind's counter in the low
// bits. With a type number of 2 and a counter of 5 the handle is (2 << 26) | 5 = 134217733. Note
// then names it with the same counter value and advances it, so each handle of a kind differs
// while the counter stays below 1 << 26.
int RecordingGraphics::Make(Kind kind, int width, int height) {
  const int handle = (kTypeBits[kind] << 26) | next_[kind];
  return Note(kind, handle, width, height);
}

// Marks a live handle as dead and keeps its entry so its name and size stay readable. An unknown
// or already deleted handle gives false, which the delete calls turn into a status of -1 when no
// port is wrapped.
bool RecordingGraphics::Delete(int handle) {
  auto found = made_.find(handle);
  if (found == made_.end() || !found->second.live) return false;
  found->second.live = false;
  return true;
}

// ---- window and input ----

platform::HWND RecordingGraphics::GetMainWindowHwnd() {
  // Without a wrapped port the scripted window field is returned; the record shows only "null" or
  // "window", never the raw pointer value.
  platform::HWND answer = target_ != nullptr ? target_->GetMainWindowHwnd() : window;
  Record("GetMainWindowHwnd", {}, answer == nullptr ? "null" : "window");
  return answer;
}

int RecordingGraphics::GetWindowActiveState() {
  // Without a wrapped port the scripted windowActive value is returned as is.
  int answer = target_ != nullptr ? target_->GetWindowActiveState() : windowActive;
  Record("GetWindowActiveState", {}, I(answer));
  return answer;
}

int RecordingGraphics::IsXInputPad(int pad) {
  // Every pad number gets the one scripted xinputPad answer when no port is wrapped.
  int answer = target_ != nullptr ? target_->IsXInputPad(pad) : xinputPad;
  Record("IsXInputPad", {I(pad)}, I(answer));
  return answer;
}

int RecordingGraphics::SetMouseCursorPos(int x, int y) {
  // Without a wrapped port the cursor is not tracked and the call always succeeds with 0.
  int status = target_ != nullptr ? target_->SetMouseCursorPos(x, y) : 0;
  RecordStatus("SetMouseCursorPos", {I(x), I(y)}, status);
  return status;
}

int RecordingGraphics::GetTouchPointCount() {
  // Without a wrapped port the count is the number of scripted touch points.
  int answer = target_ != nullptr ? target_->GetTouchPointCount()
                                  : static_cast<int>(touchPoints.size());
  Record("GetTouchPointCount", {}, I(answer));
  return answer;
}

int RecordingGraphics::GetTouchPoint(int index, int* x, int* y, int* id, int* device,
                                     int* fifth) {
  // Starts at -1 so an index outside the scripted list fails and leaves every output untouched.
  int answer = -1;
  if (target_ != nullptr) {
    answer = target_->GetTouchPoint(index, x, y, id, device, fifth);
  } else if (index >= 0 && static_cast<size_t>(index) < touchPoints.size()) {
    // Each scripted point holds five values in the order x, y, id, device and the fifth output.
    const std::array<int, 5>& point = touchPoints[static_cast<size_t>(index)];
    int* outputs[5] = {x, y, id, device, fifth};
    for (size_t i = 0; i < 5; ++i) {
      // Null outputs are skipped, so callers may ask for only some of the five values.
      if (outputs[i] != nullptr) *outputs[i] = point[i];
    }
    answer = 0;
  }
  Record("GetTouchPoint", {I(index)}, I(answer));
  return answer;
}

int RecordingGraphics::GetPadCount() {
  // Without a wrapped port the scripted padCount is returned; KnownPad also uses it to decide
  // which pad numbers are answered.
  int answer = target_ != nullptr ? target_->GetPadCount() : padCount;
  Record("GetPadCount", {}, I(answer));
  return answer;
}

PadDirectInputState RecordingGraphics::CentredPadState() {
  // Value-initialises every field to zero, then sets each point-of-view hat to -1, the value used
  // here for a hat that is not pressed.
  PadDirectInputState pad{};
  for (int32_t& pov : pad.pov) pov = -1;
  return pad;
}

int RecordingGraphics::GetAllKeyStates(char* out) {
  // Starts from the scripted keyStates, so a wrapped port that leaves entries alone still reports
  // the scripted keys. Without a wrapped port the answer is always 0.
  std::array<char, 256> keys = keyStates;
  const int answer = target_ != nullptr ? target_->GetAllKeyStates(keys.data()) : 0;
  // The full 256-byte array is copied to out, so the caller's buffer must hold 256 chars.
  if (out != nullptr) std::copy(keys.begin(), keys.end(), out);
  std::string down;
  // Lists the codes of the pressed keys in ascending order separated by spaces; keys 1 and 57 down
  // give "1 57", and no keys down gives "none".
  for (int code = 0; code < 256; ++code) {
    if (keys[static_cast<size_t>(code)] != 0) down += (down.empty() ? "" : " ") + I(code);
  }
  Record("GetAllKeyStates", {out == nullptr ? "null" : "keys"}, down.empty() ? "none" : down);
  return answer;
}

int RecordingGraphics::GetPadInputBits(int pad) {
  // Every pad number gets the same scripted padBits when no port is wrapped.
  const int answer = target_ != nullptr ? target_->GetPadInputBits(pad) : padBits;
  Record("GetPadInputBits", {I(pad)}, I(answer));
  return answer;
}

int RecordingGraphics::GetPadDirectInputState(int pad, PadDirectInputState* out) {
  // A disconnected pad answers -1 with a centred state rather than with whatever padState holds,
  // so a stale script cannot leak through. A wrapped port receives this prefilled state and may
  // overwrite it.
  PadDirectInputState state = padConnected ? padState : CentredPadState();
  int answer = padConnected ? 0 : -1;
  if (target_ != nullptr) answer = target_->GetPadDirectInputState(pad, &state);
  // The state is written even when the answer is -1, so callers always get a defined value.
  if (out != nullptr) *out = state;
  Record("GetPadDirectInputState", {I(pad)}, I(answer));
  return answer;
}

int RecordingGraphics::GetPadXInputState(int pad, PadXInputState* out) {
  // Same pattern as the DirectInput state: a disconnected pad gives -1 and a zeroed state, and the
  // state is copied out whatever the answer.
  PadXInputState state = xinputConnected ? xinputState : PadXInputState{};
  int answer = xinputConnected ? 0 : -1;
  if (target_ != nullptr) answer = target_->GetPadXInputState(pad, &state);
  if (out != nullptr) *out = state;
  Record("GetPadXInputState", {I(pad)}, I(answer));
  return answer;
}

// The library's pad numbers count from 1; the keyboard flag may be added.
// Every pad answers with the one recorded pad's values.
static bool KnownPad(int pad, int count) {
  // Pad 1 maps to index 0, so with padCount 1 only pad 1 (with or without the keyboard flag) is
  // known, while pad 0 gives index -1 and pad 2 gives index 1, both unknown.
  const int index = (pad & ~PadKeyboardFlag) - 1;
  return index >= 0 && index < count;
}

int RecordingGraphics::GetPadControllerType(int pad) {
  // An unknown pad gets -1, a known one the scripted padType.
  const int answer = target_ != nullptr ? target_->GetPadControllerType(pad)
                                        : (KnownPad(pad, padCount) ? padType : -1);
  Record("GetPadControllerType", {I(pad)}, I(answer));
  return answer;
}

int RecordingGraphics::GetPadNames(int pad, std::string* instanceName, std::string* productName) {
  int answer = -1;
  if (target_ != nullptr) {
    answer = target_->GetPadNames(pad, instanceName, productName);
  } else if (KnownPad(pad, padCount)) {
    if (instanceName != nullptr) *instanceName = padInstanceName;
    if (productName != nullptr) *productName = padProductName;
    answer = 0;
  }
  Record("GetPadNames", {I(pad)}, I(answer));
  return answer;
}

int RecordingGraphics::ChangeWindowMode(int windowed) {
  // Without a wrapped port the mode change is only recorded and always succeeds.
  int status = target_ != nullptr ? target_->ChangeWindowMode(windowed) : 0;
  RecordStatus("ChangeWindowMode", {I(windowed)}, status);
  return status;
}

int RecordingGraphics::SetWindowFrameStyle(int preset) {
  // Without a wrapped port the preset is only recorded and always succeeds.
  int status = target_ != nullptr ? target_->SetWindowFrameStyle(preset) : 0;
  RecordStatus("SetWindowFrameStyle", {I(preset)}, status);
  return status;
}

int RecordingGraphics::SetWindowScaleRate(double x, double y) {
  int status = target_ != nullptr ? target_->SetWindowScaleRate(x, y) : 0;
  // Keeps the scale that GetWindowScaleRate reports. A non-positive x falls back to 1.0 and a
  // non-positive y copies x, so (2.0, 0) stores 2.0 and 2.0, while (0, 3.0) stores 1.0 and 3.0.
  if (target_ == nullptr) {
    windowScaleX = x <= 0 ? 1.0 : x;
    windowScaleY = y <= 0 ? windowScaleX : y;
  }
  // The arguments as given are recorded, not the adjusted values stored above.
  RecordStatus("SetWindowScaleRate", {ExactFloatText(x), ExactFloatText(y)}, status);
  return status;
}

int RecordingGraphics::GetWindowScreenPos(int* left, int* top) {
  // Without a wrapped port the scripted windowPosition is given and the call succeeds.
  int status = 0;
  if (target_ != nullptr) {
    status = target_->GetWindowScreenPos(left, top);
  } else {
    if (left != nullptr) *left = windowPosition.x;
    if (top != nullptr) *top = windowPosition.y;
  }
  // The record shows windowPosition as "x,y".
  Record("GetWindowScreenPos", {}, I(windowPosition.x) + "," + I(windowPosition.y));
  return status;
}

int RecordingGraphics::SetWindowScreenPos(int left, int top) {
  int status = target_ != nullptr ? target_->SetWindowScreenPos(left, top) : 0;
  // Stored only without a wrapped port, so a later GetWindowScreenPos reads it back.
  if (target_ == nullptr) windowPosition = platform::POINT{left, top};
  RecordStatus("SetWindowScreenPos", {I(left), I(top)}, status);
  return status;
}

int RecordingGraphics::IsHardwareAccelerated() {
  // Without a wrapped port the scripted hardwareAccelerated value is returned.
  int answer = target_ != nullptr ? target_->IsHardwareAccelerated() : hardwareAccelerated;
  Record("IsHardwareAccelerated", {}, I(answer));
  return answer;
}

int RecordingGraphics::GetSystemMetrics(int index) {
  // Indexes missing from the scripted systemMetrics map answer 0.
  int answer = 0;
  if (target_ != nullptr) {
    answer = target_->GetSystemMetrics(index);
  } else if (auto found = systemMetrics.find(index); found != systemMetrics.end()) {
    answer = found->second;
  }
  Record("GetSystemMetrics", {I(index)}, I(answer));
  return answer;
}

platform::LRESULT RecordingGraphics::SendMessageW(platform::HWND window, platform::UINT message,
                                                  platform::WPARAM wParam,
                                                  platform::LPARAM lParam) {
  // Without a wrapped port every message answers 0.
  platform::LRESULT answer =
      target_ != nullptr ? target_->SendMessageW(window, message, wParam, lParam) : 0;
  // The window shows only as "null" or "window", and the message and both parameters are narrowed
  // to int for the record. A result of 0 is left out of the line.
  Record("SendMessageW", {window == nullptr ? "null" : "window", I(static_cast<int>(message)),
                          I(static_cast<int>(wParam)), I(static_cast<int>(lParam))},
         answer == 0 ? std::string() : I(static_cast<int>(answer)));
  return answer;
}

int RecordingGraphics::SetPadDeadZone(int pad, double zone) {
  // Without a wrapped port the dead zone is only recorded and always succeeds.
  const int status = target_ != nullptr ? target_->SetPadDeadZone(pad, zone) : 0;
  RecordStatus("SetPadDeadZone", {I(pad), ExactFloatText(zone)}, status);
  return status;
}

int RecordingGraphics::GetMouseButtonState() {
  // Without a wrapped port the scripted mouseButtons mask is returned.
  const int answer = target_ != nullptr ? target_->GetMouseButtonState() : mouseButtons;
  Record("GetMouseButtonState", {}, I(answer));
  return answer;
}

int RecordingGraphics::GetMouseCursorPos(int* x, int* y) {
  // Seeded with mousePosition so that, with no wrapped port, the scripted position is given and
  // the status is 0.
  int answerX = mousePosition.x;
  int answerY = mousePosition.y;
  const int status = target_ != nullptr ? target_->GetMouseCursorPos(&answerX, &answerY) : 0;
  if (x != nullptr) *x = answerX;
  if (y != nullptr) *y = answerY;
  Record("GetMouseCursorPos", {}, I(answerX) + "," + I(answerY));
  return status;
}

int RecordingGraphics::GetMouseWheelDelta(int clear) {
  // The delta is read before any clearing, so a clearing call returns the pending amount and the
  // next call returns 0.
  int answer = wheelDelta;
  if (target_ != nullptr) {
    answer = target_->GetMouseWheelDelta(clear);
  } else if (clear != 0) {
    wheelDelta = 0;
  }
  Record("GetMouseWheelDelta", {I(clear)}, I(answer));
  return answer;
}

int RecordingGraphics::SetWindowIconResource(int id) {
  // Without a wrapped port the icon change is only recorded and always succeeds.
  int status = target_ != nullptr ? target_->SetWindowIconResource(id) : 0;
  RecordStatus("SetWindowIconResource", {I(id)}, status);
  return status;
}

int RecordingGraphics::SetMainWindowTitle(const std::string& title) {
  // Unlike the status calls, the answer is always shown, so success reads
  // "SetMainWindowTitle(text) -> 0".
  int answer = target_ != nullptr ? target_->SetMainWindowTitle(title) : 0;
  Record("SetMainWindowTitle", {title}, I(answer));
  return answer;
}

double RecordingGraphics::GetWindowScaleRate(double* x, double* y) {
  // Seeded with the scale stored by SetWindowScaleRate, so without a wrapped port the stored x and
  // y come back and x is also the return value.
  double answerX = windowScaleX;
  double answerY = windowScaleY;
  if (target_ != nullptr) answerX = target_->GetWindowScaleRate(&answerX, &answerY);
  if (x != nullptr) *x = answerX;
  if (y != nullptr) *y = answerY;
  // The record notes only which outputs were requested and shows the x scale.
  Record("GetWindowScaleRate", {x == nullptr ? "null" : "x", y == nullptr ? "null" : "y"},
         ExactFloatText(answerX));
  return answerX;
}

int RecordingGraphics::SetMouseCursorVisible(int flag) {
  // Without a wrapped port the cursor visibility is only recorded and always succeeds.
  int status = target_ != nullptr ? target_->SetMouseCursorVisible(flag) : 0;
  RecordStatus("SetMouseCursorVisible", {I(flag)}, status);
  return status;
}

int RecordingGraphics::DeleteKeyInputHandle(int handle) {
  // Without a wrapped port the key-input handle is not checked and the call always succeeds.
  int status = target_ != nullptr ? target_->DeleteKeyInputHandle(handle) : 0;
  RecordStatus("DeleteKeyInputHandle", {I(handle)}, status);
  return status;
}

int RecordingGraphics::CreateKeyInput(int maxLength, int cancelValid, int singleByteOnly,
                                      int numberOnly, int doubleByteOnly, int enableNewLine) {
  // Without a wrapped port every call returns the same scripted createdKeyInput handle, whatever
  // the options.
  int answer = target_ != nullptr ? target_->CreateKeyInput(maxLength, cancelValid,
                                                            singleByteOnly, numberOnly,
                                                            doubleByteOnly, enableNewLine)
                                  : createdKeyInput;
  Record("CreateKeyInput",
         {I(maxLength), I(cancelValid), I(singleByteOnly), I(numberOnly), I(doubleByteOnly),
          I(enableNewLine)},
         I(answer));
  return answer;
}

int RecordingGraphics::ActivateKeyInput(int handle) {
  // Without a wrapped port activation always succeeds.
  int status = target_ != nullptr ? target_->ActivateKeyInput(handle) : 0;
  RecordStatus("ActivateKeyInput", {I(handle)}, status);
  return status;
}

int RecordingGraphics::SetKeyInputText(const std::string& text, int handle) {
  // The text is recorded as one argument, so commas inside it are not escaped in the line.
  int status = target_ != nullptr ? target_->SetKeyInputText(text, handle) : 0;
  RecordStatus("SetKeyInputText", {text, I(handle)}, status);
  return status;
}

int RecordingGraphics::SetKeyInputColors(const std::array<uint64_t, 17>& colours) {
  // Without a wrapped port the colours are only recorded; all 17 values appear in order.
  int status = target_ != nullptr ? target_->SetKeyInputColors(colours) : 0;
  std::vector<std::string> args;
  // As signed numbers, so the all-ones "keep" value reads -1.
  for (uint64_t colour : colours) args.push_back(std::to_string(static_cast<int64_t>(colour)));
  RecordStatus("SetKeyInputColors", args, status);
  return status;
}

int RecordingGraphics::DrawKeyInputTextAt(int x, int y, int handle, int candidateFlag) {
  // Without a wrapped port drawing the key-input text is only recorded.
  int status = target_ != nullptr ? target_->DrawKeyInputTextAt(x, y, handle, candidateFlag) : 0;
  RecordStatus("DrawKeyInputTextAt", {I(x), I(y), I(handle), I(candidateFlag)}, status);
  return status;
}

int RecordingGraphics::SetImeUseFlag(int flag) {
  // Without a wrapped port the IME flag is only recorded.
  int status = target_ != nullptr ? target_->SetImeUseFlag(flag) : 0;
  RecordStatus("SetImeUseFlag", {I(flag)}, status);
  return status;
}

int RecordingGraphics::QueryKeyInputState(int handle) {
  // Handles without a scripted entry in keyInputStates report -1; a scripted 0 is left out of the
  // line like any zero status.
  int status = -1;
  if (target_ != nullptr) {
    status = target_->QueryKeyInputState(handle);
  } else if (auto found = keyInputStates.find(handle); found != keyInputStates.end()) {
    status = found->second;
  }
  RecordStatus("QueryKeyInputState", {I(handle)}, status);
  return status;
}

int RecordingGraphics::CopyKeyInputText(int handle, char* buffer) {
  // Handles with no scripted text fail with -1 and leave buffer untouched.
  int status = -1;
  if (target_ != nullptr) {
    status = target_->CopyKeyInputText(handle, buffer);
  } else if (auto found = keyInputTexts.find(handle); found != keyInputTexts.end()) {
    // The scripted text is copied with a closing NUL, so buffer must hold its length plus one.
    std::copy(found->second.begin(), found->second.end(), buffer);
    buffer[found->second.size()] = '\0';
    status = 0;
  }
  RecordStatus("CopyKeyInputText", {I(handle)}, status);
  return status;
}

platform::BOOL RecordingGraphics::ClientToScreen(platform::HWND hwnd, platform::POINT* point) {
  // The input point is captured before conversion, so the line shows the point before and after
  // conversion.
  std::vector<std::string> arguments{hwnd == nullptr ? "null" : "window"};
  if (point != nullptr) {
    arguments.push_back(I(point->x));
    arguments.push_back(I(point->y));
  }
  platform::BOOL done = platform::FALSE;
  if (target_ != nullptr) {
    done = target_->ClientToScreen(hwnd, point);
  } else if (hwnd != nullptr && point != nullptr) {
    point->x += clientOrigin.x;
    point->y += clientOrigin.y;
    done = platform::TRUE;
  }
  Record("ClientToScreen", std::move(arguments),
         done && point != nullptr ? I(point->x) + "," + I(point->y) : "0");
  return done;
}

platform::BOOL RecordingGraphics::ClipCursor(const platform::RECT* rect) {
  // Without a wrapped port clipping always succeeds; success leaves the result empty and failure
  // shows "0".
  platform::BOOL done = target_ != nullptr ? target_->ClipCursor(rect) : platform::TRUE;
  if (rect == nullptr) {
    Record("ClipCursor", {"null"}, done ? "" : "0");
  } else {
    Record("ClipCursor", {I(rect->left), I(rect->top), I(rect->right), I(rect->bottom)},
           done ? "" : "0");
  }
  return done;
}

// ---- graphs ----

int RecordingGraphics::CreateEmptyGraph(int width, int height, int not3D) {
  // With a wrapped port the size comes from the arguments, since its handle carries no size; a -1
  // from that port stays unrecorded. Without one a graph is always made.
  int handle = target_ != nullptr ? Note(kGraph, target_->CreateEmptyGraph(width, height, not3D),
                                         width, height)
                                  : Make(kGraph, width, height);
  Record("CreateEmptyGraph", {I(width), I(height), I(not3D)}, H(handle));
  return handle;
}

int RecordingGraphics::CreateDrawableGraph(int width, int height, int alpha) {
  // Same pattern as CreateEmptyGraph; the alpha flag only reaches the record.
  int handle = target_ != nullptr
                   ? Note(kGraph, target_->CreateDrawableGraph(width, height, alpha), width, height)
                   : Make(kGraph, width, height);
  Record("CreateDrawableGraph", {I(width), I(height), I(alpha)}, H(handle));
  return handle;
}

int RecordingGraphics::CreateGraphFromSoftImageHandle(int softImage) {
  // The new graph takes the soft image's stored size, or {-1, -1} when the soft image is unknown.
  auto [width, height] = SizeOf(softImage);
  int handle = -1;
  if (target_ != nullptr) {
    handle = Note(kGraph, target_->CreateGraphFromSoftImageHandle(softImage), width, height);
  } else if (IsLive(softImage) && made_[softImage].kind == kSoftImage) {
    handle = Make(kGraph, width, height);
  }
  Record("CreateGraphFromSoftImageHandle", {H(softImage)}, H(handle));
  return handle;
}

int RecordingGraphics::LoadBlendGraphFromFile(const std::string& path) {
  // The stored size comes from the file's PNG header even when a wrapped port does the loading.
  auto [width, height] = PngFileSize(path);
  int handle = -1;
  if (target_ != nullptr) {
    handle = Note(kGraph, target_->LoadBlendGraphFromFile(path), width, height);
  } else if (width >= 0 && failingImages.count(path) == 0) {
    handle = Make(kGraph, width, height);
  }
  Record("LoadBlendGraphFromFile", {path}, H(handle));
  return handle;
}

int RecordingGraphics::DeleteGraphHandle(int handle) {
  // The name is taken before the handle is marked dead.
  std::string name = H(handle);
  bool known = Delete(handle);
  // The local entry is marked dead even when the wrapped port refuses the delete. Without a
  // wrapped port, deleting an unknown or already deleted graph gives -1.
  int status = target_ != nullptr ? target_->DeleteGraphHandle(handle) : (known ? 0 : -1);
  RecordStatus("DeleteGraphHandle", {name}, status);
  return status;
}

int RecordingGraphics::GetGraphDimensions(int graph, int* width, int* height) {
  // Reads the stored size first; a wrapped port may then overwrite both values and the status.
  auto [w, h] = SizeOf(graph);
  int status = IsLive(graph) ? 0 : -1;
  if (target_ != nullptr) status = target_->GetGraphDimensions(graph, &w, &h);
  // Outputs are written only on success, and the record shows "640x480" or the failing status.
  if (status == 0) {
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
  }
  Record("GetGraphDimensions", {H(graph)}, status == 0 ? I(w) + "x" + I(h) : I(status));
  return status;
}

int RecordingGraphics::CountGraphHandles() {
  // Adds the scripted extraGraphHandles to the live graphs this recorder made; a wrapped port's
  // own count replaces both.
  int count = CountLive(kGraph) + extraGraphHandles;
  if (target_ != nullptr) count = target_->CountGraphHandles();
  Record("CountGraphHandles", {}, I(count));
  return count;
}

int RecordingGraphics::DeleteAllGraphs() {
  // Only graph entries die; soft images, masks and fonts stay live, and every entry keeps its
  // name.
  for (auto& [handle, made] : made_) {
    if (made.kind == kGraph) made.live = false;
  }
  int status = target_ != nullptr ? target_->DeleteAllGraphs() : 0;
  RecordStatus("DeleteAllGraphs", {}, status);
  return status;
}

// ---- draw target and settings ----

int RecordingGraphics::SetDrawTarget(int target) {
  // drawTarget changes only when the call succeeds, so a failed switch leaves GetDrawTarget on the
  // old target.
  int status = target_ != nullptr ? target_->SetDrawTarget(target) : 0;
  if (status == 0) drawTarget = target;
  RecordStatus("SetDrawTarget", {H(target)}, status);
  return status;
}

int RecordingGraphics::SetBlendMode(int mode, int param) {
  // Without a wrapped port the blend mode is only recorded.
  int status = target_ != nullptr ? target_->SetBlendMode(mode, param) : 0;
  RecordStatus("SetBlendMode", {I(mode), I(param)}, status);
  return status;
}

int RecordingGraphics::FlipScreen() {
  // flips counts every call, including ones the wrapped port fails.
  const int status = target_ != nullptr ? target_->FlipScreen() : 0;
  ++flips;
  RecordStatus("FlipScreen", {}, status);
  return status;
}

int RecordingGraphics::ClearDrawTarget() {
  // Without a wrapped port clearing always succeeds.
  const int status = target_ != nullptr ? target_->ClearDrawTarget() : 0;
  RecordStatus("ClearDrawTarget", {}, status);
  return status;
}

int RecordingGraphics::ClearDrawTargetRect(const int* rect) {
  const int status = target_ != nullptr ? target_->ClearDrawTargetRect(rect) : 0;
  std::string area = "null";
  // The four values are written as one argument separated by spaces, so the record reads
  // "ClearDrawTargetRect(0 0 640 480)"; rect must hold four ints when it is not null.
  if (rect != nullptr) area = I(rect[0]) + " " + I(rect[1]) + " " + I(rect[2]) + " " + I(rect[3]);
  RecordStatus("ClearDrawTargetRect", {area}, status);
  return status;
}

int RecordingGraphics::GetDrawTarget() {
  // Without a wrapped port this is the last target accepted by SetDrawTarget.
  const int target = target_ != nullptr ? target_->GetDrawTarget() : drawTarget;
  Record("GetDrawTarget", {}, H(target));
  return target;
}

int RecordingGraphics::SetDrawColorScale(int red, int green, int blue) {
  // Without a wrapped port the colour scale is only recorded.
  int status = target_ != nullptr ? target_->SetDrawColorScale(red, green, blue) : 0;
  RecordStatus("SetDrawColorScale", {I(red), I(green), I(blue)}, status);
  return status;
}

// ---- drawing ----

int RecordingGraphics::DrawGraphAt(int x, int y, int graph, int transparent) {
  // Without a wrapped port no handle is checked, so drawing a dead graph also succeeds.
  int status = target_ != nullptr ? target_->DrawGraphAt(x, y, graph, transparent) : 0;
  RecordStatus("DrawGraphAt", {I(x), I(y), H(graph), I(transparent)}, status);
  return status;
}

int RecordingGraphics::DrawRectangle(int x1, int y1, int x2, int y2, uint32_t colour, int fill) {
  // Colours are recorded in unsigned decimal, for example 16777215 rather than a negative number.
  int status = target_ != nullptr ? target_->DrawRectangle(x1, y1, x2, y2, colour, fill) : 0;
  RecordStatus("DrawRectangle", {I(x1), I(y1), I(x2), I(y2), std::to_string(colour), I(fill)},
               status);
  return status;
}

int RecordingGraphics::DrawGraphWithBlendGraph(int x, int y, int graph, int transparent,
                                               int blendGraph, int borderParam, int borderRange) {
  // Neither handle is checked without a wrapped port; both are recorded under their names.
  int status = target_ != nullptr
                   ? target_->DrawGraphWithBlendGraph(x, y, graph, transparent, blendGraph,
                                                      borderParam, borderRange)
                   : 0;
  RecordStatus("DrawGraphWithBlendGraph",
               {I(x), I(y), H(graph), I(transparent), H(blendGraph), I(borderParam),
                I(borderRange)},
               status);
  return status;
}

int RecordingGraphics::DrawLineSegment(int x1, int y1, int x2, int y2, uint32_t colour,
                                       int thickness) {
  // Without a wrapped port the line is only recorded.
  int status =
      target_ != nullptr ? target_->DrawLineSegment(x1, y1, x2, y2, colour, thickness) : 0;
  RecordStatus("DrawLineSegment",
               {I(x1), I(y1), I(x2), I(y2), std::to_string(colour), I(thickness)}, status);
  return status;
}

int RecordingGraphics::DrawEllipse(int x, int y, int radiusX, int radiusY, uint32_t colour,
                                   int fill, int thickness) {
  // Without a wrapped port the ellipse is only recorded.
  int status = target_ != nullptr
                   ? target_->DrawEllipse(x, y, radiusX, radiusY, colour, fill, thickness)
                   : 0;
  RecordStatus("DrawEllipse",
               {I(x), I(y), I(radiusX), I(radiusY), std::to_string(colour), I(fill), I(thickness)},
               status);
  return status;
}

int RecordingGraphics::DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3,
                                         uint32_t colour, int fill) {
  // Without a wrapped port the triangle is only recorded.
  int status = target_ != nullptr
                   ? target_->DrawTriangleShape(x1, y1, x2, y2, x3, y3, colour, fill)
                   : 0;
  RecordStatus("DrawTriangleShape",
               {I(x1), I(y1), I(x2), I(y2), I(x3), I(y3), std::to_string(colour), I(fill)},
               status);
  return status;
}

// ---- captures and soft images ----

int RecordingGraphics::CaptureDrawTargetToGraph(int x1, int y1, int x2, int y2, int graph,
                                                int useClientFlag) {
  // Without a wrapped port the capture always succeeds and the graph's stored size does not
  // change.
  int status = target_ != nullptr
                   ? target_->CaptureDrawTargetToGraph(x1, y1, x2, y2, graph, useClientFlag)
                   : 0;
  RecordStatus("CaptureDrawTargetToGraph", {I(x1), I(y1), I(x2), I(y2), H(graph), I(useClientFlag)},
               status);
  return status;
}

int RecordingGraphics::CreateSoftImageXRGB8(int width, int height) {
  // Soft images get their own counter and name prefix, separate from graphs.
  int handle = target_ != nullptr
                   ? Note(kSoftImage, target_->CreateSoftImageXRGB8(width, height), width, height)
                   : Make(kSoftImage, width, height);
  Record("CreateSoftImageXRGB8", {I(width), I(height)}, H(handle));
  return handle;
}

int RecordingGraphics::CaptureDrawTargetToSoftImage(int x1, int y1, int x2, int y2,
                                                    int softImage) {
  // Without a wrapped port the capture always succeeds whatever soft image is named.
  int status = target_ != nullptr
                   ? target_->CaptureDrawTargetToSoftImage(x1, y1, x2, y2, softImage)
                   : 0;
  RecordStatus("CaptureDrawTargetToSoftImage", {I(x1), I(y1), I(x2), I(y2), H(softImage)}, status);
  return status;
}

int RecordingGraphics::DeleteSoftImageHandle(int softImage) {
  // Same order as DeleteGraphHandle: name first, then the local entry marked dead, then the
  // status.
  std::string name = H(softImage);
  bool known = Delete(softImage);
  int status = target_ != nullptr ? target_->DeleteSoftImageHandle(softImage) : (known ? 0 : -1);
  RecordStatus("DeleteSoftImageHandle", {name}, status);
  return status;
}

int RecordingGraphics::SaveGraphToPngFile(int graph, int x1, int y1, int x2, int y2,
                                          const std::string& fileName, int level) {
  // Without a wrapped port saving succeeds only for a live handle; no file is written.
  int status = target_ != nullptr
                   ? target_->SaveGraphToPngFile(graph, x1, y1, x2, y2, fileName, level)
                   : (IsLive(graph) ? 0 : -1);
  RecordStatus("SaveGraphToPngFile", {H(graph), I(x1), I(y1), I(x2), I(y2), fileName, I(level)},
               status);
  return status;
}

int RecordingGraphics::SaveDrawTargetToJpegFile(int x1, int y1, int x2, int y2,
                                                const std::string& fileName, int quality, int flag) {
  // Without a wrapped port nothing is written and the call succeeds.
  int status = target_ != nullptr
                   ? target_->SaveDrawTargetToJpegFile(x1, y1, x2, y2, fileName, quality, flag)
                   : 0;
  RecordStatus("SaveDrawTargetToJpegFile",
               {I(x1), I(y1), I(x2), I(y2), fileName, I(quality), I(flag)}, status);
  return status;
}

// ---- filters and colours ----

int RecordingGraphics::ApplyGraphFilter(int graph, int filterType, std::span<const int> params) {
  // The filter's parameters follow the graph and filter type as separate arguments, in order.
  int status = target_ != nullptr ? target_->ApplyGraphFilter(graph, filterType, params) : 0;
  std::vector<std::string> arguments{H(graph), I(filterType)};
  for (int value : params) arguments.push_back(I(value));
  RecordStatus("ApplyGraphFilter", std::move(arguments), status);
  return status;
}

uint32_t RecordingGraphics::MakeColorCode(int red, int green, int blue) {
  // Without a wrapped port the code packs red, green and blue as red*65536 + green*256 + blue, so
  // (255, 128, 0) gives 16744448. Values outside 0 to 255 are not clamped.
  uint32_t code = target_ != nullptr ? target_->MakeColorCode(red, green, blue)
                                     : static_cast<uint32_t>(red * 65536 + green * 256 + blue);
  Record("MakeColorCode", {I(red), I(green), I(blue)}, std::to_string(code));
  return code;
}

// ---- mask layer ----

int RecordingGraphics::CreateMaskLayer() {
  // Without a wrapped port the mask layer is not tracked, so create and delete always succeed.
  int status = target_ != nullptr ? target_->CreateMaskLayer() : 0;
  RecordStatus("CreateMaskLayer", {}, status);
  return status;
}

int RecordingGraphics::DeleteMaskLayer() {
  // Without a wrapped port deleting the mask layer always succeeds.
  int status = target_ != nullptr ? target_->DeleteMaskLayer() : 0;
  RecordStatus("DeleteMaskLayer", {}, status);
  return status;
}

int RecordingGraphics::FillMaskLayer(int value) {
  // Without a wrapped port the fill value is only recorded.
  int status = target_ != nullptr ? target_->FillMaskLayer(value) : 0;
  RecordStatus("FillMaskLayer", {I(value)}, status);
  return status;
}

int RecordingGraphics::LoadMaskImageFromFile(const std::string& path) {
  // Follows the same rules as LoadBlendGraphFromFile, but the handle is of the mask kind.
  auto [width, height] = PngFileSize(path);
  int handle = -1;
  if (target_ != nullptr) {
    handle = Note(kMask, target_->LoadMaskImageFromFile(path), width, height);
  } else if (width >= 0 && failingImages.count(path) == 0) {
    handle = Make(kMask, width, height);
  }
  Record("LoadMaskImageFromFile", {path}, H(handle));
  return handle;
}

int RecordingGraphics::GetMaskImageSize(int* width, int* height, int mask) {
  // Same pattern as GetGraphDimensions for mask handles; outputs are written only on success.
  auto [w, h] = SizeOf(mask);
  int status = IsLive(mask) ? 0 : -1;
  if (target_ != nullptr) status = target_->GetMaskImageSize(&w, &h, mask);
  if (status == 0) {
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
  }
  Record("GetMaskImageSize", {H(mask)}, status == 0 ? I(w) + "x" + I(h) : I(status));
  return status;
}

int RecordingGraphics::DrawMaskToLayer(int x, int y, int mask, int mode) {
  // Without a wrapped port the mask handle is not checked.
  int status = target_ != nullptr ? target_->DrawMaskToLayer(x, y, mask, mode) : 0;
  RecordStatus("DrawMaskToLayer", {I(x), I(y), H(mask), I(mode)}, status);
  return status;
}

int RecordingGraphics::DeleteAllMaskImages() {
  // Only mask entries die; graphs and fonts are untouched.
  for (auto& [handle, made] : made_) {
    if (made.kind == kMask) made.live = false;
  }
  int status = target_ != nullptr ? target_->DeleteAllMaskImages() : 0;
  RecordStatus("DeleteAllMaskImages", {}, status);
  return status;
}

// ---- image files, cells and stretched draws ----

int RecordingGraphics::CreateGraphFromMemImage(const void* image, int size, const void* alphaImage,
                                               int alphaSize, int flag1, int flag2) {
  // The size comes from the PNG header in the buffer; the alpha image is never read for it.
  auto [width, height] = PngMemorySize(image, size);
  int handle = -1;
  if (target_ != nullptr) {
    const int made =
        target_->CreateGraphFromMemImage(image, size, alphaImage, alphaSize, flag1, flag2);
    handle = Note(kGraph, made, width, height);
  } else if (width >= 0) {
    handle = Make(kGraph, width, height);
  }
  Record("CreateGraphFromMemImage",
         {image == nullptr ? "null" : "image", I(size), alphaImage == nullptr ? "null" : "alpha",
          I(alphaSize), I(flag1), I(flag2)},
         H(handle));
  return handle;
}

int RecordingGraphics::ReloadGraphFromMemImage(const void* image, int size, int graph,
                                               const void* alphaImage, int alphaSize, int not3D,
                                               int flip) {
  auto [width, height] = PngMemorySize(image, size);
  // Without a wrapped port the reload needs both a live graph and a valid PNG header.
  int status = IsLive(graph) && width >= 0 ? 0 : -1;
  if (target_ != nullptr) {
    status = target_->ReloadGraphFromMemImage(image, size, graph, alphaImage, alphaSize, not3D,
                                              flip);
  }
  // On success the stored size follows the new image, so later GetGraphDimensions calls report it.
  if (status == 0 && IsLive(graph)) {
    made_[graph].width = width;
    made_[graph].height = height;
  }
  RecordStatus("ReloadGraphFromMemImage",
               {image == nullptr ? "null" : "image", I(size), H(graph),
                alphaImage == nullptr ? "null" : "alpha", I(alphaSize), I(not3D), I(flip)},
               status);
  return status;
}

int RecordingGraphics::LoadGraphFromFile(const std::string& path, int not3D) {
  auto [width, height] = PngFileSize(path);
  // A scripted movieFiles entry replaces the PNG size, so a movie path needs no image file on
  // disk.
  auto movie = movieFiles.find(path);
  if (movie != movieFiles.end()) std::tie(width, height) = movie->second;
  int handle = -1;
  if (target_ != nullptr) {
    handle = Note(kGraph, target_->LoadGraphFromFile(path, not3D), width, height);
  } else if (width >= 0 && failingImages.count(path) == 0) {
    handle = Make(kGraph, width, height);
    // Only graphs made here from a movie path join movies_, which is what lets the movie calls
    // below succeed without a wrapped port.
    if (movie != movieFiles.end()) movies_.insert(handle);
  }
  Record("LoadGraphFromFile", {path, I(not3D)}, H(handle));
  return handle;
}

int RecordingGraphics::ReloadGraphFromFile(const std::string& path, int graph, int flip) {
  auto [width, height] = PngFileSize(path);
  // Without a wrapped port the reload needs a live graph and a readable PNG not listed in
  // failingImages.
  int status = IsLive(graph) && width >= 0 && failingImages.count(path) == 0 ? 0 : -1;
  if (target_ != nullptr) status = target_->ReloadGraphFromFile(path, graph, flip);
  if (status == 0 && IsLive(graph)) {
    made_[graph].width = width;
    made_[graph].height = height;
  }
  RecordStatus("ReloadGraphFromFile", {path, H(graph), I(flip)}, status);
  return status;
}

int RecordingGraphics::DeriveGraphRegion(int x, int y, int width, int height, int source) {
  int handle = -1;
  if (target_ != nullptr) {
    // The derived graph takes the requested width and height, not the source's size.
    handle = Note(kGraph, target_->DeriveGraphRegion(x, y, width, height, source), width, height);
  } else if (IsLive(source) && made_[source].kind == kGraph && width > 0 && height > 0) {
    handle = Make(kGraph, width, height);
  }
  Record("DeriveGraphRegion", {I(x), I(y), I(width), I(height), H(source)}, H(handle));
  return handle;
}

int RecordingGraphics::DrawGraphStretched(int x1, int y1, int x2, int y2, int graph,
                                          int transparent) {
  // Without a wrapped port the stretched draw is only recorded.
  int status =
      target_ != nullptr ? target_->DrawGraphStretched(x1, y1, x2, y2, graph, transparent) : 0;
  RecordStatus("DrawGraphStretched", {I(x1), I(y1), I(x2), I(y2), H(graph), I(transparent)},
               status);
  return status;
}

int RecordingGraphics::DrawGraphPart(int x, int y, int srcX, int srcY, int width, int height,
                                     int graph, int transparent, int flipX, int flipY) {
  // Without a wrapped port the part draw is only recorded.
  int status = target_ != nullptr ? target_->DrawGraphPart(x, y, srcX, srcY, width, height, graph,
                                                           transparent, flipX, flipY)
                                  : 0;
  RecordStatus("DrawGraphPart",
               {I(x), I(y), I(srcX), I(srcY), I(width), I(height), H(graph), I(transparent),
                I(flipX), I(flipY)},
               status);
  return status;
}

int RecordingGraphics::DrawGraphStretchedF(float x1, float y1, float x2, float y2, int graph,
                                           int transparent) {
  // Float corners are recorded through ExactFloatText, so widened values such as 0.1f show all
  // their digits.
  int status =
      target_ != nullptr ? target_->DrawGraphStretchedF(x1, y1, x2, y2, graph, transparent) : 0;
  RecordStatus("DrawGraphStretchedF",
               {ExactFloatText(x1), ExactFloatText(y1), ExactFloatText(x2), ExactFloatText(y2),
                H(graph), I(transparent)},
               status);
  return status;
}

int RecordingGraphics::SetMaskLayerEnabled(int on) {
  // Without a wrapped port the flag is only recorded.
  int status = target_ != nullptr ? target_->SetMaskLayerEnabled(on) : 0;
  RecordStatus("SetMaskLayerEnabled", {I(on)}, status);
  return status;
}

int RecordingGraphics::DrawGraphRotatedScaledXY(int x, int y, int pivotX, int pivotY,
                                                double scaleX, double scaleY, double angle,
                                                int graph, int transparent, int flipX, int flipY) {
  // Without a wrapped port the draw is only recorded, with the scales and angle as exact doubles.
  int status = target_ != nullptr
                   ? target_->DrawGraphRotatedScaledXY(x, y, pivotX, pivotY, scaleX, scaleY, angle,
                                                       graph, transparent, flipX, flipY)
                   : 0;
  RecordStatus("DrawGraphRotatedScaledXY",
               {I(x), I(y), I(pivotX), I(pivotY), ExactFloatText(scaleX), ExactFloatText(scaleY),
                ExactFloatText(angle), H(graph), I(transparent), I(flipX), I(flipY)},
               status);
  return status;
}

int RecordingGraphics::SetTextureFilterMode(int mode) {
  // Without a wrapped port the filter mode is only recorded.
  int status = target_ != nullptr ? target_->SetTextureFilterMode(mode) : 0;
  RecordStatus("SetTextureFilterMode", {I(mode)}, status);
  return status;
}

int RecordingGraphics::DrawGraphRotatedF(float x, float y, double scale, double angle, int graph,
                                         int transparent, int flipX, int flipY) {
  // Without a wrapped port the rotated draw is only recorded.
  int status = target_ != nullptr ? target_->DrawGraphRotatedF(x, y, scale, angle, graph,
                                                               transparent, flipX, flipY)
                                  : 0;
  RecordStatus("DrawGraphRotatedF",
               {ExactFloatText(x), ExactFloatText(y), ExactFloatText(scale), ExactFloatText(angle),
                H(graph), I(transparent), I(flipX), I(flipY)},
               status);
  return status;
}

int RecordingGraphics::DrawGraphRotatedScaledXYFast(int x, int y, int pivotX, int pivotY,
                                                    float scaleX, float scaleY, float angle,
                                                    int graph, int transparent, int flipX,
                                                    int flipY) {
  // The float scales and angle are widened to double before they are recorded.
  int status = target_ != nullptr
                   ? target_->DrawGraphRotatedScaledXYFast(x, y, pivotX, pivotY, scaleX, scaleY,
                                                           angle, graph, transparent, flipX, flipY)
                   : 0;
  RecordStatus("DrawGraphRotatedScaledXYFast",
               {I(x), I(y), I(pivotX), I(pivotY), ExactFloatText(scaleX), ExactFloatText(scaleY),
                ExactFloatText(angle), H(graph), I(transparent), I(flipX), I(flipY)},
               status);
  return status;
}

int RecordingGraphics::DrawGraphQuadF(float x1, float y1, float x2, float y2, float x3, float y3,
                                      float x4, float y4, int graph, int transparent) {
  // Without a wrapped port the quad draw is only recorded; the four corners appear in argument
  // order.
  int status = target_ != nullptr
                   ? target_->DrawGraphQuadF(x1, y1, x2, y2, x3, y3, x4, y4, graph, transparent)
                   : 0;
  RecordStatus("DrawGraphQuadF",
               {ExactFloatText(x1), ExactFloatText(y1), ExactFloatText(x2), ExactFloatText(y2),
                ExactFloatText(x3), ExactFloatText(y3), ExactFloatText(x4), ExactFloatText(y4),
                H(graph), I(transparent)},
               status);
  return status;
}

int RecordingGraphics::DrawGraphTiled(int x1, int y1, int x2, int y2, int originX, int originY,
                                      double scale, double angle, int graph, int transparent) {
  // Without a wrapped port the tiled draw is only recorded.
  int status = target_ != nullptr ? target_->DrawGraphTiled(x1, y1, x2, y2, originX, originY,
                                                            scale, angle, graph, transparent)
                                  : 0;
  RecordStatus("DrawGraphTiled",
               {I(x1), I(y1), I(x2), I(y2), I(originX), I(originY), ExactFloatText(scale),
                ExactFloatText(angle), H(graph), I(transparent)},
               status);
  return status;
}

// ---- movies shown in graphs ----

int RecordingGraphics::PlayGraphMovie(int graph, int playType, int resumeOnly) {
  // Without a wrapped port only a live graph loaded from a movieFiles path can be played; anything
  // else gives -1.
  int status = IsLive(graph) && movies_.count(graph) != 0 ? 0 : -1;
  if (target_ != nullptr) status = target_->PlayGraphMovie(graph, playType, resumeOnly);
  RecordStatus("PlayGraphMovie", {H(graph), I(playType), I(resumeOnly)}, status);
  return status;
}

int RecordingGraphics::SeekGraphMovie(int graph, int milliseconds) {
  // Seeking follows the same live-movie rule as playing; the position is not stored.
  int status = IsLive(graph) && movies_.count(graph) != 0 ? 0 : -1;
  if (target_ != nullptr) status = target_->SeekGraphMovie(graph, milliseconds);
  RecordStatus("SeekGraphMovie", {H(graph), I(milliseconds)}, status);
  return status;
}

int RecordingGraphics::SetGraphMovieVolume(int volume, int graph) {
  // The volume is not stored; only the live-movie rule decides the status.
  int status = IsLive(graph) && movies_.count(graph) != 0 ? 0 : -1;
  if (target_ != nullptr) status = target_->SetGraphMovieVolume(volume, graph);
  RecordStatus("SetGraphMovieVolume", {I(volume), H(graph)}, status);
  return status;
}

int RecordingGraphics::SetGraphMoviePlaySpeed(int graph, double rate) {
  // The speed is not stored; only the live-movie rule decides the status.
  int status = IsLive(graph) && movies_.count(graph) != 0 ? 0 : -1;
  if (target_ != nullptr) status = target_->SetGraphMoviePlaySpeed(graph, rate);
  RecordStatus("SetGraphMoviePlaySpeed", {H(graph), ExactFloatText(rate)}, status);
  return status;
}

int RecordingGraphics::PauseGraphMovie(int graph, int keepResume) {
  // Pausing does not change the state reported by GetGraphMovieState.
  int status = IsLive(graph) && movies_.count(graph) != 0 ? 0 : -1;
  if (target_ != nullptr) status = target_->PauseGraphMovie(graph, keepResume);
  RecordStatus("PauseGraphMovie", {H(graph), I(keepResume)}, status);
  return status;
}

int RecordingGraphics::GetGraphMoviePosition(int graph) {
  int status = -1;
  // A live movie reports its scripted position from moviePositions or 0; anything else reports -1.
  if (IsLive(graph) && movies_.count(graph) != 0) {
    const auto scripted = moviePositions.find(graph);
    status = scripted != moviePositions.end() ? scripted->second : 0;
  }
  if (target_ != nullptr) status = target_->GetGraphMoviePosition(graph);
  Record("GetGraphMoviePosition", {H(graph)}, I(status));
  return status;
}

int RecordingGraphics::GetGraphMovieState(int graph) {
  // Gives -1 for a dead graph, 0 for a live graph that is not a movie, and for a live movie the
  // scripted movieStates value or 1 when none is set.
  int status = IsLive(graph) ? 0 : -1;
  if (IsLive(graph) && movies_.count(graph) != 0) {
    const auto scripted = movieStates.find(graph);
    status = scripted != movieStates.end() ? scripted->second : 1;
  }
  if (target_ != nullptr) status = target_->GetGraphMovieState(graph);
  Record("GetGraphMovieState", {H(graph)}, I(status));
  return status;
}

int RecordingGraphics::GetGraphMovieFrameCount(int graph) {
  // Gives -1 for a dead graph and 0 for a live one unless a live movie has a scripted
  // movieFrameCounts entry.
  int count = IsLive(graph) ? 0 : -1;
  if (IsLive(graph) && movies_.count(graph) != 0) {
    const auto scripted = movieFrameCounts.find(graph);
    if (scripted != movieFrameCounts.end()) count = scripted->second;
  }
  if (target_ != nullptr) count = target_->GetGraphMovieFrameCount(graph);
  Record("GetGraphMovieFrameCount", {H(graph)}, I(count));
  return count;
}

int64_t RecordingGraphics::GetGraphMovieFrameDuration(int graph) {
  // Same rules as the frame count, with movieFrameDurations supplying the scripted value.
  int64_t duration = IsLive(graph) ? 0 : -1;
  if (IsLive(graph) && movies_.count(graph) != 0) {
    const auto scripted = movieFrameDurations.find(graph);
    if (scripted != movieFrameDurations.end()) duration = scripted->second;
  }
  if (target_ != nullptr) duration = target_->GetGraphMovieFrameDuration(graph);
  Record("GetGraphMovieFrameDuration", {H(graph)}, std::to_string(duration));
  return duration;
}

// ---- fonts and text ----

int RecordingGraphics::SetDefaultFontSize(int size) {
  // Without a wrapped port the default font size is only recorded.
  int status = target_ != nullptr ? target_->SetDefaultFontSize(size) : 0;
  RecordStatus("SetDefaultFontSize", {I(size)}, status);
  return status;
}

int RecordingGraphics::SetDefaultFontThickness(int thickness) {
  // Without a wrapped port the default thickness is only recorded.
  int status = target_ != nullptr ? target_->SetDefaultFontThickness(thickness) : 0;
  RecordStatus("SetDefaultFontThickness", {I(thickness)}, status);
  return status;
}

int RecordingGraphics::SetDefaultFontType(int type) {
  // Without a wrapped port the default font type is only recorded.
  int status = target_ != nullptr ? target_->SetDefaultFontType(type) : 0;
  RecordStatus("SetDefaultFontType", {I(type)}, status);
  return status;
}

int RecordingGraphics::SetDefaultFontName(const std::string& face, int charSet) {
  // Without a wrapped port the default face is only recorded.
  int status = target_ != nullptr ? target_->SetDefaultFontName(face, charSet) : 0;
  RecordStatus("SetDefaultFontName", {face, I(charSet)}, status);
  return status;
}

int RecordingGraphics::CheckFontNameInstalled(const std::string& face, int charSet) {
  // Faces missing from installedFonts answer 0; the character set plays no part in the lookup.
  int answer = 0;
  if (target_ != nullptr) {
    answer = target_->CheckFontNameInstalled(face, charSet);
  } else if (auto found = installedFonts.find(face); found != installedFonts.end()) {
    answer = found->second;
  }
  Record("CheckFontNameInstalled", {face, I(charSet)}, I(answer));
  return answer;
}

int RecordingGraphics::SetFontCacheCellCount(int count) {
  // Without a wrapped port the cache size is only recorded.
  int status = target_ != nullptr ? target_->SetFontCacheCellCount(count) : 0;
  RecordStatus("SetFontCacheCellCount", {I(count)}, status);
  return status;
}

int RecordingGraphics::CreateFontToHandle(const std::string& face, int size, int thickness,
                                          int type, int charSet, int edgeSize, int italic,
                                          int reuseHandle) {
  int handle = -1;
  if (target_ != nullptr) {
    // The font's size is stored as both width and height; GetTextWidthToHandle reads it back from
    // the width.
    handle = Note(kFont,
                  target_->CreateFontToHandle(face, size, thickness, type, charSet, edgeSize,
                                              italic, reuseHandle),
                  size, size);
  } else if (auto found = failingFonts.find(face); found != failingFonts.end() && found->second > 0) {
    --found->second;
  } else {
    handle = Make(kFont, size, size);
  }
  Record("CreateFontToHandle",
         {face, I(size), I(thickness), I(type), I(charSet), I(edgeSize), I(italic), I(reuseHandle)},
         H(handle));
  return handle;
}

int RecordingGraphics::ResetAllFontHandles() {
  // Only font entries die; every other kind stays live.
  for (auto& [handle, made] : made_) {
    if (made.kind == kFont) made.live = false;
  }
  int status = target_ != nullptr ? target_->ResetAllFontHandles() : 0;
  RecordStatus("ResetAllFontHandles", {}, status);
  return status;
}

int RecordingGraphics::IsFontCacheTexture(int font) {
  // A live font answers the scripted fontCacheTexture and any other handle -1.
  int answer = IsLive(font) ? fontCacheTexture : -1;
  if (target_ != nullptr) answer = target_->IsFontCacheTexture(font);
  Record("IsFontCacheTexture", {H(font)}, I(answer));
  return answer;
}

int RecordingGraphics::IsFontHandleValid(int font) {
  // A live font answers 1 and any other handle 0, unlike most checks here, which give -1.
  int answer = IsLive(font) ? 1 : 0;
  if (target_ != nullptr) answer = target_->IsFontHandleValid(font);
  Record("IsFontHandleValid", {H(font)}, I(answer));
  return answer;
}

int RecordingGraphics::GetTextWidthToHandle(const std::string& text, int length, int font,
                                            int vertical) {
  // A negative length measures the whole text; otherwise it keeps that many bytes, so a length can
  // cut a multi-byte character.
  const std::string measured =
      length < 0 ? text : text.substr(0, std::min(text.size(), static_cast<size_t>(length)));
  int width = 0;
  if (target_ != nullptr) {
    width = target_->GetTextWidthToHandle(text, length, font, vertical);
  } else if (IsLive(font)) {
    const int size = made_[font].width;
    // Estimates width from UTF-8 bytes: each byte below 0x80 adds half the font size, each lead
    // byte of 0xC0 or more adds the full size, and continuation bytes add nothing. At size 16,
    // "Ab" followed by a two-byte character gives 8 + 8 + 16 = 32.
    for (unsigned char c : measured) {
      if (c < 0x80) {
        width += size / 2;
      } else if (c >= 0xC0) {
        width += size;
      }
    }
  } else {
    // A font that is dead or was never made measures -1.
    width = -1;
  }
  // The measured prefix, not the full text, is recorded.
  Record("GetTextWidthToHandle", {measured, I(length), H(font), I(vertical)}, I(width));
  return width;
}

int RecordingGraphics::DrawTextToHandle(int x, int y, const std::string& text, uint32_t colour,
                                        int font, uint32_t edgeColour, int vertical) {
  // failTextDraws makes every text draw fail without a wrapped port; the font handle itself is
  // never checked.
  int status = failTextDraws ? -1 : 0;
  if (target_ != nullptr) {
    status = target_->DrawTextToHandle(x, y, text, colour, font, edgeColour, vertical);
  }
  RecordStatus("DrawTextToHandle",
               {I(x), I(y), text, std::to_string(colour), H(font), std::to_string(edgeColour),
                I(vertical)},
               status);
  return status;
}

int RecordingGraphics::DrawScaledTextToHandleF(float x, float y, double scaleX, double scaleY,
                                               const std::string& text, uint32_t colour, int font,
                                               uint32_t edgeColour, int vertical) {
  // Same failTextDraws rule as DrawTextToHandle.
  int status = failTextDraws ? -1 : 0;
  if (target_ != nullptr) {
    status = target_->DrawScaledTextToHandleF(x, y, scaleX, scaleY, text, colour, font,
                                              edgeColour, vertical);
  }
  RecordStatus("DrawScaledTextToHandleF",
               {ExactFloatText(x), ExactFloatText(y), ExactFloatText(scaleX),
                ExactFloatText(scaleY), text, std::to_string(colour), H(font),
                std::to_string(edgeColour), I(vertical)},
               status);
  return status;
}

int RecordingGraphics::DrawRotatedTextToHandle(int x, int y, double scaleX, double scaleY,
                                               double centreX, double centreY, double angle,
                                               uint32_t colour, int font, uint32_t edgeColour,
                                               int vertical, const std::string& text) {
  // Same failTextDraws rule; the text comes last in both the call and the record.
  int status = failTextDraws ? -1 : 0;
  if (target_ != nullptr) {
    status = target_->DrawRotatedTextToHandle(x, y, scaleX, scaleY, centreX, centreY, angle,
                                              colour, font, edgeColour, vertical, text);
  }
  RecordStatus("DrawRotatedTextToHandle",
               {I(x), I(y), ExactFloatText(scaleX), ExactFloatText(scaleY),
                ExactFloatText(centreX), ExactFloatText(centreY), ExactFloatText(angle),
                std::to_string(colour), H(font), std::to_string(edgeColour), I(vertical), text},
               status);
  return status;
}

// ---- test-play lists ----

int RecordingGraphics::DrawTextWithDefaultFont(int x, int y, const std::string& text,
                                               uint32_t colour) {
  // Unlike the other text draws, failTextDraws does not apply here; without a wrapped port this
  // always succeeds.
  const int status = target_ != nullptr ? target_->DrawTextWithDefaultFont(x, y, text, colour) : 0;
  RecordStatus("DrawTextWithDefaultFont", {I(x), I(y), text, std::to_string(colour)}, status);
  return status;
}

// ---- the debug log dialog ----

std::string RecordingGraphics::W(platform::HWND handle) const {
  // Names a window for the record: "null", "dialog" for the dialog from CreateDialogParamA,
  // "itemN" for a control found by GetDlgItem with id N, "window" for the main window and "hwnd"
  // for anything else. The dialog check comes first, so a dialog that is also the main window
  // still reads "dialog".
  if (handle == nullptr) return "null";
  if (handle == dialog_) return "dialog";
  if (auto found = items_.find(handle); found != items_.end()) return "item" + I(found->second);
  const platform::HWND main = target_ != nullptr ? target_->GetMainWindowHwnd() : window;
  return handle == main ? "window" : "hwnd";
}

platform::HWND RecordingGraphics::CreateDialogParamA(platform::HINSTANCE instance, int resource,
                                                     platform::HWND owner,
                                                     platform::DLGPROC procedure,
                                                     platform::LPARAM parameter) {
  // Without a wrapped port the scripted dialogWindow is returned; the owner, procedure and
  // parameter only reach the record.
  platform::HWND answer =
      target_ != nullptr ? target_->CreateDialogParamA(instance, resource, owner, procedure, parameter)
                         : dialogWindow;
  // A non-null answer becomes the dialog that W and GetDlgItem recognise, replacing any earlier
  // one. Setting it before Record is what makes the line read "-> dialog".
  if (answer != nullptr) dialog_ = answer;
  Record("CreateDialogParamA", {I(resource), W(owner)}, W(answer));
  return answer;
}

int RecordingGraphics::SetDialogWindowForPump(platform::HWND dialog) {
  // Without a wrapped port the dialog is only recorded.
  const int status = target_ != nullptr ? target_->SetDialogWindowForPump(dialog) : 0;
  RecordStatus("SetDialogWindowForPump", {W(dialog)}, status);
  return status;
}

platform::BOOL RecordingGraphics::GetWindowRect(platform::HWND handle, platform::RECT* rect) {
  // Without a wrapped port every window reports the scripted windowRect and succeeds, even with a
  // null rect.
  platform::BOOL answer = 1;
  if (target_ != nullptr) {
    answer = target_->GetWindowRect(handle, rect);
  } else if (rect != nullptr) {
    *rect = windowRect;
  }
  // The record shows "left,top,right,bottom" read from the output, or "0" when the call fails.
  const platform::RECT shown = rect != nullptr ? *rect : platform::RECT{};
  Record("GetWindowRect", {W(handle)},
         answer == 0 ? "0"
                     : I(shown.left) + "," + I(shown.top) + "," + I(shown.right) + "," +
                           I(shown.bottom));
  return answer;
}

platform::BOOL RecordingGraphics::SetWindowPos(platform::HWND handle, platform::HWND after, int x,
                                               int y, int width, int height,
                                               platform::UINT flags) {
  // A result of 1 counts as success and is left out of the line.
  const platform::BOOL answer =
      target_ != nullptr ? target_->SetWindowPos(handle, after, x, y, width, height, flags) : 1;
  Record("SetWindowPos",
         {W(handle), W(after), I(x), I(y), I(width), I(height), I(static_cast<int>(flags))},
         answer == 1 ? std::string() : I(answer));
  return answer;
}

platform::BOOL RecordingGraphics::ShowWindow(platform::HWND handle, int command) {
  // Without a wrapped port the answer is 0, and no result is recorded either way.
  const platform::BOOL answer = target_ != nullptr ? target_->ShowWindow(handle, command) : 0;
  Record("ShowWindow", {W(handle), I(command)}, std::string());
  return answer;
}

platform::HWND RecordingGraphics::SetFocus(platform::HWND handle) {
  // Without a wrapped port no window has focus to return; the result is never recorded.
  platform::HWND answer = target_ != nullptr ? target_->SetFocus(handle) : nullptr;
  Record("SetFocus", {W(handle)}, std::string());
  return answer;
}

platform::HWND RecordingGraphics::GetDlgItem(platform::HWND dialog, int id) {
  platform::HWND answer = nullptr;
  if (target_ != nullptr) {
    answer = target_->GetDlgItem(dialog, id);
  } else if (dialog != nullptr && dialog == dialog_) {
    answer = reinterpret_cast<platform::HWND>(static_cast<uintptr_t>(0x3000 + id));
  }
  // Every item handle found is remembered, including ones from a wrapped port, so later records
  // show it as "itemN".
  if (answer != nullptr) items_[answer] = id;
  Record("GetDlgItem", {W(dialog), I(id)}, W(answer));
  return answer;
}

int RecordingGraphics::GetScrollPos(platform::HWND handle, int bar) {
  int answer = 0;
  if (target_ != nullptr) {
    answer = target_->GetScrollPos(handle, bar);
  } else if (bar == 0 || bar == 1) {
    answer = scrollPositions[static_cast<size_t>(bar)];
  }
  Record("GetScrollPos", {W(handle), I(bar)}, I(answer));
  return answer;
}

platform::LRESULT RecordingGraphics::SendMessageA(platform::HWND handle, platform::UINT message,
                                                  platform::WPARAM wParam,
                                                  platform::LPARAM lParam) {
  const platform::LRESULT answer =
      target_ != nullptr ? target_->SendMessageA(handle, message, wParam, lParam) : 0;
  // For WM_SETTEXT the last parameter is a text pointer and is recorded as that text. Any other
  // message records the number.
  const std::string last = message == platform::WM_SETTEXT
                               ? std::string(reinterpret_cast<const char*>(lParam))
                               : std::to_string(lParam);
  Record("SendMessageA",
         {W(handle), I(static_cast<int>(message)), std::to_string(wParam), last}, std::string());
  return answer;
}

platform::BOOL RecordingGraphics::DestroyWindow(platform::HWND handle) {
  // The name is taken before the dialog is forgotten, so destroying the dialog still records
  // "dialog".
  const std::string name = W(handle);
  const platform::BOOL answer = target_ != nullptr ? target_->DestroyWindow(handle) : 1;
  // Destroying the dialog forgets it and its items, so a later dialog starts with no known items.
  if (handle != nullptr && handle == dialog_) {
    dialog_ = nullptr;
    items_.clear();
  }
  Record("DestroyWindow", {name}, answer == 1 ? std::string() : I(answer));
  return answer;
}

int RecordingGraphics::SetRunWhileInactiveFlag(int flag) {
  // Without a wrapped port the flag is only recorded.
  const int status = target_ != nullptr ? target_->SetRunWhileInactiveFlag(flag) : 0;
  RecordStatus("SetRunWhileInactiveFlag", {I(flag)}, status);
  return status;
}
