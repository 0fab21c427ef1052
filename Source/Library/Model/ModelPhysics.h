// Releasing a model's rigid-body physics: the records' references into the
// Bullet world, then the world itself, in the order that keeps every object
// alive while something still points at it.
#pragma once

#include "Model/ModelRecords.h"

// 0.
int MDL_ReleasePhysics(Model* model);
// 0, or -1 (nothing touched) when the block has no world.
int MDL_ReleasePhysicsWorld(ModelPhysicsBlock* block);
