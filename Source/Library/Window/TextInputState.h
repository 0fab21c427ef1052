// The state behind key inputs and the input method: the 256 key-input
// records, the input ring, the colours and the input method's composition.
#pragma once

#include <cstdint>

#include "platform/WinTypes.h"

constexpr int kKeyInputMax = 256;
constexpr int kInputRingSize = 1025;
constexpr int kKeyInputColorCount = 23;
constexpr int kCompositionUnits = 512;

struct KeyInputHandle {
  int32_t inUse;
  int32_t check;
  int32_t ended;      // Enter on a single-line input, or Escape when allowed
  int32_t cancelled;  // Escape
  int32_t length;     // UTF-16 units
  int32_t maximum;    // in the library's char code
  int32_t selectionAnchor;  // -1: no selection
  int32_t selectionEnd;
  int32_t viewStart;
  int32_t cursor;
  char16_t* text;      // maximum + 1 units
  char* converted;     // the text in the library's char code, 4 bytes per unit
  int32_t bufferSize;  // bytes of the text
  int32_t cancelAllowed;
  int32_t singleByteOnly;
  int32_t numbersOnly;
  int32_t doubleByteOnly;
  int32_t multiLine;
  int32_t areaOverride;
  int32_t area[4];
};

struct TextInputStateData {
  KeyInputHandle inputs[kKeyInputMax];
  int32_t checkCounter;
  char16_t ring[kInputRingSize];
  int32_t ringRead;
  int32_t ringWrite;
  int32_t active;  // -1: none
  uint32_t colors[kKeyInputColorCount];
  int32_t color7Set;
  int32_t font;  // -1: the default font
  int32_t blinkOn;
  int32_t blinkPeriod;
  int32_t blinkStart;
  int32_t cursorShown;
  // The input method.
  int32_t imeUseFlag;
  int32_t activeAllowsIme;
  int32_t imeInUse;
  platform::HANDLE detachedContext;
  int32_t imeOpen;
  char16_t composition[kCompositionUnits + 1];
  char16_t savedComposition[kCompositionUnits + 1];
  int32_t compositionCursor;  // a character index
  uint32_t clauses[1024];
  int32_t clauseCount;
  uint8_t attributes[1024];
  int32_t attributeLength;
  int32_t composing;
  uint8_t* candidateList;  // the IMM CANDIDATELIST layout, or null
  int32_t restartStep;
  void* threadManager;
  uint32_t clientId;
  void* sink;
  uint32_t sinkCookie;
  int32_t candidateElementsOpen;
  int32_t inSetOpenStatus;
};
extern TextInputStateData TextInputState;
