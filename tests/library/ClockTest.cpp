/*
 * Checks the library's clocks: the performance counter and its conversions from ticks to micro-
 * and nanoseconds and from milliseconds to ticks, the millisecond clock, the local date and time,
 * the last-error record and the quit and asynchronous-load switches. Conversions are compared with
 * an exact 128-bit quotient, including values whose 64-bit product would overflow. The tests read
 * and change the global LibraryFrame and gApiTable directly.
 */
#include "Windows/System.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "Windows/ApiTable.h"
#include "platform/Time.h"

namespace {

using u128 = unsigned __int128;

// Exact floor of value * multiplier / divisor in 128 bits, cut to its low 64 bits when the
// quotient is larger.
uint64_t Expected(uint64_t value, uint64_t multiplier, uint64_t divisor) {
  return static_cast<uint64_t>(u128{value} * multiplier / divisor);
}

// Clocks read the counter frequency on first use; the fixture then swaps in
// the frequency or the missing platform entries a case needs, and restores them.
class Clocks : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reading the counter first makes the saved frame hold the frequency already read.
    GetPerfCount();
    savedFrame_ = LibraryFrame;
    savedTable_ = gApiTable;
  }
  void TearDown() override {
    LibraryFrame = savedFrame_;
    gApiTable = savedTable_;
  }
  // Sets the frequency directly and marks the counter present, without asking the platform.
  static void UseFrequency(uint64_t frequency) {
    LibraryFrame.counterFrequency = frequency;
    LibraryFrame.hasCounter = 1;
  }

 private:
  LibraryFrameState savedFrame_;
  ApiTable savedTable_;
};

TEST_F(Clocks, ReadTheStandInCounterFrequency) {
  platform::LARGE_INTEGER frequency{};
  ASSERT_TRUE(platform::QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(LibraryFrame.counterFrequency, static_cast<uint64_t>(frequency.QuadPart));
  EXPECT_EQ(LibraryFrame.hasCounter, 1);
}

TEST_F(Clocks, ConversionsAreExactAcrossTheSixtyFourBitBoundaries) {
  // At a frequency of 1 each tick is a second, so nanosecond results pass 2^64 and are compared in
  // their low 64 bits.
  const uint64_t frequencies[] = {10000000, 3579545, 1000000000, 2400000001, 1};
  // Around 2^32 (nanoseconds), 2^40 (microseconds) and far beyond.
  const uint64_t ticks[] = {0,
                            1,
                            0xFFFFFFFFull,
                            0x100000000ull,
                            0xFFFFFFFFFFull,
                            0x10000000000ull,
                            0x123456789ABCull,
                            0x7FFFFFFFFFFFFFFFull,
                            0xFFFFFFFFFFFFFFFFull};
  for (uint64_t frequency : frequencies) {
    UseFrequency(frequency);
    for (uint64_t tick : ticks) {
      EXPECT_EQ(PerfCountToUs(tick), Expected(tick, 1000000, frequency))
          << tick << " ticks at " << frequency;
      EXPECT_EQ(PerfCountToNs(tick), Expected(tick, 1000000000, frequency))
          << tick << " ticks at " << frequency;
    }
    // Milliseconds whose product with the frequency lies just below, at and above 2^64.
    const uint64_t edge = static_cast<uint64_t>((u128{1} << 64) / frequency);
    for (uint64_t ms : {uint64_t{0}, uint64_t{1}, uint64_t{20}, edge - 1, edge, edge + 1,
                        ~uint64_t{0}}) {
      EXPECT_EQ(MsToPerfCount(ms), Expected(ms, frequency, 1000)) << ms << " ms at " << frequency;
    }
  }
}

TEST_F(Clocks, MicrosecondsAgreeWithTheConvertedCounter) {
  // GetTimeUs must fall between two converted counter reads, which holds if it reads the same
  // counter.
  const uint64_t before = PerfCountToUs(GetPerfCount());
  const uint64_t now = GetTimeUs();
  const uint64_t after = PerfCountToUs(GetPerfCount());
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);

  const int ms = GetTimeMs();
  EXPECT_GE(ms, 0);
  // One millisecond of slack allows for the two clocks being read at different moments.
  EXPECT_LE(static_cast<uint64_t>(ms), GetTimeUs() / 1000 + 1);
}

