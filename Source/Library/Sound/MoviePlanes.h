// The graphs that hold a movie frame's luminance plane (one 8-bit channel)
// and its interleaved colour-difference plane (two 8-bit channels), which the
// graph side's YUV filter turns into colours.
#pragma once

#include <cstdint>

// Makes the graph when *graph is -1, with a delete watch on *graph. 0 or -1.
int MakePlaneGraph(int channels, int width, int height, int* graph, void* asyncContext);
// Copies width x height samples, rows pitch bytes apart, into the graph.
void TransferPlane(int graph, int channels, int width, int height, int pitch, uint8_t* pixels);

struct BASEIMAGE;

// A decoded picture: luminance, and U and V interleaved (U first).
struct MoviePlaneSet {
  const uint8_t* yPlane;
  int yWidth;
  int yHeight;
  int yPitch;
  const uint8_t* uvPlane;
  int uvWidth;
  int uvHeight;
  int uvPitch;
};

// One row of the interleaved colour plane: count U and V samples as U, V pairs.
void InterleaveColourRow(const uint8_t* u, const uint8_t* v, int count, uint8_t* out);

// Into the image's X8R8G8B8 rows (bytes B, G, R, 255): 2 x 2 blocks through
// the fixed-point tables when the colour plane is exactly half in both
// directions, else pixel by pixel in floating point.
void ConvertMoviePlanesToRgb(const MoviePlaneSet& planes, BASEIMAGE* image);
// The same, one table lookup at a time: what the vector form must equal.
void ConvertMoviePlanesToRgbPlain(const MoviePlaneSet& planes, BASEIMAGE* image);
