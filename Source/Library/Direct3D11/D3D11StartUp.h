// Start-up, shut-down and restore of the Direct3D 11 backend: the bring-up
// in its fixed order with a full release on the first failure, the screen's
// depth buffer, the release and re-creation of every handle's device objects
// around a device change, and the ordered destruction.
#pragma once

struct ShadowMapRecord;

// Start-up step 0: the bring-up. 0 or -1.
int Graphics_D3D11_StartUp();
// Start-up step 1: all cached state sent, the screen cleared, the API name. 0.
int Graphics_D3D11_FinishStartUp();
// The destruction, then the built-in shader code and packages. 0.
int Graphics_D3D11_ShutDown();
// The device and every built-in object; -1 with everything released again.
int Graphics_D3D11_CreateDeviceAndResources();
// Every object the backend made, the device and the modules; each step only
// for what exists. 0.
int Graphics_D3D11_DestroyDeviceAndResources();
// Every graph, shadow map, vertex and index buffer and shader handle's device
// objects, the handles awaited first. 0.
int Graphics_D3D11_ReleaseAllObjects();
// The same objects made again on the new device. 0.
int Graphics_D3D11_RecreateAllObjects();
// The whole device made again, for a mode change (1) or a restore. 0, or -1
// when no device could be made (nothing is made then).
int Graphics_D3D11_RestoreOrChangeMode(int mode, int width, int height, int depth, int refresh);
// The 65,536-byte dynamic buffer of the 2D batch. 0 or -1 (logged).
int Graphics_D3D11_CreateSharedVertexBuffer();
// The screen-sized 16-bit depth buffer, bound and cleared. 0 or -1 (logged).
int Graphics_D3D11_CreateScreenDepthBuffer();
// What the shadow map lacks of its depth texture and view, colour texture and
// its render-target and shader-resource views, in the format of its kind
// (42 or 43 for 16-bit depth, 44 otherwise). 0 or -1 (logged).
int Graphics_D3D11_CreateShadowMapTextures(ShadowMapRecord* shadowMap, int asyncThread);
int Graphics_D3D11_ReleaseScreenDepthBuffer();
