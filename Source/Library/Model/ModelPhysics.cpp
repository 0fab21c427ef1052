/*
 * Tears down a model's Bullet physics. MDL_ReleasePhysics deletes the shapes of non-skipped rigid
 * bodies and drops the record pointers to bodies, motion states and constraints, which the world
 * owns. MDL_ReleasePhysicsWorld then deletes the constraints, the collision objects with their
 * motion states, and the world's own objects.
 */
#include "Model/ModelPhysics.h"

#include <btBulletDynamicsCommon.h>

namespace {

// Nulling the pointer makes a repeated release find nothing; a second MDL_ReleasePhysicsWorld
// returns -1.
template <typename Object>
void DeleteAndClear(Object*& object) {
  delete object;
  object = nullptr;
}

}  // namespace

int MDL_ReleasePhysics(Model* model) {
  const ModelBase* base = model->base;
  for (int i = 0; i < base->rigidBodyCount; ++i) {
    ModelRigidBody& record = model->rigidBodies[i];
    if (record.skip != 0) continue;
    DeleteAndClear(record.shape);
    record.body = nullptr;
    record.motionState = nullptr;
  }
  for (int i = 0; i < base->jointCount; ++i) {
    ModelJoint& record = model->joints[i];
    if (record.skip == 0) record.constraint = nullptr;
  }
  MDL_ReleasePhysicsWorld(&model->physics);
  return 0;
}

int MDL_ReleasePhysicsWorld(ModelPhysicsBlock* block) {
  btDynamicsWorld* world = block->world;
  if (world == nullptr) return -1;
  // Constraints before the bodies they join.
  for (int i = world->getNumConstraints() - 1; i >= 0; --i) {
    btTypedConstraint* constraint = world->getConstraint(i);
    world->removeConstraint(constraint);
    delete constraint;
  }
  btCollisionObjectArray& objects = world->getCollisionObjectArray();
  // Walks from the end, so removing objects leaves the indices still to visit valid.
  for (int i = objects.size() - 1; i >= 0; --i) {
    btCollisionObject* object = objects[i];
    if (object->getInternalType() == btCollisionObject::CO_RIGID_BODY) {
      btRigidBody* body = btRigidBody::upcast(object);
      // A rigid body does not delete its motion state, so it is deleted here.
      if (body->getMotionState() != nullptr) delete body->getMotionState();
    }
    world->removeCollisionObject(object);
    delete object;
  }
  DeleteAndClear(block->filter);
  // The world goes before the solver, broadphase, dispatcher and configuration it was built on.
  DeleteAndClear(block->world);
  DeleteAndClear(block->solver);
  DeleteAndClear(block->broadphase);
  DeleteAndClear(block->dispatcher);
  DeleteAndClear(block->configuration);
  return 0;
}
