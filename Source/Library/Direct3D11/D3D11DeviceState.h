// The Direct3D 11 backend's device-state cache: everything the backend has
// sent to the immediate context, will turn into state objects at the next
// commit, or has written into the built-in constant buffers. The backend
// never asks the device what is bound; it reads this record.
#pragma once

#include <cstdint>

#include "Matrix.h"
#include "platform/d3d11/D3D11.h"

struct LightParams;

// A light's parameters in the published Direct3D 9 layout (104 bytes).
struct D3D11LightRecord {
  int type;  // 0 none, 1 point, 2 spot, 3 directional
  float diffuse[4];
  float specular[4];
  float ambient[4];
  float position[3];
  float direction[3];
  float range;
  float falloff;
  float attenuation0;
  float attenuation1;
  float attenuation2;
  float theta;
  float phi;
};
static_assert(sizeof(D3D11LightRecord) == 104);

struct D3D11MaterialRecord {
  float diffuse[4];
  float ambient[4];
  float specular[4];
  float emissive[4];
  float power;
};

constexpr int D3D11LightSlots = 6;
constexpr int D3D11ConstantBufferSlots = 14;
constexpr int D3D11SamplerSlots = 16;
constexpr int D3D11TextureViewSlots = 128;
constexpr int D3D11RenderTargetSlots = 8;
constexpr int D3D11RasterizerCacheSize = 64;
constexpr int D3D11DepthStencilCacheSize = 36;
constexpr int D3D11BlendCacheSize = 76;
constexpr int D3D11SamplerCacheSize = 11664;
constexpr int D3D11FilterIndexTableSize = 255;

// The state objects' caches belong to the commit and join this record with it.
struct D3D11DeviceState {
  // Control.
  int force;            // every setter sends, even an equal value, and some skip the flush
  int settingsChanged;  // the next 2D or shape draw runs its set-up again

  float viewport[6];  // top-left x, y, width, height, minimum and maximum depth

  int rasterizerChanged;
  platform::D3D11_RASTERIZER_DESC rasterizerDesc;
  platform::ID3D11RasterizerState* rasterizerState;
  int rasterizerOneOff;  // the current object is not in the cache and is ours
  platform::ID3D11RasterizerState* rasterizerCache[D3D11RasterizerCacheSize];

  int depthStencilChanged;
  platform::D3D11_DEPTH_STENCIL_DESC depthStencilDesc;
  platform::ID3D11DepthStencilState* depthStencilState;
  int depthStencilOneOff;
  platform::ID3D11DepthStencilState* depthStencilCache[D3D11DepthStencilCacheSize];

  // Blend key: the blend table's row (32 described, -1 free), the seven
  // described values in the library's codes, keep destination alpha.
  int blendMode;
  int blendValues[7];
  int keepDestinationAlpha;
  int blendChanged;
  platform::D3D11_BLEND_DESC freeBlendDesc;
  platform::ID3D11BlendState* blendState;
  int blendOneOff;
  platform::ID3D11BlendState* blendCache[D3D11BlendCacheSize];

  // Samplers.
  int drawMode;          // 0 nearest, 1 bilinear, 2 anisotropic, -1 set one by one
  int anisotropyForAll;  // -1 after a per-sampler change
  int anySamplerChanged;
  int samplerChanged[D3D11SamplerSlots];
  platform::D3D11_SAMPLER_DESC samplerDesc[D3D11SamplerSlots];
  platform::ID3D11SamplerState* samplerStates[D3D11SamplerSlots];
  int samplerOneOff[D3D11SamplerSlots];
  platform::ID3D11SamplerState* samplerCache[D3D11SamplerCacheSize];
  int filterIndexReady;
  int8_t filterIndex[D3D11FilterIndexTableSize];  // -1: a code outside the cache

