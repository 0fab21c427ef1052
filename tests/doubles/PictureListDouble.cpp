// Double of the picture list until it is built: file-name lookups and the
// picture operations are logged in CallLog and answered from tables the test
// fills.
#include "PictureListDouble.h"

#include <algorithm>
#include <map>
#include <type_traits>
#include <utility>

#include "CallLog.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/PictureOperations.h"

namespace {

// File names keyed by picture number, read by GetPictureFileName.
std::map<int32_t, std::string>& Names() {
  static std::map<int32_t, std::string> names;
  return names;
}

// Picture numbers in list order. An index in the calls below is a position in this vector, and
// FindPictureIndex needs it sorted ascending.
std::vector<int32_t>& Numbers() {
  static std::vector<int32_t> numbers;
  return numbers;
}

// Property values keyed by picture number and property kind; a pair never set reads as 0.
std::map<std::pair<int32_t, int32_t>, int32_t>& Properties() {
  static std::map<std::pair<int32_t, int32_t>, int32_t> properties;
  return properties;
}

// Each argument becomes one logged text: anything convertible to std::string is kept as it is,
// anything else goes through std::to_string. For example, (5, "a.png") logs 5 and a.png.
template <typename... Values>
void LogValues(std::string name, const Values&... values) {
  std::vector<std::string> arguments;
  auto add = [&](const auto& value) {
    if constexpr (std::is_convertible_v<decltype(value), std::string>) {
      arguments.push_back(value);
    } else {
      arguments.push_back(std::to_string(value));
    }
  };
  (add(values), ...);
  LogCall(std::move(name), std::move(arguments));
}

}  // namespace

// A later call for the same number replaces its name.
void SetDoublePictureFileName(int32_t number, std::string name) {
  Names()[number] = std::move(name);
}

void ClearDoublePictureFileNames() { Names().clear(); }

// Replacing the numbers also clears every property, so properties must be set after the list they
// belong to.
void SetDoublePictureNumbers(std::vector<int32_t> numbers) {
  Numbers() = std::move(numbers);
  Properties().clear();
}

// Setting the same number and kind again overwrites the value.
void SetDoublePictureProperty(int32_t number, int32_t kind, int32_t value) {
  Properties()[{number, kind}] = value;
}

// Logged before the lookup; a number with no name answers the text <<NotFound>>.
std::string GetPictureFileName(int32_t number) {
  LogCall("GetPictureFileName", {std::to_string(number)});
  auto found = Names().find(number);
  return found == Names().end() ? "<<NotFound>>" : found->second;
}

// The count of numbers last set, 0 before any are set.
int32_t PictureCount() { return static_cast<int32_t>(Numbers().size()); }

// at() throws std::out_of_range for an index outside the list.
int32_t PictureNumberAt(int32_t index) { return Numbers().at(index); }

// Binary search for the position of the first number not less than the one asked. For numbers {2,
// 5, 9}, asking 5 gives 1 and asking 6 gives 2. A number above all of them gives the count, 3,
// which is not a valid index.
int32_t FindPictureIndex(int32_t number) {
  const auto& numbers = Numbers();
  return static_cast<int32_t>(std::lower_bound(numbers.begin(), numbers.end(), number) -
                              numbers.begin());
}

// The index is turned into its picture number first, so both the log and the table key use the
// number. With numbers {2, 5}, index 1 and kind 3 logs 5 and 3 and reads key (5, 3).
int32_t GetPictureProperty(int32_t index, int32_t kind) {
  const int32_t number = Numbers().at(index);
  LogValues("GetPictureProperty", number, kind);
  auto found = Properties().find({number, kind});
  return found == Properties().end() ? 0 : found->second;
}

// Range commands log first and last as given, with no list lookup.
void ShowPicture(int32_t first, int32_t last, const std::string& name, int32_t a, int32_t b,
                 int32_t x, int32_t y, int32_t pattern, int32_t opacity, int32_t blend,
                 int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle, int32_t anchor,
                 int32_t tint, int32_t delay, int32_t relative, int32_t sized) {
  LogValues("ShowPicture", first, last, name, a, b, x, y, pattern, opacity, blend, frames, zoomX,
            zoomY, angle, anchor, tint, delay, relative, sized);
}

void ShowPictureFreeTransform(int32_t first, int32_t last, const std::string& name,
                              int32_t divisionsX, int32_t divisionsY, int32_t x1, int32_t y1,
                              int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4,
                              int32_t y4, int32_t pattern, int32_t opacity, int32_t blend,
                              int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                              int32_t anchor, int32_t tint, int32_t delay, int32_t relative) {
  LogValues("ShowPictureFreeTransform", first, last, name, divisionsX, divisionsY, x1, y1, x2, y2,
            x3, y3, x4, y4, pattern, opacity, blend, frames, zoomX, zoomY, angle, anchor, tint,
            delay, relative);
}

void ShowStringPicture(int32_t first, int32_t last, const std::string& text, int32_t x,
                       int32_t y, int32_t pattern, int32_t opacity, int32_t blend,
                       int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                       int32_t anchor, int32_t tint, int32_t delay, int32_t relative) {
  LogValues("ShowStringPicture", first, last, text, x, y, pattern, opacity, blend, frames, zoomX,
            zoomY, angle, anchor, tint, delay, relative);
}

// Index commands log the picture number found through at(), in place of the index itself.
void MovePicture(int32_t index, int32_t x, int32_t y, int32_t pattern, int32_t opacity,
                 int32_t blend, int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                 int32_t tint, int32_t delay, int32_t relative) {
  LogValues("MovePicture", Numbers().at(index), x, y, pattern, opacity, blend, frames, zoomX,
            zoomY, angle, tint, delay, relative);
}

void MovePicturePartial(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        int32_t x3, int32_t y3, int32_t x4, int32_t y4, int32_t pattern,
                        int32_t opacity, int32_t blend, int32_t frames, int32_t zoomX,
                        int32_t zoomY, int32_t angle, int32_t tint, int32_t delay,
                        int32_t relative) {
  LogValues("MovePicturePartial", Numbers().at(index), x1, y1, x2, y2, x3, y3, x4, y4, pattern,
            opacity, blend, frames, zoomX, zoomY, angle, tint, delay, relative);
}

void ErasePicture(int32_t index, int32_t frames, int32_t delay, int32_t tint) {
  LogValues("ErasePicture", Numbers().at(index), frames, delay, tint);
}

void ClearPictureDelayQueues(int32_t index) {
  LogValues("ClearPictureDelayQueues", Numbers().at(index));
}

void RecordPictureMover(int32_t index, int32_t mapId, int32_t eventId, int32_t commonId,
                        int32_t line) {
  LogValues("RecordPictureMover", Numbers().at(index), mapId, eventId, commonId, line);
}

// Logs the range and all values as numbers, with no list lookup.
void ApplyPictureEffect(int32_t first, int32_t last, int32_t kind, int32_t value1,
                        int32_t value2, int32_t value3, int32_t time) {
  LogValues("ApplyPictureEffect", first, last, kind, value1, value2, value3, time);
}
