// The DirectDraw 7 stand-in: made through the COM class table with or
// without a device profile, Initialize and the cooperative level's checks,
// injected failures, and the vertical-blank wait on the test clock.
#include <gtest/gtest.h>

#include "platform/TestClock.h"
#include "platform/Time.h"
#include "platform/com/ComClasses.h"
#include "platform/ddraw/DirectDraw.h"
#include "tests/platform/d3d/D3DTestSupport.h"

namespace {

using namespace platform;
using d3d_test::D3DTest;

class DirectDraw : public D3DTest {
 protected:
  // The clock a test may have frozen is released before the base checks and profile reset run.
  void TearDown() override {
    TestClockRelease();
    D3DTest::TearDown();
  }
  // EXPECT rather than ASSERT, so a failed creation is reported and returns null, and the caller
  // asserts on it.
  IDirectDraw7* Make() {
    IDirectDraw7* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_DirectDraw7, nullptr, 1, IID_IDirectDraw7,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    return object;
  }
};

// Reads the performance counter, 10,000,000 ticks per second by the arithmetic below. With the
// test clock frozen it moves only when a sleep advances it.
uint64_t Ticks() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return static_cast<uint64_t>(now.QuadPart);
}

TEST_F(DirectDraw, IsThereWithoutAProfileAndChecksItsCalls) {
  SetDeviceProfile(nullptr);
  IDirectDraw7* object = Make();
  ASSERT_NE(object, nullptr);
  // Waiting before Initialize is refused with NOTINITIALIZED, and a second Initialize is refused
  // as well.
  EXPECT_EQ(object->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr), DDERR_NOTINITIALIZED);
  EXPECT_EQ(object->Initialize(nullptr), DD_OK);
  EXPECT_EQ(object->Initialize(nullptr), DDERR_ALREADYINITIALIZED);
  EXPECT_EQ(object->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
  // With a null window, both exclusive levels are refused while the normal level is accepted. The
  // event-based blank wait is refused as unsupported.
  EXPECT_EQ(object->SetCooperativeLevel(nullptr, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN),
            DDERR_INVALIDPARAMS);
  EXPECT_EQ(object->SetCooperativeLevel(nullptr, DDSCL_EXCLUSIVE), DDERR_INVALIDPARAMS);
  EXPECT_EQ(object->WaitForVerticalBlank(DDWAITVB_BLOCKBEGINEVENT, nullptr), DDERR_UNSUPPORTED);
  object->Release();
}

TEST_F(DirectDraw, CreationAndInitializeFailWhenTold) {
  // Each named entry fails once with its code: creation reports E_OUTOFMEMORY and leaves the out
  // pointer null. The next creation and the second Initialize go through.
  AddD3DFault("DirectDraw7::Create", 1, E_OUTOFMEMORY);
  AddD3DFault("IDirectDraw7::Initialize", 1, E_FAIL);
  IDirectDraw7* object = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_DirectDraw7, nullptr, 1, IID_IDirectDraw7,
                             reinterpret_cast<void**>(&object)),
            E_OUTOFMEMORY);
  EXPECT_EQ(object, nullptr);
  object = Make();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->Initialize(nullptr), E_FAIL);
  EXPECT_EQ(object->Initialize(nullptr), DD_OK);
  object->Release();
}

TEST_F(DirectDraw, BlankWaitsFollowTheTestClock) {
  IDirectDraw7* object = Make();
  ASSERT_NE(object, nullptr);
  ASSERT_EQ(object->Initialize(nullptr), DD_OK);
  TestClockFreeze();
  TestClockSetSleepAdvances(true);
  const uint64_t start = Ticks();
  ASSERT_EQ(object->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr), DD_OK);
  const uint64_t first = Ticks();
  ASSERT_EQ(object->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr), DD_OK);
  // 60 Hz: blank n at tick n x 10,000,000 / 60, rounded down.
  const uint64_t n = (first * 60 + 9999999) / 10000000;
  EXPECT_EQ(first, n * 10000000 / 60);
  EXPECT_GT(first, start);
  // The second wait ends exactly one blank later.
  EXPECT_EQ(Ticks(), (n + 1) * 10000000 / 60);
  object->Release();
}

}  // namespace
