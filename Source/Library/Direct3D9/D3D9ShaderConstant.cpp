/*
 * Keeps each constant type's register values and use ranges for every use area, works out which
 * enabled area owns each register, and sends the owners' values to the Direct3D 9 device. SetArea
 * and ResetArea change one area's registers and resend only that run. EnableAreas works out every
 * owner again from the use ranges and resends the registers whose owner changed. applied mirrors
 * what was last sent. Initialize must run first, because a zeroed set reads every register as
 * owned by area 0, not D3D9ConstantNoOwner.
 */
#include "Direct3D9/D3D9ShaderConstant.h"

#include <algorithm>
#include <cstring>

#include "Direct3D9/D3D9Device.h"
#include "Graphics/GraphicsBackend.h"

using namespace platform;

D3D9ShaderConstantSet D3D9ShaderConstants{};

namespace {

struct ConstantTypeInfo {
  int registerCount;
  int registerSize;
};
// Indexed in D3D9ConstantType order as {registers, bytes per register}; the largest, 256 x 16 =
// 4096 bytes, is the size of an area's values and of the gathered buffers.
constexpr ConstantTypeInfo kTypes[D3D9ConstantTypes] = {{256, 16}, {16, 16}, {16, 4},
                                                        {224, 16}, {16, 16}, {16, 4}};

bool ValidType(int type) { return type >= 0 && type < D3D9ConstantTypes; }

// The run cut to the type's registers, so nothing is read or written past an
// area's values. False when nothing is left.
bool ClampRun(int type, int* first, int* count) {
  const int limit = kTypes[type].registerCount;
  // Example: a bool type has 16 registers, so first 14 with count 5 is cut to count 2, and first
  // 16 is rejected.
  if (*first < 0 || *first >= limit || *count <= 0) return false;
  *count = std::min(*count, limit - *first);
  return true;
}

void DeviceSend(int type, int first, const void* data, int count) {
  const UINT start = static_cast<UINT>(first);
  const UINT n = static_cast<UINT>(count);
  switch (type) {
    case D3D9Const_VertexFloat:
      D3D9Dev_SetVertexShaderConstantF(start, static_cast<const float*>(data), n);
      break;
    case D3D9Const_VertexInt:
      D3D9Dev_SetVertexShaderConstantI(start, static_cast<const int*>(data), n);
      break;
    case D3D9Const_VertexBool:
      D3D9Dev_SetVertexShaderConstantB(start, static_cast<const BOOL*>(data), n);
      break;
    case D3D9Const_PixelFloat:
      D3D9Dev_SetPixelShaderConstantF(start, static_cast<const float*>(data), n);
      break;
    case D3D9Const_PixelInt:
      D3D9Dev_SetPixelShaderConstantI(start, static_cast<const int*>(data), n);
      break;
    default:
      D3D9Dev_SetPixelShaderConstantB(start, static_cast<const BOOL*>(data), n);
      break;
  }
}

// Each register of the run from its owner's values; no owner leaves zeros.
void GatherRun(const D3D9ShaderConstantSet& set, int type, int first, int count, uint8_t* out) {
  const int size = kTypes[type].registerSize;
  // Zeroing first leaves unowned registers as zeros in the sent data.
  std::memset(out, 0, static_cast<size_t>(count * size));
  for (int i = 0; i < count; ++i) {
    // Values sit at the register's own offset in the owner's area, not at an offset from first.
    const uint8_t owner = set.owner[type][first + i];
    if (owner == D3D9ConstantNoOwner) continue;
    std::memcpy(out + i * size, set.areas[type][owner].values + (first + i) * size,
                static_cast<size_t>(size));
  }
}

}  // namespace

int Graphics_D3D9_ShaderConstSet_Initialize(D3D9ShaderConstantSet* set) {
  std::memset(set, 0, sizeof *set);
  // The byte memset works because D3D9ConstantNoOwner is a single byte, 255.
  std::memset(set->owner, D3D9ConstantNoOwner, sizeof set->owner);
  for (int type = 0; type < D3D9ConstantTypes; ++type) {
    for (int area = 0; area < D3D9ConstantAreas; ++area) {
      set->areas[type][area].registerCount = kTypes[type].registerCount;
      set->areas[type][area].registerSize = kTypes[type].registerSize;
    }
    set->applied[type].registerCount = kTypes[type].registerCount;
    set->applied[type].registerSize = kTypes[type].registerSize;
  }
  return 0;
}

