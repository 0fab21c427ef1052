/*
 * Draws one model and keeps its inherited draw-material values current. MDL_DrawModelNow refreshes
 * movie textures and shape vertices, then walks the frames. It skips invisible frames and meshes,
 * and frames whose box lies outside the view. Each remaining mesh goes into one of three pointer
 * lists in the layer's shared work buffer (opaque, semi-transparent, semi-transparent draw-last),
 * or into one material-ordered list when the base sorts by material. Effective values flow down
 * the frame tree: a root frame from the model's own values, a child from its parent, a mesh from
 * its frame.
 */
#include "Model/ModelDraw.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "Graphics/DrawState.h"
#include "Graphics/Graphs.h"
#include "Graphics/Transforms.h"
#include "Memory.h"
#include "Model/ModelBackend.h"
#include "Model/ModelMatrix.h"
#include "Sound/MovieHandle.h"

namespace {

// The only blend mode under which ComputeSemiTrans can still find a mesh opaque.
constexpr int kBlendAlpha = 1;

// Own values O combined with the parent's effective values P.
void Combine(ModelDrawMaterial* effective, const ModelDrawMaterial& own,
             const ModelDrawMaterial& parent) {
  // When both sides use colour scales they multiply element by element; otherwise the side that
  // uses them is copied. When neither does, the array is left unwritten and only the flag drops to
  // 0. Opacity multiplies (own 0.5 under parent 0.8 gives 0.4), and visibility needs both sides
  // visible.
  if (own.colorScaleUse != 0 && parent.colorScaleUse != 0) {
    for (int i = 0; i < 16; ++i) effective->colorScale[i] = own.colorScale[i] * parent.colorScale[i];
  } else if (own.colorScaleUse != 0) {
    std::memcpy(effective->colorScale, own.colorScale, sizeof(own.colorScale));
  } else if (parent.colorScaleUse != 0) {
    std::memcpy(effective->colorScale, parent.colorScale, sizeof(parent.colorScale));
  }
  effective->colorScaleUse = own.colorScaleUse != 0 || parent.colorScaleUse != 0 ? 1 : 0;
  effective->opacity = own.opacity * parent.opacity;
  effective->visible = own.visible != 0 && parent.visible != 0 ? 1 : 0;
}

// Reads the frame's effective values, so the frame must be refreshed first. The cached
// semi-transparency is dropped because opacity and colour scales feed it.
void RefreshMesh(ModelMesh* mesh) {
  Combine(&mesh->effective, mesh->own, mesh->frame->effective);
  mesh->semiTransKnown = 0;
}

// The frame's meshes are refreshed here but its child frames are not; MDL_RefreshDrawMaterial
// walks those.
void RefreshFrame(ModelFrame* frame) {
  const ModelDrawMaterial& parent =
      frame->parent != nullptr ? frame->parent->effective : frame->model->own;
  Combine(&frame->effective, frame->own, parent);
  frame->semiTransKnown = 0;
  for (int i = 0; i < frame->baseFrame->meshCount; ++i) RefreshMesh(&frame->firstMesh[i]);
}

// The graph a texture binds decides its semi-transparency: user graph, then
// replacement, then the base's second graph, then the base's graph.
bool TextureSemiTrans(const ModelTexture& texture) {
  if (texture.userGraphUse != 0) return texture.userSemiTrans != 0;
  if (texture.replacementUse != 0) return texture.replacementSemiTrans != 0;
  const ModelBaseTexture* base = texture.baseTexture;
  if (base->secondGraphUse != 0) return base->secondAlpha != 0;
  return base->alpha != 0;
}

// Opaque only when the effective blend is alpha with parameter 255 and nothing lowers alpha:
// diffuse and colour-scale alpha without vertex diffuse, or the vertex-alpha flag with it. The
// opacity must also be 1 and the first texture layer, if any, not semi-transparent.
bool ComputeSemiTrans(const Model* model, const ModelMesh* mesh) {
  const ModelMaterial* material = mesh->material;
  const ModelBaseMesh* baseMesh = mesh->baseMesh;
  const int mode = mesh->blendModeOverride != -1 ? mesh->blendModeOverride : material->blendMode;
  if (mode != kBlendAlpha) return true;
  const int param =
      mesh->blendParamOverride != -1 ? mesh->blendParamOverride : material->blendParam;
  if (param != 255) return true;
  if (baseMesh->useVertexDiffuse == 0) {
    if (material->diffuse[3] != 1.0f) return true;
    // Element 3 is the diffuse alpha scale.
    if (mesh->effective.colorScaleUse != 0 && mesh->effective.colorScale[3] != 1.0f) return true;
  } else if (baseMesh->vertexAlphaBelowOpaque != 0) {
    return true;
  }
  if (mesh->effective.opacity != 1.0f) return true;
  if (material->textureLayers > 0) {
    // An index outside the texture table counts as an opaque texture.
    const int index = material->firstLayerTexture;
    if (index >= 0 && index < model->base->textureCount && TextureSemiTrans(model->textures[index])) {
      return true;
    }
  }
  return false;
}

// Brings the movies shown by the model's user graphs to the frame due now.
void RefreshMovieTextures(const Model* model) {
  for (int i = 0; i < model->base->textureCount; ++i) {
    const ModelTexture& texture = model->textures[i];
    if (texture.userGraphUse == 0) continue;
    const GraphRecord* graph = Graphics_Image_LookupGraphRecord(texture.userGraph, 0);
    if (graph != nullptr && graph->image != nullptr && graph->image->movie >= 0) {
      RefreshMovieFrame(graph->image->movie, 0);
    }
  }
  Graphics_DrawSetting_RefreshShaderTextureMovies();
}

// The buffer only grows, and it is freed before reallocating, so old entries are lost; each draw
// rebuilds them. Capacity 10 with 25 meshes allocates 75 pointers. On failure the capacity is 0
// and the buffer null, so the next draw retries.
int GrowMeshWork(int meshCount) {
  ModelLayerState& layer = ModelLayer;
  if (meshCount <= layer.meshWorkCapacity) return 0;
  TrackedFree(layer.meshWork);
  layer.meshWork = TrackedAlloc(sizeof(ModelMesh*) * 3 * static_cast<size_t>(meshCount),
                                "VaDodur", 459);
  if (layer.meshWork == nullptr) {
    layer.meshWorkCapacity = 0;
    return -1;
  }
  layer.meshWorkCapacity = meshCount;
  return 0;
}

// Transforms the eight corners of the base frame's local box by the world matrix. Only a frustum
// result of exactly 1 counts as outside.
bool FrameOutsideView(const ModelFrame* frame) {
  const float* lo = frame->baseFrame->boundsMin;
  const float* hi = frame->baseFrame->boundsMax;
  const float box[8][3] = {
      {lo[0], lo[1], lo[2]}, {hi[0], lo[1], lo[2]}, {hi[0], hi[1], lo[2]}, {lo[0], hi[1], lo[2]},
      {lo[0], hi[1], hi[2]}, {lo[0], lo[1], hi[2]}, {hi[0], lo[1], hi[2]}, {hi[0], hi[1], hi[2]},
  };
  float corners[8][3];
  for (int i = 0; i < 8; ++i) Matrix4x3TransformPoint(&frame->localToWorld, box[i], corners[i]);
  return IsBoxOutsideViewFrustum(corners) == 1;
}

// The three groups in the work buffer.
struct MeshLists {
  ModelMesh** list[3];
  int count[3];
};

// Keeps list 0 ordered by material index, found as the material pointer minus the base's array.
// The mesh goes before the first larger key, so equal keys keep walk order: 0, 2, 2, 5 plus a 2
// gives 0, 2, 2, 2, 5.
void InsertByMaterial(MeshLists* lists, const ModelBase* base, ModelMesh* mesh) {
  ModelMesh** a = lists->list[0];
  const auto index = [base](const ModelMesh* m) { return m->baseMesh->material - base->materials; };
  const auto key = index(mesh);
  int at = lists->count[0];
  for (int i = 0; i < lists->count[0]; ++i) {
    if (index(a[i]) > key) {
      at = i;
      break;
    }
  }
  for (int i = lists->count[0]; i > at; --i) a[i] = a[i - 1];
  a[at] = mesh;
  ++lists->count[0];
}

}  // namespace

