// One frame of the game: the reload after a save was read, the updates in the
// order of the data's version, and the draw pass. Main thread only.
#pragma once

class SceneRoot;

void StepFrame(SceneRoot& root);
