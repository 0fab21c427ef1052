/*
 * Rebuilds the shape-deformed vertices of a model's meshes and hands them to a backend callback.
 * MDL_UpdateShapes drives the process: it copies base positions (and normals) back into each
 * changed shape mesh, then adds every shape of each changed frame at its rate, then passes each of
 * those meshes to writeMesh. Deformed vertices are stored as six floats per vertex, three for the
 * position and three for the normal. The model-wide and per-frame change bytes are cleared as they
 * are consumed, so a second call does nothing until something marks them again.
 */
#include "Model/ModelShapes.h"

#include <cstring>

namespace {

// Reads a 32-bit index from vertex's record in the base mesh's strided vertex buffer; memcpy
// allows an unaligned read.
int32_t VertexInt(const ModelBaseMesh* mesh, int vertex, int offset) {
  int32_t value;
  std::memcpy(&value,
              static_cast<const uint8_t*>(mesh->vertices) +
                  static_cast<size_t>(vertex) * mesh->vertexStride + offset,
              sizeof value);
  return value;
}

// The rate of shape s of the frame, with its animations' contributions.
bool ShapeRate(const Model* model, int frameIndex, const ModelShapeState& state, int s,
               float* rate) {
  // Kind 1 uses the stored rate as it stands. Kind 0 adds attachment contributions. Any other kind
  // returns false, and the caller skips the shape.
  if (state.rateKind == 1) {
    *rate = state.rate;
    return true;
  }
  if (state.rateKind != 0) return false;
  float w = state.rate;
  // Each used slot of this frame that does not exclude shapes adds its shape rate times its blend
  // rate. For example, a rate of 0.2 plus 0.5 × 0.4 from one slot gives 0.4.
  for (int slot = 0; slot < model->attachCapacity; ++slot) {
    const ModelAttachSlot& entry = model->frameAttach[frameIndex * model->attachCapacity + slot];
    if (entry.used == 0 || model->attachSlots[slot].shapesExcluded != 0) continue;
    if (entry.shapeRates != nullptr) w += entry.shapeRates[s] * entry.blendRate;
  }
  *rate = w;
  return true;
}

}  // namespace

void MDL_ResetDeformedVertices(ModelMesh* mesh, int withNormals) {
  const ModelBaseMesh* baseMesh = mesh->baseMesh;
  const ModelBaseFrame* frame = baseMesh->frame;
  for (int k = 0; k < baseMesh->vertexCount; ++k) {
    const auto* position = static_cast<const uint8_t*>(frame->positions) +
                           static_cast<size_t>(VertexInt(baseMesh, k, 0)) * frame->positionStride;
    std::memcpy(mesh->deformedVertices + 6 * k, position, 3 * sizeof(float));
    if (withNormals != 0) {
      // The second index picks the normal; consecutive normals are 9 floats apart in the frame's
      // normal array.
      const float* normal = frame->normals + static_cast<size_t>(VertexInt(baseMesh, k, 4)) * 9;
      std::memcpy(mesh->deformedVertices + 6 * k + 3, normal, 3 * sizeof(float));
    }
  }
}

void MDL_ApplyFrameShapes(Model* model, int frameIndex, int withNormals) {
  const ModelBase* base = model->base;
  const ModelFrame& frame = model->frames[frameIndex];
  for (int s = 0; s < base->frames[frameIndex].shapeCount; ++s) {
    const ModelShapeState& state = frame.shapes[s];
    float w;
    // Written as !(w >= 1e-7f) so that NaN rates are skipped along with zero and negative ones.
    if (!ShapeRate(model, frameIndex, state, s, &w) || !(w >= 1e-7f)) continue;
    const ModelBaseShape* shape = state.shape;
    for (int t = 0; t < shape->targetCount; ++t) {
      const ModelShapeTarget& target = shape->targets[t];
      // The mesh index comes from the target's position in the base mesh array. Targets whose mesh
      // has no deformed buffer are skipped.
      float* deformed = model->meshes[target.mesh - base->meshes].deformedVertices;
      if (deformed == nullptr) continue;
      for (int v = 0; v < target.vertexCount; ++v) {
        const ModelShapeDelta& delta = target.deltas[v];
        // Deltas that name a vertex outside the target mesh are ignored instead of written out of
        // bounds.
        if (delta.vertex < 0 || delta.vertex >= target.mesh->vertexCount) continue;
        for (int axis = 0; axis < 3; ++axis) {
          deformed[6 * delta.vertex + axis] += delta.position[axis] * w;
          if (withNormals != 0) deformed[6 * delta.vertex + 3 + axis] += delta.normal[axis] * w;
        }
      }
    }
  }
}

int MDL_UpdateShapes(int modelHandle, int withNormals, int applyAllFirst,
                     void (*writeMesh)(Model* model, const ModelMesh& mesh)) {
  if (ModelLayer.started == 0) return 0;
  Model* model = MDL_LookupModel(modelHandle);
  if (model == nullptr || model->shapesChanged == 0) return 0;
  // Cleared before any work, so only a later change triggers the next update.
  model->shapesChanged = 0;
  const ModelBase* base = model->base;
  for (int m = 0; m < base->meshCount; ++m) {
    ModelMesh& mesh = model->meshes[m];
    if (base->meshes[m].hasShapes != 0 && mesh.frame->shapeChanged != 0 &&
        mesh.deformedVertices != nullptr) {
      // The reset must come before MDL_ApplyFrameShapes, because that function adds deltas;
      // without it, shapes would pile up over successive updates.
      MDL_ResetDeformedVertices(&mesh, withNormals);
    }
  }
  const auto changed = [&](int f) {
    return base->frames[f].shapeCount != 0 && model->frames[f].shapeChanged != 0;
  };
  // Clears the frame's byte and hands its shape meshes to writeMesh.
  const auto writeFrame = [&](int f) {
    const ModelBaseFrame& baseFrame = base->frames[f];
    model->frames[f].shapeChanged = 0;
    for (int m = 0; m < baseFrame.meshCount; ++m) {
      const ModelBaseMesh* baseMesh = &baseFrame.firstMesh[m];
      const ModelMesh& mesh = model->meshes[baseMesh - base->meshes];
      if (baseMesh->hasShapes == 0 || mesh.deformedVertices == nullptr) continue;
      writeMesh(model, mesh);
    }
  };
  for (int f = 0; f < base->frameCount; ++f) {
    if (!changed(f)) continue;
    // With shapes off, the meshes still get reset and written, so they show their base shape.
    if (model->shapesOff == 0) MDL_ApplyFrameShapes(model, f, withNormals);
    if (applyAllFirst == 0) writeFrame(f);
  }
  // Every path returns 0.
  if (applyAllFirst == 0) return 0;
  for (int f = 0; f < base->frameCount; ++f) {
    if (changed(f)) writeFrame(f);
  }
  return 0;
}
