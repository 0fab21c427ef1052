// Live2D start-up and shut-down over the fake Cubism cores: quiet without a
// core, the line naming a missing entry point, the shader archive of each
// hardware backend, no start on the software renderer, and the model handles.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Archive.h"
#include "CharCode.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/ShaderVariant.h"
#include "Handle.h"
#include "Memory.h"
#include "Model/Live2D.h"
#include "platform/Live2DCore.h"
#include "platform/Modules.h"
#include "platform/d3d/ShaderBlob.h"
#include "platform/d3d/ShaderCatalogue.h"
#include "tests/doubles/LogDouble.h"
#include "tests/fixtures/ArchiveEncode.h"

namespace {

// The build supplies this folder; it holds the core variants named "none", "without-moc-version"
// and "whole".
const std::string kCores = LIVE2D_FAKE_CORES;
// This is the line logged once the core module has loaded. Each case that loads a core expects it
// as the first logged line.
const std::string kLoaded = "Live2DCubismCore.dll の読み込みに成功しました\n";

// It counts CountedModel destructor runs. SetUp resets it so each case counts only its own models.
int gModelsEnded = 0;

struct CountedModel : D_Live2DModelObject {
  ~CountedModel() override { ++gModelsEnded; }
};

class Live2D : public ::testing::Test {
 protected:
  // Shutting down first clears any state left from earlier. Backend 0 and the "none" core are the
  // defaults that each case overrides.
  void SetUp() override {
    Live2D_ShutDown();
    GraphicsBackendKind = 0;
    UseCore("none");
    ClearLoggedTexts();
    gModelsEnded = 0;
    blocks_ = GetTrackedAllocCount();
  }
  void TearDown() override {
    Live2D_ShutDown();
    platform::SetLive2DCoreFolder("");
    GraphicsBackendKind = 0;
    // Every block tracked during the case must have been freed by the final shut-down.
    EXPECT_EQ(GetTrackedAllocCount(), blocks_);
  }

  static void UseCore(const std::string& variant) { platform::SetLive2DCoreFolder(kCores + "/" + variant); }

  // It reports how many times the module is loaded; 0 means it was unloaded.
  static int CoreReferences() { return platform::GetModuleLoadCount("Live2DCubismCore.dll"); }

  // These checks describe the state after a failed start-up or a shut-down. Nothing is started,
  // the model handle type is unregistered, and there is no module, entry, registry, archive block
  // or shared JSON value.
  static void ExpectAllReleased() {
    const Live2DState& state = Live2DSystem;
    EXPECT_EQ(state.started, 0);
    EXPECT_EQ(HandleTypeTable[HandleTypeLive2DModel].registered, 0);
    EXPECT_EQ(state.coreModule, nullptr);
    for (platform::FARPROC entry : state.coreEntries) EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(state.idRegistry, nullptr);
    EXPECT_EQ(state.shaderArchiveBlock, nullptr);
    EXPECT_EQ(Live2DShared.errorValue, nullptr);
    EXPECT_EQ(Live2DShared.keyList, nullptr);
    EXPECT_EQ(CoreReferences(), 0);
  }

