/*
 * Loads the shader code packages (two archives and one table of numbered entries), makes the
 * built-in 2D shaders from the 2D archive, makes model shaders from their slots when a draw asks
 * for them, and builds the vertex declarations. Graphics_D3D9_ShaderPackages_Initialize must
 * succeed before any archive file or numbered entry is used, because both point straight into the
 * expanded blocks that FreePackages frees. Graphics_D3D9_RefreshShaderIndex turns the first six
 * cached lights, the fog mode and the shadow-map settings into shader numbers in D3D9ShaderIndex.
 * Graphics_D3D9_SetupModelShader decodes such numbers into slots and binds them through the
 * render-state cache. Releasing unbinds shaders in that cache before the objects go.
 */
#include "Direct3D9/D3D9Shader.h"

#include <cstring>
#include <string>

#include "Direct3D9/D3D9Caps.h"
#include "Direct3D9/D3D9Device.h"
#include "Direct3D9/D3D9RenderState.h"
#include "Direct3D9/D3D9ShaderConstant.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/ShaderPackageExpand.h"
#include "Graphics/ShaderVariant.h"
#include "Log.h"
#include "Memory.h"

using namespace platform;

D3D9ShaderPackageState D3D9ShaderPackages{};
D3D9LightCombinationTables D3D9LightCombinations{};
D3D9BuiltinShaders D3D9Shaders{};
D3D9ModelShaderTables D3D9ModelShaders{};
D3D9ShaderIndexState D3D9ShaderIndex{};
D3D9VertexDeclarationSet D3D9VertexDeclarations{};