// With the start frame's bits clear, only the given mesh is refreshed and its own mask bit
// cleared. Otherwise it refreshes the whole tree when the model's everything-changed bit is set,
// else the subtree of the highest changed ancestor. The walk uses an explicit stack, and each
// frame is refreshed before its children are pushed.
int MDL_RefreshDrawMaterial(ModelFrame* frame, ModelMesh* mesh) {
  ModelFrame* start = frame != nullptr ? frame : mesh->frame;
  if (ChangeFlags_Test(&start->drawMaterialChange) == 0) {
    if (mesh != nullptr) {
      RefreshMesh(mesh);
      *mesh->drawMaterialChange.flags &= ~mesh->drawMaterialChange.check->mask;
    }
    return 0;
  }
  Model* model = start->model;
  // (frame, follow siblings); grows past any tree size.
  std::vector<std::pair<ModelFrame*, bool>> pending;
  pending.reserve(64);
  // Starting at frame 0 with siblings followed reaches every root frame and everything below them.
  if ((*reinterpret_cast<const uint8_t*>(model->changeFlags) & 1) != 0) {
    std::memset(model->changeFlags, 0, static_cast<size_t>(model->changeFlagsSize));
    pending.emplace_back(&model->frames[0], true);
  } else {
    ModelFrame* top = start;
    // Climbs while the parent is also changed, since refreshing under a stale parent would combine
    // out-of-date values.
    while (top->parent != nullptr && ChangeFlags_Test(&top->parent->drawMaterialChange) != 0) {
      top = top->parent;
    }
    ChangeFlags_Clear(&top->drawMaterialChange);
    // The top frame's siblings are not followed; only its subtree had its bits cleared.
    pending.emplace_back(top, false);
  }
  while (!pending.empty()) {
    const auto [current, followSiblings] = pending.back();
    pending.pop_back();
    RefreshFrame(current);
    if (followSiblings && current->nextSibling != nullptr) {
      pending.emplace_back(current->nextSibling, true);
    }
    if (current->firstChild != nullptr) pending.emplace_back(current->firstChild, true);
  }
  return 0;
}

