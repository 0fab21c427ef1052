// Live2D model handles, the outside Cubism core and the Live2D shader archive.
#include "Model/Live2D.h"

#include <cstring>
#include <string>

#include "ArchiveDecode.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/ShaderVariant.h"
#include "Log.h"
#include "Memory.h"
#include "platform/Modules.h"

// The single Live2D state. It starts zeroed, so started is 0 and there is no core, archive or
// registry until Live2D_StartUp runs.
Live2DState Live2DSystem{};

// The index of each entry here is the index of its address in Live2DSystem.coreEntries. name is
// the export that is looked up, logName goes into the failure line, and tabs is the number of tab
// characters appended after it.
const Live2DCoreEntry kLive2DCoreEntries[kLive2DCoreEntryCount] = {
    {"csmGetVersion", u"_csmGetVersion@0", 5},
    {"csmGetLatestMocVersion", u"_csmGetLatestMocVersion@0", 3},
    {"csmGetMocVersion", u"_csmGetMocVersion@8", 4},
    {"csmGetLogFunction", u"_csmGetLogFunction@0", 4},
    {"csmSetLogFunction", u"_csmSetLogFunction@4", 4},
    {"csmReviveMocInPlace", u"_csmReviveMocInPlace@8", 4},
    {"csmGetSizeofModel", u"_csmGetSizeofModel@4", 4},
    {"csmInitializeModelInPlace", u"_csmInitializeModelInPlace@12", 2},
    {"csmUpdateModel", u"_csmUpdateModel@4", 5},
    {"csmReadCanvasInfo", u"_csmReadCanvasInfo@16", 4},
    {"csmGetParameterCount", u"_csmGetParameterCount@4", 3},
    {"csmGetParameterIds", u"_csmGetParameterIds@4", 4},
    {"csmGetParameterMinimumValues", u"_csmGetParameterMinimumValues@4", 1},
    {"csmGetParameterMaximumValues", u"_csmGetParameterMaximumValues@4", 1},
    {"csmGetParameterDefaultValues", u"_csmGetParameterDefaultValues@4", 1},
    {"csmGetParameterValues", u"_csmGetParameterValues@4", 3},
    {"csmGetPartCount", u"_csmGetPartCount@4", 5},
    {"csmGetPartIds", u"_csmGetPartIds@4", 5},
    {"csmGetPartOpacities", u"_csmGetPartOpacities@4", 4},
    {"csmGetPartParentPartIndices", u"_csmGetPartParentPartIndices@4", 2},
    {"csmGetDrawableCount", u"_csmGetDrawableCount@4", 4},
    {"csmGetDrawableIds", u"_csmGetDrawableIds@4", 4},
    {"csmGetDrawableConstantFlags", u"_csmGetDrawableConstantFlags@4", 2},
    {"csmGetDrawableDynamicFlags", u"_csmGetDrawableDynamicFlags@4", 2},
    {"csmGetDrawableTextureIndices", u"_csmGetDrawableTextureIndices@4", 1},
    {"csmGetDrawableDrawOrders", u"_csmGetDrawableDrawOrders@4", 2},
    {"csmGetDrawableRenderOrders", u"_csmGetDrawableRenderOrders@4", 2},
    {"csmGetDrawableOpacities", u"_csmGetDrawableOpacities@4", 3},
    {"csmGetDrawableMaskCounts", u"_csmGetDrawableMaskCounts@4", 2},
    {"csmGetDrawableMasks", u"_csmGetDrawableMasks@4", 4},
    {"csmGetDrawableVertexCounts", u"_csmGetDrawableVertexCounts@4", 2},
    {"csmGetDrawableVertexPositions", u"_csmGetDrawableVertexPositions@4", 1},
    {"csmGetDrawableVertexUvs", u"_csmGetDrawableVertexUvs@4", 3},
    {"csmGetDrawableIndexCounts", u"_csmGetDrawableIndexCounts@4", 2},
    {"csmGetDrawableIndices", u"_csmGetDrawableIndices@4", 3},
    {"csmResetDrawableDynamicFlags", u"_csmResetDrawableDynamicFlags@4", 1},
};

