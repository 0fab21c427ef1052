// The DirectDraw vertical-blank wait: making the object, measuring the
// period from steady runs, and sleeping through a frame before blocking, on
// the tests' clock with the test thread's sleeps advancing it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Direct3D9/D3D9DirectDraw.h"
#include "Graphics/GraphicsBackend.h"
#include "Windows/ApiTable.h"
#include "Window/WindowSettings.h"
#include "Windows/System.h"
#include "platform/Time.h"
#include "platform/TestClock.h"
#include "tests/doubles/LogDouble.h"
#include "tests/platform/d3d/D3DTestSupport.h"

namespace {

using namespace platform;

std::vector<DWORD> gSleeps;
void RecordSleep(DWORD milliseconds) {
  // Each sleep is recorded in order and then forwarded to platform::Sleep, which moves the frozen
  // test clock because SetUp makes sleeps advance it; vblank timing therefore progresses only
  // through these sleeps and explicit TestClockAdvance calls.
  gSleeps.push_back(milliseconds);
  platform::Sleep(milliseconds);
}

class DirectDrawVBlankTest : public d3d_test::D3DTest {
 protected:
  void SetUp() override {
    D3DTest::SetUp();
    LoadApiTable();
    realSleep_ = gApiTable.Sleep;
    // The real routine is saved first so that TearDown can put it back into the shared API table.
    gApiTable.Sleep = &RecordSleep;
    gSleeps.clear();
    TestClockFreeze();
    TestClockSetSleepAdvances(true);
    ClearLoggedTexts();
  }
  void TearDown() override {
    DDraw7_ReleaseObject();
    // All ones is the unmeasured state, which later tests expect on a fresh object; lastBlank is
    // reset too, so no period or blank time carries over from one test into the next.
    DirectDrawVBlank.period = ~uint64_t{0};
    DirectDrawVBlank.lastBlank = 0;
    gApiTable.Sleep = realSleep_;
    TestClockRelease();
    SetLibraryLastError(0, nullptr);
    D3DTest::TearDown();
  }

  void UseIntervals(std::vector<uint32_t> microseconds) {
    DeviceProfile profile = d3d_test::TwoOutputProfile();
    profile.vblankIntervalsMicroseconds = std::move(microseconds);
    // The profile's vertical-blank intervals are cycled by the test device, and call logging is
    // switched on so that BlankWaits has calls to count.
    Use(profile);
    SetD3DCallLogEnabled(true);
  }

  static int BlankWaits() {
    int waits = 0;
    for (const D3DCall& call : TakeD3DCallLog()) {
      if (call.method == "IDirectDraw7::WaitForVerticalBlank") ++waits;
    }
    return waits;
  }

  decltype(gApiTable.Sleep) realSleep_ = nullptr;
};

TEST_F(DirectDrawVBlankTest, CreationLogsAndSetsUpForTheMainWindow) {
  ASSERT_EQ(DDraw7_CreateObject(), 0);
  EXPECT_NE(DDraw7_GetObject(), nullptr);
  EXPECT_EQ(LoggedText(),
            "DirectDraw オブジェクトの取得を行います....  成功\n引き続き初期化処理... "
            "初期化に成功しました\n");
  // A second creation releases the first object.
  ASSERT_EQ(DDraw7_CreateObject(), 0);
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::DirectDraw7), 1);
  EXPECT_EQ(DDraw7_ReleaseObject(), 0);
  EXPECT_EQ(DDraw7_GetObject(), nullptr);
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::DirectDraw7), 0);
  DDraw7_WaitVBlank();  // nothing to wait on
  EXPECT_TRUE(gSleeps.empty());
}

TEST_F(DirectDrawVBlankTest, TheCooperativeLevelKeepsTheFpuWhenTheSettingSaysSo) {
  SetD3DCallLogEnabled(true);
  for (int preserve : {0, 1}) {
    WindowSettings.fpuPreserve = preserve;
    TakeD3DCallLog();
    ASSERT_EQ(DDraw7_CreateObject(), 0);
    std::vector<std::string> levels;
    for (const D3DCall& call : TakeD3DCallLog()) {
      if (call.method == "IDirectDraw7::SetCooperativeLevel") levels.push_back(call.arguments);
    }
    // DDSCL_NORMAL (8), with DDSCL_FPUPRESERVE (0x1000).
    EXPECT_EQ(levels, std::vector<std::string>{preserve != 0 ? "4104" : "8"});
  }
  WindowSettings.fpuPreserve = 0;
}

