/*
 * Keeps the library's clocks, local date, last error and process-wide flags, all in the
 * LibraryFrame state. Each clock call first makes sure the API table is loaded and the counter
 * frequency has been read. Time comes from the performance counter when one is readable, else from
 * the millisecond timer. Conversions between ticks and time go through an exact 128-bit multiply
 * and divide. The flag calls set and read plain fields.
 */
#include "Windows/System.h"

#include <mutex>

#include "Base.h"
#include "Windows/ApiTable.h"

LibraryFrameState LibraryFrame;

namespace {

constexpr int LastErrorTextUnits = sizeof(LibraryFrame.lastErrorText) / sizeof(char16_t);

std::once_flag counterFrequencyRead;

// The start sequence reads the frequency; a clock call before any start reads
// it once.
void EnsureCounterFrequency() {
  // call_once lets concurrent first callers share a single read; any later call of
  // ReadCounterFrequency, such as from the start sequence, still rereads.
  std::call_once(counterFrequencyRead, [] { ReadCounterFrequency(); });
}

void PrepareClock() {
  EnsureApiTableLoaded();
  EnsureCounterFrequency();
}

bool UsesCounter() {
  // All three must hold: a zero frequency would become a divisor in the conversions, and a missing
  // counter call cannot be made.
  return LibraryFrame.hasCounter != 0 && LibraryFrame.counterFrequency != 0 &&
         gApiTable.QueryPerformanceCounter != nullptr;
}

// Ticks per second of what GetPerfCount counts: the counter, or milliseconds
// of the timer on a machine without one.
uint64_t TickFrequency() { return UsesCounter() ? LibraryFrame.counterFrequency : 1000; }

// value * multiplier / divisor with an exact 128-bit product; the low 64 bits
// of the quotient. A product inside 64 bits is divided directly.
uint64_t MultiplyDivide128(uint64_t value, uint64_t multiplier, uint64_t divisor) {
  // The operands are split into 32-bit words, low word first, as the 128-bit helpers take them.
  // Example: a count of 2e13 times 1,000,000 is 2e19, above 2^64 (about 1.8e19), so it takes the
  // 128-bit divide.
  const uint32_t a[2] = {static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
  const uint32_t b[2] = {static_cast<uint32_t>(multiplier),
                         static_cast<uint32_t>(multiplier >> 32)};
  uint32_t product[4];
  UInt128Multiply(a, b, product);
  if (product[2] == 0 && product[3] == 0) {
    return (uint64_t{product[0]} | (uint64_t{product[1]} << 32)) / divisor;
  }
  const uint32_t d[2] = {static_cast<uint32_t>(divisor), static_cast<uint32_t>(divisor >> 32)};
  uint32_t quotient[2];
  UInt128Divide(product, d, quotient);
  return uint64_t{quotient[0]} | (uint64_t{quotient[1]} << 32);
}

}  // namespace

int ReadCounterFrequency() {
  platform::LARGE_INTEGER frequency{};
  const bool readable = gApiTable.QueryPerformanceFrequency != nullptr &&
                        gApiTable.QueryPerformanceCounter != nullptr &&
                        gApiTable.QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0;
  // A failed or non-positive read leaves frequency 0, and hasCounter follows it, so UsesCounter
  // then falls back to the timer.
  LibraryFrame.counterFrequency = readable ? static_cast<uint64_t>(frequency.QuadPart) : 0;
  LibraryFrame.hasCounter = LibraryFrame.counterFrequency != 0 ? 1 : 0;
  return 0;
}

int GetTimeMs() {
  EnsureApiTableLoaded();
  if (gApiTable.timeGetTime == nullptr) return -1;
  // The mask keeps the int non-negative; the value wraps after 2^31 ms, about 24.8 days.
  return static_cast<int>(gApiTable.timeGetTime() & 0x7FFFFFFFu);
}

uint64_t GetTimeUs() {
  PrepareClock();
  if (UsesCounter()) {
    platform::LARGE_INTEGER count{};
    gApiTable.QueryPerformanceCounter(&count);
    return MultiplyDivide128(static_cast<uint64_t>(count.QuadPart), 1000000,
                             LibraryFrame.counterFrequency);
  }
  if (gApiTable.timeGetTime != nullptr) return uint64_t{gApiTable.timeGetTime()} * 1000;
  return ~uint64_t{0};
}

uint64_t GetPerfCount() {
  PrepareClock();
  if (UsesCounter()) {
    platform::LARGE_INTEGER count{};
    gApiTable.QueryPerformanceCounter(&count);
    return static_cast<uint64_t>(count.QuadPart);
  }
  if (gApiTable.timeGetTime != nullptr) return gApiTable.timeGetTime();
  return 0;
}

uint64_t MsToPerfCount(uint64_t milliseconds) {
  PrepareClock();
  // Example: 1,500 ms at 10,000,000 ticks per second gives 15,000,000 ticks; without a counter the
  // frequency is 1000, so it gives 1,500.
  return MultiplyDivide128(milliseconds, TickFrequency(), 1000);
}

uint64_t PerfCountToUs(uint64_t ticks) {
  PrepareClock();
  return MultiplyDivide128(ticks, 1000000, TickFrequency());
}

uint64_t PerfCountToNs(uint64_t ticks) {
  PrepareClock();
  return MultiplyDivide128(ticks, 1000000000, TickFrequency());
}

int GetDateTime(DateTimeRecord* dateTime) {
  EnsureApiTableLoaded();
  if (dateTime == nullptr || gApiTable.GetLocalTime == nullptr) return -1;
  platform::SYSTEMTIME local{};
  gApiTable.GetLocalTime(&local);
  dateTime->year = local.wYear;
  dateTime->month = local.wMonth;
  dateTime->day = local.wDay;
  dateTime->hour = local.wHour;
  dateTime->minute = local.wMinute;
  dateTime->second = local.wSecond;
  return 0;
}

int SetLibraryLastError(int code, const char16_t* text) {
  LibraryFrame.lastErrorCode = code;
  int length = 0;
  if (text != nullptr) {
    // The copy stops at 4095 units, leaving room for the terminator.
    while (length < LastErrorTextUnits - 1 && text[length] != 0) {
      LibraryFrame.lastErrorText[length] = text[length];
      ++length;
    }
    // A cut between the halves of a surrogate pair would leave half a character.
    const bool cut = text[length] != 0;
    // Example: a pair at 4094 and 4095 copies only its high half, so length drops to 4094 and the
    // terminator overwrites it.
    if (cut && length > 0 && (text[length - 1] & 0xFC00) == 0xD800 &&
        (text[length] & 0xFC00) == 0xDC00) {
      --length;
    }
  }
  LibraryFrame.lastErrorText[length] = 0;
  return 0;
}

int SetASyncLoadOn(int flag) {
  LibraryFrame.asyncLoadOn = flag;
  return 0;
}

int IsASyncLoadOn() { return LibraryFrame.asyncLoadOn != 0 ? 1 : 0; }

int SetQuitRequested() {
  LibraryFrame.endRequested = 1;
  return 0;
}

int ClearQuitRequested() {
  LibraryFrame.endRequested = 0;
  return 0;
}

int IsQuitRequested() { return LibraryFrame.endRequested; }
