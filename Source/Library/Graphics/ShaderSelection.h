// The caller's own shaders and targets: the selected pixel and vertex
// shaders, the 16 shader texture slots and the writes into user vertex and
// index buffers. Render-target slots are set through SetRenderTargetSlot
// (DrawState.h), whose slot 0 is the draw target.
#pragma once

// Shader 0 or less: none. 0; -1 for a handle that is no shader of that kind.
int SelectPixelShader(int shader);
int SelectVertexShader(int shader);
// Slot 0..15; handle a graph or a shadow map, or -1 to clear the slot. 0 or -1.
int SetShaderTextureSlot(int slot, int handle);
// Copies count elements to element first of the buffer and hands the range
// to the device. 0; -1 for a bad handle, a range outside the buffer or a
// device failure.
int WriteVertexBufferData(int first, const void* data, int count, int buffer);
int WriteIndexBufferData(int first, const void* data, int count, int buffer);
