// The two full-screen layers of the map scene: the panorama, drawn behind the
// tiles, and the fog, drawn over everything else of the map. Each shows the
// image its selection in gScreenState names (by system-database entry or by
// file name), drifts by the selection's speeds and follows the map scroll by
// its follow divisor. The layer notices a changed selection when it is drawn.
// Offsets and scroll accumulators are in eighths of a pixel. Main thread only.
#pragma once

#include <cstdint>
#include <string>

struct MapScrollLayer {
  // Selection number last loaded for; -2 after a load by file name.
  int32_t number = -1;
  // Image cache entry; -1 none.
  int32_t image = -1;
  // Image size; 2 x 2 after a change that loaded nothing.
  int32_t width = 0;
  int32_t height = 0;
  // Where the image's top-left corner is drawn.
  int32_t offsetX = 0;
  int32_t offsetY = 0;
  int32_t scrollX = 0;
  int32_t scrollY = 0;
};

// Load the image of the selection's number and take the first scroll step.
void ChangePanoramaImage(MapScrollLayer& layer);
void ChangeFogImage(MapScrollLayer& layer);
// Load the image named by the selection's file name, whose further lines
// carry the x speed, the y speed and the follow divisor.
void ChangePanoramaImageByName(MapScrollLayer& layer);
void ChangeFogImageByName(MapScrollLayer& layer);
// One frame of drift and map following.
void UpdatePanoramaScroll(MapScrollLayer& layer);
void UpdateFogScroll(MapScrollLayer& layer);
// Bring the layer up to date with its selection and draw it over the screen.
void DrawPanorama(MapScrollLayer& layer);
void DrawFog(MapScrollLayer& layer);

// The map scene's two layers, for the system-variable setter that changes a
// layer at once when it writes its number; null while there is no scene.
extern MapScrollLayer* gPanoramaLayer;
extern MapScrollLayer* gFogLayer;
