/*
 * Expands the built-in shader code packages into memory blocks, builds the built-in vertex and
 * pixel shaders and input layouts from their entries, and picks the shaders and alpha-test and
 * blend state for each 2D or 3D draw. Each package expands to one block; its D3D11ShaderCode
 * entries point into that block, so entries and block are freed together. The base package must be
 * expanded before the built-in shaders and vertex-kind layouts are made, since both take their
 * code from its entries. The 3D and model packages expand on first use under a process lock, and
 * their shaders are made on first use as well. User shaders keep their objects and a copy of their
 * code in the backend part of a shader handle's record, so they can be made again on a new device.
 */
#include "Direct3D11/D3D11Shader.h"

#include <cstring>
#include <type_traits>

#include "ArchiveDecode.h"
#include "Direct3D11/D3D11Batch.h"
#include "Direct3D11/D3D11ConstantBuffer.h"
#include "Direct3D11/D3D11Device.h"
#include "Direct3D11/D3D11DeviceState.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/ShaderHandles.h"
#include "Graphics/ShaderPackageExpand.h"
#include "Graphics/ShaderVariant.h"
#include "Log.h"
#include "Memory.h"
#include "Windows/Thread.h"
#include "Model/ModelD3D11Shader.h"

using namespace platform;

// Expanded blocks, their entry tables and the done flags. Each entry's code points into its
// package's block.
D3D11ShaderPackageSet D3D11ShaderPackages{};
// Filled on the first successful base expansion. Normal3DDraw_Setup indexes them by light types
// written as base-4 digits, or by light classes written as base-3 digits.
D3D11LightCombinationTables D3D11LightCombinations{};
// Built-in shader objects and input layouts, shared by every draw set-up in this file.
D3D11ShaderObjects D3D11Shaders{};

// One row per blend mode. This file reads only three columns: column 0 is the shader variant,
// which indexes the untextured and textured pixel shader sets; column 1 equal to 1 marks a row
// that blends; column 9 equal to 1 together with column 1 turns on the default alpha test for
// textured draws without a blend texture.
const int D3D11BlendTable[D3D11BlendModeCount][10] = {
    {0, 0, 2, 1, 1, 2, 1, 1, 15, 1},  {0, 1, 5, 6, 1, 5, 6, 1, 15, 1},
    {0, 1, 5, 2, 1, 5, 2, 1, 15, 1},  {0, 1, 10, 1, 1, 8, 1, 1, 15, 1},
    {0, 1, 1, 3, 1, 1, 5, 1, 15, 0},  {0, 1, 5, 2, 1, 5, 2, 1, 15, 1},
    {0, 0, 2, 1, 1, 2, 1, 1, 15, 1},  {0, 0, 2, 1, 1, 2, 1, 1, 15, 1},
    {0, 1, 1, 2, 1, 1, 2, 1, 15, 0},  {0, 1, 10, 1, 1, 8, 1, 1, 15, 0},
    {2, 1, 5, 6, 1, 5, 6, 1, 15, 1},  {1, 1, 1, 3, 1, 1, 5, 1, 15, 1},
    {3, 1, 5, 6, 1, 5, 6, 1, 15, 1},  {3, 1, 5, 2, 1, 5, 2, 1, 15, 1},
    {0, 1, 2, 1, 1, 2, 1, 1, 15, 0},  {0, 1, 2, 6, 1, 2, 6, 1, 15, 0},
    {0, 1, 5, 2, 3, 5, 2, 3, 15, 1},  {4, 1, 2, 6, 1, 2, 6, 1, 15, 1},
    {4, 1, 2, 2, 1, 2, 2, 1, 15, 1},  {4, 1, 2, 2, 3, 2, 2, 3, 15, 1},
    {5, 1, 2, 6, 1, 2, 6, 1, 15, 1},  {6, 1, 2, 6, 1, 2, 6, 1, 15, 1},
    {6, 1, 2, 2, 1, 2, 2, 1, 15, 1},  {0, 1, 1, 1, 1, 1, 1, 1, 15, 0},
    {0, 1, 2, 6, 1, 2, 6, 1, 15, 0},  {0, 1, 2, 2, 1, 1, 2, 1, 15, 0},
    {0, 1, 9, 6, 1, 1, 2, 1, 15, 0},  {0, 1, 1, 4, 1, 1, 6, 1, 15, 0},
    {0, 1, 5, 6, 1, 2, 6, 1, 15, 0},  {0, 1, 5, 2, 1, 2, 2, 1, 15, 0},
    {0, 1, 9, 6, 1, 6, 6, 1, 15, 0},  {0, 1, 2, 4, 1, 4, 4, 1, 15, 0},
    {0, 1, 5, 6, 1, 5, 6, 1, 15, 0},  {0, 1, 1, 2, 1, 2, 1, 1, 15, 0},
    {0, 1, 1, 2, 1, 8, 1, 1, 15, 0},  {0, 1, 1, 2, 1, 1, 5, 1, 15, 0},
    {0, 1, 1, 5, 1, 8, 1, 1, 15, 0},  {0, 1, 1, 5, 1, 1, 5, 1, 15, 0},
};

namespace {

constexpr DXGI_FORMAT kFloat4 = DXGI_FORMAT_R32G32B32A32_FLOAT;
constexpr DXGI_FORMAT kFloat3 = DXGI_FORMAT_R32G32B32_FLOAT;
constexpr DXGI_FORMAT kFloat2 = DXGI_FORMAT_R32G32_FLOAT;
constexpr DXGI_FORMAT kColor = DXGI_FORMAT_R8G8B8A8_UNORM;

// A per-vertex element in input slot 0 with step rate 0. The offset is the element's byte offset
// inside the vertex.
constexpr D3D11_INPUT_ELEMENT_DESC Element(const char* name, UINT index, DXGI_FORMAT format,
                                           UINT offset) {
  return {name, index, format, 0, offset, D3D11_INPUT_PER_VERTEX_DATA, 0};
}

}  // namespace