int MDL_GetMeshSemiTransState(int modelHandle, int meshIndex) {
  if (ModelLayer.started == 0) return -1;
  Model* model = MDL_LookupModel(modelHandle);
  if (model == nullptr || model->base == nullptr) return -1;
  if (meshIndex < 0 || meshIndex >= model->base->meshCount) return -1;
  ModelMesh* mesh = &model->meshes[meshIndex];
  // The material is refreshed first because the cached state depends on the effective opacity and
  // colour scale.
  if (ChangeFlags_Test(&mesh->drawMaterialChange) != 0) MDL_RefreshDrawMaterial(nullptr, mesh);
  if (mesh->semiTransKnown == 0) {
    mesh->semiTrans = ComputeSemiTrans(model, mesh) ? 1 : 0;
    mesh->semiTransKnown = 1;
  }
  return mesh->semiTrans;
}

int MDL_DrawModelNow(Model* model) {
  ModelLayerState& layer = ModelLayer;
  if (layer.started == 0) return -1;
  ModelBase* base = model->base;
  if (base == nullptr) return -1;
  RefreshMovieTextures(model);
  if (GrowMeshWork(base->meshCount) < 0) return -1;
  if (base->shapeCount != 0) MDL_UpdateShapeVertices(model->header.handle);
  // The caller's additive colour is saved here and restored after the meshes are drawn.
  GetDrawAddColorRGB(&layer.savedAddColor[0], &layer.savedAddColor[1], &layer.savedAddColor[2]);
  MDL_BeginModelDraw(model);

  auto** work = static_cast<ModelMesh**>(layer.meshWork);
  MeshLists lists{{work, work + layer.meshWorkCapacity, work + 2 * layer.meshWorkCapacity},
                  {0, 0, 0}};
  // Packed bases and shadow-map passes skip the view test.
  const bool cull = base->packDraw == 0 && GraphicsDrawState.shadowMapDrawing == 0;
  for (int f = 0; f < base->frameCount; ++f) {
    ModelFrame* frame = &model->frames[f];
    const ModelBaseFrame* baseFrame = frame->baseFrame;
    if (baseFrame->meshCount == 0) continue;
    if (ChangeFlags_Test(&frame->drawMaterialChange) != 0) MDL_RefreshDrawMaterial(frame, nullptr);
    if (frame->effective.visible == 0) continue;
    if (cull && baseFrame->noCulling == 0 && FrameOutsideView(frame)) continue;
    for (int m = 0; m < baseFrame->meshCount; ++m) {
      ModelMesh* mesh = &frame->firstMesh[m];
      if (ChangeFlags_Test(&mesh->drawMaterialChange) != 0) MDL_RefreshDrawMaterial(nullptr, mesh);
      if (mesh->effective.visible == 0) continue;
      // With material sorting, every visible mesh goes into list 0 and its semi-transparency is
      // never consulted.
      if (base->sortByMaterial != 0) {
        InsertByMaterial(&lists, base, mesh);
        continue;
      }
      if (mesh->semiTransKnown == 0) {
        MDL_GetMeshSemiTransState(model->header.handle, static_cast<int>(mesh - model->meshes));
      }
      // Group 0 is opaque, 1 semi-transparent, 2 semi-transparent marked draw-last. Drawing the
      // groups in order puts opaque meshes first.
      const int group = mesh->semiTrans == 0 ? 0 : (mesh->baseMesh->drawLast != 0 ? 2 : 1);
      lists.list[group][lists.count[group]++] = mesh;
    }
  }
  for (int group = 0; group < 3; ++group) {
    for (int i = 0; i < lists.count[group]; ++i) MDL_DrawMesh(lists.list[group][i], -1);
  }
  MDL_EndModelDraw();
  SetDrawAdditiveColor(layer.savedAddColor[0], layer.savedAddColor[1], layer.savedAddColor[2]);
  model->packInstanceCount = 0;
  return 0;
}