int Graphics_D3D9_ShaderConstSet_UpdateUseRanges(D3D9ShaderConstantArea* area, int add, int first,
                                                 int count) {
  if (count <= 0) return 0;
  const int s = first;
  const int e = first + count;
  D3D9ShaderConstantRange result[D3D9ConstantMaxRanges + 2];
  int n = 0;
  auto push = [&](int a, int b) {
    result[n].first = static_cast<uint16_t>(a);
    result[n].end = static_cast<uint16_t>(b);
    ++n;
  };
  // Merging adds at most one range; a removal can split one range in two. result has two spare
  // entries so neither overflows before the check below.
  if (add != 0) {
    int newFirst = s;
    int newEnd = e;
    bool placed = false;
    for (int i = 0; i < area->rangeCount; ++i) {
      const D3D9ShaderConstantRange range = area->ranges[i];
      if (range.end < newFirst) {
        push(range.first, range.end);
      } else if (range.first > newEnd) {
        if (!placed) push(newFirst, newEnd);
        placed = true;
        push(range.first, range.end);
      } else {  // overlapping or touching: one range
        // Example: ranges [0,4) and [10,12) with [4,6) added: [0,4) touches it and merges to
        // [0,6), then [10,12) lies above it, so [0,6) is pushed before it.
        newFirst = std::min<int>(newFirst, range.first);
        newEnd = std::max<int>(newEnd, range.end);
      }
    }
    if (!placed) push(newFirst, newEnd);
  } else {
    for (int i = 0; i < area->rangeCount; ++i) {
      const D3D9ShaderConstantRange range = area->ranges[i];
      // Example: removing [2,4) from [0,6) keeps [0,2) and [4,6).
      if (range.end <= s || range.first >= e) {
        push(range.first, range.end);
        continue;
      }
      if (range.first < s) push(range.first, s);
      if (range.end > e) push(e, range.end);
    }
  }
  // Too many ranges leaves the area's ranges unchanged.
  if (n > D3D9ConstantMaxRanges) return -1;
  std::copy(result, result + n, area->ranges);
  area->rangeCount = n;
  return 0;
}

int Graphics_D3D9_ShaderConstSet_SendRange(D3D9ShaderConstantSet* set, int type, int first,
                                           const void* values, int count) {
  if (D3D9_HasDevice() == 0) return -1;
  if (!ValidType(type) || !ClampRun(type, &first, &count)) return 0;
  const int size = kTypes[type].registerSize;
  uint8_t gathered[4096];
  // A null values pointer sends the owners' current values, including zeros for unowned registers.
  if (values == nullptr) {
    GatherRun(*set, type, first, count, gathered);
    values = gathered;
  }
  // applied is written even when the device call is skipped.
  if (ShaderAvailable != 0) DeviceSend(type, first, values, count);
  std::memcpy(set->applied[type].values + first * size, values, static_cast<size_t>(count * size));
  return 0;
}

int Graphics_D3D9_ShaderConstSet_SetArea(D3D9ShaderConstantSet* set, int type, int area,
                                         int first, const void* values, int count, int addToUse) {
  if (!ValidType(type) || area < 0 || area >= D3D9ConstantAreas) return 0;
  if (!ClampRun(type, &first, &count)) return 0;
  D3D9ShaderConstantArea& record = set->areas[type][area];
  // The return value is ignored, so a failed range add still stores the values. EnableAreas takes
  // ownership from these ranges only, so writes with addToUse 0 are owned only while the area is
  // already enabled.
  if (addToUse != 0) Graphics_D3D9_ShaderConstSet_UpdateUseRanges(&record, 1, first, count);
  const int size = kTypes[type].registerSize;
  // values holds count registers, starting at register first.
  std::memcpy(record.values + first * size, values, static_cast<size_t>(count * size));
  const bool enabled = set->areaEnabled[area] != 0;
  bool shadowed = false;
  for (int r = first; r < first + count; ++r) {
    set->used[type][area][r] = 1;
    if (!enabled) continue;
    uint8_t& owner = set->owner[type][r];
    // An equal or lower area gives way; a higher owner keeps the register.
    if (owner == D3D9ConstantNoOwner || owner <= area) {
      owner = static_cast<uint8_t>(area);
    } else {
      shadowed = true;
    }
  }
  // Example: area 1 writes registers 4 to 7 while area 2 owns 6. The run is gathered, so register
  // 6 is sent with area 2's value and the others with area 1's.
  if (enabled) Graphics_D3D9_ShaderConstSet_SendRange(set, type, first, shadowed ? nullptr : values, count);
  return 0;
}