namespace {

// Registered as the model type's init routine in Live2D_StartUp. It writes the six create values
// and leaves model as the handle system gave it.
int InitModel(HandleHeader* data) {
  auto* record = reinterpret_cast<Live2DModelRecord*>(data);
  record->createValue0 = 0;
  record->createValue1 = 0;
  record->createScale0 = 1.0f;
  record->createScale1 = 1.0f;
  record->createValue2 = 0;
  record->createIndex = -1;
  return 0;
}

// Ends the owned model object through its virtual destructor, then returns its block to the
// tracked heap. Nulling the pointer makes a repeated call do nothing.
int TerminateModel(HandleHeader* data) {
  auto* record = reinterpret_cast<Live2DModelRecord*>(data);
  if (record->model != nullptr) {
    record->model->~D_Live2DModelObject();
    TrackedFree(record->model);
    record->model = nullptr;
  }
  return 0;
}

// The archive is closed before its block is freed because the open archive reads from that block.
void CloseShaderArchive(Live2DState& state) {
  ArchiveCloseAndClear(&state.shaderArchive);
  TrackedFree(state.shaderArchiveBlock);
  state.shaderArchiveBlock = nullptr;
}

// The LZ stream's own size, from its header: the decoded text keeps no other.
size_t LzStreamSize(const char* stream) {
  // Bytes 4 to 7 of the stream header, read in host byte order. The caller must supply at least 8
  // bytes; Live2D_SetupShaderArchive checks this only on the pass that decodes the text.
  uint32_t size = 0;
  std::memcpy(&size, stream + 4, sizeof(size));
  return size;
}

}  // namespace

int Live2D_StartUp() {
  Live2DState& state = Live2DSystem;
  // A second start-up registers nothing again and reports success.
  if (state.started != 0) return 0;
  // Each handle gets a Live2DModelRecord-sized block, up to kLive2DMaxModels of them, with
  // InitModel and TerminateModel as its routines.
  RegisterHandleType(HandleTypeLive2DModel, static_cast<int>(sizeof(Live2DModelRecord)),
                     kLive2DMaxModels, &InitModel, &TerminateModel, nullptr, u"Live2DModel");
  Live2D_CreateSharedValues();
  state.idRegistry = Live2D_CreateIdRegistry();
  // On failure, Live2D_ShutDown undoes the registration, shared values and registry made above.
  // started stays 0, so a later call tries again from the beginning.
  if (Live2D_SetupCoreForBackend() != 0) {
    Live2D_ShutDown();
    return -1;
  }
  state.started = 1;
  return 0;
}

int Live2D_ShutDown() {
  Live2DState& state = Live2DSystem;
  // Handles are deleted while the type is still registered, so TerminateModel ends each model
  // before the core is unloaded.
  DeleteHandlesOfType(HandleTypeLive2DModel, nullptr);
  UnregisterHandleType(HandleTypeLive2DModel);
  Live2D_UnloadCubismCore();
  Live2D_ReleaseSharedValues();
  Live2D_DestroyIdRegistry(state.idRegistry);
  state.idRegistry = nullptr;
  Live2D_ReleaseRendererSingletons();
  CloseShaderArchive(state);
  state.started = 0;
  return 0;
}

int Live2D_DeleteAllModels() { return DeleteHandlesOfType(HandleTypeLive2DModel, nullptr); }

int Live2D_SetupCoreForBackend() {
  Live2DState& state = Live2DSystem;
  if (Live2D_LoadCubismCore() != 0) return -1;
  // The backend is recorded before the archive is set up, so it is recorded even when that set-up
  // fails.
  state.d3d11 = GraphicsBackendKind == 2 ? 1 : 0;
  switch (GraphicsBackendKind) {
    case 1:
      return Live2D_SetupShaderArchive(&gLive2DD3D9ShaderPackage.converted,
                                       gLive2DD3D9ShaderPackage.text);
    case 2:
      return Live2D_SetupShaderArchive(&gLive2DD3D11ShaderPackage.converted,
                                       gLive2DD3D11ShaderPackage.text);
    default:
      // The software renderer has no Live2D renderer.
      return -1;
  }
}

