// DirectDraw 7 for the vertical-blank wait only: no surface is ever made.
#include "Direct3D9/D3D9DirectDraw.h"

#include "Graphics/GraphicsBackend.h"
#include "Log.h"
#include "Window/Window.h"
#include "Window/WindowSettings.h"
#include "Windows/ApiTable.h"
#include "Windows/ComCreate.h"
#include "Windows/System.h"
#include "platform/ddraw/DirectDraw.h"

using namespace platform;

constexpr uint64_t kNotMeasured = ~uint64_t{0};

DirectDrawVBlankState DirectDrawVBlank{nullptr, kNotMeasured, 0};

namespace {

constexpr int kSteadyRun = 10;
constexpr int kMostIntervals = 60;

// Sleeps only when the API table supplies Sleep; otherwise the call does nothing.
void SleepMs(DWORD milliseconds) {
  if (gApiTable.Sleep != nullptr) gApiTable.Sleep(milliseconds);
}

void WaitAndStamp() {
  DirectDrawVBlank.object->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
  // The time stamp taken right after the blank is what DDraw7_WaitVBlank measures its threshold
  // from.
  DirectDrawVBlank.lastBlank = GetPerfCount();
}

}  // namespace

int Graphics_D3D9_FillDirectDrawMembers(D3D9BackendTable* table) {
  table->DDraw7_CreateObject = &DDraw7_CreateObject;
  table->DDraw7_ReleaseObject = &DDraw7_ReleaseObject;
  table->DDraw7_WaitVBlank = &DDraw7_WaitVBlank;
  table->DDraw7_MeasureVBlankPeriod = &DDraw7_MeasureVBlankPeriod;
  table->DDraw7_GetObject = &DDraw7_GetObject;
  return 0;
}

int DDraw7_CreateObject() {
  LoadApiTable();
  DDraw7_ReleaseObject();
  LogAddUtf16(u"DirectDraw オブジェクトの取得を行います....  ");
  void* made = nullptr;
  if (CoCreateInstanceOnMainThread(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7,
                                   &made, 0) < 0 ||
      made == nullptr) {
    LogAddErrorUtf16(0x01020001, u"オブジェクトの取得に失敗しました\n");
    return -1;
  }
  IDirectDraw7* object = static_cast<IDirectDraw7*>(made);
  LogAddUtf16(u"成功\n");
  LogAddUtf16(u"引き続き初期化処理... ");
  if (object->Initialize(nullptr) < 0) {
    LogAddErrorUtf16(0x01020002, u"DirectDrawオブジェクトの初期化に失敗しました\n");
    object->Release();
    return -1;
  }
  LogAddUtf16(u"初期化に成功しました\n");
  const DWORD preserve = WindowSettings.fpuPreserve != 0 ? DDSCL_FPUPRESERVE : 0;
  // The result of the cooperative-level call is not checked.
  object->SetCooperativeLevel(GetMainWindowHwnd(), DDSCL_NORMAL | preserve);
  DirectDrawVBlank.object = object;
  return 0;
}

int DDraw7_ReleaseObject() {
  if (DirectDrawVBlank.object != nullptr) DirectDrawVBlank.object->Release();
  DirectDrawVBlank.object = nullptr;
  return 0;
}

// Sleeps until close to the next blank, then blocks on the blank itself. Unmeasured, the threshold
// is 4 ms. With a 16.7 ms period it is 13.7 ms: if that much has already passed since the last
// blank it waits at once, otherwise it sleeps in 1 ms steps first.
void DDraw7_WaitVBlank() {
  if (DirectDrawVBlank.object == nullptr) return;
  LoadApiTable();
  const uint64_t threeMs = MsToPerfCount(3);
  uint64_t threshold = MsToPerfCount(4);
  if (DirectDrawVBlank.period != kNotMeasured) {
    // A period of 3 ms or less leaves no time to sleep: wait at once.
    threshold = DirectDrawVBlank.period > threeMs ? DirectDrawVBlank.period - threeMs : 0;
  }
  if (GetPerfCount() - DirectDrawVBlank.lastBlank >= threshold) {
    WaitAndStamp();
    SleepMs(0);
    return;
  }
  SleepMs(0);
  while (GetPerfCount() - DirectDrawVBlank.lastBlank < threshold) SleepMs(1);
  WaitAndStamp();
}

void DDraw7_MeasureVBlankPeriod() {
  // The period stays unmeasured unless a steady run completes below, so a run that is never steady
  // leaves the 4 ms default in use.
  DirectDrawVBlank.period = kNotMeasured;
  if (DirectDrawVBlank.object == nullptr) {
    DDraw7_WaitVBlank();
    return;
  }
  const uint64_t tolerance = MsToPerfCount(1);
  DirectDrawVBlank.object->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
  uint64_t previousTime = GetPerfCount();
  uint64_t previousInterval = 0;
  uint64_t sum = 0;
  uint64_t run = 0;
  // At most 60 intervals are timed. It stops once 10 consecutive intervals each differ from the
  // one before by under 1 ms. The first interval is compared with 0, so it normally starts no run.
  for (int i = 0; i < kMostIntervals && run < kSteadyRun; ++i) {
    DirectDrawVBlank.object->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
    const uint64_t time = GetPerfCount();
    const uint64_t interval = time - previousTime;
    const uint64_t difference =
        interval > previousInterval ? interval - previousInterval : previousInterval - interval;
    if (difference < tolerance) {
      sum += interval;
      ++run;
    } else {
      sum = 0;
      run = 0;
    }
    previousInterval = interval;
    previousTime = time;
    // The period is the average of the steady run; for example, 10 intervals summing 167 ms give
    // 16.7 ms.
    if (run >= kSteadyRun) DirectDrawVBlank.period = sum / run;
    SleepMs(5);
  }
  // Ends on a blank, with a fresh time stamp, for the next wait.
  DDraw7_WaitVBlank();
}

void* DDraw7_GetObject() { return DirectDrawVBlank.object; }
