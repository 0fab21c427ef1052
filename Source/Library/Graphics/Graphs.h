// Graph, shader, buffer, shadow-map and light handles, as graphics start-up
// and shut-down and the draw-target lock reach them.
#pragma once

#include "Handle.h"
#include "SoftRender/MemImg.h"

struct GraphRecord;

// What graphics start-up registers for one of its handle types (1 Graph,
// 12 Shader, 19 ShaderConstantBuffer, 15 VertexBuffer, 16 IndexBuffer,
// 18 ShadowMap): the size of its data and its callbacks.
struct GraphicsHandleTypeInfo {
  int dataSize;
  HandleRoutine initRoutine;
  HandleRoutine terminateRoutine;
  HandleRoutine dumpRoutine;
};
GraphicsHandleTypeInfo Graphics_Image_GetHandleTypeInfo(int type);

// The delete-all filter of graphs: 1 keeps the graph.
int Graphics_Image_KeepOnDeleteAll(HandleHeader* graph);
// The graph's record, its pending load finished first unless skipWait says
// otherwise; null for anything but a live graph.
GraphRecord* Graphics_Image_LookupGraphRecord(int graph, int* skipWait);
// The size of a mip level: halved per level, at least 1.
void Graphics_Image_MipLevelSize(int width, int height, int level, int* outWidth, int* outHeight);
// The software image of a graph, or null when it has none.
MEMIMG* Graphics_Image_GetSoftImage(GraphRecord* graph);
// Reloads every graph from where its pixels came from. 0.
int Graphics_Image_RestoreAllGraphs();

int DeleteAllLights();
// Deletes the library's default light and forgets its handle. 0.
int Graphics_Light_DeleteDefaultLight();