TEST_F(DirectDrawVBlankTest, FailuresSetTheLastErrorAndKeepNoObject) {
  struct Case {
    const char* fault;
    int code;
    const char* line;
  };
  for (const Case& c : {Case{"DirectDraw7::Create", 0x01020001, "オブジェクトの取得に失敗しました\n"},
                        Case{"IDirectDraw7::Initialize", 0x01020002,
                             "DirectDrawオブジェクトの初期化に失敗しました\n"}}) {
    ClearLoggedTexts();
    AddD3DFault(c.fault, 1, E_FAIL);
    EXPECT_EQ(DDraw7_CreateObject(), -1) << c.fault;
    EXPECT_EQ(DDraw7_GetObject(), nullptr);
    EXPECT_EQ(D3DLiveCount(D3DObjectKind::DirectDraw7), 0);
    EXPECT_EQ(LibraryFrame.lastErrorCode, c.code);
    EXPECT_EQ(LoggedTexts().back(), c.line);
  }
}

TEST_F(DirectDrawVBlankTest, AlternatingIntervalsStayUnmeasured) {
  UseIntervals({16000, 17500});
  ASSERT_EQ(DDraw7_CreateObject(), 0);
  TakeD3DCallLog();
  DDraw7_MeasureVBlankPeriod();
  EXPECT_EQ(DirectDrawVBlank.period, ~uint64_t{0});
  // The alternating 16 ms and 17.5 ms intervals never settle, so no period is accepted and it
  // stays at all ones even after 62 waits.
  EXPECT_EQ(BlankWaits(), 62);
  int fiveMs = 0;
  for (DWORD sleep : gSleeps) fiveMs += sleep == 5 ? 1 : 0;
  EXPECT_EQ(fiveMs, 60);

  // Unmeasured, a wait 2 ms after a blank sleeps until 4 ms have passed.
  TestClockAdvance(2);
  gSleeps.clear();
  DDraw7_WaitVBlank();
  EXPECT_EQ(gSleeps, (std::vector<DWORD>{0, 1, 1}));
}

TEST_F(DirectDrawVBlankTest, ASteadyPeriodIsTheMeanOfTenAndWaitsSleepThroughTheFrame) {
  UseIntervals({16700});
  ASSERT_EQ(DDraw7_CreateObject(), 0);
  TakeD3DCallLog();
  DDraw7_MeasureVBlankPeriod();
  // The period is the mean of ten steady 16.7 ms intervals: 167 ms converted to counts and divided
  // by 10.
  const uint64_t frame = MsToPerfCount(167) / 10;
  EXPECT_EQ(DirectDrawVBlank.period, frame);
  // One to start, the first interval that never counts, ten steady ones, one at the end.
  EXPECT_EQ(BlankWaits(), 13);

  TestClockAdvance(2);
  gSleeps.clear();
  DDraw7_WaitVBlank();
  // 0 ms, then 1 ms steps from 2 ms to past 13.7 ms, then the blank at 16.7 ms.
  std::vector<DWORD> expected{0};
  expected.insert(expected.end(), 12, 1);
  EXPECT_EQ(gSleeps, expected);
  EXPECT_EQ(BlankWaits(), 1);

  // Late for the threshold: the blank at once, then a 0 ms sleep.
  TestClockAdvance(15);
  gSleeps.clear();
  DDraw7_WaitVBlank();
  EXPECT_EQ(gSleeps, std::vector<DWORD>{0});
}

TEST_F(DirectDrawVBlankTest, APeriodOfThreeMillisecondsOrLessWaitsAtOnce) {
  UseIntervals({3000});
  ASSERT_EQ(DDraw7_CreateObject(), 0);
  for (uint64_t period : {MsToPerfCount(3), MsToPerfCount(1)}) {
    // A period no longer than the 3 ms margin leaves nothing to sleep through, so both 3 ms and 1
    // ms produce just the single 0 ms sleep.
    DirectDrawVBlank.period = period;
    DirectDrawVBlank.lastBlank = GetPerfCount();
    gSleeps.clear();
    DDraw7_WaitVBlank();
    EXPECT_EQ(gSleeps, std::vector<DWORD>{0});
  }
}

TEST_F(DirectDrawVBlankTest, TheFrontEndTableWaitsThroughTheseMembers) {
  D3D9BackendTable table{};
  // The table is filled with the backend's own functions, so the front end's waits run through
  // exactly these members.
  EXPECT_EQ(Graphics_D3D9_FillDirectDrawMembers(&table), 0);
  EXPECT_EQ(table.DDraw7_CreateObject, &DDraw7_CreateObject);
  EXPECT_EQ(table.DDraw7_ReleaseObject, &DDraw7_ReleaseObject);
  EXPECT_EQ(table.DDraw7_WaitVBlank, &DDraw7_WaitVBlank);
  EXPECT_EQ(table.DDraw7_MeasureVBlankPeriod, &DDraw7_MeasureVBlankPeriod);
  EXPECT_EQ(table.DDraw7_GetObject, &DDraw7_GetObject);
}

}  // namespace
