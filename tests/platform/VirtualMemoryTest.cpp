/*
 * Exercises the reserve, commit, decommit and release calls of the platform's virtual memory
 * layer, and the region reports that VirtualQuery gives, using pages of the size sysconf reports.
 * The first test follows one region from reservation to release. The second builds a table of
 * requests that must each be refused, then checks that the region still behaves as committed
 * memory.
 */
#include "platform/VirtualMemory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/Handles.h"

namespace platform {
namespace {

// Read once when the program loads. Every size and offset in these tests is a multiple of this
// value, so the checks hold for any page size.
const SIZE_T kPage = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));

// Uses EXPECT rather than ASSERT, because gtest allows fatal assertions only in functions that
// return void. A failed query still returns the zeroed info.
MEMORY_BASIC_INFORMATION Query(LPCVOID address) {
  MEMORY_BASIC_INFORMATION info{};
  EXPECT_EQ(VirtualQuery(address, &info, sizeof(info)), sizeof(info));
  return info;
}

TEST(VirtualMemory, ReservedPagesAreCommittedOnRequestAndReleasedByTheirBase) {
  auto* base = static_cast<char*>(VirtualAlloc(nullptr, 3 * kPage, MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(base, nullptr);
  // An address one byte into the second page reports the region from that page's start to the end
  // of the reservation. For three reserved pages that is base + kPage, with 2 pages left. Pages
  // that are only reserved report protection 0.
  MEMORY_BASIC_INFORMATION info = Query(base + kPage + 1);
  EXPECT_EQ(info.BaseAddress, base + kPage);
  EXPECT_EQ(info.AllocationBase, base);
  EXPECT_EQ(info.RegionSize, 2 * kPage);
  EXPECT_EQ(info.State, MEM_RESERVE);
  EXPECT_EQ(info.Protect, 0u);

  // Committing at base + 1 rounds down to the start of its page, so the call returns base.
  EXPECT_EQ(VirtualAlloc(base + 1, kPage, MEM_COMMIT, PAGE_READWRITE), base);
  base[kPage + 5] = 'x';
  EXPECT_EQ(base[kPage + 5], 'x');
  EXPECT_EQ(Query(base).State, MEM_COMMIT);
  EXPECT_EQ(Query(base).Protect, PAGE_READWRITE);

  // Decommitting leaves the pages reserved. Only MEM_RELEASE with the base and size 0 returns them
  // to free.
  EXPECT_TRUE(VirtualFree(base, 0, MEM_DECOMMIT));
  EXPECT_EQ(Query(base).State, MEM_RESERVE);
  EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
  EXPECT_EQ(Query(base).State, MEM_FREE);
}

// Each entry's call runs while the table is built, in the order listed, so the loop only reports
// which calls were not refused. The region at base is a single committed page, so 2 * kPage
// reaches past its end.
TEST(VirtualMemory, RefusedRequestsReportTheirError) {
  auto* base = static_cast<char*>(VirtualAlloc(nullptr, kPage, MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(base, nullptr);
  int stackByte = 0;
  struct Case {
    const char* what;
    bool refused;
  } cases[] = {
      {"size 0", VirtualAlloc(nullptr, 0, MEM_COMMIT, PAGE_READWRITE) == nullptr},
      {"neither commit nor reserve", VirtualAlloc(nullptr, kPage, 0, PAGE_READWRITE) == nullptr},
      {"unknown protection", VirtualAlloc(nullptr, kPage, MEM_COMMIT, 0x40) == nullptr},
      {"commit past the reservation", VirtualAlloc(base, 2 * kPage, MEM_COMMIT, PAGE_READWRITE) == nullptr},
      {"reserve again at an address", VirtualAlloc(base, kPage, MEM_RESERVE, PAGE_READWRITE) == nullptr},
      {"commit outside any reservation",
       VirtualAlloc(&stackByte, kPage, MEM_COMMIT, PAGE_READWRITE) == nullptr},
      {"release with a size", !VirtualFree(base, kPage, MEM_RELEASE)},
      {"release inside the region", !VirtualFree(base + 1, 0, MEM_RELEASE)},
      {"release of null", !VirtualFree(nullptr, 0, MEM_RELEASE)},
      {"release of foreign memory", !VirtualFree(&stackByte, 0, MEM_RELEASE)},
      {"decommit past the region", !VirtualFree(base, 2 * kPage, MEM_DECOMMIT)},
      {"unknown free type", !VirtualFree(base, 0, 0x1)},
  };
  for (const auto& c : cases) EXPECT_TRUE(c.refused) << c.what;
  // The release with a size is repeated on its own to read its error code, because the calls in
  // the table each overwrite the last error.
  SetLastError(0);
  EXPECT_FALSE(VirtualFree(base, kPage, MEM_RELEASE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // The refusals left the region as it was.
  base[kPage - 1] = 'y';
  EXPECT_EQ(Query(base).State, MEM_COMMIT);
  MEMORY_BASIC_INFORMATION info{};
  // A buffer one byte smaller than the structure is refused with ERROR_INSUFFICIENT_BUFFER, and a
  // null buffer makes the call return 0.
  EXPECT_EQ(VirtualQuery(base, &info, sizeof(info) - 1), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(VirtualQuery(base, nullptr, sizeof(info)), 0u);
  EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
}

}  // namespace
}  // namespace platform
