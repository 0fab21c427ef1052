// The scene object of the main loop: the map scene's members and the two
// text windows. It lives for the whole run; gSceneRoot points at it while it
// does (null before it is built).
#pragma once

class SceneRoot;

extern SceneRoot* gSceneRoot;
