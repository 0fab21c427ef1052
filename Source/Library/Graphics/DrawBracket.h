// The steps every drawing call wraps around its one renderer call: refusals,
// the inactive wait, the graph and blend-graph checks, the movie frame, 2D
// mode, the mask bracket and the emulation of subtractive blending.
#pragma once

struct GraphRecord;

// The rectangle a draw hands to the mask bracket and the subtractive-blend
// emulation, in draw-target pixels, right and bottom exclusive.
struct BracketRect {
  int left;
  int top;
  int right;
  int bottom;
};

// Without a native subtract, blend mode 3 draws as inverse, add, inverse:
// the rectangle is filled with white in mode 3 before and after the draw,
// which itself runs in mode 5. The mode, parameter and colour scale are
// left as found.
void BeginSubtractBlendEmulation(BracketRect rect);
void EndSubtractBlendEmulation(BracketRect rect);

// ---- The steps, for the drawing calls --------------------------------------

// What the graph steps found: the graph, the blend graph to hand to the
// hardware renderer (null when none), and whether the graph's image lives in
// device textures.
struct BracketGraph {
  GraphRecord* graph;
  GraphRecord* blend;
  bool hardware;
};

// kNone: the graph alone; kCheck: also the blend graph (its size checked)
// and the movie frame.
enum class BlendGraphStep { kNone, kCheck };

// Step 2: the draw area is empty.
bool Graphics_Draw_IsAreaEmpty();
// Step 3: waits while the window is inactive and no activation change runs.
void Graphics_Draw_WaitIfInactive();
// Steps 4 to 6: the graph's record (its load finished), then as asked the
// blend graph and the movie frame. -1 when a check fails.
int Graphics_Draw_PrepareGraph(int graph, BlendGraphStep blendStep, BracketGraph* out);
// The blend graph's record, its pending load finished; null when none.
GraphRecord* Graphics_Draw_LoadBlendGraph();
// Step 7: 2D mode on the hardware path.
void Graphics_Draw_Ensure2D();
// 1 while a hardware backend draws.
bool Graphics_Draw_IsHardwarePath();
// Step 10: a rectangle not wholly inside the draw area, clamped into it.
BracketRect Graphics_Draw_ClampToDrawArea(BracketRect rect);
// Steps 8 to 14 around draw(): straight through without emulation or mask;
// otherwise the mask bracket and the emulation over the rectangle (clamped
// unless clamp is false).
template <typename Draw>
int Graphics_Draw_RunBracket(bool hardwareDraw, BracketRect rect, bool clamp, Draw draw);

// Internals of the template.
bool Graphics_Draw_ChooseEmulation(bool hardwareDraw);
bool Graphics_Draw_IsMaskActive();
int Graphics_Draw_MaskBegin(BracketRect rect);
int Graphics_Draw_MaskFinish(BracketRect rect);

template <typename Draw>
int Graphics_Draw_RunBracket(bool hardwareDraw, BracketRect rect, bool clamp, Draw draw) {
  const bool emulate = Graphics_Draw_ChooseEmulation(hardwareDraw);
  const bool mask = Graphics_Draw_IsMaskActive();
  if (!emulate && !mask) return draw();
  if (clamp) rect = Graphics_Draw_ClampToDrawArea(rect);
  if (mask) Graphics_Draw_MaskBegin(rect);
  int result = 0;
  if (emulate) {
    BeginSubtractBlendEmulation(rect);
    result = draw();
    EndSubtractBlendEmulation(rect);
  } else {
    result = draw();
  }
  if (mask) Graphics_Draw_MaskFinish(rect);
  return result;
}
