// The passage tests run for every step test of every moving character each
// frame: they must not touch the heap. This program's global operator new
// counts the allocations made on a thread while a test asks it to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "tests/game/map/AllocationCounter.h"
#include "tests/game/map/MapTestSupport.h"

namespace {

thread_local bool tCountingAllocations = false;
thread_local long tAllocationCount = 0;

void* CountedAllocation(std::size_t size) {
  if (tCountingAllocations) ++tAllocationCount;
  return std::malloc(size == 0 ? 1 : size);
}

// Out of line, so the compiler does not pair the free with a new-expression.
[[gnu::noinline]] void CountedRelease(void* block) { std::free(block); }

}  // namespace

void* operator new(std::size_t size) {
  if (void* block = CountedAllocation(size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* block = CountedAllocation(size)) return block;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAllocation(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountedAllocation(size); }
void operator delete(void* block) noexcept { CountedRelease(block); }
void operator delete[](void* block) noexcept { CountedRelease(block); }
void operator delete(void* block, std::size_t) noexcept { CountedRelease(block); }
void operator delete[](void* block, std::size_t) noexcept { CountedRelease(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { CountedRelease(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { CountedRelease(block); }

void StartCountingAllocations() {
  tAllocationCount = 0;
  tCountingAllocations = true;
}

long StopCountingAllocations() {
  tCountingAllocations = false;
  return tAllocationCount;
}

namespace {

class PassageAllocationTest : public MapTestBase {
 protected:
  void TearDown() override {
    gMapState = MapState();
    gPlayer = Game_Player();
    MapTestBase::TearDown();
  }
};

TEST_F(PassageAllocationTest, TenThousandPassageTestsAllocateNothing) {
  MakeEmptyMap(gMapState, 40, 30);
  gMapState.loopX = 1;
  PlaceChip(gMapState, 0, 5, 5, 1, 0x0F);
  PlaceChip(gMapState, 2, 6, 5, 2, 0x210);
  PlaceChip(gMapState, 1, 7, 5, 3, 0x21);
  for (int i = 0; i < 50; ++i) {
    Game_Event& event = gMapState.events.emplace_back();
    event.Id = i;
    event.X = (i * 7) % 80;
    event.Y = (i * 3) % 60;
    event.GraphicName = i % 3 == 0 ? "" : "event.png";
  }
  Game_Character mover;
  mover.Id = 100;
  mover.GraphicName = "mover.png";
  mover.ExtendedHitbox = 1;
  const MapState& map = gMapState;

  int passed = 0;
  StartCountingAllocations();
  for (int i = 0; i < 10000; ++i) {
    const int32_t x = i % 80;
    const int32_t y = (i / 80) % 60;
    const int32_t direction = 2 + 2 * (i % 4);
    passed += map.CanPassTile(x, y, direction, 0, 1 + i % 2, 1);
    passed += map.IsTileWalkable(x, y);
    passed += mover.CanStep(x, y, direction);
  }
  EXPECT_EQ(StopCountingAllocations(), 0);
  // The calls did their work: some passed and some did not.
  EXPECT_GT(passed, 0);
  EXPECT_LT(passed, 30000);

  // The counter itself counts.
  StartCountingAllocations();
  void* probe = ::operator new(4);
  const long probed = StopCountingAllocations();
  ::operator delete(probe);
  EXPECT_EQ(probed, 1);
}

}  // namespace