// Projects the frame origin, and a point outlineWidth along the view's first column, and takes
// their screen x distance d. When the minimum m exceeds d the width scales by m / d: width 1, d
// 0.5 and m unset (1.125) give 2.25. A d below 1e-8 gives the width times 1e7.
float MDL_OutlineScreenWidth(const ModelMesh* mesh) {
  const Matrix4x3T& world = mesh->frame->localToWorld;
  const bool doubles = ModelLayer.doubleMatrices != 0;
  // Column 3 of each row holds the translation, so this is the frame origin in world space.
  const double ox = doubles ? world.d[0][3] : world.f[0][3];
  const double oy = doubles ? world.d[1][3] : world.f[1][3];
  const double oz = doubles ? world.d[2][3] : world.f[2][3];
  const Matrix4Double& view = GraphicsDrawState.view;
  const float w = mesh->material->outlineWidth;
  const Vec3Double p1 = WorldToScreenPos(ox, oy, oz);
  const Vec3Double p2 =
      WorldToScreenPos(ox + w * view.m[0][0], oy + w * view.m[1][0], oz + w * view.m[2][0]);
  const double d = std::fabs(p1.x - p2.x);
  double m = mesh->material->outlineMinWidth;
  if (m < 1e-7) m = 1.125;
  if (m > d) {
    return d < 1e-8 ? static_cast<float>(w * 1e7) : static_cast<float>(m / d) * w;
  }
  return w;
}
