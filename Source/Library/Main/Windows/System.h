// The library's clocks, local date and time, last error and process-wide
// switches (end request, asynchronous loading).
#pragma once

#include <cstdint>

// The library frame state these calls keep (process-wide, zero at load).
struct LibraryFrameState {
  int started;                // 1 between a successful library start and its end sequence
  int starting;               // 1 while the start sequence runs
  int quitSeen;               // WM_QUIT was taken, or the window is gone; the pump then reports the end
  int endRequested;           // SetQuitRequested / ClearQuitRequested
  int asyncLoadOn;            // SetASyncLoadOn
  uint64_t counterFrequency;  // performance-counter ticks per second
  int hasCounter;             // 1 when counterFrequency is not 0
  int inPump;                 // the window layer queues activation changes meanwhile
  int pumpGuard;              // the pump runs the text-input upkeep: a nested pump returns at once
  int lastErrorCode;
  char16_t lastErrorText[4096];  // 8192 bytes, current wide code, always terminated
};
extern LibraryFrameState LibraryFrame;

struct DateTimeRecord {
  int year;
  int month;
  int day;
  int hour;
  int minute;
  int second;
};

// Reads the counter frequency into the frame state (library start-up). 0.
int ReadCounterFrequency();

// Multimedia timer in milliseconds, masked to 31 bits; -1 without the timer.
int GetTimeMs();
// Microseconds from the performance counter, or the timer x 1000 without a
// counter; all ones when neither exists.
uint64_t GetTimeUs();
// The raw counter, or timer milliseconds without a counter; 0 when neither exists.
uint64_t GetPerfCount();
// Conversions between counter ticks and time. Without a counter the ticks are
// the milliseconds GetPerfCount counts then.
uint64_t MsToPerfCount(uint64_t milliseconds);
uint64_t PerfCountToUs(uint64_t ticks);
uint64_t PerfCountToNs(uint64_t ticks);

// Local date and time; 0, or -1 for a null record or without the platform clock.
int GetDateTime(DateTimeRecord* dateTime);

// Stores the code and a bounded copy of the text (wide code); null clears it. 0.
int SetLibraryLastError(int code, const char16_t* text);

int SetASyncLoadOn(int flag);
int IsASyncLoadOn();

int SetQuitRequested();
int ClearQuitRequested();
int IsQuitRequested();
