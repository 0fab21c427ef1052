// The graphs that hold a movie frame's luminance plane (one 8-bit channel)
// and its interleaved colour-difference plane (two 8-bit channels), which the
// graph side's YUV filter turns into colours.
#pragma once

#include <cstdint>

// Makes the graph when *graph is -1, with a delete watch on *graph. 0 or -1.
int MakePlaneGraph(int channels, int width, int height, int* graph, void* asyncContext);
// Copies width x height samples, rows pitch bytes apart, into the graph.
void TransferPlane(int graph, int channels, int width, int height, int pitch, uint8_t* pixels);
