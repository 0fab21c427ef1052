// Memory figures of the system and the debugger output channel.
#pragma once

#include "platform/WinTypes.h"

namespace platform {

struct MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  SIZE_T dwTotalPhys;
  SIZE_T dwAvailPhys;
  SIZE_T dwTotalPageFile;
  SIZE_T dwAvailPageFile;
  SIZE_T dwTotalVirtual;
  SIZE_T dwAvailVirtual;
};

struct MEMORYSTATUSEX {
  DWORD dwLength;  // must be sizeof(MEMORYSTATUSEX)
  DWORD dwMemoryLoad;
  ULONGLONG ullTotalPhys;
  ULONGLONG ullAvailPhys;
  ULONGLONG ullTotalPageFile;
  ULONGLONG ullAvailPageFile;
  ULONGLONG ullTotalVirtual;
  ULONGLONG ullAvailVirtual;
  ULONGLONG ullAvailExtendedVirtual;
};

struct SYSTEM_INFO {
  WORD wProcessorArchitecture;
  WORD wReserved;
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};

// The processors online and the page size of this machine.
void GetSystemInfo(SYSTEM_INFO* info);

void GlobalMemoryStatus(MEMORYSTATUS* status);
// FALSE (87) when dwLength is not the record's size.
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status);

struct PROCESS_MEMORY_COUNTERS {
  DWORD cb;  // must be sizeof(PROCESS_MEMORY_COUNTERS)
  DWORD PageFaultCount;
  SIZE_T PeakWorkingSetSize;
  SIZE_T WorkingSetSize;
  SIZE_T QuotaPeakPagedPoolUsage;
  SIZE_T QuotaPagedPoolUsage;
  SIZE_T QuotaPeakNonPagedPoolUsage;
  SIZE_T QuotaNonPagedPoolUsage;
  SIZE_T PagefileUsage;
  SIZE_T PeakPagefileUsage;
};

// The figures of this process (the handle is not read): the working set is
// the resident pages; the rest stays 0. FALSE (87) when cb is too small.
BOOL GetProcessMemoryInfo(HANDLE process, PROCESS_MEMORY_COUNTERS* counters, DWORD cb);

// Written to standard error, wide text as UTF-8.
void OutputDebugStringA(LPCSTR text);
void OutputDebugStringW(LPCWSTR text);

}  // namespace platform
