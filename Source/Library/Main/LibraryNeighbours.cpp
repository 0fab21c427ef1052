/*
 * Collects the addresses of routines from the library's other modules into one
 * LibraryNeighbourTable of function pointers. The global table LibraryNeighbours is filled with
 * them before any dynamic initializer runs. It is not const, so code can overwrite single entries
 * while the program runs, and calls made through it then reach the replacement.
 * DefaultLibraryNeighbours gives back the unaltered set at any time, whatever has been written
 * into the global. No call order is set here.
 */
#include "LibraryNeighbours.h"

#include "Archive.h"
#include "AsyncLoad.h"
#include "Base.h"
#include "CharCode.h"
#include "FileAccess.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsQueries.h"
#include "Graphics/GraphRestore.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/SoftImage.h"
#include "Handle.h"
#include "Image/BaseImage.h"
#include "Log.h"
#include "Memory.h"
#include "Model/Live2D.h"
#include "Model/ModelHooks.h"
#include "Sound/MovieHandle.h"
#include "Sound/MusicHandle.h"
#include "Sound/PlatformSoundDecoders.h"
#include "Sound/SoundSystem.h"
#include "Sound/SoundUpkeep.h"
#include "Sound/Wasapi.h"
#include "Window/Input.h"
#include "Window/Network.h"
#include "Window/TextInput.h"
#include "Window/Window.h"
#include "Window/WindowCursor.h"
#include "Window/WindowMode.h"
#include "Window/WindowProc.h"
#include "Windows/ApiCompat.h"
#include "Windows/ApiTable.h"
#include "Windows/Thread.h"