// Vertex shader name, stride in bytes and up to 12 elements for each of the eight vertex kinds;
// unused element slots stay zeroed, so their null names end the list. The stride is the end of the
// last element: the kind-1 vertices are a 16-byte float4 position, a 4-byte colour at 16 and a
// float2 at 20, which makes 28 bytes. The table is not const because VertexKindLayouts_Create
// rewrites the COLOR formats in place.
D3D11VertexKindLayout D3D11VertexKindLayouts[8] = {
    {"Base_VERTEX_NOTEX_2D.vso", 20,
     {Element("POSITION", 0, kFloat4, 0), Element("COLOR", 0, kColor, 16)}},
    {"Base_VERTEX2D.vso", 28,
     {Element("POSITION", 0, kFloat4, 0), Element("COLOR", 0, kColor, 16),
      Element("TEXCOORD", 0, kFloat2, 20)}},
    {"Base_VERTEX_BLENDTEX_2D.vso", 40,
     {Element("POSITION", 0, kFloat4, 0), Element("COLOR", 0, kColor, 16),
      Element("COLOR", 1, kColor, 20), Element("TEXCOORD", 0, kFloat2, 24),
      Element("TEXCOORD", 1, kFloat2, 32)}},
    {"Base_VERTEX_NOTEX_3D.vso", 16,
     {Element("POSITION", 0, kFloat3, 0), Element("COLOR", 0, kColor, 12)}},
    {"Base_VERTEX_3D.vso", 24,
     {Element("POSITION", 0, kFloat3, 0), Element("COLOR", 0, kColor, 12),
      Element("TEXCOORD", 0, kFloat2, 16)}},
    {"Base_VERTEX3D.vso", 48,
     {Element("POSITION", 0, kFloat3, 0), Element("NORMAL", 0, kFloat3, 12),
      Element("COLOR", 0, kColor, 24), Element("COLOR", 1, kColor, 28),
      Element("TEXCOORD", 0, kFloat2, 32), Element("TEXCOORD", 1, kFloat2, 40)}},
    {"Base_VERTEX3DSHADER.vso", 88,
     {Element("POSITION", 0, kFloat3, 0), Element("POSITION", 1, kFloat4, 12),
      Element("NORMAL", 0, kFloat3, 28), Element("TANGENT", 0, kFloat3, 40),
      Element("BINORMAL", 0, kFloat3, 52), Element("COLOR", 0, kColor, 64),
      Element("COLOR", 1, kColor, 68), Element("TEXCOORD", 0, kFloat2, 72),
      Element("TEXCOORD", 1, kFloat2, 80)}},
    {"Base_VERTEX2DSHADER.vso", 40,
     {Element("POSITION", 0, kFloat4, 0), Element("COLOR", 0, kColor, 16),
      Element("COLOR", 1, kColor, 20), Element("TEXCOORD", 0, kFloat2, 24),
      Element("TEXCOORD", 1, kFloat2, 32)}},
};

namespace {

// The 3D and model packages may be asked for by model loading on workers.
struct ShaderCodeLockTag {};
// The one lock that SetupLockedPackage takes, whichever package it is expanding.
CsRecord* ShaderCodeLock() { return ProcessLock<ShaderCodeLockTag>(); }

// A numbered package: the size table, then the entries back to back. Every
// entry must lie inside the block.
void* ExpandNumbered(ShaderCodePackage& package, D3D11ShaderCode* entries, int count) {
  // Example: with count 3 and sizes 10, 0 and 6, the table takes 6 bytes, entry 0 starts at byte
  // 6, entry 1 gets a null pointer and size 0, and entry 2 starts at byte 16, so the block must
  // hold at least 22 bytes. Sizes are read in the machine's byte order.
  int64_t size = 0;
  auto* block = static_cast<uint8_t*>(ExpandShaderCodePackage(package, &size));
  if (block == nullptr) return nullptr;
  // The offset is 64-bit, so adding up to 65535 bytes per entry cannot overflow it.
  int64_t at = static_cast<int64_t>(count) * 2;
  bool fits = at <= size;
  for (int i = 0; fits && i < count; ++i) {
    uint16_t entrySize = 0;
    std::memcpy(&entrySize, block + i * 2, sizeof entrySize);
    if (at + entrySize > size) {
      fits = false;
      break;
    }
    entries[i] = {entrySize != 0 ? block + at : nullptr, entrySize};
    at += entrySize;
  }
  // Nothing is kept from a block that fails the bounds check: every entry is cleared and the block
  // is freed, so no entry points at freed memory.
  if (!fits) {
    for (int i = 0; i < count; ++i) entries[i] = {};
    TrackedFree(block);
    return nullptr;
  }
  return block;
}

// The argument pairs match how the tables are indexed: six base-4 digits, three base-4 digits and
// three base-3 digits.
void BuildLightCombinationTables() {
  D3D11LightCombinationTables& tables = D3D11LightCombinations;
  NumberOrderedTypeSequences(tables.sixLights, 6, 4);
  NumberOrderedTypeSequences(tables.threeLights, 3, 4);
  NumberOrderedTypeSequences(tables.lightClasses, 3, 3);
}

// Declared only; the vertex and pixel specializations below are the only kinds that can be made.
template <typename Shader>
bool MakeShader(const D3D11ShaderCode& code, Shader** shader);

template <>
bool MakeShader(const D3D11ShaderCode& code, ID3D11VertexShader** shader) {
  // An empty entry fails without writing to the output, so the slot keeps whatever it held before.
  if (code.size <= 0) return false;
  // On a failed create the output is set back to null, so callers can test the slot alone.
  if (D3D11Dev_CreateVertexShader(code.code, static_cast<SIZE_T>(code.size), nullptr, shader) ==
      S_OK)
    return true;
  *shader = nullptr;
  return false;
}

template <>
bool MakeShader(const D3D11ShaderCode& code, ID3D11PixelShader** shader) {
  if (code.size <= 0) return false;
  if (D3D11Dev_CreatePixelShader(code.code, static_cast<SIZE_T>(code.size), nullptr, shader) ==
      S_OK)
    return true;
  *shader = nullptr;
  return false;
}

// One base set from consecutive entries. Without its first object the set
// fails the start-up; a later failure leaves the rest of the set empty.
template <typename Shader>
bool MakeBaseSet(Shader** objects, int count, int firstEntry, const char16_t* failure) {
  // Example: the textured set passes count 224 and first entry 22, so it reads base entries 22 to
  // 245. The failure message is logged with number 0, because only a failure of the first object
  // is reported.
  for (int i = 0; i < count; ++i) {
    if (MakeShader(D3D11ShaderPackages.base[firstEntry + i], &objects[i])) continue;
    if (i == 0) {
      LogFormatUtf16(failure, 0);
      return false;
    }
    break;
  }
  return true;
}

// Each slot is released and nulled, so a second release or a later first-use check sees it as
// empty.
void ReleaseVertex(ID3D11VertexShader** shaders, int count) {
  for (int i = 0; i < count; ++i) {
    D3D11VertexShader_ReleaseCounted(shaders[i]);
    shaders[i] = nullptr;
  }
}

void ReleasePixel(ID3D11PixelShader** shaders, int count) {
  for (int i = 0; i < count; ++i) {
    D3D11PixelShader_ReleaseCounted(shaders[i]);
    shaders[i] = nullptr;
  }
}

// Takes the array by reference, so the count is the member array's full extent and cannot drift
// from its declaration.
template <typename Shader, size_t N>
void Release(Shader* (&shaders)[N]) {
  if constexpr (std::is_same_v<Shader, ID3D11VertexShader>) {
    ReleaseVertex(shaders, static_cast<int>(N));
  } else {
    ReleasePixel(shaders, static_cast<int>(N));
  }
}

void ReleaseLayout(ID3D11InputLayout*& layout) {
  D3D11InputLayout_ReleaseCounted(layout);
  layout = nullptr;
}

// Counts up to the first null semantic name, but never more than the 12 slots a layout table
// holds.
int ElementCount(const D3D11_INPUT_ELEMENT_DESC* elements) {
  int count = 0;
  while (count < 12 && elements[count].SemanticName != nullptr) ++count;
  return count;
}

// The signature is vertex shader code, which the device checks the elements against. An empty
// entry fails without writing to the output.
bool MakeLayout(const D3D11_INPUT_ELEMENT_DESC* elements, int count, const D3D11ShaderCode& signature,
                ID3D11InputLayout** layout) {
  if (signature.size <= 0) return false;
  if (D3D11Dev_CreateInputLayout(elements, static_cast<UINT>(count), signature.code,
                                 static_cast<SIZE_T>(signature.size), layout) == S_OK)
    return true;
  *layout = nullptr;
  return false;
}

// The blend table's row of a mode, or null.
const int* BlendRow(int mode) {
  return mode >= 0 && mode < D3D11BlendModeCount ? D3D11BlendTable[mode] : nullptr;
}

int VariantOf(int mode) {
  const int* row = BlendRow(mode);
  return row != nullptr ? row[0] : 0;
}

bool RowBlends(int mode) {
  const int* row = BlendRow(mode);
  return row != nullptr && row[1] == 1;
}

// The draw's effective blend mode.
int EffectiveMode(const D3D11DrawSettings2DRecord& settings, bool with3DRules) {
  const int mode = settings.blendMode;
  if (mode == 3) return 16;
  if (mode != 0) return mode;
  if (settings.targetHasAlpha != 0) return 14;
  if (settings.texture == nullptr) return 0;
  if (with3DRules || settings.blendTexture == nullptr) return settings.useAlphaChannel == 1 ? 1 : 0;
  if (settings.blendGraphKind == 1) return 1;
  if (settings.blendGraphKind == 0 || settings.blendGraphKind == 2)
    return settings.useAlphaChannel == 1 || settings.useAlphaTest == 1 ? 1 : 0;
  return 0;
}

// The default is off, with function 5 and reference -1. Function 5 never sets the full-compare bit
// in the set-up code below, and IsAlphaTestActive reports it as inactive.
struct AlphaTest {
  bool on = false;
  int function = 5;
  int reference = -1;
};

// An alphaTestMode of -1 means the settings give no explicit test, so the default is returned.
AlphaTest SettingsTest(const D3D11DrawSettings2DRecord& settings) {
  if (settings.alphaTestMode == -1) return {};
  return {true, settings.alphaTestMode, settings.alphaTestReference};
}

// The wipe of a kind-1 blend graph: its factor colour's last two values.
void WipeFactor(int parameter, int range, float* scale, float* offset) {
  int span = 512;
  int knee = 256;
  int slope = 255;
  *scale = 1.0f;
  if (range <= 64) {
    span = 1280;
    knee = 1024;
    slope = 64;
    *scale = 4.0f;
  } else if (range <= 128) {
    span = 768;
    knee = 512;
    slope = 128;
    *scale = 2.0f;
  }
  const int t = span - parameter * span / 255;
  const int value = t < knee ? t * 255 / knee - 255 : (t - knee) * slope / 256;
  *offset = static_cast<float>(value) / 255.0f;
}

}  // namespace

