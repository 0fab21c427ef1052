// Double of the graphics front end's shader-model query: tests set the level.
#pragma once

// 0 until a test sets it.
void SetShaderModelLevelDouble(int level);
