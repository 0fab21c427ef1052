// The choice window: shows the choices the choice command left pending, one
// per line of an expanded text, in a frame drawn from a nine-piece window
// image with a blinking nine-piece cursor over the selected line. Keys or the
// mouse choose; the result goes into the waiting interpreter's branch state
// and the window closes. The scene root holds one and runs it every frame,
// after the message window. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/presentation/TextObject.h"

class ChoiceWindow {
 public:
  ChoiceWindow();
  ~ChoiceWindow();
  ChoiceWindow(const ChoiceWindow&) = delete;
  ChoiceWindow& operator=(const ChoiceWindow&) = delete;

  // Reloads the frame and cursor images; the report of a cursor image with
  // more frames than a third of its height shows once per reset.
  void ResetChoiceWindow();
  void UpdateChoiceWindow();
  void DrawChoiceWindow();
  // Writes selected + 2 into the waiting interpreter's branch state and
  // closes.
  void CloseChoiceWindow();
  void OpenChoiceWindow();
  void ReleaseChoiceWindowGraphics();

  TextObject text;
  // 1: the frame fades in and the cursor waits until it is opaque.
  int32_t fadeIn = 0;
  bool open = false;
  // The whole image, then its pieces row by row (the cursor: 3 x 3 per
  // frame).
  std::vector<int32_t> frameGraphs;
  std::vector<int32_t> cursorGraphs;
  int32_t frameChipWidth = 0;
  int32_t cursorChipWidth = 0;
  int32_t frameChipHeight = 0;
  int32_t cursorChipHeight = 0;
  int32_t cursorFrames = 1;
  int32_t cursorCounter = 0;
  int32_t cursorGraph = -1;
  int32_t alpha = 0;
  // 0 .. 139, 3 per update.
  int32_t blinkPhase = 0;
  // The cursor's blend parameter, 185 .. 255.
  int32_t brightness = 0;
  int32_t selected = 0;
  int32_t shown = 0;
  // The text area in game pixels.
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t loadedCursorFrames = 1;
  int32_t openDelay = 0;
  bool frameLoaded = false;
  bool cursorLoaded = false;

 private:
  struct Box {
    int32_t left, top, right, bottom;
  };
  // The cursor rectangle of a line, also its mouse hit rectangle; false for
  // a line that was not measured.
  bool LineBox(int32_t line, Box& box) const;
  int32_t LineHeight(int32_t line) const;
  // The next line from `from` in steps of +1 or -1 (wrapping) whose height
  // is not 0, at most count steps; `from` when there is none.
  int32_t SkipEmptyLines(int32_t from, int32_t step, int32_t count) const;
  void Choose(int32_t choice, int32_t sound);
};
