// The Direct3D 11 backend's device-state cache: everything the backend has
// sent to the immediate context, will turn into state objects at the next
// commit, or has written into the built-in constant buffers. The backend
// never asks the device what is bound; it reads this record.
#pragma once

#include <cstdint>

#include "Matrix.h"
#include "platform/d3d11/D3D11.h"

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

// The state objects' caches belong to the commit and join this record with it.
struct D3D11DeviceState {
  // Control.
  int force;            // every setter sends, even an equal value, and some skip the flush
  int settingsChanged;  // the next 2D or shape draw runs its set-up again

  float viewport[6];  // top-left x, y, width, height, minimum and maximum depth

  int rasterizerChanged;
  platform::D3D11_RASTERIZER_DESC rasterizerDesc;
  int depthStencilChanged;
  platform::D3D11_DEPTH_STENCIL_DESC depthStencilDesc;

  // Blend key: the blend table's row (32 described, -1 free), the seven
  // described values in the library's codes, keep destination alpha.
  int blendMode;
  int blendValues[7];
  int keepDestinationAlpha;
  int blendChanged;
  platform::D3D11_BLEND_DESC freeBlendDesc;

  // Samplers.
  int drawMode;          // 0 nearest, 1 bilinear, 2 anisotropic, -1 set one by one
  int anisotropyForAll;  // -1 after a per-sampler change
  int anySamplerChanged;
  int samplerChanged[D3D11SamplerSlots];
  platform::D3D11_SAMPLER_DESC samplerDesc[D3D11SamplerSlots];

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

// The cache's setters that other modules of the backend call. Each compares
// with the record, draws what is pending before a real change, records and
// sends; -1 without a device or for a bad slot.
// Render target n (0-7): the texture and its view, or nothing to unbind.
int Graphics_D3D11_RenderState_BindRenderTarget(platform::ID3D11Texture2D* texture,
                                                platform::ID3D11RenderTargetView* view, int index);
// Pixel-stage constant buffers first .. first + count - 1 (at most 14).
int Graphics_D3D11_RenderState_SetPSConstantBuffers(int first, int count,
                                                    platform::ID3D11Buffer* const* buffers);