  // Bindings.
  platform::ID3D11ShaderResourceView* textureViews[D3D11TextureViewSlots];
  int alphaTestEnabled;
  int alphaTestFunction;   // library codes 1 to 8
  int alphaTestReference;  // -1: off
  int alphaTestFullCompare;
  int topology;
  platform::ID3D11Buffer* vsConstantBuffers[D3D11ConstantBufferSlots];
  platform::ID3D11Buffer* psConstantBuffers[D3D11ConstantBufferSlots];
  platform::ID3D11VertexShader* vertexShader;
  int vertexShaderStandard;
  platform::ID3D11GeometryShader* geometryShader;
  platform::ID3D11PixelShader* pixelShader;
  int pixelShaderStandard;
  platform::ID3D11Buffer* indexBuffer;
  platform::DXGI_FORMAT indexFormat;
  platform::ID3D11InputLayout* inputLayout;
  platform::ID3D11Buffer* vertexBuffer;  // slot 0
  int vertexStride;

  // Draw targets.
  platform::ID3D11Texture2D* renderTargetTextures[D3D11RenderTargetSlots];
  platform::D3D11_TEXTURE2D_DESC renderTargetDescs[D3D11RenderTargetSlots];
  platform::ID3D11RenderTargetView* renderTargetViews[D3D11RenderTargetSlots];
  platform::ID3D11Texture2D* depthTexture;
  platform::D3D11_TEXTURE2D_DESC depthDesc;
  platform::ID3D11DepthStencilView* depthView;

  // Texture transform.
  int textureTransformUse;
  Matrix4 textureTransform;
  int textureTransformWritten;  // its constants were written since the flag was cleared

  // Fog.
  int fogEnable;
  int fogMode;
  uint32_t fogColor;  // 0xXXRRGGBB
  float fogStart;
  float fogEnd;
  float fogDensity;

  // Lights and material.
  float globalAmbient[4];
  int highestEnabledLight;  // 0 when none is enabled
  int lightEnabled[D3D11LightSlots];
  D3D11LightRecord lights[D3D11LightSlots];
  int lightingEnable;
  int specularEnable;
  D3D11MaterialRecord material;
  int materialSourceWords[4];  // copied from the front end with the material
  int useVertexDiffuse;
  int useVertexSpecular;
};
extern D3D11DeviceState D3D11State;

// The setters. Each compares with the record, draws what is pending before
// a real change (Graphics_Hardware_FlushVertexBatch, then a pending model
// draw), records and sends or marks its group changed; -1 without a device
// or for a bad slot, else 0.
int Graphics_D3D11_RenderState_SetViewport(const platform::D3D11_VIEWPORT* viewport);
int Graphics_D3D11_RenderState_SetViewportRect(float left, float top, float right, float bottom);
int Graphics_D3D11_RenderState_SetCulling(int mode);  // 1 back, 2 front, else none
int Graphics_D3D11_RenderState_SetFillMode(int mode);
int Graphics_D3D11_RenderState_SetDepthBias(int bias);
int Graphics_D3D11_RenderState_SetDepthTest(int enable);
int Graphics_D3D11_RenderState_SetZWriteEnable(int flag);
int Graphics_D3D11_RenderState_SetZFunc(int function);
int Graphics_D3D11_RenderState_SetBlendDesc(int mode, const int customValues[7],
                                            int keepDestinationAlpha);
