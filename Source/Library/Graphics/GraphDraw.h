// Putting graphs onto the current draw target: at a point, stretched,
// mirrored, in part, rotated and scaled about the centre or a pivot, onto a
// free quadrilateral and tiled; base images, one-call blend graphs, filling a
// rectangle of a graph and clearing the draw target. trans 0 draws the image
// opaque, else with its transparent colour or alpha. 0, or -1 on failure.
#pragma once

struct BASEIMAGE;
struct GraphRecord;

int DrawGraphAt(int x, int y, int graph, int trans);
int DrawGraphAtF(float x, float y, int graph, int trans);
// Edges in reverse order mirror the graph.
int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int trans);
int DrawGraphStretchedF(float x1, float y1, float x2, float y2, int graph, int trans);
int DrawGraphFlipped(int x, int y, int graph, int trans, int flipX, int flipY);
int DrawGraphFlippedF(float x, float y, int graph, int trans, int flipX, int flipY);
// About the image's centre, which lands on (x, y); angle in radians.
int DrawGraphRotatedF(float x, float y, double scale, double angle, int graph, int trans,
                      int flipX, int flipY);
int DrawGraphRotatedFastF(float x, float y, float scale, float angle, int graph, int trans,
                          int flipX, int flipY);
// The source rectangle (srcX, srcY, w, h) of the graph with its top-left at
// (x, y).
int DrawGraphPart(int x, int y, int srcX, int srcY, int w, int h, int graph, int trans, int flipX,
                  int flipY);
int DrawGraphPartF(float x, float y, int srcX, int srcY, int w, int h, int graph, int trans,
                   int flipX, int flipY);
int DrawGraphPartStretchedF(float x1, float y1, float x2, float y2, int srcX, int srcY, int w,
                            int h, int graph, int trans);
// The image point (pivotX, pivotY) lands on (x, y).
int DrawGraphRotatedScaledXY(int x, int y, int pivotX, int pivotY, double scaleX, double scaleY,
                             double angle, int graph, int trans, int flipX, int flipY);
int DrawGraphRotatedScaledXYFast(int x, int y, int pivotX, int pivotY, float scaleX, float scaleY,
                                 float angle, int graph, int trans, int flipX, int flipY);
int DrawGraphRotatedScaledXYBase(float x, float y, float pivotX, float pivotY, double scaleX,
                                 double scaleY, double angle, int graph, int trans, int flipX,
                                 int flipY, int integerCall);
int DrawGraphRotatedScaledXYFastBase(float x, float y, float pivotX, float pivotY, float scaleX,
                                     float scaleY, float angle, int graph, int trans, int flipX,
                                     int flipY, int integerCall);
// Corners: top-left, top-right, bottom-right, bottom-left of the image.
int DrawGraphQuadBase(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                      float y4, int graph, int trans, int integerCall);
int DrawGraphQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                   int graph, int trans);
// Covers the rectangle with the graph scaled and turned about its centre, a
// lattice corner at the tile origin. A scale of 0 or less draws nothing.
int DrawGraphTiled(int x1, int y1, int x2, int y2, int originX, int originY, double scale,
                   double angle, int graph, int trans);
// The hardware body of the tiled draw.
int Graphics_Draw_TileGraphHardware(int x1, int y1, int x2, int y2, int originX, int originY,
                                    double scale, double angle, GraphRecord* graph,
                                    GraphRecord* blend, int trans);
int DrawBaseImageAt(int x, int y, const BASEIMAGE* image);
// Draws with the blend graph for this one call. 0.
int DrawGraphWithBlendGraph(int x, int y, int graph, int trans, int blendGraph, int borderParam,
                            int borderRange);
// r, g, b, a clamped to 0..255; the software image ignores the alpha.
int FillGraphRect(int graph, int x, int y, int w, int h, int r, int g, int b, int a);
// ClearDrawTargetRect (declared with the draw state): a rectangle with a
// negative left or top, or null, clears the whole target in the background
// colour. 0.
int ClearDrawTarget();