int Graphics_D3D9_ShaderConstSet_ResetArea(D3D9ShaderConstantSet* set, int type, int area,
                                           int first, int count) {
  if (!ValidType(type) || area < 0 || area >= D3D9ConstantAreas) return 0;
  if (!ClampRun(type, &first, &count)) return 0;
  Graphics_D3D9_ShaderConstSet_UpdateUseRanges(&set->areas[type][area], 0, first, count);
  bool resend = false;
  for (int r = first; r < first + count; ++r) {
    set->used[type][area][r] = 0;
    uint8_t& owner = set->owner[type][r];
    if (owner != area) continue;
    owner = D3D9ConstantNoOwner;
    // used was just cleared for this area, so the search in effect starts one area lower. It reads
    // only the used flags.
    for (int lower = area; lower >= 0; --lower) {
      if (set->used[type][lower][r] != 0) {
        owner = static_cast<uint8_t>(lower);
        resend = true;
        break;
      }
    }
  }
  // The whole run is resent. Example: area 2 resets 0 to 3, and only area 0 used 0 and 1, so 0 and
  // 1 get area 0's values and 2 and 3 are sent as zeros.
  if (resend) Graphics_D3D9_ShaderConstSet_SendRange(set, type, first, nullptr, count);
  return 0;
}

int Graphics_D3D9_ShaderConstSet_EnableAreas(D3D9ShaderConstantSet* set, uint32_t mask) {
  if (D3D9_HasDevice() == 0) return -1;
  // An unchanged mask returns at once, so ownership is not rebuilt from the ranges.
  if (mask == set->enabledMask) return 0;
  set->enabledMask = mask;
  for (int area = 0; area < D3D9ConstantAreas; ++area) {
    set->areaEnabled[area] = (mask >> area) & 1;
  }
  uint8_t owners[D3D9ConstantTypes][256];
  std::memset(owners, D3D9ConstantNoOwner, sizeof owners);
  // Areas run upward, so a higher enabled area overwrites a lower one and the highest area using a
  // register owns it.
  for (int area = 0; area < D3D9ConstantAreas; ++area) {
    if (set->areaEnabled[area] == 0) continue;
    for (int type = 0; type < D3D9ConstantTypes; ++type) {
      const D3D9ShaderConstantArea& record = set->areas[type][area];
      for (int i = 0; i < record.rangeCount; ++i) {
        // Range ends are cut to the type's register count.
        const int end = std::min<int>(record.ranges[i].end, kTypes[type].registerCount);
        for (int r = record.ranges[i].first; r < end; ++r) owners[type][r] = static_cast<uint8_t>(area);
      }
    }
  }
  // Runs whose new owner is someone and differs from the old one; registers
  // left without an owner keep what the device has.
  struct Run {
    int first;
    int count;
  };
  Run runs[D3D9ConstantTypes][256];
  int runCounts[D3D9ConstantTypes] = {};
  for (int type = 0; type < D3D9ConstantTypes; ++type) {
    for (int r = 0; r < kTypes[type].registerCount; ++r) {
      // Consecutive changed registers join into one run, so each run costs one device call.
      const bool changed = owners[type][r] != D3D9ConstantNoOwner && owners[type][r] != set->owner[type][r];
      if (!changed) continue;
      int& n = runCounts[type];
      if (n > 0 && runs[type][n - 1].first + runs[type][n - 1].count == r) {
        ++runs[type][n - 1].count;
      } else {
        runs[type][n++] = {r, 1};
      }
    }
  }
  // Registers with no new owner become unowned, but nothing is sent for them.
  std::memcpy(set->owner, owners, sizeof owners);
  uint8_t gathered[4096];
  for (int type = 0; type < D3D9ConstantTypes; ++type) {
    const int size = kTypes[type].registerSize;
    for (int i = 0; i < runCounts[type]; ++i) {
      const Run run = runs[type][i];
      GatherRun(*set, type, run.first, run.count, gathered);
      // The device is called here without the ShaderAvailable check that SendRange makes.
      DeviceSend(type, run.first, gathered, run.count);
      std::memcpy(set->applied[type].values + run.first * size, gathered,
                  static_cast<size_t>(run.count * size));
    }
  }
  return 0;
}

int Graphics_D3D9_ShaderConstSet_Initialize() {
  return Graphics_D3D9_ShaderConstSet_Initialize(&D3D9ShaderConstants);
}

int Graphics_D3D9_ShaderConstSet_EnableAreas(int areas) {
  return Graphics_D3D9_ShaderConstSet_EnableAreas(&D3D9ShaderConstants, static_cast<uint32_t>(areas));
}

int Graphics_D3D9_SetLibraryConstants(int type, int first, const void* values, int count) {
  // Area 0 is the lowest, so any enabled higher area that uses a register overrides these values.
  return Graphics_D3D9_ShaderConstSet_SetArea(&D3D9ShaderConstants, type, 0, first, values, count, 1);
}
