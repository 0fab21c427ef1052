// Movies played by a DirectShow filter graph that the platform builds from
// the file around the library's renderer (Sound/MovieRender.h). The graph
// plays the sound itself; the movie's refresh takes the renderer's last frame.
#pragma once

#include "Sound/MovieHandle.h"

// 0, or -1 with one line in the log. kind and infoOnly change nothing.
int OpenMovieWithDirectShow(MovieHandle* movie, const char16_t* path, int* width, int* height, int kind,
                            int infoOnly, void* asyncContext);
// Points the movie's image at the renderer's frame, in the renderer's format.
void TakeRendererFrame(MovieHandle* movie);
