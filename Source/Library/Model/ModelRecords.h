// The model layer's records and the operations of its drawing and deletion
// that the hooks lead to. The two handle types' records begin with the
// handle header; the model records module gives them the rest of their fields.
#pragma once

#include "Handle.h"

struct ModelBase {
  HandleHeader header;
};

struct Model {
  HandleHeader header;
};

// The layer's globals.
struct ModelLayerState {
  unsigned char started;  // set by MDL_StartUp, cleared by MDL_ShutDown
  void* meshWork;         // three pointer lists of meshWorkCapacity entries
  int meshWorkCapacity;
  int whiteGraph;  // the no-texture graphs, -1 when absent
  int blackGraph;
  int toonTexture;       // the default toon ramp (-1)
  int gradationTexture;  // the gradation (-2)
  Model* pendingDraw;    // a model whose drawing was deferred, or null
  int savedAddColor[3];
  int fixedFunctionWorld;
};
extern ModelLayerState ModelLayer;

// Draws one model now. 0, or -1 when the layer is not started or its work
// buffer cannot grow.
int MDL_DrawModelNow(Model* model);
// The handle layer's terminate callbacks: 1 keeps a base that is still referenced.
int MDL_TerminateModelBase(ModelBase* base);
int MDL_TerminateModel(Model* model);
// Backend operations, by the running backend.
int MDL_SetupModelBaseVertexBuffers(int modelBase, int keep, int asyncThread);
int MDL_ReleaseModelBaseVertexBuffers(int modelBase);
int MDL_ReleaseModelVertexBuffers(int model);
int MDL_TerminateBackend();