int Live2D_LoadCubismCore() {
  Live2DState& state = Live2DSystem;
  // Loading twice is harmless: the module already held is kept.
  if (state.coreModule != nullptr) return 0;
  state.coreModule = platform::LoadLibraryW(u"Live2DCubismCore.dll");
  // A missing core is the usual case: Live2D is simply not used.
  if (state.coreModule == nullptr) return -1;
  // Each text is a line of its own: the line writer adds no line end.
  LogAddUtf16(u"Live2DCubismCore.dll の読み込みに成功しました\n");
  // Every address is fetched first, then checked in table order. Only the first missing one is
  // logged. For example, a missing entry 3 logs "Error : Live2D API _csmGetLogFunction@0", four
  // tabs and the trailing text, and returns -1 with the module still loaded.
  for (int index = 0; index < kLive2DCoreEntryCount; ++index) {
    state.coreEntries[index] =
        platform::GetProcAddress(state.coreModule, kLive2DCoreEntries[index].name);
  }
  for (int index = 0; index < kLive2DCoreEntryCount; ++index) {
    if (state.coreEntries[index] != nullptr) continue;
    const Live2DCoreEntry& entry = kLive2DCoreEntries[index];
    std::u16string line = u"Error : Live2D API ";
    line += entry.logName;
    line.append(static_cast<size_t>(entry.tabs), u'\t');
    line += u"を取得できませんでした\n";
    LogAddUtf16(line.c_str());
    return -1;
  }
  return 0;
}

int Live2D_UnloadCubismCore() {
  Live2DState& state = Live2DSystem;
  // The entry addresses are cleared even when no module was loaded, so none of them can outlive
  // the module.
  if (state.coreModule != nullptr) platform::FreeLibrary(state.coreModule);
  state.coreModule = nullptr;
  for (platform::FARPROC& entry : state.coreEntries) entry = nullptr;
  return 0;
}

int Live2D_SetupShaderArchive(int* convertedFlag, char* packageText) {
  Live2DState& state = Live2DSystem;
  if (convertedFlag == nullptr || packageText == nullptr) return -1;
  // The text is decoded in place only once. After the first pass the buffer holds binary data, and
  // the flag stops a second decode from running over it.
  if (*convertedFlag == 0) {
    // A null target only measures the decoded size. The in-place decode below must produce that
    // same count, and fewer than 8 bytes cannot hold the header that LzStreamSize reads.
    const int64_t bytes = DecodeBase64Sized(packageText, nullptr, 0);
    if (bytes < 8 ||
        DecodeBase64Sized(packageText, packageText, std::strlen(packageText)) != bytes) {
      return -1;
    }
    *convertedFlag = 1;
  }
  const size_t streamSize = LzStreamSize(packageText);
  // A null target only measures the expanded size. The real expansion into the block must match
  // it.
  const int64_t size = LzDecode(packageText, streamSize, nullptr, 0);
  if (size < 0) return -1;
  // An archive of an earlier set-up is not left behind.
  CloseShaderArchive(state);
  void* block = TrackedAlloc(static_cast<size_t>(size), __FILE__, __LINE__);
  if (block == nullptr) return -1;
  if (LzDecode(packageText, streamSize, block, static_cast<size_t>(size)) != size) {
    TrackedFree(block);
    return -1;
  }
  // The archive state is cleared before it is opened over the block.
  ArchiveStateClear(&state.shaderArchive);
  if (ArchiveOpenFromMemory(&state.shaderArchive, block, static_cast<uint64_t>(size), 0, 0, nullptr,
                            nullptr) != 0) {
    TrackedFree(block);
    return -1;
  }
  // The block is kept only after the archive has opened, and it stays owned here until
  // CloseShaderArchive.
  state.shaderArchiveBlock = block;
  return 0;
}