namespace {

// Must stay constexpr: the constinit global below is initialised from it, and that needs a
// constant expression. The address of a function with external linkage is a constant, so every
// entry qualifies. C++20 requires designated initializers to follow the declaration order of
// LibraryNeighbourTable's members. A new field therefore has to be placed here at the same
// relative position, or the build fails. A member left out is value-initialised to a null pointer,
// and calling through it would crash.
constexpr LibraryNeighbourTable RealCalls() {
  // The leading :: makes each name resolve in the global namespace, not to anything declared in
  // this unnamed namespace. The designator on the left is looked up among the table's members
  // instead, so both sides can share a name.
  return {
      .LoadApiTable = &::LoadApiTable,
      .InitSineTable = &::InitSineTable,
      .InitDefaultCodes = &::InitDefaultCodes,
      .InitArchiveModule = &::InitArchiveModule,
      .InstallFileAccessTableWide = &::InstallFileAccessTableWide,
      .SaveStartupDirectory = &::SaveStartupDirectory,
      .InitLogFile = &::InitLogFile,
      .GetFullScreenScalingMode = &::GetFullScreenScalingMode,
      .GetScreenColorDepth = &::GetScreenColorDepth,
      .GetScreenModeSize = &::GetScreenModeSize,
      .Graphics_Platform_EnumerateDisplays = &::Graphics_Platform_EnumerateDisplays,
      .CountDisplayModes = &::CountDisplayModes,
      .GetDisplayModeEntry = &::GetDisplayModeEntry,
      .SetScreenMode = &::SetScreenMode,
      .LogSystemInformation = &::LogSystemInformation,
      .SetDeviceRestoreHandler = &::SetDeviceRestoreHandler,
      .StartComLibrary = &::StartComLibrary,
      .SetupMainWindow = &::SetupMainWindow,
      .SetupInputSystem = &::SetupInputSystem,
      .StartPlatformSoundDecoders = &::StartPlatformSoundDecoders,
      .StartSoundSystem = &::StartSoundSystem,
      .StartBaseImageManager = &::StartBaseImageManager,
      .InitSoftImageHandles = &::InitSoftImageHandles,
      .SetupMovieHandleType = &::SetupMovieHandleType,
      .Graphics_StartUp = &::Graphics_StartUp,
      .StartTextInputBuffer = &::StartTextInputBuffer,
      .ForceWindowToForeground = &::ForceWindowToForeground,
      .InitScreenLog = &::InitScreenLog,
      .SetDrawTarget = &::SetDrawTarget,
      .MDL_StartUp = &::MDL_StartUp,
      .Live2D_StartUp = &::Live2D_StartUp,
      .GetASyncLoadRequestCount = &::GetASyncLoadRequestCount,
      .RunDeferredDeletes = &::RunDeferredDeletes,
      .ServeMainThreadCalls = &::ServeMainThreadCalls,
      .ThreadSleepMs = &::ThreadSleepMs,
      .DeleteAllSoftImages = &::DeleteAllSoftImages,
      .EndScreenLog = &::EndScreenLog,
      .ShutdownNetworkLayer = &::ShutdownNetworkLayer,
      .Live2D_ShutDown = &::Live2D_ShutDown,
      .StopMusicPlayback = &::StopMusicPlayback,
      .MDL_ShutDown = &::MDL_ShutDown,
      .Graphics_ShutDown = &::Graphics_ShutDown,
      .EndBaseImageManager = &::EndBaseImageManager,
      .EndSoftImageHandles = &::EndSoftImageHandles,
      .EndMovieHandleType = &::EndMovieHandleType,
      .ShutdownInputSystem = &::ShutdownInputSystem,
      .EndTextInputBuffer = &::EndTextInputBuffer,
      .ShutdownSoundSystem = &::ShutdownSoundSystem,
      .EndPlatformSoundDecoders = &::EndPlatformSoundDecoders,
      .TeardownMainWindow = &::TeardownMainWindow,
      .EndComLibrary = &::EndComLibrary,
      .UnregisterClassCompat = &::UnregisterClassCompat,
      .FindWindowCompat = &::FindWindowCompat,
      .RestoreStartupDirectory = &::RestoreStartupDirectory,
      .EndArchiveModule = &::EndArchiveModule,
      .DumpTrackedAllocs = &::DumpTrackedAllocs,
      .EndLogFile = &::EndLogFile,
      .EndTrackedMemory = &::EndTrackedMemory,
      .UnloadApiTable = &::UnloadApiTable,
      .ChangeWindowMode = &::ChangeWindowMode,
      .RefreshScreenFromBack = &::RefreshScreenFromBack,
      .RunTrackedMemoryUpkeep = &::RunTrackedMemoryUpkeep,
      .PumpNetworkWindow = &::PumpNetworkWindow,
      .ProcessStreamSoundsAndBeeps = &::ProcessStreamSoundsAndBeeps,
      .RefillSoftSoundPlayers = &::RefillSoftSoundPlayers,
      .ProcessSoundBufferCycles = &::ProcessSoundBufferCycles,
      .SweepStoppedPlayingSounds = &::SweepStoppedPlayingSounds,
      .SweepPlayFinishDeleteSounds = &::SweepPlayFinishDeleteSounds,
      .Graphics_Hardware_ReleaseIdleTempObjects = &::Graphics_Hardware_ReleaseIdleTempObjects,
      .AutoShowMenuInFullScreen = &::AutoShowMenuInFullScreen,
      .ActivateWindowChange = &::ActivateWindowChange,
      .ProcessMusicHandles = &::ProcessMusicHandles,
      .UpdateKeyboardStateOnce = &::UpdateKeyboardStateOnce,
      .ProcessPadVibrationTimers = &::ProcessPadVibrationTimers,
      .ReopenWasapiOnDeviceChange = &::ReopenWasapiOnDeviceChange,
      .UpdateTextInput = &::UpdateTextInput,
  };
}

}  // namespace

// constinit forces static initialisation, so the table already holds these addresses before any
// other translation unit's dynamic initializers run. Code in those initializers can call through
// it without depending on initialisation order. Entries written here later remain in place until
// something rewrites them.
constinit LibraryNeighbourTable LibraryNeighbours = RealCalls();

// Returns a fresh copy by value on each call, built from the same constexpr routine. Writes made
// to LibraryNeighbours never show up in it, so assigning its result back to the global restores
// every entry at once.
LibraryNeighbourTable DefaultLibraryNeighbours() { return RealCalls(); }
