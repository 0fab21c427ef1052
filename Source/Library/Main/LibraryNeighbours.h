// The calls that library start-up, shut-down and the message pump make of the
// library's parts, gathered in one table so their order can be observed and
// each result scripted. It holds the real calls; nothing else changes it.
#pragma once

#include "platform/WinTypes.h"

// Filled by GetDisplayModeEntry; the start-up compares its width, height and colorBits with the
// wanted full-screen mode.
struct DisplayModeRecord;
struct FileAccessTable;

// One member per call, named as the call.
struct LibraryNeighbourTable {
  // Start-up.
  int (*LoadApiTable)();
  int (*InitSineTable)();
  void (*InitDefaultCodes)();
  int (*InitArchiveModule)();
  // The start-up passes null.
  int (*InstallFileAccessTableWide)(const FileAccessTable* set);
  int (*SaveStartupDirectory)();
  int (*InitLogFile)();
  int (*GetFullScreenScalingMode)();
  int (*GetScreenColorDepth)();
  // Writes the configured full-screen size through both pointers; the start-up sets both to 0
  // first.
  int (*GetScreenModeSize)(int* width, int* height);
  int (*Graphics_Platform_EnumerateDisplays)();
  int (*CountDisplayModes)(int display);
  // Fills out for one mode index, from 0 up to below the CountDisplayModes result for the same
  // display; the start-up ignores the returned pointer.
  DisplayModeRecord* (*GetDisplayModeEntry)(DisplayModeRecord* out, int mode, int display);
  // The start-up calls it only to move a 640 x 480, 16-bit full screen to 32 bits, keeping the
  // current refresh rate.
  int (*SetScreenMode)(int width, int height, int depth, int refreshRate);
  int (*LogSystemInformation)();
  int (*SetDeviceRestoreHandler)(void (*handler)());
  int (*StartComLibrary)();
  // The start-up stops on -1 from this and from SetupInputSystem; any other result from either
  // goes on.
  int (*SetupMainWindow)();
  int (*SetupInputSystem)();
  int (*StartPlatformSoundDecoders)();
  int (*StartSoundSystem)();
  int (*StartBaseImageManager)();
  int (*InitSoftImageHandles)();
  int (*SetupMovieHandleType)();
  // Any negative result stops the start-up, as it does for MDL_StartUp.
  int (*Graphics_StartUp)();
  int (*StartTextInputBuffer)();
  int (*ForceWindowToForeground)(platform::HWND window, int topmost);
  int (*InitScreenLog)();
  // The start-up sets the back target, then the front one.
  int (*SetDrawTarget)(int target);
  int (*MDL_StartUp)();
  int (*Live2D_StartUp)();

  // Shut-down.
  int (*GetASyncLoadRequestCount)();
  // The shut-down waits while GetASyncLoadRequestCount is above 0, calling this with 0 each round,
  // then with 1 once no loads remain.
  int (*RunDeferredDeletes)(int all);
  int (*ServeMainThreadCalls)();
  // 1 ms per round of that wait, and 100 ms between attempts to destroy a window that lingers.
  int (*ThreadSleepMs)(int milliseconds);
  int (*DeleteAllSoftImages)();
  int (*EndScreenLog)();
  int (*ShutdownNetworkLayer)();
  int (*Live2D_ShutDown)();
  int (*StopMusicPlayback)();
  int (*MDL_ShutDown)();
  int (*Graphics_ShutDown)();
  int (*EndBaseImageManager)();
  int (*EndSoftImageHandles)();
  int (*EndMovieHandleType)();
  int (*ShutdownInputSystem)();
  int (*EndTextInputBuffer)();
  int (*ShutdownSoundSystem)();
  int (*EndPlatformSoundDecoders)();
  int (*TeardownMainWindow)();
  int (*EndComLibrary)();
  // Called after TeardownMainWindow and the window's last messages, with the class name and
  // instance; FindWindowCompat then looks for a window of that class that outlived the teardown.
  platform::BOOL (*UnregisterClassCompat)(platform::LPCWSTR className,
                                          platform::HINSTANCE instance);
  platform::HWND (*FindWindowCompat)(platform::LPCWSTR className, platform::LPCWSTR windowName);
  int (*RestoreStartupDirectory)();
  int (*EndArchiveModule)();
  int (*DumpTrackedAllocs)();
  int (*EndLogFile)();
  int (*EndTrackedMemory)();
  int (*UnloadApiTable)();

  // The message pump.
  int (*ChangeWindowMode)(int windowed);
  int (*RefreshScreenFromBack)();
  int (*RunTrackedMemoryUpkeep)();
  int (*PumpNetworkWindow)(int deleteClosed);
  int (*ProcessStreamSoundsAndBeeps)();
  int (*RefillSoftSoundPlayers)();
  int (*ProcessSoundBufferCycles)();
  int (*SweepStoppedPlayingSounds)();
  int (*SweepPlayFinishDeleteSounds)();
  int (*Graphics_Hardware_ReleaseIdleTempObjects)();
  int (*AutoShowMenuInFullScreen)();
  int (*ActivateWindowChange)(platform::WPARAM wParam, platform::LPARAM lParam, int fromActivateApp,
                              int noRedraw);
  int (*ProcessMusicHandles)();
  int (*UpdateKeyboardStateOnce)(int pumpFirst);
  int (*ProcessPadVibrationTimers)();
  int (*ReopenWasapiOnDeviceChange)();
  int (*UpdateTextInput)();
};

// The table every sequence and pump reads.
extern LibraryNeighbourTable LibraryNeighbours;
// The real calls.
LibraryNeighbourTable DefaultLibraryNeighbours();
