// The graphics front end's queries: screen, displays, graphs and the draw
// state; the readers of the draw target's pixels; the texture format table.
#pragma once

#include <cstdint>

struct DisplayModeRecord;
struct BASEIMAGE;
struct ColorFormat;

// The effective full-screen resolution mode (0 to 3).
int GetFullScreenScalingMode();
// 1 when the window is full screen and the full-screen resolution mode is not 0.
int IsFullScreenScaled();
// The current screen width, height and colour depth (0 while unset); null
// pointers are skipped. 0.
int GetScreenSizeAndDepth(int* width, int* height, int* depth);
// The size set by the graph-mode call; 640 x 480 when none was set. 0.
int GetScreenModeSize(int* width, int* height);
// The screen colour depth; 16 while none is set.
int GetScreenColorDepth();
// Mode `mode` of display `display`, from the display table (built on first
// use); four -1 when the table cannot be built or either index is outside it.
// Returns out.
DisplayModeRecord* GetDisplayModeEntry(DisplayModeRecord* out, int mode, int display);
// The display's mode count; -1 when the table cannot be built or the display
// is outside it.
int CountDisplayModes(int display);
// The number of displays; -1 when the table cannot be built.
int CountDisplays();
// The draw target: a graph handle, or -2 (back screen), -4 (front screen).
int GetDrawTarget();
// The screen's background colour: 1 when one was set (and its red, green and
// blue are written), else 0.
int GetBackgroundColor(int* red, int* green, int* blue);
// 1 when graphs created from now on may be removed by DeleteAllGraphs.
int GetCreatedGraphsDeletable();
// The transparent colour's bytes; -1 in an 8-bit screen mode. Null pointers
// are skipped.
int GetTransparentColorRGB(int* red, int* green, int* blue);
// 0 on Direct3D 9 (float coordinates move by half a pixel), 1 on Direct3D 11.
int GetFloatCoordConvention();
// Before start-up 1 unless hardware drawing was switched off; afterwards 1
// while a hardware backend draws.
int IsHardwareAccelerated();
int HasDeviceRestoreHandler();
// 1 when flips wait for the vertical blank.
int GetVSyncWait();
// 200, 300, 400 or 500; 0 on the software renderer and without shaders.
int GetShaderModelLevel();
// The main window's display refresh rate; -1 below 20 or without a context.
int GetDisplayRefreshRate();

// Graphs.
int CountGraphHandles();
// The size of the texture holding a hardware graph's image, else the graph's
// (or shadow map's) size. 0 or -1.
int GetGraphTextureDimensions(int handle, int* width, int* height);
// -1 bad handle, 0 without movie, else the movie's play state.
int GetGraphMovieState(int graph);
int GetGraphMovieFrameCount(int graph);
// Microseconds per frame; -1 bad handle, 0 without movie.
int64_t GetGraphMovieFrameDuration(int graph);

// Pixels of the draw target.
// Copies the rectangle [x1, x2) x [y1, y2) of the draw target into the image
// at (0, 0). 0 or -1.
int ReadDrawTargetRectToBaseImage(int x1, int y1, int x2, int y2, BASEIMAGE* image);
// The same at (destX, destY).
int ReadDrawTargetRectToBaseImageAt(int x1, int y1, int x2, int y2, BASEIMAGE* image, int destX,
                                    int destY);
// Copies the rectangle into a graph of exactly its size. 0 or -1.
int CaptureDrawTargetToGraph(int x1, int y1, int x2, int y2, int graph);
// The raw pixel at (x, y) in the target's format; -1 outside the target or
// on a software screen that is neither 16 nor 32 bits.
int ReadDrawTargetPixel(int x, int y);

// The texture formats graph images and glyph caches choose from; index as a
// shared image's format index. Records 0-5 and 23 are empty.
constexpr int kTextureFormatCount = 49;
const ColorFormat* GetTextureFormatTable();
const ColorFormat* SelectTextureColorFormat(int alphaChannel, int alphaTest, int is32Bit,
                                            int drawable);
