// Ends whatever download the last run left: a running worker is stopped, a
// worker that ended before a poll saw it and one abandoned by a shut-down are
// waited for and closed, and the job starts over empty.
#pragma once

#include "game/shell/GameRecords.h"
#include "game/shell/HttpTransfer.h"
#include "platform/Handles.h"
#include "platform/Threads.h"

inline void EndHttpTransfers() {
  ShutdownHttpTransfer();
  for (platform::HANDLE* thread : {&gHttpTransfer.thread, &gHttpTransfer.abandonedThread}) {
    if (*thread == nullptr) continue;
    platform::WaitForSingleObject(*thread, platform::INFINITE);
    platform::CloseHandle(*thread);
  }
  gHttpTransfer = HttpTransfer();
}
