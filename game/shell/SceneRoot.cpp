/*
 * Keeps gSceneRoot pointing at the live scene root and supplies the two scene functions of its
 * table, where play hands the root to RunFrameLoop. It also resets the text windows and the mask
 * layer.
 */
#include "game/shell/SceneRoot.h"

#include "game/presentation/GraphicsPort.h"
#include "game/shell/FrameLoop.h"

SceneRoot::SceneRoot() { gSceneRoot = this; }

SceneRoot::~SceneRoot() {
  if (gSceneRoot == this) gSceneRoot = nullptr;
}

void SceneIdle(SceneRoot&) {}

void ScenePlay(SceneRoot& root) { RunFrameLoop(root); }

void ResetSceneWindows(SceneRoot& root) {
  root.messageWindow.ResetMessageWindow();
  root.choiceWindow.ResetChoiceWindow();
  Graphics().CreateMaskLayer();
  Graphics().SetMaskLayerEnabled(0);
}
