// A text already expanded into control sequences, laid out and drawn glyph by
// glyph with the game's cached fonts. One routine walks the text in two modes:
// measuring records every line's size, drawing draws as far as the typing has
// got. The message and choice windows and string pictures each own one; they
// set the source text and run the typing step once per frame. Main thread
// only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TextObject {
 public:
  // The defaults; also makes the library's default font anti-aliased with
  // thickness 5.
  TextObject();
  // CopyConstructTextObject: every field, deep.
  TextObject(const TextObject&) = default;
  TextObject& operator=(const TextObject&) = default;
  // FreeTextObject.
  ~TextObject() = default;

  // Restarts the layout (and the typing) from the source text.
  void ResetTextLayout();
  // Lays the text out; draws it when draw is set, else measures every line.
  // The angle (radians, about the origin) counts only for data of version 230
  // or later.
  void DrawTextObject(bool draw, double angle, double scaleX, double scaleY);
  // Measures, then the widest line and the lowest line bottom; 0, 0 without
  // lines.
  std::pair<int32_t, int32_t> MeasureTextObject();
  // The colour table's entry, black outside the table.
  uint32_t GetTextColorCode(int32_t index) const;
  // Measuring mode's record of the current line, with line height h.
  void RecordLineMetrics(int32_t h);
  // One frame of typing; confirmPressed is the confirm key of this frame.
  void StepTyping(bool confirmPressed);
  // Every byte of the working text typed.
  bool IsFullyTyped() const;

  std::string workingText;
  std::string sourceText;
  std::string lastLaidOutText;
  float originX = 0;
  float originY = 0;
  // Layout pixels.
  int32_t penX = 0;
  int32_t penY = 0;
  int32_t lineIndex = 0;
  int32_t readPosition = 0;
  int32_t colorIndex = 0;
  int32_t fontSize = 24;
  int32_t edgeWidth = 0;
  // Display units per 30 frames.
  double typingSpeed = 240.0;
  double typingProgress = 0.0;
  double previousProgress = 0.0;
  // A layout reset types everything at once.
  bool showAll = false;
  std::vector<int32_t> lineWidths;
  std::vector<int32_t> lineTops;
  std::vector<int32_t> lineHeights;
  std::vector<int32_t> lineRawWidths;
  int32_t faceSlot = 0;
  bool choiceMode = false;
  bool keyWaitRelease = false;
  bool keyWaitActive = false;
  bool autoClose = false;
  // Byte position + 1 of the last timed wait.
  int32_t waitStopPosition = 0;
  int32_t waitCounter = 0;
  int32_t keyWaitPosition = 0;
  int32_t maxLineWidth = 0;
  int32_t maxRawWidth = 0;
  // Bytes up to the read position that are no display units.
  int32_t skippedUnits = 0;
  int32_t imageOffsetY = 0;
  int32_t layoutFactor = 1;
  bool colorTableDirty = true;
  int32_t edgeColorIndex = -1;
  int32_t shadowColorIndex = -1;
  // Colour codes of system-database type 12.
  std::vector<uint32_t> textColorTable;
  int32_t nearestNeighbourFlag = 0;
  int32_t rubySize;
  int32_t mapEventId = -1;
  int32_t commonEventId = -1;
  int32_t eventLine = -1;

 private:
  struct Pass;
  void RebuildColorTable();
  // Interprets the control code whose head ends at the read position; false
  // when its bytes run past the text.
  bool LayOutControl(Pass& pass, uint8_t code);
  void LayOutGlyph(Pass& pass, int32_t start, int32_t bytes);
  // Ruby (code 9): the base up to ",", then the reading up to "]" above it.
  // False when the typing stops inside the base.
  bool LayOutRuby(Pass& pass);
  // Numbered icons (codes 22 and 31) and images by name (codes 23 and 34).
  void LayOutIcon(Pass& pass, uint8_t code, int32_t number);
  void LayOutImage(Pass& pass, uint8_t code);
  void PlaceImage(Pass& pass, uint8_t code, int32_t w, int32_t h, int32_t graph);
  int64_t AlignmentOffset(const Pass& pass) const;
  // Shadow, then the glyph, at layout position (x, y) plus the alignment
  // offset; the glyph draw's result.
  int DrawGlyphAt(const Pass& pass, const std::string& glyph, int32_t font, int64_t offset,
                  int32_t x, int32_t y);
  void LayOutLineFeed(Pass& pass);
};

// The colour-table entry of ruby readings.
constexpr int32_t RubyColorIndex = 13;

// The font size of a text for the game's screen scale, data version and
// platform family.
int32_t ClampFontSize(int32_t size);