 private:
  int blocks_ = 0;
};

// With the "none" variant, start-up fails with -1 and logs nothing at all.
TEST_F(Live2D, WithoutACoreStartUpFailsQuietly) {
  GraphicsBackendKind = 2;
  EXPECT_EQ(Live2D_StartUp(), -1);
  EXPECT_TRUE(LoggedTexts().empty());
  ExpectAllReleased();
}

// The module loads and logs its line. Then the missing entry point is named in the error line, and
// start-up frees everything again.
TEST_F(Live2D, ACoreLackingAnEntryPointIsNamedAndUnloaded) {
  UseCore("without-moc-version");
  GraphicsBackendKind = 2;
  EXPECT_EQ(Live2D_StartUp(), -1);
  EXPECT_EQ(LoggedTexts(), (std::vector<std::string>{
                               kLoaded, "Error : Live2D API _csmGetMocVersion@8\t\t\t\t"
                                        "を取得できませんでした\n"}));
  ExpectAllReleased();

  // Loading alone leaves the module loaded for the shut-down to free.
  ClearLoggedTexts();
  // Loading on its own returns -1 but keeps the module with one reference. Entry 0 was resolved
  // before the failure and entry 2 was not. Only Live2D_UnloadCubismCore drops the reference to 0.
  EXPECT_EQ(Live2D_LoadCubismCore(), -1);
  EXPECT_EQ(CoreReferences(), 1);
  EXPECT_NE(Live2DSystem.coreEntries[0], nullptr);
  EXPECT_EQ(Live2DSystem.coreEntries[2], nullptr);
  EXPECT_EQ(Live2D_UnloadCubismCore(), 0);
  EXPECT_EQ(CoreReferences(), 0);
}

// Backends 1 and 2 each start with their own shader package; the d3d11 flag is set only for
// backend 2.
TEST_F(Live2D, AWholeCoreStartsOnEitherHardwareBackendWithItsShaderArchive) {
  UseCore("whole");
  struct Case {
    int backend;
    platform::BlobPackage package;
  } const cases[] = {{1, platform::BlobPackage::Live2DD3D9}, {2, platform::BlobPackage::Live2DD3D11}};
  for (const Case& c : cases) {
    GraphicsBackendKind = c.backend;
    ClearLoggedTexts();
    ASSERT_EQ(Live2D_StartUp(), 0);
    Live2DState& state = Live2DSystem;
    EXPECT_EQ(LoggedTexts(), std::vector<std::string>{kLoaded});
    EXPECT_EQ(state.started, 1);
    EXPECT_EQ(state.d3d11, c.backend == 2 ? 1 : 0);
    for (platform::FARPROC entry : state.coreEntries) EXPECT_NE(entry, nullptr);
    EXPECT_EQ(std::u16string(HandleTypeTable[HandleTypeLive2DModel].name), u"Live2DModel");
    EXPECT_NE(state.idRegistry, nullptr);
    EXPECT_NE(Live2DShared.trueValue, nullptr);

    // The archive holds the backend's member as the package writer stored it.
    const auto files = platform::PackageArchiveFiles(c.package);
    ASSERT_EQ(files.size(), 1u);
    uint64_t offset = 0, size = 0;
    ASSERT_EQ(ArchiveFileLocation(&state.shaderArchive, CharCodeShiftJis, files[0].first.c_str(),
                                  &offset, &size), 0);
    const uint8_t* data = ArchiveImagePointer(&state.shaderArchive) + offset;
    EXPECT_EQ(std::vector<uint8_t>(data, data + size), platform::EncodeShaderBlob(files[0].second));

    // A second start-up loads nothing.
    ClearLoggedTexts();
    // Calling start-up while already started returns 0 without logging or loading the module
    // again, so there is still one reference.
    EXPECT_EQ(Live2D_StartUp(), 0);
    EXPECT_TRUE(LoggedTexts().empty());
    EXPECT_EQ(CoreReferences(), 1);

    EXPECT_EQ(Live2D_ShutDown(), 0);
    ExpectAllReleased();
  }
}

// On backend 0 the core still loads, so its line is logged, but start-up fails with -1 and
// everything is released.
TEST_F(Live2D, TheSoftwareRendererGetsNoLive2D) {
  UseCore("whole");
  GraphicsBackendKind = 0;
  EXPECT_EQ(Live2D_StartUp(), -1);
  EXPECT_EQ(LoggedTexts(), std::vector<std::string>{kLoaded});
  ExpectAllReleased();
}

// Each Live2D model handle's data is a Live2DModelRecord holding an owned model object.
// FreeHandle, Live2D_DeleteAllModels and shut-down each destroy the objects still held. After
// shut-down, Live2D_DeleteAllModels answers -1.
TEST_F(Live2D, ModelHandlesOwnTheirModelObject) {
  UseCore("whole");
  GraphicsBackendKind = 2;
  ASSERT_EQ(Live2D_StartUp(), 0);
  const auto newModel = [] {
    const int handle = AllocHandle(HandleTypeLive2DModel, 0, -1);
    auto* record = reinterpret_cast<Live2DModelRecord*>(LookupHandleData(handle));
    // The record can be null if allocation failed; the caller then checks for the -1 handle.
    if (record != nullptr) {
      record->model = new (TrackedAlloc(sizeof(CountedModel), __FILE__, __LINE__)) CountedModel();
    }
    return handle;
  };
  const int first = newModel();
  ASSERT_NE(first, -1);
  const auto* record = reinterpret_cast<const Live2DModelRecord*>(LookupHandleData(first));
  // A newly allocated record starts with zero values, scales of 1.0 and an index of -1.
  EXPECT_EQ(record->createValue0, 0);
  EXPECT_EQ(record->createValue1, 0);
  EXPECT_EQ(record->createScale0, 1.0f);
  EXPECT_EQ(record->createScale1, 1.0f);
  EXPECT_EQ(record->createValue2, 0);
  EXPECT_EQ(record->createIndex, -1);
  EXPECT_EQ(FreeHandle(first, 0, nullptr), 0);
  EXPECT_EQ(gModelsEnded, 1);

  newModel();
  newModel();
  EXPECT_EQ(Live2D_DeleteAllModels(), 0);
  EXPECT_EQ(gModelsEnded, 3);
  // Deleting all models leaves no handles of that type.
  EXPECT_EQ(HandleTypeTable[HandleTypeLive2DModel].count, 0);

  // Shut-down deletes the models still there.
  newModel();
  EXPECT_EQ(Live2D_ShutDown(), 0);
  EXPECT_EQ(gModelsEnded, 4);
  EXPECT_EQ(Live2D_DeleteAllModels(), -1);
}

// Three packages must fail: a valid LZ stream of bytes that are not an archive, the same stream
// cut short, and a short Base64 text. After each, no archive block is kept.
TEST_F(Live2D, ADamagedShaderPackageFailsAndFreesItsBlock) {
  const std::vector<uint8_t> notAnArchive(200, 0x5A);
  std::vector<uint8_t> damagedLz = LzEncode(notAnArchive);
  ASSERT_GT(damagedLz.size(), 12u);
  damagedLz.resize(damagedLz.size() - 3);  // the body ends early; the header still claims it whole
  // Bytes 4 and 5 get the shortened total length, low byte first.
  damagedLz[4] = static_cast<uint8_t>(damagedLz.size());
  damagedLz[5] = static_cast<uint8_t>(damagedLz.size() >> 8);
  for (const std::string& packaged :
       {EncodeBase64Sized(LzEncode(notAnArchive)), EncodeBase64Sized(damagedLz), std::string("AAAAAA")}) {
    std::vector<char> text(packaged.begin(), packaged.end());
    text.push_back('\0');
    int converted = 0;
    // The converted flag is set when the text has been decoded in place in the buffer.
    EXPECT_EQ(Live2D_SetupShaderArchive(&converted, text.data()), -1);
    EXPECT_EQ(Live2DSystem.shaderArchiveBlock, nullptr);
    // Decoded once: a second set-up reads the bytes left in place.
    if (converted != 0) {
      EXPECT_EQ(Live2D_SetupShaderArchive(&converted, text.data()), -1);
    }
  }
}

// After the first start-up the D3D9 package is marked as converted. After a shut-down and a second
// start-up, its member is found again at the size of the encoded blob, so the archive is expanded
// again from the bytes decoded earlier.
TEST_F(Live2D, ThePackageIsDecodedOnceAndExpandedAtEverySetUp) {
  UseCore("whole");
  GraphicsBackendKind = 1;
  ASSERT_EQ(Live2D_StartUp(), 0);
  EXPECT_EQ(gLive2DD3D9ShaderPackage.converted, 1);
  Live2D_ShutDown();
  ASSERT_EQ(Live2D_StartUp(), 0);
  const auto files = platform::PackageArchiveFiles(platform::BlobPackage::Live2DD3D9);
  uint64_t offset = 0, size = 0;
  EXPECT_EQ(ArchiveFileLocation(&Live2DSystem.shaderArchive, CharCodeShiftJis,
                                files[0].first.c_str(), &offset, &size), 0);
  EXPECT_EQ(size, platform::EncodeShaderBlob(files[0].second).size());
}

}  // namespace
