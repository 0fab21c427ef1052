/*
 * Builds the platform's memory and machine records from the host: ReadKilobyteTable turns the
 * "Name: value kB" lines of /proc/meminfo and /proc/self/status into byte counts, and
 * ReadMemoryStatus combines them into the full record. GlobalMemoryStatusEx copies that record out
 * after checking dwLength, and GlobalMemoryStatus copies it into the narrower record.
 * GetSystemInfo pairs fixed x64 figures with the processor count and page size from sysconf,
 * GetProcessMemoryInfo reads resident pages from /proc/self/statm, and the debug output calls
 * write to standard error and flush it.
 */
#include "platform/SystemInfo.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/Handles.h"
#include "platform/Paths.h"

namespace platform {
namespace {

// Values in bytes of the "Name: value kB" lines of a /proc file.
std::map<std::string, ULONGLONG> ReadKilobyteTable(const char* path) {
  std::map<std::string, ULONGLONG> table;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::istringstream value(line.substr(colon + 1));
    ULONGLONG kilobytes = 0;
    // The key is the text before the colon and the number is read past leading blanks: "MemTotal:
    // 16384 kB" stores 16384 * 1024 = 16777216 under "MemTotal". Lines whose value does not start
    // with a number are skipped.
    if (value >> kilobytes) table[line.substr(0, colon)] = kilobytes * 1024;
  }
  return table;
}

// The user part of a 64-bit process's address space.
constexpr ULONGLONG kTotalVirtual = 0x7FFFFFFF0000ull;

MEMORYSTATUSEX ReadMemoryStatus() {
  auto memory = ReadKilobyteTable("/proc/meminfo");
  auto process = ReadKilobyteTable("/proc/self/status");
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  status.ullTotalPhys = memory["MemTotal"];
  // A missing key reads as 0, because operator[] inserts a zero entry; MemFree stands in where the
  // file has no MemAvailable line.
  status.ullAvailPhys = memory.count("MemAvailable") ? memory["MemAvailable"] : memory["MemFree"];
  // Clamped so that the load figure below cannot wrap around when it subtracts.
  if (status.ullAvailPhys > status.ullTotalPhys) status.ullAvailPhys = status.ullTotalPhys;
  // The commit limit: memory and swap together.
  status.ullTotalPageFile = status.ullTotalPhys + memory["SwapTotal"];
  status.ullAvailPageFile = status.ullAvailPhys + memory["SwapFree"];
  status.ullTotalVirtual = kTotalVirtual;
  ULONGLONG used = process["VmSize"];
  // A VmSize at or above the total gives 0 instead of wrapping around.
  status.ullAvailVirtual = used < kTotalVirtual ? kTotalVirtual - used : 0;
  // For example, 8 GiB total with 2 GiB available gives 6 * 100 / 8 = 75. An unread meminfo, with
  // a total of 0, gives 0 instead of dividing by zero.
  status.dwMemoryLoad =
      status.ullTotalPhys == 0
          ? 0
          : static_cast<DWORD>((status.ullTotalPhys - status.ullAvailPhys) * 100 / status.ullTotalPhys);
  return status;
}

}  // namespace

void GlobalMemoryStatus(MEMORYSTATUS* status) {
  if (status == nullptr) return;
  MEMORYSTATUSEX full = ReadMemoryStatus();
  status->dwLength = sizeof(MEMORYSTATUS);
  status->dwMemoryLoad = full.dwMemoryLoad;
  status->dwTotalPhys = full.ullTotalPhys;
  status->dwAvailPhys = full.ullAvailPhys;
  status->dwTotalPageFile = full.ullTotalPageFile;
  status->dwAvailPageFile = full.ullAvailPageFile;
  status->dwTotalVirtual = full.ullTotalVirtual;
  status->dwAvailVirtual = full.ullAvailVirtual;
}

void GetSystemInfo(SYSTEM_INFO* info) {
  if (info == nullptr) return;
  *info = SYSTEM_INFO{};
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  const long page = sysconf(_SC_PAGESIZE);
  info->wProcessorArchitecture = 9;  // x64
  // sysconf answers -1 when it fails, so a fallback stands in here and for the processor count.
  info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(uintptr_t{0x10000});
  info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(uintptr_t{0x7FFFFFFEFFFF});
  info->dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1;
  // Four processors give (1 << 4) - 1 = 15. At 64 or more every bit is set, since shifting by the
  // type's full width is undefined.
  info->dwActiveProcessorMask = info->dwNumberOfProcessors >= 64
                                    ? ~DWORD_PTR{0}
                                    : (DWORD_PTR{1} << info->dwNumberOfProcessors) - 1;
  info->dwProcessorType = 8664;
  info->dwAllocationGranularity = 65536;
}

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) {
  if (status == nullptr || status->dwLength != sizeof(MEMORYSTATUSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *status = ReadMemoryStatus();
  return TRUE;
}

BOOL GetProcessMemoryInfo(HANDLE, PROCESS_MEMORY_COUNTERS* counters, DWORD cb) {
  if (counters == nullptr || cb < sizeof(PROCESS_MEMORY_COUNTERS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *counters = PROCESS_MEMORY_COUNTERS{};
  counters->cb = sizeof(PROCESS_MEMORY_COUNTERS);
  // statm: total program size, then resident pages.
  std::ifstream statm("/proc/self/statm");
  unsigned long long totalPages = 0, residentPages = 0;
  // When statm cannot be read the counters stay zero, yet the call still reports TRUE; the peak
  // simply repeats the current figure.
  if (statm >> totalPages >> residentPages) {
    const auto pageSize = static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
    counters->WorkingSetSize = static_cast<SIZE_T>(residentPages * pageSize);
    counters->PeakWorkingSetSize = counters->WorkingSetSize;
  }
  return TRUE;
}

void OutputDebugStringA(LPCSTR text) {
  if (text == nullptr) return;
  std::fputs(text, stderr);
  std::fflush(stderr);
}

void OutputDebugStringW(LPCWSTR text) {
  if (text == nullptr) return;
  std::fputs(WideText(text).c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace platform
