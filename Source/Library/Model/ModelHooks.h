// The model layer's hooks that the graphics front end calls.
#pragma once

int MDL_DeleteAllModels();
int MDL_DeleteAllModelBases();
// Draws the model whose drawing was deferred, if any. 0.
int MDL_FlushPendingDraw();
