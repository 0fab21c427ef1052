// Double of the map scene until it is built: every call is logged in CallLog.
#include "CallLog.h"
#include "game/map/MapScene.h"

void RebuildSceneSprites(SceneRoot&) { LogCall("RebuildSceneSprites"); }
void ApplyMapTransfer() { LogCall("ApplyMapTransfer"); }
void UpdatePanoramaScroll(SceneRoot&) { LogCall("UpdatePanoramaScroll"); }
void UpdateFogScroll(SceneRoot&) { LogCall("UpdateFogScroll"); }
void RefreshMapRenderer(SceneRoot&, bool loadImages) {
  LogCall("RefreshMapRenderer", {loadImages ? "1" : "0"});
}
void ReloadMapSpriteGraphics(SceneRoot&) { LogCall("ReloadMapSpriteGraphics"); }
void DrawMapScene(SceneRoot&) { LogCall("DrawMapScene"); }