// Runs the work once: later calls return 1 until Free clears the flag. Returns 0 on any failure.
// If the base package fails, nothing is left to free, because ExpandNumbered has already freed its
// own block.
int Graphics_D3D11_BasePackages_Expand() {
  D3D11ShaderPackageSet& packages = D3D11ShaderPackages;
  if (packages.baseDone != 0) return 1;
  BuildLightCombinationTables();
  packages.baseBlock = ExpandNumbered(gD3D11BaseShaderPackage, packages.base, D3D11BaseEntryCount);
  if (packages.baseBlock == nullptr) return 0;
  packages.filterBlendBlock = ExpandNumbered(gD3D11FilterBlendShaderPackage, packages.filterBlend,
                                             D3D11FilterBlendEntryCount);
  int64_t archiveSize = 0;
  // The filter package is not a numbered package. Its block is opened as an archive below and must
  // stay allocated while the archive is open.
  packages.filterArchiveBlock = ExpandShaderCodePackage(gD3D11FilterShaderPackage, &archiveSize);
  if (packages.filterBlendBlock == nullptr || packages.filterArchiveBlock == nullptr) {
    Graphics_D3D11_BasePackages_Free();
    return 0;
  }
  // The archive state is cleared before opening, so Free can close it even when the open fails
  // partway.
  ArchiveStateClear(&packages.filterArchive);
  if (ArchiveOpenFromMemory(&packages.filterArchive, packages.filterArchiveBlock,
                            static_cast<uint64_t>(archiveSize), 0, 0, nullptr, nullptr) != 0) {
    Graphics_D3D11_BasePackages_Free();
    return 0;
  }
  packages.baseDone = 1;
  return 1;
}

// The archive is closed before its block is freed, because it reads from that block. The entries
// are cleared because they point into the freed blocks. Resetting the flag lets the next Expand
// run fully again. Always returns 1.
int Graphics_D3D11_BasePackages_Free() {
  D3D11ShaderPackageSet& packages = D3D11ShaderPackages;
  if (packages.filterArchiveBlock != nullptr) ArchiveCloseAndClear(&packages.filterArchive);
  for (void** block :
       {&packages.baseBlock, &packages.filterBlendBlock, &packages.filterArchiveBlock}) {
    if (*block != nullptr) TrackedFree(*block);
    *block = nullptr;
  }
  for (D3D11ShaderCode& entry : packages.base) entry = {};
  for (D3D11ShaderCode& entry : packages.filterBlend) entry = {};
  packages.baseDone = 0;
  return 1;
}

// Returns both lazily expanded packages to their unexpanded state, so the next Shader3D or model
// set-up expands them again. Shader objects already made from their entries are not touched.
int Graphics_D3D11_ShaderPackages_Free3D() {
  D3D11ShaderPackageSet& packages = D3D11ShaderPackages;
  if (packages.shader3DBlock != nullptr) TrackedFree(packages.shader3DBlock);
  if (packages.modelBlock != nullptr) TrackedFree(packages.modelBlock);
  packages.shader3DBlock = nullptr;
  packages.modelBlock = nullptr;
  for (D3D11ShaderCode& entry : packages.shader3D) entry = {};
  for (D3D11ShaderCode& entry : packages.model) entry = {};
  packages.shader3DDone = 0;
  packages.modelDone = 0;
  return 0;
}

namespace {

// Expands a package once, under the shader-code lock; the done flag is
// tested before and again inside the lock. 1, or 0 without the block.
int SetupLockedPackage(int& done, void*& block, ShaderCodePackage& package,
                       D3D11ShaderCode* entries, int count) {
  if (done != 0) return 1;
  CsRecord* lock = ShaderCodeLock();
  CsEnter(lock, __FILE__, __LINE__);
  if (done == 0) {
    block = ExpandNumbered(package, entries, count);
    if (block != nullptr) done = 1;
  }
  const int result = done;
  CsLeave(lock);
  return result;
}

}  // namespace

