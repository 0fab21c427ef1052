// Releasing a model's Bullet world: the records' own objects first, then
// constraints from the last down, collision objects from the last down with a
// body's motion state before the body, then the world and what it was built
// from. Logging subclasses show the order.
#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <memory>
#include <string>
#include <vector>

#include "Model/ModelPhysics.h"
#include "tests/library/Model/ModelTestSupport.h"

namespace {

using Calls = std::vector<std::string>;

// Forwards every constructor argument to the Bullet class and logs its name when destroyed, so the
// delete order shows in the log. The override compiles only for bases with a virtual destructor,
// so deleting through a base pointer reaches the log.
template <typename Base>
struct Logged : Base {
  template <typename... Args>
  explicit Logged(std::string name, Args&&... args)
      : Base(std::forward<Args>(args)...), name_(std::move(name)) {}
  ~Logged() override { RecordCall(name_); }
  std::string name_;
};

// Accepts every pair, so it never changes the simulation, and only marks its own deletion.
struct LoggedFilter : btOverlapFilterCallback {
  bool needBroadphaseCollision(btBroadphaseProxy*, btBroadphaseProxy*) const override {
    return true;
  }
  ~LoggedFilter() override { RecordCall("filter"); }
};

class ModelPhysics : public ModelLayerTest {};

TEST_F(ModelPhysics, TheWorldIsEmptiedInReverseOrderAndTornDown) {
  ModelBuilder builder;
  builder.AddFrame();
  // The loops below fill five rigid-body records and three joint records.
  builder.SetPhysics(5, 3);
  const int handle = builder.BuildModel(builder.BuildBase());
  Model* model = ModelBuilder::ModelOf(handle);

  // Built in Bullet's dependency order. The block holds all six pointers, so the release can end
  // them after the world.
  auto* configuration = new Logged<btDefaultCollisionConfiguration>("configuration");
  auto* dispatcher = new Logged<btCollisionDispatcher>("dispatcher", configuration);
  auto* broadphase = new Logged<btDbvtBroadphase>("broadphase");
  auto* solver = new Logged<btSequentialImpulseConstraintSolver>("solver");
  auto* world = new Logged<btDiscreteDynamicsWorld>("world", dispatcher, broadphase, solver,
                                                    configuration);
  auto* filter = new LoggedFilter();
  world->getPairCache()->setOverlapFilterCallback(filter);
  model->physics = ModelPhysicsBlock{configuration, dispatcher, broadphase, solver, world, filter};

  std::vector<btRigidBody*> bodies;
  for (int i = 0; i < 5; ++i) {
    const std::string n = std::to_string(i);
    auto* shape = new Logged<btSphereShape>("shape " + n, 1.0f);
    btTransform place;
    place.setIdentity();
    place.setOrigin(btVector3(static_cast<float>(i) * 3.0f, 0.0f, 0.0f));
    auto* motion = new Logged<btDefaultMotionState>("motion " + n, place);
    btVector3 inertia(0, 0, 0);
    shape->calculateLocalInertia(1.0f, inertia);
    auto* body = new Logged<btRigidBody>("body " + n, 1.0f, motion, shape, inertia);
    world->addRigidBody(body);
    bodies.push_back(body);
    model->rigidBodies[i] = ModelRigidBody{0, shape, body, motion};
    // Added after body 1, the object sits between bodies 1 and 2 in the world's collision array.
    // The reverse walk therefore deletes it after body 2 and before motion 1.
    if (i == 1) {
      // A plain collision object between the bodies.
      auto* plain = new Logged<btCollisionObject>("object");
      plain->setCollisionShape(shape);
      world->addCollisionObject(plain);
    }
  }
  for (int i = 0; i < 3; ++i) {
    auto* joint = new Logged<btPoint2PointConstraint>(
        "constraint " + std::to_string(i), *bodies[i], *bodies[i + 1], btVector3(1.5f, 0, 0),
        btVector3(-1.5f, 0, 0));
    world->addConstraint(joint);
    model->joints[i] = ModelJoint{0, joint};
  }
  // One step, so the world is released after it has run and not straight after being built.
  world->stepSimulation(1.0f / 60.0f);

  // The fourth body's record is not the model's: it keeps its pointers.
  ModelRigidBody kept = model->rigidBodies[3];
  // The expected log shows what skip does. Shape 3 is never deleted, and record 3 and joint 2 keep
  // their pointers. Body 3, motion 3 and constraint 2 still go, through the world's own walks.
  model->rigidBodies[3].skip = 1;
  model->joints[2].skip = 1;
  ClearRecordedCalls();
  EXPECT_EQ(MDL_ReleasePhysics(model), 0);
  EXPECT_EQ(RecordedCalls(),
            (Calls{"shape 0", "shape 1", "shape 2", "shape 4", "constraint 2", "constraint 1",
                   "constraint 0", "motion 4", "body 4", "motion 3", "body 3", "motion 2",
                   "body 2", "object", "motion 1", "body 1", "motion 0", "body 0", "filter",
                   "world", "solver", "broadphase", "dispatcher", "configuration"}));
  // A record that is not skipped has all three pointers cleared after release.
  EXPECT_EQ(model->rigidBodies[0].shape, nullptr);
  EXPECT_EQ(model->rigidBodies[0].body, nullptr);
  EXPECT_EQ(model->rigidBodies[0].motionState, nullptr);
  EXPECT_EQ(model->rigidBodies[3].shape, kept.shape);
  EXPECT_EQ(model->rigidBodies[3].body, kept.body);
  EXPECT_EQ(model->rigidBodies[3].motionState, kept.motionState);
  EXPECT_EQ(model->joints[0].constraint, nullptr);
  EXPECT_NE(model->joints[2].constraint, nullptr);
  const ModelPhysicsBlock& block = model->physics;
  EXPECT_EQ(block.world, nullptr);
  EXPECT_EQ(block.filter, nullptr);
  EXPECT_EQ(block.configuration, nullptr);
  EXPECT_EQ(block.dispatcher, nullptr);
  EXPECT_EQ(block.broadphase, nullptr);
  EXPECT_EQ(block.solver, nullptr);
  // Only shape 3 outlived the release, so it is deleted here. The two skipped records are reset
  // because their other pointers now refer to deleted objects.
  delete kept.shape;
  model->rigidBodies[3] = ModelRigidBody{};
  model->joints[2] = ModelJoint{};
}

// Without a world the call returns -1. It neither deletes nor clears the configuration, so the
// test deletes it.
TEST_F(ModelPhysics, WithoutAWorldNothingIsTouched) {
  auto* configuration = new Logged<btDefaultCollisionConfiguration>("configuration");
  ModelPhysicsBlock block{};
  block.configuration = configuration;
  ClearRecordedCalls();
  EXPECT_EQ(MDL_ReleasePhysicsWorld(&block), -1);
  EXPECT_EQ(block.configuration, configuration);
  EXPECT_TRUE(RecordedCalls().empty());
  delete configuration;
}

}  // namespace
