/*
 * Answers the system version queries from fixed constants. GetVersionEx reports the compatibility
 * version 6.2, build 9200; RtlGetVersion and VerifyVersionInfo use 10.0, build 19045, with no
 * service pack. Both filling paths go through Fill, which tells the plain record from the extended
 * one only by the caller's size field. Verify reads each field's condition out of the mask that
 * VerSetConditionMask builds, and no state is kept between calls.
 */
#include "platform/VersionInfo.h"

#include <array>

#include "platform/Handles.h"

namespace platform {
namespace {

// The version RtlGetVersion reports and Verify compares against; the service pack counts as 0.0.
constexpr DWORD kMajor = 10;
constexpr DWORD kMinor = 0;
constexpr DWORD kBuild = 19045;
// What GetVersionEx tells a program without a compatibility declaration.
constexpr DWORD kCompatibleMajor = 6;
constexpr DWORD kCompatibleMinor = 2;
constexpr DWORD kCompatibleBuild = 9200;

// The plain record, or the extended one when its size says so.
template <typename Char>
BOOL Fill(OsVersionInfo<Char>* info, DWORD major, DWORD minor, DWORD build) {
  // Only two sizes pass: exactly the extended record's (156 bytes narrow, 284 wide) or the plain
  // one's (148 narrow, 276 wide). Any other size, or null, fails with ERROR_INVALID_PARAMETER and
  // writes nothing.
  const bool extended = info != nullptr && info->dwOSVersionInfoSize == sizeof(OsVersionInfoEx<Char>);
  if (info == nullptr || (!extended && info->dwOSVersionInfoSize != sizeof(OsVersionInfo<Char>))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  info->dwMajorVersion = major;
  info->dwMinorVersion = minor;
  info->dwBuildNumber = build;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  info->szCSDVersion[0] = 0;
  if (extended) {
    auto* full = reinterpret_cast<OsVersionInfoEx<Char>*>(info);
    full->wServicePackMajor = 0;
    full->wServicePackMinor = 0;
    full->wSuiteMask = 0x0100;  // single user
    full->wProductType = 1;     // workstation
  }
  return TRUE;
}

// Shifts until the bit matches, so typeBit must be a single bit; each caller passes one VER_
// constant. Example: VER_MAJORVERSION (0x02) is index 1, so its condition is bits 3 to 5.
BYTE ConditionOf(ULONGLONG mask, DWORD typeBit) {
  int index = 0;
  while ((DWORD{1} << index) != typeBit) ++index;
  return static_cast<BYTE>((mask >> (index * 3)) & 7);
}

bool Holds(ULONGLONG have, ULONGLONG want, BYTE condition) {
  switch (condition) {
    case VER_EQUAL: return have == want;
    case VER_GREATER: return have > want;
    case VER_GREATER_EQUAL: return have >= want;
    case VER_LESS: return have < want;
    case VER_LESS_EQUAL: return have <= want;
    default: return false;
  }
}

template <typename InfoEx>
BOOL Verify(const InfoEx* info, DWORD typeMask, ULONGLONG conditionMask) {
  if (info == nullptr || typeMask == 0 || conditionMask == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool holds = true;
  // Major, minor and the service pack compare as one version, under the
  // condition of the highest of them that is tested.
  constexpr std::array<DWORD, 4> kVersionParts = {VER_MAJORVERSION, VER_MINORVERSION,
                                                  VER_SERVICEPACKMAJOR, VER_SERVICEPACKMINOR};
  const std::array<ULONGLONG, 4> have = {kMajor, kMinor, 0, 0};
  const std::array<ULONGLONG, 4> want = {info->dwMajorVersion, info->dwMinorVersion,
                                         info->wServicePackMajor, info->wServicePackMinor};
  BYTE condition = 0;
  ULONGLONG haveValue = 0;
  ULONGLONG wantValue = 0;
  // Tested parts are packed 16 bits each, highest first, so one integer comparison orders them
  // like a dotted version. Example: VER_GREATER_EQUAL on major and minor against 6.2 packs want as
  // 0x60002 and have as 0xA0000, which holds.
  for (size_t part = 0; part < kVersionParts.size(); ++part) {
    if ((typeMask & kVersionParts[part]) == 0) continue;
    // Only the first tested part's condition counts; conditions set for lower parts are ignored.
    if (condition == 0) condition = ConditionOf(conditionMask, kVersionParts[part]);
    haveValue = (haveValue << 16) | have[part];
    wantValue = (wantValue << 16) | want[part];
  }
  // Condition stays 0 when no version part is tested, or when the highest one tested has no
  // condition in the mask; either way the packed test is skipped.
  if (condition != 0) holds = holds && Holds(haveValue, wantValue, condition);
  if (typeMask & VER_BUILDNUMBER) {
    holds = holds && Holds(kBuild, info->dwBuildNumber, ConditionOf(conditionMask, VER_BUILDNUMBER));
  }
  if (typeMask & VER_PLATFORMID) {
    holds = holds && Holds(VER_PLATFORM_WIN32_NT, info->dwPlatformId,
                           ConditionOf(conditionMask, VER_PLATFORMID));
  }
  if (!holds) SetLastError(ERROR_OLD_WIN_VERSION);
  return holds ? TRUE : FALSE;
}

}  // namespace

BOOL GetVersionExW(OSVERSIONINFOW* info) {
  return Fill(info, kCompatibleMajor, kCompatibleMinor, kCompatibleBuild);
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
  return Fill(info, kCompatibleMajor, kCompatibleMinor, kCompatibleBuild);
}

BOOL VerifyVersionInfoW(OSVERSIONINFOEXW* info, DWORD typeMask, ULONGLONG conditionMask) {
  return Verify(info, typeMask, conditionMask);
}

BOOL VerifyVersionInfoA(OSVERSIONINFOEXA* info, DWORD typeMask, ULONGLONG conditionMask) {
  return Verify(info, typeMask, conditionMask);
}

// Every set type bit among the low eight gets the same condition, and a later call overrides an
// earlier one. Example: mask 0, VER_MAJORVERSION, VER_GREATER_EQUAL gives 3 << 3 = 0x18.
ULONGLONG VerSetConditionMask(ULONGLONG conditionMask, DWORD typeMask, BYTE condition) {
  for (int index = 0; index < 8; ++index) {
    if (typeMask & (DWORD{1} << index)) {
      conditionMask &= ~(ULONGLONG{7} << (index * 3));
      conditionMask |= ULONGLONG{static_cast<BYTE>(condition & 7)} << (index * 3);
    }
  }
  return conditionMask;
}

LONG RtlGetVersion(OSVERSIONINFOW* info) {
  if (info == nullptr) return static_cast<LONG>(0xC000000Du);  // invalid parameter
  return Fill(info, kMajor, kMinor, kBuild) ? 0 : static_cast<LONG>(0xC000000Du);
}

}  // namespace platform
