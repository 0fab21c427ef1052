/*
 * Picks, creates and binds the vertex and pixel shader pair for one model draw.
 * MDL_D3D11_ModelShaderEntry turns a family and slot into a flat package entry.
 * MDL_D3D11_ShaderSetup packs the material, vertex kind, alpha test, fog, shadow-map and light
 * state into small digits and combines them into slot numbers. Bind makes each shader from package
 * code on first use and caches it in ModelD3D11Shaders. The input layout for the vertex kind is
 * bound last. MDL_D3D11_ReleaseModelShaders empties the cache, so the next setup creates the
 * shaders again.
 */
#include "Model/ModelD3D11Shader.h"

#include "Direct3D11/D3D11Device.h"
#include "Direct3D11/D3D11DeviceState.h"
#include "Direct3D11/D3D11Shader.h"
#include "Graphics/DrawState.h"
#include "Graphics/ShaderHandles.h"
#include "Log.h"

using namespace platform;

// Shared by Bind, which fills it, and MDL_D3D11_ReleaseModelShaders, which empties it; both arrays
// are indexed by the flat package entry.
ModelShaderTables ModelD3D11Shaders;

namespace {

// Slots of each family, in package order.
constexpr int kFamilySlots[static_cast<int>(ModelShaderFamily::Count)] = {
    2, 48, 192, 72, 240, 18, 6, 24, 6, 24, 960, 12, 12, 2, 4, 4, 10, 320, 120, 400};

struct Choice {
  ModelShaderFamily vertexFamily;
  int vertexSlot;
  ModelShaderFamily pixelFamily;
  // A slot of -1 makes MDL_D3D11_ModelShaderEntry return -1, so Bind finds no code, logs and
  // returns false.
  int pixelSlot;  // -1: none
};

// Folds a light type into three classes: 3 gives 2, 1 and 2 give 1, and anything else gives 0;
// three classes then form a base-3 index.
int LightClass(int type) { return type == 3 ? 2 : (type == 1 || type == 2 ? 1 : 0); }

// True only when the slot is in range and the package holds non-empty code for it, so the
// per-pixel pair can be tested before it is chosen.
bool HasCode(ModelShaderFamily family, int slot) {
  const int entry = MDL_D3D11_ModelShaderEntry(family, slot);
  return entry >= 0 && D3D11ShaderPackages.model[entry].size > 0;
}

// The pixel family of a lit or unlit draw by material type.
ModelShaderFamily ByType(int type, ModelShaderFamily toon1, ModelShaderFamily toon2,
                         ModelShaderFamily normal) {
  return type == 1 ? toon1 : (type == 2 ? toon2 : normal);
}

// Vertex first, then pixel: each is looked up in the cache and made from package code on a miss;
// pair only picks which log message is written.
bool Bind(const Choice& choice, int pair) {
  const int vertexEntry = MDL_D3D11_ModelShaderEntry(choice.vertexFamily, choice.vertexSlot);
  const int pixelEntry = MDL_D3D11_ModelShaderEntry(choice.pixelFamily, choice.pixelSlot);
  ModelShaderTables& tables = ModelD3D11Shaders;
  ID3D11VertexShader* vertex = vertexEntry >= 0 ? tables.vertex[vertexEntry] : nullptr;
  if (vertex == nullptr) {
    const D3D11ShaderCode* code = vertexEntry >= 0 ? &D3D11ShaderPackages.model[vertexEntry] : nullptr;
    if (code == nullptr || code->size <= 0 ||
        D3D11Dev_CreateVertexShader(code->code, static_cast<SIZE_T>(code->size), nullptr,
                                    &vertex) != S_OK ||
        vertex == nullptr) {
      LogFormatUtf16(pair == 1 ? u"MDL_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その１\n"
                               : u"MDL_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その２\n");
      return false;
    }
    // Cached only after a successful create, so a failed entry is tried again on the next draw.
    tables.vertex[vertexEntry] = vertex;
  }
  Graphics_D3D11_RenderState_BindVertexShader(vertex, 0);
  // Model pairs have no geometry stage, so a geometry shader left bound by another draw is
  // cleared.
  if (D3D11State.geometryShader != nullptr) Graphics_D3D11_RenderState_ClearGeometryShader();
  ID3D11PixelShader* pixel = pixelEntry >= 0 ? tables.pixel[pixelEntry] : nullptr;
  if (pixel == nullptr) {
    const D3D11ShaderCode* code = pixelEntry >= 0 ? &D3D11ShaderPackages.model[pixelEntry] : nullptr;
    if (code == nullptr || code->size <= 0 ||
        D3D11Dev_CreatePixelShader(code->code, static_cast<SIZE_T>(code->size), nullptr,
                                   &pixel) != S_OK ||
        pixel == nullptr) {
      LogFormatUtf16(pair == 1
                         ? u"MDL_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その１\n"
                         : u"MDL_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その２\n");
      return false;
    }
    tables.pixel[pixelEntry] = pixel;
  }
  Graphics_D3D11_RenderState_BindPixelShader(pixel, 0);
  return true;
}

}  // namespace

