// The message window: shows the message an event command left pending,
// types it out, shows an animated wait cursor while the text waits for a key
// or is complete, and closes on confirm or cancel (or as the text asks),
// releasing the interpreter that waits for it. It draws only the cursor and
// the text. The scene root holds one and runs it every frame. Main thread
// only.
#pragma once

#include <cstdint>

#include "game/presentation/TextObject.h"

class MessageWindow {
 public:
  MessageWindow() = default;
  // DestroyMessageWindow: deletes the cursor graph.
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  // Reloads the cursor image and clears the window's own state; an open
  // message stays pending.
  void ResetMessageWindow();
  void UpdateMessageWindow();
  void DrawMessageWindow();
  void CloseMessageWindow();

  TextObject text;
  TextObject secondText;
  bool open = false;
  bool cursorVisible = false;
  int32_t cursorGraph = -1;
  int32_t positionSet = 0;
  int32_t windowY = 0;
  int32_t openDelay = 0;
  // Cycles through 0 .. cursor frames x 5 - 1.
  int32_t cursorCounter = 0;
  // Images stacked vertically in the cursor file, at least 1.
  int32_t cursorFrames = 1;
  int32_t cursorWidth = 0;
  int32_t cursorHeight = 0;
  bool cursorLoaded = false;

 private:
  void PlaceMessageWindow();
};
