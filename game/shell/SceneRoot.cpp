#include "game/shell/SceneRoot.h"

#include "game/presentation/GraphicsPort.h"
#include "game/shell/FrameLoop.h"

SceneRoot::SceneRoot() { gSceneRoot = this; }

SceneRoot::~SceneRoot() {
  if (gSceneRoot == this) gSceneRoot = nullptr;
}

void SceneIdle(SceneRoot&) {}

void ScenePlay(SceneRoot& root) { RunFrameLoop(root); }

void ResetSceneWindows(SceneRoot&) {
  Graphics().CreateMaskLayer();
  Graphics().SetMaskLayerEnabled(0);
}
