// The map scene the frame steps and draws: the character sprites, the
// panorama and fog, the map renderer and the map transfer. Main thread only.
#pragma once

class SceneRoot;

// Makes the sprites of the player, the followers and the map's events anew.
void RebuildSceneSprites(SceneRoot& root);
// Moves the player to the pending transfer's map and place (the start map
// while the map id is -1).
void ApplyMapTransfer();
void UpdatePanoramaScroll(SceneRoot& root);
void UpdateFogScroll(SceneRoot& root);
// The renderer takes the map's tileset anew; loadImages also reads its images.
void RefreshMapRenderer(SceneRoot& root, bool loadImages);
// Every map event's sprite reads its graphics again.
void ReloadMapSpriteGraphics(SceneRoot& root);
// Panorama, back pictures, lower tiles, characters with the middle tile rows,
// upper tiles, fog.
void DrawMapScene(SceneRoot& root);
