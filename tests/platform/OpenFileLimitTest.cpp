/*
 * Checks that RaiseOpenFileLimit lifts the soft RLIMIT_NOFILE limit to the hard limit, leaves the
 * hard limit alone, returns the new soft limit, and changes nothing on a second call.
 */
#include "platform/OpenFileLimit.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace {

TEST(OpenFileLimit, TheSoftLimitIsRaisedAsFarAsTheHardLimitAllows) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  // Lowering the soft limit first, when the hard limit allows it, leaves the call something to
  // raise.
  if (before.rlim_max > 1024) {
    rlimit lowered{1024, before.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  }
  const long raised = platform::RaiseOpenFileLimit();
  rlimit after{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_EQ(static_cast<rlim_t>(raised), after.rlim_cur);
  EXPECT_EQ(after.rlim_max, before.rlim_max);
  if (before.rlim_max != RLIM_INFINITY) {
    EXPECT_EQ(after.rlim_cur, before.rlim_max);
  } else {
    // An unlimited hard limit only needs a soft limit of at least 65536.
    EXPECT_GE(after.rlim_cur, rlim_t{1} << 16);
  }
  EXPECT_EQ(platform::RaiseOpenFileLimit(), raised) << "nothing more to raise";
}

}  // namespace