TEST_F(Clocks, WithoutACounterTheTimerCountsMilliseconds) {
  // Without a counter, ticks are milliseconds: MsToPerfCount is the identity, microseconds are
  // ticks times 1000 and nanoseconds ticks times 1000000.
  LibraryFrame.hasCounter = 0;
  LibraryFrame.counterFrequency = 0;
  const uint64_t count = GetPerfCount();
  EXPECT_LE(count, static_cast<uint64_t>(GetTimeMs()));
  EXPECT_EQ(GetTimeUs() % 1000, 0u);
  EXPECT_EQ(MsToPerfCount(250), 250u);
  EXPECT_EQ(PerfCountToUs(0x20000000000ull), 0x20000000000ull * 1000);
  EXPECT_EQ(PerfCountToNs(7), 7000000u);
}

TEST_F(Clocks, MissingPlatformClocksGiveTheirFailureValues) {
  // Without timeGetTime only the millisecond clock fails; once the counter is gone too,
  // microseconds give all ones and the count 0.
  gApiTable.timeGetTime = nullptr;
  EXPECT_EQ(GetTimeMs(), -1);
  EXPECT_NE(GetTimeUs(), ~uint64_t{0});  // the counter still serves

  LibraryFrame.hasCounter = 0;
  EXPECT_EQ(GetTimeUs(), ~uint64_t{0});
  EXPECT_EQ(GetPerfCount(), 0u);

  gApiTable.GetLocalTime = nullptr;
  DateTimeRecord record{};
  EXPECT_EQ(GetDateTime(&record), -1);
}

TEST(DateTime, GivesTheLocalDateAndTime) {
  std::time_t before = std::time(nullptr);
  DateTimeRecord record{};
  ASSERT_EQ(GetDateTime(&record), 0);
  std::time_t after = std::time(nullptr);

  std::tm local{};
  // The record is turned back into a time_t, letting mktime decide daylight saving, and must fall
  // between the two readings taken around the call.
  local.tm_year = record.year - 1900;
  local.tm_mon = record.month - 1;
  local.tm_mday = record.day;
  local.tm_hour = record.hour;
  local.tm_min = record.minute;
  local.tm_sec = record.second;
  local.tm_isdst = -1;
  const std::time_t recorded = std::mktime(&local);
  EXPECT_GE(recorded, before);
  EXPECT_LE(recorded, after);

  EXPECT_EQ(GetDateTime(nullptr), -1);
}

TEST(LastError, KeepsABoundedTerminatedCopy) {
  EXPECT_EQ(SetLibraryLastError(0x01010001, u"ZOrozedの初期化処理失敗"), 0);
  EXPECT_EQ(LibraryFrame.lastErrorCode, 0x01010001);
  EXPECT_EQ(std::u16string(LibraryFrame.lastErrorText), u"ZOrozedの初期化処理失敗");

  const std::u16string longText(5000, u'x');
  SetLibraryLastError(2, longText.c_str());
  // The text keeps at most 4095 characters before its terminator.
  EXPECT_EQ(std::u16string(LibraryFrame.lastErrorText), longText.substr(0, 4095));

  // The bound falls between the halves of a surrogate pair: the half is dropped.
  std::u16string split(4094, u'a');
  split += u"\U0001F600tail";
  // The lead half of the pair would be the 4095th character, so it is dropped with the rest,
  // leaving 4094.
  SetLibraryLastError(3, split.c_str());
  EXPECT_EQ(std::u16string(LibraryFrame.lastErrorText), std::u16string(4094, u'a'));

  // A null text clears the record to code 0 and empty text.
  SetLibraryLastError(0, nullptr);
  EXPECT_EQ(LibraryFrame.lastErrorCode, 0);
  EXPECT_EQ(LibraryFrame.lastErrorText[0], u'\0');
}

TEST(Switches, SetClearAndRead) {
  EXPECT_EQ(IsQuitRequested(), 0);
  SetQuitRequested();
  EXPECT_NE(IsQuitRequested(), 0);
  ClearQuitRequested();
  EXPECT_EQ(IsQuitRequested(), 0);

  SetASyncLoadOn(5);
  // Any nonzero value reads back as 1.
  EXPECT_EQ(IsASyncLoadOn(), 1);
  SetASyncLoadOn(0);
  EXPECT_EQ(IsASyncLoadOn(), 0);
}

}  // namespace
