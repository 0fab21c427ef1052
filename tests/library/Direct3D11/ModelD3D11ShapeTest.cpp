// Shapes on Direct3D 11: deformed positions from the shapes' rates, written
// into the instance's own vertex buffer and free-bone positions.
#include <cstring>
#include <vector>

#include "Model/ModelBackend.h"
#include "Model/ModelD3D11Buffers.h"
#include "tests/library/Direct3D11/ModelD3D11Fixture.h"

namespace {

using model_d3d11_test::ModelD3D11Test;

class ModelD3D11Shapes : public ModelD3D11Test {
 protected:
  // One frame with two shapes over one mesh of three vertices at base
  // positions (k, 0, 0); a rigid list and a free-bone list over them. Shape
  // s moves vertex 1 by (2, 0, 0), and shape 1 moves vertex 2 by (0, 4, 0).
  void SetUp() override {
    ModelD3D11Test::SetUp();
    ModelBuilder builder;
    builder.AddFrame();
    builder.SetFrameShapes(0, 2);
    builder.AddMesh(0, builder.AddMaterial(), 2);
    builder.SetAttachCapacity(1);
    const int baseHandle = builder.BuildBase();
    base_ = ModelBuilder::Base(baseHandle);
    ModelBaseMesh& mesh = base_->meshes[0];
    mesh.hasShapes = 1;
    GiveMeshVertices(&mesh, 3, 1);
    for (int k = 0; k < 3; ++k) positions_[4 * k] = static_cast<float>(k);
    base_->frames[0].positions = positions_;
    base_->frames[0].positionStride = 16;
    GiveList(&base_->triangleLists[0], 0, 3, 32, {0, 1, 2});
    GiveList(&base_->triangleLists[1], 3, 3, 48, {0, 1, 2});
    deltas_[0] = {1, {2, 0, 0}, {0, 0, 0}};
    deltas_[1] = {1, {2, 0, 0}, {0, 0, 0}};
    deltas_[2] = {2, {0, 4, 0}, {0, 0, 0}};
    targets_[0] = {&mesh, 1, &deltas_[0]};
    targets_[1] = {&mesh, 2, &deltas_[1]};
    base_->shapes[0].targetCount = 1;
    base_->shapes[0].targets = &targets_[0];
    base_->shapes[1].targetCount = 1;
    base_->shapes[1].targets = &targets_[1];
    handle_ = builder.BuildModel(baseHandle);
    model_ = ModelBuilder::ModelOf(handle_);
    model_->meshes[0].deformedVertices = deformed_;
    ASSERT_EQ(MDL_SetupModelBaseVertexBuffers(baseHandle, 0, 0), 0);
  }

  // Runs the update with the two shapes' kinds and rates; the rigid list's
  // vertex positions, then the free-bone list's.
  std::vector<float> Update(int kind0, float rate0, int kind1, float rate1) {
    ModelFrame& frame = model_->frames[0];
    frame.shapes[0].rateKind = kind0;
    frame.shapes[0].rate = rate0;
    frame.shapes[1].rateKind = kind1;
    frame.shapes[1].rate = rate1;
    frame.shapeChanged = 1;
    model_->shapesChanged = 1;
    MDL_UpdateShapeVertices(handle_);
    std::vector<float> result;
    auto* buffer = static_cast<platform::ID3D11Buffer*>(model_->triangleLists[0].vertexBuffer);
    const std::vector<uint8_t> bytes = ReadBuffer(buffer);
    for (int k = 0; k < 3; ++k) {
      for (int axis = 0; axis < 2; ++axis) result.push_back(At<float>(bytes, 64 * k + 4 * axis));
    }
    const float* positions = model_->triangleLists[1].shapePositions;
    for (int k = 0; k < 3; ++k) {
      for (int axis = 0; axis < 2; ++axis) result.push_back(positions[3 * k + axis]);
    }
    return result;
  }

  ModelBase* base_ = nullptr;
  Model* model_ = nullptr;
  int handle_ = -1;
  float positions_[12] = {};
  float deformed_[18] = {};
  ModelShapeDelta deltas_[3] = {};
  ModelShapeTarget targets_[2] = {};
};

TEST_F(ModelD3D11Shapes, RatesMoveTheVerticesFromTheirBasePositions) {
  using Floats = std::vector<float>;
  // The set-up asked for the first update.
  EXPECT_EQ(model_->shapesChanged, 1);
  // Rate 0.5 of (2, 0, 0) moves vertex 1 by 1; both shapes on it add up.
  EXPECT_EQ(Update(1, 0.5f, 1, 0.0f), (Floats{0, 0, 2, 0, 2, 0, 0, 0, 2, 0, 2, 0}));
  EXPECT_EQ(Update(1, 0.5f, 1, 0.5f), (Floats{0, 0, 3, 0, 2, 2, 0, 0, 3, 0, 2, 2}));
  // Negative and tiny rates do nothing; an unknown kind is skipped.
  EXPECT_EQ(Update(1, -0.5f, 1, 5e-8f), (Floats{0, 0, 1, 0, 2, 0, 0, 0, 1, 0, 2, 0}));
  EXPECT_EQ(Update(2, 1.0f, 0, 0.0f), (Floats{0, 0, 1, 0, 2, 0, 0, 0, 1, 0, 2, 0}));
  // Kind 0 adds the attached animation's rate times its blend rate:
  // 0.2 + 0.6 x 0.5 = 0.5.
  const float animationRates[2] = {0.6f, 0.0f};
  ModelBuilder::AttachAnimation(model_, 0, {0});
  model_->frameAttach[0].blendRate = 0.5f;
  model_->frameAttach[0].shapeRates = animationRates;
  EXPECT_EQ(Update(0, 0.2f, 1, 0.0f), (Floats{0, 0, 2, 0, 2, 0, 0, 0, 2, 0, 2, 0}));
  // A slot kept out of shapes adds nothing.
  model_->attachSlots[0].shapesExcluded = 1;
  EXPECT_EQ(Update(0, 0.2f, 1, 0.0f), (Floats{0, 0, 1.4f, 0, 2, 0, 0, 0, 1.4f, 0, 2, 0}));
  // Shapes off: back to the base shape.
  model_->shapesOff = 1;
  EXPECT_EQ(Update(1, 1.0f, 1, 1.0f), (Floats{0, 0, 1, 0, 2, 0, 0, 0, 1, 0, 2, 0}));
  // Nothing changed: nothing is written.
  model_->shapesOff = 0;
  model_->frames[0].shapes[0].rate = 1.0f;
  MDL_UpdateShapeVertices(handle_);
  EXPECT_EQ(model_->triangleLists[1].shapePositions[3], 1.0f);
}

}  // namespace
