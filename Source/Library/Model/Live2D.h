// The Live2D layer: model handles, the outside Cubism core loaded at run
// time, and the shader archive of the active backend's Live2D renderer.
// Library start-up and shut-down and the graphics front end reach it.
#pragma once

#include <cstdint>

#include "Archive.h"
#include "Handle.h"
#include "Model/Live2DFramework.h"
#include "platform/WinTypes.h"

constexpr int kLive2DMaxModels = 0x8000;
constexpr int kLive2DCoreEntryCount = 36;

// The data of a Live2DModel handle. Nothing here reads the six values the
// create routine writes.
struct Live2DModelRecord {
  HandleHeader header;
  int32_t createValue0;  // 0
  int32_t createValue1;  // 0
  float createScale0;    // 1.0
  float createScale1;    // 1.0
  int32_t createValue2;  // 0
  int32_t createIndex;   // -1
  D_Live2DModelObject* model;  // owned; ended and freed with the handle
};

// An entry point of the core, with the name and tabs its failure line shows.
struct Live2DCoreEntry {
  const char* name;
  const char16_t* logName;
  int tabs;
};
// The 36 entries in the order they are fetched and checked.
extern const Live2DCoreEntry kLive2DCoreEntries[kLive2DCoreEntryCount];

struct Live2DState {
  int started;
  Live2D_IdRegistry* idRegistry;
  int d3d11;  // the backend was Direct3D 11 when the core was set up
  ArchiveState shaderArchive;
  void* shaderArchiveBlock;  // the expanded package the archive reads
  platform::HMODULE coreModule;
  platform::FARPROC coreEntries[kLive2DCoreEntryCount];
};
extern Live2DState Live2DSystem;

// 0, also when already started; -1 (after shutting down again) when the core
// cannot be set up for the active backend.
int Live2D_StartUp();
// Deletes the models, unregisters the type, unloads the core and releases
// the framework's values and the shader archive. 0.
int Live2D_ShutDown();
// Deletes every Live2D model handle.
int Live2D_DeleteAllModels();
// Loads the core, then the Live2D shader archive of the active hardware
// backend. 0; -1 when either fails or the software renderer runs.
int Live2D_SetupCoreForBackend();
// 0, also when already loaded; -1 when the core is absent (not logged) or
// lacks an entry point (logged; the module stays loaded).
int Live2D_LoadCubismCore();
// Frees the core and forgets its entry points. 0.
int Live2D_UnloadCubismCore();
// Decodes the package text in place once (guarded by the flag), expands it
// into a new block and opens that as the shader archive. 0, or -1 with the
// block freed.
int Live2D_SetupShaderArchive(int* convertedFlag, char* packageText);