int Graphics_D3D11_Shader3D_SetupPackage() {
  D3D11ShaderPackageSet& packages = D3D11ShaderPackages;
  return SetupLockedPackage(packages.shader3DDone, packages.shader3DBlock, gD3D11Shader3DPackage,
                            packages.shader3D, D3D11Shader3DEntryCount);
}

int Graphics_D3D11_SetupModelShaderPackage() {
  D3D11ShaderPackageSet& packages = D3D11ShaderPackages;
  return SetupLockedPackage(packages.modelDone, packages.modelBlock, gD3D11ModelShaderPackage,
                            packages.model, D3D11ModelEntryCount);
}

// Returns -1 when there is no device. The cached pixel shader is cleared along with the pipeline
// binding, so the next standard 2D set-up binds a new shader instead of matching a stale pointer.
// Input layouts and the expanded packages are left alone; they have their own release functions.
int Graphics_D3D11_BuiltinShaders_Release() {
  if (D3D11_HasDevice() == 0) return -1;
  Graphics_D3D11_RenderState_ClearVertexShader(0);
  D3D11Ctx_PSSetShader(nullptr, nullptr, 0);
  D3D11State.pixelShader = nullptr;
  D3D11State.pixelShaderStandard = 0;
  D3D11State.settingsChanged = 1;
  D3D11ShaderObjects& shaders = D3D11Shaders;
  Release(shaders.vertex2D);
  Release(shaders.untextured);
  Release(shaders.textured);
  ReleasePixel(&shaders.mask, 1);
  ReleasePixel(&shaders.reverseMask, 1);
  Release(shaders.maskSet);
  Release(shaders.reverseMaskSet);
  ReleaseVertex(&shaders.transferVertex, 1);
  ReleaseVertex(&shaders.transferVertex8, 1);
  ReleasePixel(&shaders.transferPixel, 1);
  Release(shaders.perPixelVertex);
  Release(shaders.perPixelPixel);
  Release(shaders.shadowMapVertex);
  Release(shaders.noLightingVertex);
  Release(shaders.perVertexVertex);
  Release(shaders.shadowMapPixel);
  Release(shaders.noLightingPixel);
  Release(shaders.perVertexPixel);
  Release(shaders.modelLayoutVertex);
  MDL_D3D11_ReleaseModelShaders();
  return 0;
}

