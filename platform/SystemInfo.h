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

// Written to standard error, wide text as UTF-8.
void OutputDebugStringA(LPCSTR text);
void OutputDebugStringW(LPCWSTR text);

}  // namespace platform
