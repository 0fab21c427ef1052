// The frame loop of the play scene.
#pragma once

class SceneRoot;

// Runs frames until the scene mode is no longer 1.
void RunFrameLoop(SceneRoot& root);