int Graphics_D3D11_BuiltinShaders_Create() {
  // Releasing first means a second create, for example on a new device, replaces every object
  // instead of keeping old ones.
  Graphics_D3D11_BuiltinShaders_Release();
  LogAddUtf16(u"シェーダーコード関係の初期化.... ");
  // Availability is set before the attempt and cleared on each failure path.
  ShaderAvailable = 1;
  if (Graphics_D3D11_BasePackages_Expand() == 0) {
    LogAddUtf16(u"シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
    ShaderAvailable = 0;
    return -1;
  }
  D3D11ShaderObjects& shaders = D3D11Shaders;
  // Base entries are used in order: 0-7 2D vertex shaders, 8-21 untextured pixel shaders (7
  // variants by 2 compare modes), 22-245 textured pixel shaders (4 groups of 56), 246 and 247 the
  // two single mask shaders, 248-255 the two mask sets, and 256-258 the transfer shaders. The
  // chain stops at the first set whose first object fails; sets made before it stay until the next
  // release.
  const bool made =
      MakeBaseSet(shaders.vertex2D, 8, 0,
                  u"標準描画用の複雑な処理を行わない頂点シェーダーオブジェクト No.%d の作成に失敗しました") &&
      MakeBaseSet(shaders.untextured, 14, 8,
                  u"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャなし ) No.%d の作成に失敗しました") &&
      MakeBaseSet(shaders.textured, 224, 22,
                  u"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャあり ) No.%d の作成に失敗しました") &&
      MakeBaseSet(&shaders.mask, 1, 246,
                  u"マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました") &&
      MakeBaseSet(&shaders.reverseMask, 1, 247,
                  u"反転効果マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました") &&
      MakeBaseSet(shaders.maskSet, 4, 248,
                  u"マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました") &&
      MakeBaseSet(shaders.reverseMaskSet, 4, 252,
                  u"反転効果マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました") &&
      MakeBaseSet(&shaders.transferVertex, 1, 256,
                  u"単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました") &&
      MakeBaseSet(&shaders.transferVertex8, 1, 257,
                  u"テクスチャ座標8個の単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました") &&
      MakeBaseSet(&shaders.transferPixel, 1, 258,
                  u"単純転送用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました");
  if (!made) {
    ShaderAvailable = 0;
    return -1;
  }
  LogAddUtf16(u"成功\n");
  return 0;
}

int Graphics_D3D11_VertexKindLayouts_Release() {
  D3D11ShaderObjects& shaders = D3D11Shaders;
  for (ID3D11InputLayout*& layout : shaders.vertexKind) ReleaseLayout(layout);
  ReleaseLayout(shaders.transfer);
  ReleaseLayout(shaders.transfer8);
  return 0;
}

int Graphics_D3D11_ModelLayouts_Release() {
  for (ID3D11InputLayout*& layout : D3D11Shaders.model) ReleaseLayout(layout);
  return 0;
}

// Needs the base package to be expanded, because kind k's layout is checked against base entry k,
// the vertex shader of the same kind; an empty entry makes the create fail. Any layout failure
// returns -1 and leaves the layouts made before it in place.
int Graphics_D3D11_VertexKindLayouts_Create() {
  Graphics_D3D11_VertexKindLayouts_Release();
  LogAddUtf16(u"各種 ID3D11InputLayout の作成.... ");
  D3D11ShaderObjects& shaders = D3D11Shaders;
  const D3D11ShaderCode* base = D3D11ShaderPackages.base;
  const bool bgra = GraphicsCaps.vertexColorArgb != 0;
  for (int kind = 0; kind < 8; ++kind) {
    D3D11_INPUT_ELEMENT_DESC* elements = D3D11VertexKindLayouts[kind].elements;
    const int count = ElementCount(elements);
    // The format rewrite changes the shared table for good. Running it again is harmless, since it
    // always writes the same format.
    if (bgra) {
      for (int i = 0; i < count; ++i) {
        if (std::strcmp(elements[i].SemanticName, "COLOR") == 0)
          elements[i].Format = DXGI_FORMAT_B8G8R8A8_UNORM;
      }
    }
    if (!MakeLayout(elements, count, base[kind], &shaders.vertexKind[kind])) {
      LogAddUtf16(u"標準描画用の ID3D11InputLayout の作成に失敗\n");
      return -1;
    }
  }
  // The transfer vertex is a float2 position and two float2 coordinates, 24 bytes, checked against
  // the transfer vertex shader at entry 256.
  const D3D11_INPUT_ELEMENT_DESC transfer[3] = {Element("POSITION", 0, kFloat2, 0),
                                                Element("TEXCOORD", 0, kFloat2, 8),
                                                Element("TEXCOORD", 1, kFloat2, 16)};
  if (!MakeLayout(transfer, 3, base[256], &shaders.transfer)) {
    LogAddUtf16(u"単純転送用の ID3D11InputLayout の作成に失敗\n");
    return -1;
  }
  // A float2 position followed by eight float2 coordinates at offsets 8 to 64, 72 bytes in all,
  // checked against entry 257.
  D3D11_INPUT_ELEMENT_DESC transfer8[9] = {Element("POSITION", 0, kFloat2, 0)};
  for (UINT i = 0; i < 8; ++i) transfer8[i + 1] = Element("TEXCOORD", i, kFloat2, 8 + 8 * i);
  if (!MakeLayout(transfer8, 9, base[257], &shaders.transfer8)) {
    LogAddUtf16(u"テクスチャ座標8個の単純転送用の ID3D11InputLayout の作成に失敗\n");
    return -1;
  }
  LogAddUtf16(u"成功\n");
  return 0;
}

int Graphics_D3D11_InputLayout_Model_Create(int vertexType, int skinning) {
  // Layouts are cached per pair in six slots; a slot that is already made returns 0 at once.
  if (vertexType < 0 || vertexType > 1 || skinning < 0 || skinning > 2) return -1;
  D3D11ShaderObjects& shaders = D3D11Shaders;
  const int index = skinning + vertexType * 3;
  if (shaders.model[index] != nullptr) return 0;
  if (Graphics_D3D11_SetupModelShaderPackage() == 0) return -1;
  // The model vertex shaders start after the first 13 groups (632 entries).
  constexpr int kModelVertexGroup = 1 + 1 + 48 + 192 + 72 + 240 + 18 + 1 + 5 + 24 + 1 + 5 + 24;
  // Example: vertexType 1 with skinning 2 reads entry 632 + 5 * 80 = 1032, keeps its vertex shader
  // in slot 5 and stores the layout at index 2 + 3 = 5. vertexType 0 with skinning 1 uses shader
  // slot 2 but layout index 1, because the two indexes order the pair differently.
  const D3D11ShaderCode& signature =
      D3D11ShaderPackages.model[kModelVertexGroup + (vertexType + skinning * 2) * 80];
  const int slot = vertexType + skinning * 2;
  // The vertex shader made from the signature entry is kept, so later calls for the same pair
  // reuse it. BuiltinShaders_Release frees it.
  if (shaders.modelLayoutVertex[slot] == nullptr &&
      !MakeShader(signature, &shaders.modelLayoutVertex[slot])) {
    LogAddUtf16(u"Graphics_D3D11_InputLayout_Model_Create で頂点シェーダーの作成に失敗しました\n");
    return -1;
  }
  D3D11_INPUT_ELEMENT_DESC elements[12] = {
      Element("POSITION", 0, kFloat3, 0),  Element("NORMAL", 0, kFloat3, 12),
      Element("COLOR", 0, kColor, 24),     Element("COLOR", 1, kColor, 28),
      Element("TEXCOORD", 0, kFloat4, 32), Element("TEXCOORD", 1, kFloat4, 48)};
  // The base vertex is 64 bytes: two float3, two colours and two float4 coordinates. Tangent and
  // binormal push it to 88 bytes, so the skinning data starts at 64 or 88. Each skinning set adds
  // 4 index bytes and a 16-byte weight, and the most elements used, 6 + 2 + 4, fill all 12 slots.
  int count = 6;
  if (vertexType == 1) {
    elements[count++] = Element("TANGENT", 0, kFloat3, 64);
    elements[count++] = Element("BINORMAL", 0, kFloat3, 76);
  }
  if (skinning != 0) {
    const UINT base = vertexType == 0 ? 64 : 88;
    elements[count++] = Element("BLENDINDICES", 0, DXGI_FORMAT_R8G8B8A8_UINT, base);
    elements[count++] = Element("BLENDWEIGHT", 0, kFloat4, base + 4);
    if (skinning == 2) {
      elements[count++] = Element("BLENDINDICES", 1, DXGI_FORMAT_R8G8B8A8_UINT, base + 20);
      elements[count++] = Element("BLENDWEIGHT", 1, kFloat4, base + 24);
    }
  }
  return MakeLayout(elements, count, signature, &shaders.model[index]) ? 0 : -1;
}

int Graphics_D3D11_IsAlphaTestActive(int alphaTest, int function) {
  return alphaTest != 0 && function != 5 ? 1 : 0;
}

// Only a failure of the first shader returns -1. A later failure stops the loop and returns 0,
// leaving the remaining slots as they were.
int Graphics_D3D11_CreateVertexShaderSet(const D3D11ShaderCode* codes, ID3D11VertexShader** shaders,
                                         int count) {
  for (int i = 0; i < count; ++i) {
    if (!MakeShader(codes[i], &shaders[i])) return i == 0 ? -1 : 0;
  }
  return 0;
}

// Levels not listed, including any above 11_1, give 0.
int Graphics_D3D11_GetShaderModelVersion() {
  switch (D3D11Interfaces.featureLevel) {
    case D3D_FEATURE_LEVEL_9_1:
    case D3D_FEATURE_LEVEL_9_2:
    case D3D_FEATURE_LEVEL_9_3: return 200;
    case D3D_FEATURE_LEVEL_10_0:
    case D3D_FEATURE_LEVEL_10_1: return 400;
    case D3D_FEATURE_LEVEL_11_0:
    case D3D_FEATURE_LEVEL_11_1: return 500;
    default: return 0;
  }
}

int Graphics_D3D11_SetupStandard2DDraw() {
  if (D3D11_HasDevice() == 0) return -1;
  D3D11DrawSettings2DRecord& settings = D3D11DrawSettings2D;
  D3D11DeviceState& state = D3D11State;
  D3D11VertexBatchRecord& batch = D3D11Batch;
  D3D11ShaderObjects& shaders = D3D11Shaders;
  // Clearing the pending flags marks this set-up as done for the current settings. The changed
  // flag makes the device state flush what follows.
  settings.setupPending = 0;
  settings.textureChanged = 0;
  state.settingsChanged = 1;

  const int mode = EffectiveMode(settings, false);
  // The blend key normally follows the effective mode; only the hard-edged kind-1 blend graph
  // below sets it to 0.
  int blendKeyMode = mode;
  const int variant = VariantOf(mode);
  AlphaTest test;
  int fullCompare = 0;
  bool factorSet = false;
  float factor[4] = {};
  ID3D11PixelShader* pixelShader = nullptr;
  ID3D11ShaderResourceView* views[12] = {};
  int lastView = -1;

  if (settings.texture == nullptr) {
    test = SettingsTest(settings);
    fullCompare = test.on && test.function != 5 ? 1 : 0;
    // The untextured set holds 7 variants by 2 compare modes; for example, variant 3 with a
    // comparing test picks shader 7.
    pixelShader = shaders.untextured[variant * 2 + fullCompare];
    batch.textureMode = 0;
    batch.suppressDrawing = 0;
  } else {
    // Plain alpha is 1 when neither alpha channel nor alpha test is used and either depth is off
    // or a blend texture is present.
    const int plainAlpha = settings.useAlphaChannel == 0 && settings.useAlphaTest == 0 &&
                                   (state.depthStencilDesc.DepthEnable == 0 ||
                                    settings.blendTexture != nullptr)
                               ? 1
                               : 0;
    const int colorBit = settings.colorSwitch != 0 ? 1 : 0;
    int group = 0;
    views[0] = settings.textureView;
    lastView = 0;
    if (settings.blendTexture == nullptr) {
      batch.textureMode = 1;
      // Without an explicit test, useAlphaTest gives function 5 with reference 16, and a blending
      // row with column 9 set gives function 5 with reference 0. Both use function 5, so the
      // compare bit stays 0 in this branch.
      if (settings.alphaTestMode == -1) {
        const int* row = BlendRow(mode);
        if (settings.useAlphaTest == 1) {
          test = {true, 5, 16};
        } else if (row != nullptr && row[1] == 1 && row[9] == 1) {
          test = {true, 5, 0};
        }
        fullCompare = 0;
      } else {
        // With an explicit test the test is always on, and only the function decides the compare
        // bit.
        test = SettingsTest(settings);
        fullCompare = test.function != 5 ? 1 : 0;
      }
      batch.suppressDrawing = 0;
    } else {
      batch.textureMode = 2;
      views[1] = settings.blendTextureView;
      lastView = 1;
      // Blend graph kinds 0 to 2 select textured groups 1 to 3, while group 0 is the draw without
      // a blend texture. Any other kind gives -1, so no pixel shader is chosen and the pipeline
      // keeps its current one.
      group = settings.blendGraphKind >= 0 && settings.blendGraphKind <= 2
                  ? settings.blendGraphKind + 1
                  : -1;
      switch (settings.blendGraphKind) {
        case 0:
          if (settings.alphaTestMode == -1) {
            if (settings.useAlphaTest == 1 || RowBlends(mode) || settings.useAlphaChannel == 1)
              test = {true, 5, 0};
          } else {
            test = SettingsTest(settings);
          }
          fullCompare = test.on && test.function != 5 ? 1 : 0;
          factorSet = true;
          // Kind 0 sets the factor to 1, 1, 1, parameter/255; for example, parameter 128 gives an
          // alpha of about 0.502.
          factor[0] = factor[1] = factor[2] = 1.0f;
          factor[3] = static_cast<float>(settings.kind0Parameter) / 255.0f;
          batch.suppressDrawing = 0;
          break;
        case 1:
          // A border parameter of 255 suppresses drawing altogether. In both cases below the first
          // two factor values stay 0.
          batch.suppressDrawing = settings.borderParameter == 255 ? 1 : 0;
          factorSet = true;
          // A range below 2 gives a hard edge: alpha test function 7 against the parameter, which
          // is raised to 1 when it is 0 and alpha is in use, with the compare bit on and the blend
          // key forced to 0.
          if (settings.borderRange < 2) {
            const int reference = settings.borderParameter == 0 &&
                                          (settings.useAlphaChannel != 0 || settings.useAlphaTest != 0)
                                      ? 1
                                      : settings.borderParameter;
            test = {true, 7, reference};
            fullCompare = 1;
            factor[2] = 1.0f;
            blendKeyMode = 0;
          } else {
            WipeFactor(settings.borderParameter, settings.borderRange, &factor[2], &factor[3]);
          }
          break;
        case 2:
          if (settings.alphaTestMode == -1) {
            if (RowBlends(mode)) test = {true, 5, 0};
          } else {
            test = SettingsTest(settings);
          }
          fullCompare = test.on && test.function != 5 ? 1 : 0;
          batch.suppressDrawing = 0;
          break;
        default: break;
      }
    }
    // The index is group * 56 + ((variant * 2 + colour bit) * 2 + plain alpha) * 2 + compare bit.
    // Example: a kind-1 graph (group 2) with variant 2, colour bit 1, plain alpha 0 and compare
    // bit 1 picks 112 + 21 = 133.
    if (group >= 0) {
      pixelShader =
          shaders.textured[group * 56 + ((variant * 2 + colorBit) * 2 + plainAlpha) * 2 + fullCompare];
    }
    // A textured draw starts its batch from the buffer's start. The buffer is mapped with discard
    // when it is not mapped already, and the write position is null if there is no buffer or the
    // map fails.
    if (batch.batchBuffer != nullptr && batch.mapped == nullptr) {
      D3D11_MAPPED_SUBRESOURCE mapped{};
      if (D3D11Ctx_Map(batch.batchBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) == S_OK)
        batch.mapped = static_cast<uint8_t*>(mapped.pData);
    }
    batch.writePosition = batch.mapped;
  }

  // Shadow maps use view slots 8 to 10 with clamp addressing and linear filtering. The last view
  // index follows the highest slot bound.
  if (GraphicsDrawState.shadowMapSlotsUsed > 0) {
    for (int slot = 0; slot < 3; ++slot) {
      ShadowMapRecord* record = Graphics_ShadowMap_LookupRecord(GraphicsDrawState.shadowMapSlots[slot], 0);
      if (record == nullptr || record->backend == nullptr) continue;
      const auto* part = static_cast<const D3D11ShadowMapPart*>(record->backend);
      views[8 + slot] = part->view;
      Graphics_D3D11_RenderState_SetTextureAddress(D3D11_TEXTURE_ADDRESS_CLAMP, 8 + slot);
      Graphics_D3D11_RenderState_SetSamplerFilter(D3D11_FILTER_MIN_MAG_MIP_LINEAR, 8 + slot);
      lastView = 8 + slot;
    }
  }
  // All views from 0 up to the last one are bound in one call, so slots never filled here are
  // bound as null. Example: a texture at 0 and a shadow map at 8 also bind null to slots 1 to 7.
  if (lastView >= 0) Graphics_D3D11_RenderState_BindTextureViews(0, lastView + 1, views);

  // The reference is set only when it changes: to the test's value when the test is on, else back
  // to -1.
  if (test.on) {
    if (state.alphaTestReference != test.reference)
      Graphics_D3D11_RenderState_SetAlphaRef(test.reference);
  } else if (state.alphaTestReference != -1) {
    Graphics_D3D11_RenderState_SetAlphaRef(-1);
  }
  // The function is always synced, so a draw with no test puts the device back to function 5.
  if (state.alphaTestFunction != test.function)
    Graphics_D3D11_RenderState_SetAlphaTestMode(test.function);
  if (factorSet) Graphics_D3D11_RenderState_SetBlendFactorColor(factor);
  Graphics_D3D11_RenderState_SetBlendDesc(blendKeyMode, settings.customBlend,
                                          settings.keepDestinationAlpha);
  // A null choice keeps the bound shader. The same shader is bound again only when the state
  // forces it.
  if (pixelShader != nullptr && (pixelShader != state.pixelShader || state.force != 0)) {
    D3D11Ctx_PSSetShader(pixelShader, nullptr, 0);
    state.pixelShader = pixelShader;
    state.pixelShaderStandard = 1;
  }
  return 0;
}

namespace {

// Made from the 3D package entry when the slot is empty. On failure the slot stays null, so the
// next call tries again and the caller logs the failure.
template <typename Shader>
Shader* ShaderOnFirstUse(Shader*& slot, int entry) {
  if (slot == nullptr) MakeShader(D3D11ShaderPackages.shader3D[entry], &slot);
  return slot;
}

// Type 0 is class 0, type 3 is class 2, and types 1 and 2 are class 1.
int LightClass(int type) { return type == 0 ? 0 : type == 3 ? 2 : 1; }

}  // namespace

// Returns 1 once the shaders are bound and 0 on any failure, including an unexpanded 3D package.
// In the 3D package, entries 0-7 are per-pixel vertex shaders, 8-2359 per-pixel pixel shaders,
// 2360 the shadow-map vertex shader, 2362-2365 the no-lighting vertex shaders, 2366-2525
// per-vertex vertex shaders, 2526-2527 shadow-map pixel shaders, 2528-2541 no-lighting pixel
// shaders, and 2542 onward per-vertex pixel shaders.
int Graphics_D3D11_Shader_Normal3DDraw_Setup() {
  if (Graphics_D3D11_Shader3D_SetupPackage() == 0) return 0;
  D3D11DrawSettings2DRecord& settings = D3D11DrawSettings2D;
  D3D11DeviceState& state = D3D11State;
  D3D11ShaderObjects& shaders = D3D11Shaders;
  const int alphaSwitch = settings.useAlphaChannel == 0 && settings.useAlphaTest == 0 &&
                                  state.depthStencilDesc.DepthEnable == 0
                              ? 1
                              : 0;
  if (settings.alphaSwitch != alphaSwitch) Graphics_D3D11_DrawState_SetAlphaSwitch(alphaSwitch);

  const int variant = VariantOf(EffectiveMode(settings, true));
  const int shadow = GraphicsDrawState.shadowMapSlotsUsed > 0 ? 1 : 0;
  const int fog = state.fogEnable != 0 ? state.fogMode & 3 : 0;
  const int fullCompare = state.alphaTestFullCompare != 0 ? 1 : 0;
  ID3D11VertexShader* vertexShader = nullptr;
  ID3D11PixelShader* pixelShader = nullptr;
  if (GraphicsDrawState.shadowMapDrawing != 0) {
    vertexShader = ShaderOnFirstUse(shaders.shadowMapVertex[0], 2360);
    pixelShader = ShaderOnFirstUse(shaders.shadowMapPixel[fullCompare], 2526 + fullCompare);
  } else if (state.lightingEnable == 0) {
    vertexShader = ShaderOnFirstUse(shaders.noLightingVertex[fog], 2362 + fog);
    const int index = variant * 2 + fullCompare;
    pixelShader = ShaderOnFirstUse(shaders.noLightingPixel[index], 2528 + index);
  } else {
    // A disabled light counts as type 0, the same as an enabled type-0 light, but only enabled
    // lights add to the count.
    int types[D3D11LightSlots] = {};
    int enabled = 0;
    for (int slot = 0; slot < D3D11LightSlots; ++slot) {
      if (state.lightEnabled[slot] == 0) continue;
      types[slot] = state.lights[slot].type & 3;
      ++enabled;
    }
    // Example: the light types 1, 3 and 0 in the first three slots give three = 16 + 12 + 0 = 28
    // and classes = 9 + 6 + 0 = 15.
    int six = 0;
    for (int slot = 0; slot < 6; ++slot) six = six * 4 + types[slot];
    const int three = types[0] * 16 + types[1] * 4 + types[2];
    const int classes = LightClass(types[0]) * 9 + LightClass(types[1]) * 3 + LightClass(types[2]);
    const D3D11LightCombinationTables& tables = D3D11LightCombinations;
    const int vertexIndex = fog + shadow * 4;
    // The light-combination index plus 84 per shadow state, by 7 variants and 2 compare modes,
    // spans 168 * 14 = 2352 entries, starting at entry 8.
    const int pixelIndex =
        fullCompare + ((tables.sixLights[six] + shadow * 84) * 7 + variant) * 2;
    const D3D11ShaderCode* code = D3D11ShaderPackages.shader3D;
    // The per-pixel path needs both of its entries to be non-empty and more than three lights
    // enabled. Otherwise the per-vertex path is used, which reads only the first three light
    // slots.
    const bool perPixel =
        code[vertexIndex].size > 0 && code[8 + pixelIndex].size > 0 && enabled > 3;
    if (perPixel) {
      vertexShader = ShaderOnFirstUse(shaders.perPixelVertex[vertexIndex], vertexIndex);
      pixelShader = ShaderOnFirstUse(shaders.perPixelPixel[pixelIndex], 8 + pixelIndex);
    } else {
      // Vertex shaders come in 20 light combinations for each of the 8 fog and shadow states;
      // pixel shaders come in 10 class combinations per shadow state, by 7 variants and 2 compare
      // modes.
      const int vertex = tables.threeLights[three] + (fog + shadow * 4) * 20;
      const int pixel = fullCompare + ((tables.lightClasses[classes] + shadow * 10) * 7 + variant) * 2;
      vertexShader = ShaderOnFirstUse(shaders.perVertexVertex[vertex], 2366 + vertex);
      pixelShader = ShaderOnFirstUse(shaders.perVertexPixel[pixel], 2542 + pixel);
    }
  }
  // On either failure nothing is bound, so the pipeline keeps its previous shaders.
  if (vertexShader == nullptr) {
    LogAddUtf16(u"Graphics_D3D11_Shader_Normal3DDraw_Setup で頂点シェーダーの作成に失敗しました\n");
    return 0;
  }
  if (pixelShader == nullptr) {
    LogAddUtf16(u"Graphics_D3D11_Shader_Normal3DDraw_Setup でピクセルシェーダーの作成に失敗しました\n");
    return 0;
  }
  Graphics_D3D11_RenderState_BindVertexShader(vertexShader, 0);
  // Any geometry shader left bound by a user binding is cleared for the built-in path.
  Graphics_D3D11_RenderState_ClearGeometryShader();
  Graphics_D3D11_RenderState_BindPixelShader(pixelShader, 0);
  return 1;
}

namespace {

// The backend part of a user shader handle's record.
struct D3D11UserShaderPart {
  // Only the object matching the kind is made. Kind and size stay set after a release, so the
  // object can be made again.
  int kind;  // 0 vertex, 1 pixel, 2 geometry
  int size;  // of the code copy kept in the record
  ID3D11VertexShader* vertex;
  ID3D11PixelShader* pixel;
  ID3D11GeometryShader* geometry;
};
// The part lives inside the record's fixed backend bytes, so it must fit in them.
static_assert(sizeof(D3D11UserShaderPart) <= kBackendPartBytes);

D3D11UserShaderPart* PartOf(ShaderRecord* record) {
  return static_cast<D3D11UserShaderPart*>(record->backend);
}

// Releases all three objects, whatever the kind, and keeps the kind and size.
void ReleaseUserShaderObject(D3D11UserShaderPart* part) {
  D3D11VertexShader_ReleaseCounted(part->vertex);
  D3D11PixelShader_ReleaseCounted(part->pixel);
  D3D11GeometryShader_Release(part->geometry);
  part->vertex = nullptr;
  part->pixel = nullptr;
  part->geometry = nullptr;
}

// The handle's part when it holds a shader of the kind, else null.
D3D11UserShaderPart* UserShaderOfKind(int shader, int kind) {
  ShaderRecord* record = Graphics_Shader_LookupShaderRecord(shader, 0);
  if (record == nullptr || record->backend == nullptr) return nullptr;
  D3D11UserShaderPart* part = PartOf(record);
  return part->kind == kind ? part : nullptr;
}

}  // namespace

// The previous objects are released and the part zeroed before anything is made, so on any
// failure, including an unknown kind, the handle holds no shader object. Returns 0 on success,
// otherwise -1.
int Graphics_D3D11_CreateShader(int shader, int kind, const void* code, int size, int freeCode,
                                int async) {
  // With the flag the caller has handed its block over, made or not.
  struct CodeRelease {
    const void* code;
    int free;
    ~CodeRelease() {
      if (free != 0) TrackedFree(const_cast<void*>(code));
    }
  } release{code, freeCode};
  // The async flag is passed both to the record lookup and to the device calls.
  ShaderRecord* record = Graphics_Shader_LookupShaderRecord(shader, async != 0 ? 1 : 0);
  if (record == nullptr || record->backend == nullptr || code == nullptr || size <= 0) return -1;
  D3D11UserShaderPart* part = PartOf(record);
  ReleaseUserShaderObject(part);
  *part = D3D11UserShaderPart{};
  const SIZE_T length = static_cast<SIZE_T>(size);
  HRESULT made = E_FAIL;
  const char16_t* failure = nullptr;
  switch (kind) {
    case 0:
      made = D3D11Dev_CreateVertexShaderAsync(code, length, nullptr, &part->vertex, async);
      failure = u"頂点シェーダーの作成に失敗しました\n";
      break;
    case 1:
      made = D3D11Dev_CreatePixelShaderAsync(code, length, nullptr, &part->pixel, async);
      failure = u"ピクセルシェーダーの作成に失敗しました\n";
      break;
    case 2:
      made = D3D11Dev_CreateGeometryShaderAsync(code, length, nullptr, &part->geometry, async);
      failure = u"ジオメトリシェーダーの作成に失敗しました\n";
      break;
    default: return -1;
  }
  if (made != S_OK) {
    *part = D3D11UserShaderPart{};
    LogAddUtf16(failure);
  }
  if (made != S_OK) return -1;
  // The code stays with the handle so the shader can be made again on a
  // new device.
  void* copy = TrackedCalloc(static_cast<size_t>(size), __FILE__, __LINE__);
  if (copy == nullptr) {
    LogAddUtf16(u"メモリの確保に失敗しました\n");
    ReleaseUserShaderObject(part);
    return -1;
  }
  std::memcpy(copy, code, static_cast<size_t>(size));
  // Replaces any earlier copy, so the record holds only the code of its current shader.
  TrackedFree(record->code);
  record->code = copy;
  part->kind = kind;
  part->size = size;
  return 0;
}

// The code copy stays in the record, so RecreateUserShaderObject can still make the object again.
int Graphics_D3D11_ReleaseShader(ShaderRecord* shader) {
  if (shader == nullptr || shader->backend == nullptr) return 0;
  ReleaseUserShaderObject(PartOf(shader));
  return 0;
}

// Makes the object again from the record's code copy and the stored kind and size. A part with no
// size, or a kind outside 0 to 2, returns -1 with all three objects null.
int Graphics_D3D11_RecreateUserShaderObject(ShaderRecord* shader) {
  if (shader == nullptr || shader->backend == nullptr || shader->code == nullptr) return -1;
  D3D11UserShaderPart* part = PartOf(shader);
  if (part->size <= 0) return -1;
  ReleaseUserShaderObject(part);
  const SIZE_T length = static_cast<SIZE_T>(part->size);
  HRESULT made = E_FAIL;
  switch (part->kind) {
    case 0: made = D3D11Dev_CreateVertexShader(shader->code, length, nullptr, &part->vertex); break;
    case 1: made = D3D11Dev_CreatePixelShader(shader->code, length, nullptr, &part->pixel); break;
    case 2:
      made = D3D11Dev_CreateGeometryShader(shader->code, length, nullptr, &part->geometry);
      break;
    default: break;
  }
  if (made == S_OK) return 0;
  part->vertex = nullptr;
  part->pixel = nullptr;
  part->geometry = nullptr;
  return -1;
}

int Graphics_D3D11_BindUserVertexShader(int shader) {
  D3D11UserShaderPart* part = UserShaderOfKind(shader, 0);
  if (part == nullptr) return -1;
  return Graphics_D3D11_RenderState_BindVertexShader(part->vertex, 0);
}

int Graphics_D3D11_BindUserPixelShader(int shader) {
  D3D11UserShaderPart* part = UserShaderOfKind(shader, 1);
  if (part == nullptr) return -1;
  return Graphics_D3D11_RenderState_BindPixelShader(part->pixel, 0);
}

// Null unless the record holds a pixel shader.
ID3D11PixelShader* Graphics_D3D11_PixelShaderObject(ShaderRecord* shader) {
  if (shader == nullptr || shader->backend == nullptr) return nullptr;
  const D3D11UserShaderPart* part = PartOf(shader);
  return part->kind == 1 ? part->pixel : nullptr;
}

int Graphics_D3D11_BindUserGeometryShader(int shader) {
  D3D11UserShaderPart* part = UserShaderOfKind(shader, 2);
  if (part == nullptr) return -1;
  return Graphics_D3D11_RenderState_BindGeometryShader(part->geometry);
}

// Deletes the buffer the part points to and nulls the pointer, so a second release does nothing.
// Always returns 0.
int Graphics_D3D11_ReleaseUserConstantBuffer(ShaderConstantBufferRecord* buffer) {
  if (buffer == nullptr || buffer->backend == nullptr) return 0;
  // The backend part holds the buffer's record.
  auto** record = static_cast<D3D11ConstantBuffer**>(buffer->backend);
  if (*record != nullptr) Graphics_D3D11_ConstantBuffer_Delete(*record);
  *record = nullptr;
  return 0;
}