// The entry is the sum of the sizes of all earlier families plus the slot; e.g. PerPixelToon1
// (index 2), slot 5 gives 2 + 48 + 5 = 55. The sizes in kFamilySlots add up to 2476, the length of
// both cache arrays. Any family or slot out of range gives -1.
int MDL_D3D11_ModelShaderEntry(ModelShaderFamily family, int slot) {
  const int index = static_cast<int>(family);
  if (index < 0 || index >= static_cast<int>(ModelShaderFamily::Count)) return -1;
  if (slot < 0 || slot >= kFamilySlots[index]) return -1;
  int entry = 0;
  for (int i = 0; i < index; ++i) entry += kFamilySlots[i];
  return entry + slot;
}

int MDL_D3D11_ShaderSetup(ModelMesh* mesh, int kind, int outline) {
  // Returns 0 before touching any state when the shader package cannot be set up.
  if (Graphics_D3D11_SetupModelShaderPackage() == 0) return 0;
  const ModelMaterial* material = mesh->material;
  const ModelBaseMaterial* baseMaterial = material->baseMaterial;
  // A is the lowest digit of every pixel slot (0 or 1), set only while the material's alpha test
  // is on.
  int A = 0;
  if (material->alphaTest != 0) {
    A = Graphics_D3D11_IsAlphaTestActive(1, material->alphaFunc);
    Graphics_D3D11_RenderState_SetAlphaRef(material->alphaRef);
  } else {
    Graphics_D3D11_RenderState_SetAlphaRef(-1);
  }
  const D3D11DeviceState& state = D3D11State;
  // Free-bone lists (kind 3) are skinned on the CPU and use the rigid shaders, so K stays in 0..2.
  const int K = kind == 3 ? 0 : kind;
  const int B = baseMaterial->normalMapLayers > 0 ? 1 : 0;
  const int S = GraphicsDrawState.shadowMapSlotsUsed != 0 ? 1 : 0;
  const int FM = state.fogEnable != 0 ? state.fogMode & 3 : 0;
  const int T = baseMaterial->shading;
  const int L2 = material->textureLayers >= 2 ? material->layerBlend + 1 : 0;
  const int D1 = material->diffuseRampBlend == 2 ? 1 : 0;
  const int S1 = material->specularRampBlend == 1 ? 1 : 0;
  const int J = material->sphereMapTexture < 0
                    ? 0
                    : (material->sphereMapBlend == 1 ? 2 : (material->sphereMapBlend == 2 ? 1 : 0));
  int types[3] = {};
  int n = 0;
  // n counts every enabled light slot, but only the first three record a type; disabled ones among
  // those three stay type 0.
  for (int slot = 0; slot < D3D11LightSlots; ++slot) {
    if (state.lightEnabled[slot] == 0) continue;
    ++n;
    if (slot < 3) types[slot] = state.lights[slot].type & 3;
  }
  const D3D11LightCombinationTables& combinations = D3D11LightCombinations;
  // V indexes threeLights by the three types in base 4 (0..63); P indexes lightClasses by the
  // three classes in base 3 (0..26).
  const int V = combinations.threeLights[types[0] * 16 + types[1] * 4 + types[2]];
  const int P = combinations.lightClasses[LightClass(types[0]) * 9 + LightClass(types[1]) * 3 +
                                          LightClass(types[2])];
  // Mixed radix with fog (4), normal map (2), kind (3) and shadow (2): e.g. FM=1, B=1, K=2, S=0
  // gives 1 + 4*(1 + 2*2) = 21, out of 48 values.
  const int G = FM + 4 * (B + 2 * (K + 3 * S));

  using F = ModelShaderFamily;
  Choice choice{};
  int pair = 2;
  if (outline != 0) {
    choice = {F::OutlineVertex, FM + 4 * (B + 2 * K), F::UnlitNormal, A};
  } else if (GraphicsDrawState.shadowMapDrawing != 0) {
    const int pixelSlot = T == 1 ? A + 2 * D1 : (T == 2 ? A + 4 * J : A);
    choice = {F::ShadowMapVertex, B + 2 * K,
              ByType(T, F::ShadowMapToon1, F::ShadowMapToon2, F::ShadowMapNormal), pixelSlot};
  } else if (T >= 3 && T <= 8) {
    choice = {F::UnlitVertex, 4 * (B + 2 * K), F::OtherShadings, A + 2 * T};
  } else if (state.lightingEnable != 0) {
    // With no enabled light the per-pixel slot stays -1, so HasCode fails and the per-vertex pair
    // is used.
    int perPixelSlot = -1;
    if (n >= 1) {
      // The light-count digit has radix 12, covering 1 to 6 lights with both alpha cases; e.g.
      // A=1, n=4 gives 7. For normal shading, 12*2*5*2 = 240 fills PerPixelNormal.
      const int lights = A + 2 * (n - 1);
      perPixelSlot = T == 1 ? lights + 12 * (B + 2 * (S1 + 2 * (D1 + 2 * S)))
                            : (T == 2 ? lights + 12 * (J + 3 * S)
                                      : lights + 12 * (B + 2 * (L2 + 5 * S)));
    }
    const Choice perPixel{F::PerPixelVertex, G,
                          ByType(T, F::PerPixelToon1, F::PerPixelToon2, F::PerPixelNormal),
                          perPixelSlot};
    const int perVertexSlot =
        T == 1 ? A + 2 * (P + 10 * (B + 2 * (S1 + 2 * (D1 + 2 * S))))
               : (T == 2 ? A + 2 * (P + 10 * (J + 3 * S)) : A + 2 * (P + 10 * (B + 2 * (L2 + 5 * S))));
    // V is a radix-20 digit below G's 48 values, filling PerVertexVertex's 960 entries.
    const Choice perVertex{F::PerVertexVertex, V + 20 * G,
                           ByType(T, F::PerVertexToon1, F::PerVertexToon2, F::PerVertexNormal),
                           perVertexSlot};
    // Per-pixel is used only with more than three device lights and when both of its shaders have
    // code; pair 1 marks its failure messages.
    if (Lights.deviceCount > 3 && HasCode(perPixel.vertexFamily, perPixel.vertexSlot) &&
        HasCode(perPixel.pixelFamily, perPixel.pixelSlot)) {
      choice = perPixel;
      pair = 1;
    } else {
      choice = perVertex;
    }
  } else {
    // Toon2 uses only slots 0 and 1; normal shading takes A + 2*L2, which spans the 10 UnlitNormal
    // slots.
    const int pixelSlot = T == 1 ? A + 2 * D1 : (T == 2 ? A : A + 2 * L2);
    choice = {F::UnlitVertex, FM + 4 * (B + 2 * K),
              ByType(T, F::UnlitToon1, F::UnlitToon2, F::UnlitNormal), pixelSlot};
  }
  if (!Bind(choice, pair)) return 0;
  // One layout per vertex kind and normal-map flag (six in all), created on demand.
  const int layout = K + 3 * B;
  if (D3D11Shaders.model[layout] == nullptr) Graphics_D3D11_InputLayout_Model_Create(B, K);
  Graphics_D3D11_RenderState_BindInputLayout(D3D11Shaders.model[layout]);
  return 1;
}

// Each pointer is set to null after release, so Bind recreates the shader on the next use.
int MDL_D3D11_ReleaseModelShaders() {
  ModelShaderTables& tables = ModelD3D11Shaders;
  for (ID3D11VertexShader*& shader : tables.vertex) {
    if (shader != nullptr) D3D11VertexShader_ReleaseCounted(shader);
    shader = nullptr;
  }
  for (ID3D11PixelShader*& shader : tables.pixel) {
    if (shader != nullptr) D3D11PixelShader_ReleaseCounted(shader);
    shader = nullptr;
  }
  return 0;
}
