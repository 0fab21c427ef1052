// The shader model the running graphics backend can use.
#pragma once

// The shader model x 100 (200 or more is shader model 2.0); 0 without a
// hardware backend.
int GetShaderModelLevel();
