// The 2D batch and draw-settings records of the Direct3D 11 backend.
#include "Direct3D11/D3D11Batch.h"

D3D11VertexBatchRecord D3D11Batch{};
D3D11DrawSettings2DRecord D3D11DrawSettings2D{};