int Graphics_D3D11_RenderState_SetDrawMode(int mode);
// Sampler < 0: all of them.
int Graphics_D3D11_RenderState_SetSamplerFilter(int filter, int sampler);
int Graphics_D3D11_RenderState_SetAnisotropy(int value, int sampler);
// Sampler -1: all of them.
int Graphics_D3D11_RenderState_SetTextureAddressU(int mode, int sampler);
int Graphics_D3D11_RenderState_SetTextureAddressV(int mode, int sampler);
int Graphics_D3D11_RenderState_SetTextureAddressW(int mode, int sampler);
int Graphics_D3D11_RenderState_SetTextureAddress(int mode, int sampler);
int Graphics_D3D11_RenderState_SetTextureAddressUVW(int modeU, int modeV, int modeW, int sampler);
int Graphics_D3D11_RenderState_SetAlphaRef(int reference);
int Graphics_D3D11_RenderState_SetAlphaTestMode(int function);
int Graphics_D3D11_RenderState_SetBlendFactorColor(const float color[4]);
int Graphics_D3D11_RenderState_SetAlphaMultiplyColor(int flag);
int Graphics_D3D11_RenderState_SetFogEnable(int flag);
int Graphics_D3D11_RenderState_SetFogMode(int mode);
int Graphics_D3D11_RenderState_SetFogColor(uint32_t color);
int Graphics_D3D11_RenderState_SetFogStartEnd(float start, float end);
int Graphics_D3D11_RenderState_SetFogDensity(float density);
int Graphics_D3D11_RenderState_SetLighting(int flag);
int Graphics_D3D11_RenderState_SetSpecular(int flag);
int Graphics_D3D11_RenderState_SetUseVertexDiffuse(int flag);
int Graphics_D3D11_RenderState_SetUseVertexSpecular(int flag);
int Graphics_D3D11_RenderState_SetGlobalAmbient(const float color[4]);
int Graphics_D3D11_RenderState_ApplyMaterial(const D3D11MaterialRecord* material);
int Graphics_D3D11_RenderState_SetLight(int slot, const D3D11LightRecord* light);
int Graphics_D3D11_RenderState_SetLightEnable(int slot, int flag);
int Graphics_D3D11_RenderState_ApplyViewMatrix(const Matrix4* matrix);
int Graphics_D3D11_RenderState_ApplyWorldMatrix(const Matrix4* matrix);
int Graphics_D3D11_RenderState_SetScreenToClipMatrix(const Matrix4* matrix);
int Graphics_D3D11_RenderState_SetProjectionMatrix(const Matrix4* matrix);
int Graphics_D3D11_RenderState_SetDrawConstantScalar(float value);
int Graphics_D3D11_RenderState_SetTextureTransform(int use, const Matrix4* matrix);
// Binders: compared with the record before the device is asked for; none
// of them flushes.
int Graphics_D3D11_RenderState_BindTextureViews(int first, int count,
                                                platform::ID3D11ShaderResourceView* const* views);
int Graphics_D3D11_RenderState_BindVertexShader(platform::ID3D11VertexShader* shader,
                                                int standard);
int Graphics_D3D11_RenderState_BindPixelShader(platform::ID3D11PixelShader* shader, int standard);
int Graphics_D3D11_RenderState_BindGeometryShader(platform::ID3D11GeometryShader* shader);
int Graphics_D3D11_RenderState_ClearGeometryShader();
int Graphics_D3D11_RenderState_ClearVertexShader(int keepStandard);
int Graphics_D3D11_RenderState_BindInputLayout(platform::ID3D11InputLayout* layout);
int Graphics_D3D11_RenderState_BindIndexBuffer(platform::ID3D11Buffer* buffer,
                                               platform::DXGI_FORMAT format);
int Graphics_D3D11_RenderState_BindVertexBuffer(platform::ID3D11Buffer* buffer, int stride);
int Graphics_D3D11_RenderState_SetTopology(int topology);
// Slots first .. first + count - 1 (at most 14).
int Graphics_D3D11_RenderState_SetVSConstantBuffers(int first, int count,
                                                    platform::ID3D11Buffer* const* buffers);
int Graphics_D3D11_RenderState_SetPSConstantBuffers(int first, int count,
                                                    platform::ID3D11Buffer* const* buffers);
// Render target n (0-7): the texture and its view, or nothing to unbind.
int Graphics_D3D11_RenderState_BindRenderTarget(platform::ID3D11Texture2D* texture,
                                                platform::ID3D11RenderTargetView* view, int index);
int Graphics_D3D11_RenderState_BindDepthStencil(platform::ID3D11Texture2D* texture,
                                                platform::ID3D11DepthStencilView* view);
// Sends the eight targets and the depth view only when their sizes agree.
int Graphics_D3D11_RenderState_CommitRenderTargets();
// Flushes, unbinds the hull, domain and compute stages and commits the
// state objects.
int Graphics_D3D11_RenderState_ResetBaseState();

// The front end's light setters, forwarded unchanged.
int Graphics_D3D11_SetLightEnable(int slot, int flag);
int Graphics_D3D11_SetLightState(int slot, const LightParams* light);

// The default state when the device becomes ready. 0.
int Graphics_D3D11_RenderState_Initialize();
// Sends everything recorded again. 0.
int Graphics_D3D11_RenderState_ApplyAll();
// After a device (re)set-up: re-stores what the record holds. 0 or -1.
int Graphics_D3D11_RenderState_Rebuild();