namespace {

// Refilled at each initialisation, before any package is opened; Graphics_D3D9_RefreshShaderIndex
// looks light sequences up in these tables.
void BuildLightCombinationTables() {
  D3D9LightCombinationTables& tables = D3D9LightCombinations;
  NumberOrderedTypeSequences(tables.sixLights, 6, 4);
  NumberOrderedTypeSequences(tables.threeLights, 3, 4);
  NumberOrderedTypeSequences(tables.lightClasses, 3, 3);
}

// An archive package opened over its block (no copy).
void* OpenArchivePackage(ShaderCodePackage& package, ArchiveState* archive) {
  // The archive reads from the block in place, so the block must stay allocated until the archive
  // is closed; after a failed open it is freed here and null returned.
  int64_t size = 0;
  void* block = ExpandShaderCodePackage(package, &size);
  if (block == nullptr) return nullptr;
  ArchiveStateClear(archive);
  if (ArchiveOpenFromMemory(archive, block, static_cast<uint64_t>(size), 0, 0, nullptr, nullptr) !=
      0) {
    TrackedFree(block);
    return nullptr;
  }
  return block;
}

// The numbered table: 512 sizes, then the entries back to back, all inside.
bool FillNumberedTable(const uint8_t* block, int64_t size) {
  D3D9ShaderPackageState& packages = D3D9ShaderPackages;
  // Entries start right after the size header of two bytes per entry; a block shorter than the
  // header fails at once.
  int64_t at = int64_t{D3D9NumberedEntries} * 2;
  if (at > size) return false;
  for (int i = 0; i < D3D9NumberedEntries; ++i) {
    uint16_t entrySize = 0;
    // memcpy reads the size without an aligned load, in the machine's byte order.
    std::memcpy(&entrySize, block + i * 2, sizeof entrySize);
    // Each entry must end inside the block: sizes 10, 0 and 6 place entry 0 at the end of the
    // header, leave entry 1 null with size 0, and put entry 2 ten bytes after entry 0.
    if (at + entrySize > size) return false;
    packages.numberedCode[i] = entrySize != 0 ? block + at : nullptr;
    packages.numberedSize[i] = entrySize;
    at += entrySize;
  }
  return true;
}

void FreePackages() {
  D3D9ShaderPackageState& packages = D3D9ShaderPackages;
  // An archive is closed only when its block exists, which means it was opened, and it is closed
  // before the block it reads from is freed.
  if (packages.block2D != nullptr) ArchiveCloseAndClear(&packages.archive2D);
  if (packages.filterBlock != nullptr) ArchiveCloseAndClear(&packages.filterArchive);
  for (void** block : {&packages.block2D, &packages.numberedBlock, &packages.filterBlock}) {
    if (*block != nullptr) TrackedFree(*block);
    *block = nullptr;
  }
  // The numbered pointers aimed into the freed block, so they are cleared as well.
  for (int i = 0; i < D3D9NumberedEntries; ++i) {
    packages.numberedCode[i] = nullptr;
    packages.numberedSize[i] = 0;
  }
  packages.initialized = 0;
}

// The code of a file of the 2D archive, or null when the file is absent.
const DWORD* FileCode2D(const std::string& name) {
  D3D9ShaderPackageState& packages = D3D9ShaderPackages;
  uint64_t offset = 0;
  uint64_t size = 0;
  // Names are looked up as Shift-JIS; the returned code lies inside the archive image and stays
  // valid only while the packages are loaded.
  if (ArchiveFileLocation(&packages.archive2D, CharCodeShiftJis, name.c_str(), &offset, &size) != 0) {
    return nullptr;
  }
  return reinterpret_cast<const DWORD*>(ArchiveImagePointer(&packages.archive2D) + offset);
}

// False only when the file is present and its shader cannot be made.
bool MakePixelShader(const std::string& name, IDirect3DPixelShader9** shader) {
  const DWORD* code = FileCode2D(name);
  if (code == nullptr) return true;  // a missing file leaves the slot empty
  if (D3D9Dev_CreatePixelShader(code, shader) == D3D_OK) return true;
  *shader = nullptr;
  return false;
}

// Stops at the first shader that cannot be made; those made before it remain and are released by
// Graphics_D3D9_ReleaseShaders.
bool MakeBasePixelShaders() {
  D3D9BuiltinShaders& shaders = D3D9Shaders;
  for (int type = 0; type < kShaderVariantCount; ++type) {
    for (int alpha = 0; alpha < 2; ++alpha) {
      // For example, type 1 with alpha 0 reads ps_nonetex_type1_ach0.pso.
      const std::string name =
          "ps_nonetex_type" + std::to_string(type) + "_ach" + std::to_string(alpha) + ".pso";
      if (!MakePixelShader(name, &shaders.untextured[type][alpha])) return false;
    }
  }
  // Every combination has its own file: ps_blend2_type0_igcolor1_igtalpha0_ach1.pso fills
  // textured[2][0][1][0][1].
  for (int blend = 0; blend < 4; ++blend) {
    for (int type = 0; type < kShaderVariantCount; ++type) {
      for (int colour = 0; colour < 2; ++colour) {
        for (int textureAlpha = 0; textureAlpha < 2; ++textureAlpha) {
          for (int alpha = 0; alpha < 2; ++alpha) {
            const std::string name = "ps_blend" + std::to_string(blend) + "_type" +
                                     std::to_string(type) + "_igcolor" + std::to_string(colour) +
                                     "_igtalpha" + std::to_string(textureAlpha) + "_ach" +
                                     std::to_string(alpha) + ".pso";
            if (!MakePixelShader(name, &shaders.textured[blend][type][colour][textureAlpha][alpha])) {
              return false;
            }
          }
        }
      }
    }
  }
  return true;
}

bool MakeMaskShaders() {
  D3D9BuiltinShaders& shaders = D3D9Shaders;
  if (!MakePixelShader("ps_mask_blend.pso", &shaders.mask)) return false;
  const char* channels[4] = {"a", "r", "g", "b"};
  for (int i = 0; i < 4; ++i) {
    // Channel a gives ps_mask_blend_use_grhandle_cha.pso and
    // ps_mask_blend_use_grhandle_cha_reverse.pso.
    const std::string base = std::string("ps_mask_blend_use_grhandle_ch") + channels[i];
    if (!MakePixelShader(base + ".pso", &shaders.maskChannel[i])) return false;
    if (!MakePixelShader(base + "_reverse.pso", &shaders.maskChannelReverse[i])) return false;
  }
  return true;
}

// Programmable shaders, or 0 when a step failed.
int MakeBuiltinShaders() {
  // Safe to reach after an earlier initialisation, which then returns 1 at once.
  if (Graphics_D3D9_ShaderPackages_Initialize() == 0) {
    LogAddUtf16(u"シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
    return 0;
  }
  // A missing base vertex shader file is not an error; only a failed creation is.
  if (const DWORD* code = FileCode2D("Base2DVertexShader.vso"); code != nullptr) {
    if (D3D9Dev_CreateVertexShader(code, &D3D9Shaders.vertex2D) != D3D_OK) {
      D3D9Shaders.vertex2D = nullptr;
      LogAddUtf16(u"２Ｄ描画用基本頂点シェーダーオブジェクトの作成に失敗しました\n");
      return 0;
    }
  }
  if (!MakeBasePixelShaders()) {
    LogAddUtf16(u"基本シェーダーオブジェクトの作成に失敗しました\n");
    return 0;
  }
  if (!MakeMaskShaders()) {
    LogAddUtf16(u"マスク処理用シェーダーオブジェクトの作成に失敗しました\n");
    return 0;
  }
  LogAddUtf16(u"プログラマブルシェーダーを使用します\n");
  return 1;
}

// Releases only a non-null object and clears the pointer, so releasing twice does nothing.
template <typename Interface>
void ReleaseSlot(Interface*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

template <typename Slot, size_t N>
void ReleaseSlots(Slot (&slots)[N]) {
  for (Slot& slot : slots) ReleaseSlot(slot.shader);
}

// Maps a light type masked to 0..3 onto a class: 0 to 0, 3 to 2, and 1 and 2 to 1.
int LightClass(int type) { return type == 0 ? 0 : type == 3 ? 2 : 1; }

HRESULT CreateShader(const void* code, IDirect3DVertexShader9** shader) {
  return D3D9Dev_CreateVertexShader(static_cast<const DWORD*>(code), shader);
}
HRESULT CreateShader(const void* code, IDirect3DPixelShader9** shader) {
  return D3D9Dev_CreatePixelShader(static_cast<const DWORD*>(code), shader);
}

// The slot's shader, made from its code on first use.
template <typename Slot>
bool MakeSlot(Slot* slot) {
  // A shader already made is reused; a slot without code fails, and a failed creation leaves the
  // slot empty so a later call tries again.
  if (slot->shader != nullptr) return true;
  if (slot->code == nullptr) return false;
  if (CreateShader(slot->code, &slot->shader) == D3D_OK) return true;
  slot->shader = nullptr;
  return false;
}

D3D9ModelVertexSlot* VertexSlot(int index) {
  D3D9ModelShaderTables& tables = D3D9ModelShaders;
  // The family is (index / 3840) % 3: index 4160 gives 1, the skinned family, and (4160 / 320) % 3
  // = 1 picks skinned[1].
  switch ((index / 3840) % 3) {
    case 0: return &tables.lit[(index / 2) % 20];
    case 1: return &tables.skinned[(index / 320) % 3];
    default: return &tables.skinnedFog[(index / 320) % 3][(index / 40) % 4];
  }
}

D3D9ModelPixelSlot* PixelSlot(int index) {
  D3D9ModelShaderTables& tables = D3D9ModelShaders;
  // A special number of 3 to 8 overrides the family: 691200 = 3 * 230400 gives special[0], while
  // 76802 gives family 1 and (76802 / 2) % 10 = 1, so second[1].
  const int special = (index / 230400) % 9;
  if (special >= 3) return &tables.special[special - 3];
  switch ((index / 76800) % 3) {
    case 0: return &tables.main[(index / 2) % 10];
    case 1: return &tables.second[(index / 2) % 10];
    default: return &tables.third;
  }
}

// Both shaders are made before either is bound, so a failure leaves the bound shaders as they
// were; a null pixel slot binds only the vertex shader.
bool BindPair(D3D9ModelVertexSlot* vertex, D3D9ModelPixelSlot* pixel) {
  if (!MakeSlot(vertex)) return false;
  if (pixel != nullptr && !MakeSlot(pixel)) return false;
  Graphics_D3D9_RenderState_BindVertexShader(vertex->shader, 0);
  if (pixel != nullptr) Graphics_D3D9_RenderState_BindPixelShader(pixel->shader, 0);
  return true;
}

// One declaration from (usage, usage index, type, offset) rows.
struct ElementRow {
  BYTE usage;
  BYTE usageIndex;
  BYTE type;
  WORD offset;
};

// Every element reads stream 0 with the default method and D3DDECL_END follows the last, so count
// must stay below 24; a failed creation gives null.
IDirect3DVertexDeclaration9* MakeDeclaration(const ElementRow* rows, int count) {
  D3DVERTEXELEMENT9 elements[24];
  for (int i = 0; i < count; ++i) {
    elements[i] = {0, rows[i].offset, rows[i].type, D3DDECLMETHOD_DEFAULT, rows[i].usage,
                   rows[i].usageIndex};
  }
  elements[count] = D3DDECL_END;
  IDirect3DVertexDeclaration9* declaration = nullptr;
  if (D3D9Dev_CreateVertexDeclaration(elements, &declaration) != D3D_OK) return nullptr;
  return declaration;
}

constexpr BYTE kPos = D3DDECLUSAGE_POSITION;
constexpr BYTE kNormal = D3DDECLUSAGE_NORMAL;
constexpr BYTE kColor = D3DDECLUSAGE_COLOR;
constexpr BYTE kTex = D3DDECLUSAGE_TEXCOORD;
constexpr BYTE kTangent = D3DDECLUSAGE_TANGENT;
constexpr BYTE kBinormal = D3DDECLUSAGE_BINORMAL;
constexpr BYTE kIndices = D3DDECLUSAGE_BLENDINDICES;
constexpr BYTE kWeight = D3DDECLUSAGE_BLENDWEIGHT;
constexpr BYTE kF2 = D3DDECLTYPE_FLOAT2;
constexpr BYTE kF3 = D3DDECLTYPE_FLOAT3;
constexpr BYTE kF4 = D3DDECLTYPE_FLOAT4;
constexpr BYTE kRgba = D3DDECLTYPE_D3DCOLOR;
constexpr BYTE kUb4 = D3DDECLTYPE_UBYTE4;

// rows are the base vertex elements and size is their stride, the offset at which texture
// coordinate sets are appended.
struct ModelBase {
  ElementRow rows[10];
  int count;
  int size;
};

const ModelBase kModelBases[6] = {
    {{{kPos, 0, kF3, 0}, {kNormal, 0, kF3, 12}, {kColor, 0, kRgba, 24}, {kColor, 1, kRgba, 28}},
     4, 32},
    {{{kPos, 0, kF3, 0}, {kIndices, 0, kUb4, 12}, {kWeight, 0, kF4, 16}, {kNormal, 0, kF3, 32},
      {kColor, 0, kRgba, 44}, {kColor, 1, kRgba, 48}},
     6, 52},
    {{{kPos, 0, kF3, 0}, {kIndices, 0, kUb4, 12}, {kIndices, 1, kUb4, 16}, {kWeight, 0, kF4, 20},
      {kWeight, 1, kF4, 36}, {kNormal, 0, kF3, 52}, {kColor, 0, kRgba, 64},
      {kColor, 1, kRgba, 68}},
     8, 72},
    {{{kPos, 0, kF3, 0}, {kTangent, 0, kF3, 12}, {kBinormal, 0, kF3, 24}, {kNormal, 0, kF3, 36},
      {kColor, 0, kRgba, 48}, {kColor, 1, kRgba, 52}},
     6, 56},
    {{{kPos, 0, kF3, 0}, {kIndices, 0, kUb4, 12}, {kWeight, 0, kF4, 16}, {kTangent, 0, kF3, 32},
      {kBinormal, 0, kF3, 44}, {kNormal, 0, kF3, 56}, {kColor, 0, kRgba, 68},
      {kColor, 1, kRgba, 72}},
     8, 76},
    {{{kPos, 0, kF3, 0}, {kIndices, 0, kUb4, 12}, {kIndices, 1, kUb4, 16}, {kWeight, 0, kF4, 20},
      {kWeight, 1, kF4, 36}, {kTangent, 0, kF3, 52}, {kBinormal, 0, kF3, 64},
      {kNormal, 0, kF3, 76}, {kColor, 0, kRgba, 88}, {kColor, 1, kRgba, 92}},
     10, 96},
};

const ElementRow kVertex2D[] = {{kPos, 0, kF4, 0}, {kColor, 0, kRgba, 16}, {kTex, 0, kF2, 20}};
const ElementRow kNoTex2D[] = {{kPos, 0, kF4, 0}, {kColor, 0, kRgba, 16}};
const ElementRow kBlendTex2D[] = {{kPos, 0, kF4, 0}, {kColor, 0, kRgba, 16}, {kColor, 1, kRgba, 20},
                                  {kTex, 0, kF2, 24}, {kTex, 1, kF2, 32}};
const ElementRow kNoTex3D[] = {{kPos, 0, kF3, 0}, {kColor, 0, kRgba, 12}};
const ElementRow kTex3D[] = {{kPos, 0, kF3, 0}, {kColor, 0, kRgba, 12}, {kTex, 0, kF2, 16}};
const ElementRow kVertex3D[] = {{kPos, 0, kF3, 0},     {kNormal, 0, kF3, 12}, {kColor, 0, kRgba, 24},
                                {kColor, 1, kRgba, 28}, {kTex, 0, kF2, 32},    {kTex, 1, kF2, 40}};
const ElementRow kVertex3DShader[] = {
    {kPos, 0, kF3, 0},       {kPos, 1, kF4, 12},     {kNormal, 0, kF3, 28},
    {kTangent, 0, kF3, 40},  {kBinormal, 0, kF3, 52}, {kColor, 0, kRgba, 64},
    {kColor, 1, kRgba, 68},  {kTex, 0, kF2, 72},     {kTex, 1, kF2, 80}};

template <size_t N>
IDirect3DVertexDeclaration9* MakeFixed(const ElementRow (&rows)[N]) {
  return MakeDeclaration(rows, static_cast<int>(N));
}

}  // namespace

// Returns 1 at once when already loaded; any failing step frees everything loaded so far and
// returns 0.
int Graphics_D3D9_ShaderPackages_Initialize() {
  D3D9ShaderPackageState& packages = D3D9ShaderPackages;
  if (packages.initialized != 0) return 1;
  BuildLightCombinationTables();
  packages.block2D = OpenArchivePackage(gD3D9Shader2DPackage, &packages.archive2D);
  if (packages.block2D == nullptr) {
    FreePackages();
    return 0;
  }
  int64_t size = 0;
  packages.numberedBlock = ExpandShaderCodePackage(gD3D9NumberedShaderPackage, &size);
  if (packages.numberedBlock == nullptr ||
      !FillNumberedTable(static_cast<const uint8_t*>(packages.numberedBlock), size)) {
    FreePackages();
    return 0;
  }
  packages.filterBlock = OpenArchivePackage(gD3D9FilterShaderPackage, &packages.filterArchive);
  if (packages.filterBlock == nullptr) {
    FreePackages();
    return 0;
  }
  packages.initialized = 1;
  return 1;
}

int Graphics_D3D9_ShaderPackages_Release() {
  if (D3D9ShaderPackages.initialized == 0) return 1;
  FreePackages();
  return 1;
}

int Graphics_D3D9_CreateBuiltinShaders() {
  Graphics_D3D9_ReleaseShaders();
  ShaderAvailable = 0;
  const D3D9DeviceCapsState& caps = D3D9DeviceCaps;
  // Shaders are tried only with vertex and pixel support both at 3.0 or both at 2.0; 1 is returned
  // either way.
  const bool model3 = caps.vertexShader30 != 0 && caps.pixelShader30 != 0;
  const bool model2 = caps.vertexShader20 != 0 && caps.pixelShader20 != 0;
  if (model3 || model2) {
    ShaderAvailable = 1;
    ShaderAvailable = MakeBuiltinShaders();
  }
  if (ShaderAvailable == 0) LogAddUtf16(u"プログラマブルシェーダーを使用しません\n");
  // Constant 0 of each set is written whether or not shaders are available: vertex (0, 1, 0, 0)
  // and pixel (0, 0.5, 1, 2).
  const float vertexC0[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  const float pixelC0[4] = {0.0f, 0.5f, 1.0f, 2.0f};
  Graphics_D3D9_SetLibraryConstants(D3D9Const_VertexFloat, 0, vertexC0, 1);
  Graphics_D3D9_SetLibraryConstants(D3D9Const_PixelFloat, 0, pixelC0, 1);
  return 1;
}

int Graphics_D3D9_ReleaseShaders() {
  if (D3D9_HasDevice() == 0) return 0;
  // Shaders are unbound in the render-state cache first, so the cache holds no pointer to a
  // released object.
  Graphics_D3D9_RenderState_ClearVertexShader(0);
  Graphics_D3D9_RenderState_ClearPixelShader(0);
  D3D9BuiltinShaders& shaders = D3D9Shaders;
  ReleaseSlot(shaders.vertex2D);
  for (auto& row : shaders.untextured) {
    for (auto*& shader : row) ReleaseSlot(shader);
  }
  // The five-dimensional array is walked as one flat run of pointers.
  auto* textured = &shaders.textured[0][0][0][0][0];
  for (size_t i = 0; i < sizeof shaders.textured / sizeof *textured; ++i) ReleaseSlot(textured[i]);
  ReleaseSlot(shaders.mask);
  for (int i = 0; i < 4; ++i) {
    ReleaseSlot(shaders.maskChannel[i]);
    ReleaseSlot(shaders.maskChannelReverse[i]);
  }
  D3D9ModelShaderTables& tables = D3D9ModelShaders;
  ReleaseSlots(tables.lit);
  ReleaseSlots(tables.skinned);
  for (auto& row : tables.skinnedFog) ReleaseSlots(row);
  ReleaseSlots(tables.lightVertex);
  ReleaseSlots(tables.main);
  ReleaseSlots(tables.second);
  ReleaseSlot(tables.third.shader);
  ReleaseSlots(tables.special);
  for (auto& row : tables.lightPixel) ReleaseSlots(row);
  return 0;
}

void Graphics_D3D9_RefreshShaderIndex() {
  // Without programmable shaders nothing changes, and the earlier numbers stay in D3D9ShaderIndex.
  if (ShaderAvailable == 0) return;
  const D3D9RenderStateCache& cache = D3D9RenderState;
  int types[6] = {};
  for (int i = 0; i < 6; ++i) {
    // A light counts only with lighting on and that light enabled; its type is masked to 0..3,
    // with 0 meaning none.
    if (cache.lighting != 0 && cache.lightEnabled[i] != 0) {
      types[i] = static_cast<int>(cache.lights[i].Type) & 3;
    }
  }
  D3D9ShaderIndexState& index = D3D9ShaderIndex;
  index.moreThanThreeLights = types[3] != 0 || types[4] != 0 || types[5] != 0 ? 1 : 0;
  const DrawState& draw = GraphicsDrawState;
  const int shadow =
      draw.shadowMapSlots[0] > 0 || draw.shadowMapSlots[1] > 0 || draw.shadowMapSlots[2] > 0 ? 1 : 0;
  // v is 0, 1, 4 or 5: 1 when any shadow-map slot is in use, plus 4 while a shadow map is being
  // drawn.
  const int v = shadow + 4 * (draw.shadowMapDrawing != 0 ? 1 : 0);
  const int fog = cache.fogEnable != 0 ? cache.fogVertexMode : 0;
  const D3D9LightCombinationTables& numbers = D3D9LightCombinations;
  const int three = numbers.threeLights[types[0] * 16 + types[1] * 4 + types[2]];
  const int classes =
      numbers.lightClasses[LightClass(types[0]) * 9 + LightClass(types[1]) * 3 + LightClass(types[2])];
  int six = 0;
  // The six types form a base-4 number with types[0] most significant, from 0 to 4095.
  for (int type : types) six = six * 4 + type;
  // For example three = 5, fog = 1 and v = 1 give 2 * (5 + 20 * (1 + 24)) = 1010, which VertexSlot
  // decodes back to lit[5].
  index.vertexShader = 2 * (three + 20 * (fog + 24 * v));
  index.pixelShader = 2 * (classes + 9600 * v);
  index.vertexShaderLight = fog + 24 * shadow;
  // The factor 40320 lets (index / 80640) % 2 in Graphics_D3D9_SetupModelShader recover shadow.
  index.pixelShaderLight = 2 * (numbers.sixLights[six] + 40320 * shadow);
}

int Graphics_D3D9_SetupModelShader(int vertexIndex, int vertexLightIndex, int pixelIndex,
                                   int pixelLightIndex) {
  // Returns 0 without shaders or with a negative vertex number; a negative pixel number binds only
  // a vertex shader.
  if (ShaderAvailable == 0 || vertexIndex < 0) return 0;
  D3D9ModelVertexSlot* vertex = VertexSlot(vertexIndex);
  D3D9ModelPixelSlot* pixel = pixelIndex >= 0 ? PixelSlot(pixelIndex) : nullptr;
  D3D9ModelVertexSlot* lightVertex = nullptr;
  D3D9ModelPixelSlot* lightPixel = nullptr;
  // The light pair is considered only for the lit vertex family with a nonzero number, together
  // with a non-special, main-family pixel number that is also nonzero.
  const bool lightNumbers = (vertexIndex / 3840) % 3 == 0 && (vertexIndex / 2) % 20 != 0 &&
                            pixelIndex >= 0 && (pixelIndex / 230400) % 9 < 3 &&
                            (pixelIndex / 76800) % 3 == 0 && (pixelIndex / 2) % 10 != 0;
  if (vertexLightIndex >= 0 && pixelLightIndex >= 0 && D3D9DeviceCaps.vertexShader30 != 0 &&
      D3D9DeviceCaps.pixelShader30 != 0 && lightNumbers) {
    lightVertex = &D3D9ModelShaders.lightVertex[vertexLightIndex % 48];
    lightPixel = &D3D9ModelShaders.lightPixel[(pixelLightIndex / 2) % 84][(pixelLightIndex / 80640) % 2];
    // A slot with neither code nor a shader counts as absent.
    if (lightVertex->code == nullptr && lightVertex->shader == nullptr) lightVertex = nullptr;
    if (lightPixel->code == nullptr && lightPixel->shader == nullptr) lightPixel = nullptr;
  }
  const bool lightPair = lightVertex != nullptr && lightPixel != nullptr;
  // With any light beyond the third in use, the light pair is the only choice; otherwise the
  // regular pair is tried first and the light pair is the fall-back.
  if (lightPair && D3D9ShaderIndex.moreThanThreeLights != 0) {
    return BindPair(lightVertex, lightPixel) ? 1 : 0;
  }
  if (BindPair(vertex, pixel)) return 1;
  return lightPair && BindPair(lightVertex, lightPixel) ? 1 : 0;
}

int Graphics_D3D9_CreateVertexDeclarations() {
  // Earlier declarations are released first; without a device nothing is made and 0 is still
  // returned.
  Graphics_D3D9_ReleaseVertexDeclarations();
  if (D3D9_HasDevice() == 0) return 0;
  D3D9VertexDeclarationSet& set = D3D9VertexDeclarations;
  for (int base = 0; base < 6; ++base) {
    const ModelBase& model = kModelBases[base];
    for (int sets = 0; sets < 9; ++sets) {
      ElementRow rows[20];
      std::memcpy(rows, model.rows, sizeof(ElementRow) * static_cast<size_t>(model.count));
      // Float4 coordinate sets follow the base vertex: base 1 (stride 52) with 2 sets adds
      // TEXCOORD0 at 52 and TEXCOORD1 at 68 and is stored in model[11].
      for (int k = 0; k < sets; ++k) {
        rows[model.count + k] = {kTex, static_cast<BYTE>(k), kF4,
                                 static_cast<WORD>(model.size + 16 * k)};
      }
      set.model[base * 9 + sets] = MakeDeclaration(rows, model.count + sets);
    }
  }
  ElementRow eight[10] = {{kPos, 0, kF4, 0}, {kColor, 0, kRgba, 16}};
  // Eight float2 coordinate sets follow a float4 position and a colour, the last one at offset 76.
  for (int k = 0; k < 8; ++k) eight[2 + k] = {kTex, static_cast<BYTE>(k), kF2, static_cast<WORD>(20 + 8 * k)};
  // Slots 2, 4, 10 and 11 repeat the layouts of slots 0, 3, 7 and 8 as separate objects; a failed
  // creation leaves a slot null.
  set.fixed[0] = MakeFixed(kVertex2D);
  set.fixed[1] = MakeFixed(kNoTex2D);
  set.fixed[2] = MakeFixed(kVertex2D);
  set.fixed[3] = MakeFixed(kBlendTex2D);
  set.fixed[4] = MakeFixed(kBlendTex2D);
  set.fixed[5] = MakeFixed(kNoTex3D);
  set.fixed[6] = MakeFixed(kTex3D);
  set.fixed[7] = MakeFixed(kVertex3D);
  set.fixed[8] = MakeFixed(kVertex3DShader);
  set.fixed[9] = MakeFixed(eight);
  set.fixed[10] = MakeFixed(kVertex3D);
  set.fixed[11] = MakeFixed(kVertex3DShader);
  return 0;
}

int Graphics_D3D9_ReleaseVertexDeclarations() {
  if (D3D9_HasDevice() == 0) return 0;
  // Shaders are unbound in the cache first, as in Graphics_D3D9_ReleaseShaders.
  Graphics_D3D9_RenderState_ClearVertexShader(0);
  Graphics_D3D9_RenderState_ClearPixelShader(0);
  D3D9VertexDeclarationSet& set = D3D9VertexDeclarations;
  for (auto*& declaration : set.model) ReleaseSlot(declaration);
  for (auto*& declaration : set.fixed) ReleaseSlot(declaration);
  return 0;
}
