// Direct3D 11 as the library uses it: the device that makes resources, views,
// shaders and state objects, and the immediate context that binds, copies,
// clears and draws. "d3d11.dll" answers only while a device profile offers it
// (platform/d3d/DeviceProfile.h); the devices live in memory and keep real
// bytes for every resource.
#pragma once

#include <cstdint>

#include "platform/WinTypes.h"
#include "platform/com/ComTypes.h"
#include "platform/com/Unknown.h"
#include "platform/dxgi/Dxgi.h"

namespace platform {

using FLOAT = float;
using UINT8 = uint8_t;

using D3D_FEATURE_LEVEL = UINT;
// Each level packs its major version into the top hex digit and its minor into the next, so 0xb100
// is 11_1. Plain integer comparison therefore orders the levels: 0x9100 < 0xa000 < 0xb000 <
// 0xb100.
constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_9_1 = 0x9100;
constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_9_2 = 0x9200;
constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_9_3 = 0x9300;
constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_10_0 = 0xa000;
constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_10_1 = 0xa100;
constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_11_0 = 0xb000;
constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_11_1 = 0xb100;

using D3D_DRIVER_TYPE = UINT;
// Driver types are plain values, not bits, and D3D11CreateDevice takes exactly one per call.
constexpr D3D_DRIVER_TYPE D3D_DRIVER_TYPE_UNKNOWN = 0;
constexpr D3D_DRIVER_TYPE D3D_DRIVER_TYPE_HARDWARE = 1;
constexpr D3D_DRIVER_TYPE D3D_DRIVER_TYPE_REFERENCE = 2;
constexpr D3D_DRIVER_TYPE D3D_DRIVER_TYPE_NULL = 3;
constexpr D3D_DRIVER_TYPE D3D_DRIVER_TYPE_SOFTWARE = 4;
constexpr D3D_DRIVER_TYPE D3D_DRIVER_TYPE_WARP = 5;

// Creation flags are separate bits ORed into D3D11CreateDevice's flags argument; SINGLETHREADED |
// BGRA_SUPPORT is 0x21.
constexpr UINT D3D11_CREATE_DEVICE_SINGLETHREADED = 0x1;
constexpr UINT D3D11_CREATE_DEVICE_DEBUG = 0x2;
constexpr UINT D3D11_CREATE_DEVICE_BGRA_SUPPORT = 0x20;
// The value callers pass as sdkVersion to D3D11CreateDevice.
constexpr UINT D3D11_SDK_VERSION = 7;

using D3D11_USAGE = UINT;
// Usages are exclusive values. DEFAULT resources take UpdateSubresource, DYNAMIC ones Map with
// WRITE_DISCARD, and STAGING ones Map for READ, WRITE or READ_WRITE. IMMUTABLE ones get their
// bytes only at creation.
constexpr D3D11_USAGE D3D11_USAGE_DEFAULT = 0;
constexpr D3D11_USAGE D3D11_USAGE_IMMUTABLE = 1;
constexpr D3D11_USAGE D3D11_USAGE_DYNAMIC = 2;
constexpr D3D11_USAGE D3D11_USAGE_STAGING = 3;

// Bind flags are single bits ORed into BindFlags, so a texture drawn into and then sampled carries
// RENDER_TARGET | SHADER_RESOURCE, which is 0x28. Each bit permits the matching kind of view or
// pipeline binding.
constexpr UINT D3D11_BIND_VERTEX_BUFFER = 0x1;
constexpr UINT D3D11_BIND_INDEX_BUFFER = 0x2;
constexpr UINT D3D11_BIND_CONSTANT_BUFFER = 0x4;
constexpr UINT D3D11_BIND_SHADER_RESOURCE = 0x8;
constexpr UINT D3D11_BIND_STREAM_OUTPUT = 0x10;
constexpr UINT D3D11_BIND_RENDER_TARGET = 0x20;
constexpr UINT D3D11_BIND_DEPTH_STENCIL = 0x40;
constexpr UINT D3D11_BIND_UNORDERED_ACCESS = 0x80;

// CPU access bits sit above every bind bit and go in CPUAccessFlags. A READ map needs
// CPU_ACCESS_READ, a WRITE map needs CPU_ACCESS_WRITE, and READ_WRITE needs both.
constexpr UINT D3D11_CPU_ACCESS_WRITE = 0x10000;
constexpr UINT D3D11_CPU_ACCESS_READ = 0x20000;

// TEXTURECUBE marks a 2D texture whose ArraySize is a multiple of six, so its slices are read as
// cube faces.
constexpr UINT D3D11_RESOURCE_MISC_GENERATE_MIPS = 0x1;
constexpr UINT D3D11_RESOURCE_MISC_SHARED = 0x2;
constexpr UINT D3D11_RESOURCE_MISC_TEXTURECUBE = 0x4;

using D3D11_MAP = UINT;
// Map types are whole values passed as Map's type argument. DO_NOT_WAIT is a bit for Map's
// separate flags argument and is never ORed into the type.
constexpr D3D11_MAP D3D11_MAP_READ = 1;
constexpr D3D11_MAP D3D11_MAP_WRITE = 2;
constexpr D3D11_MAP D3D11_MAP_READ_WRITE = 3;
constexpr D3D11_MAP D3D11_MAP_WRITE_DISCARD = 4;
constexpr D3D11_MAP D3D11_MAP_WRITE_NO_OVERWRITE = 5;
constexpr UINT D3D11_MAP_FLAG_DO_NOT_WAIT = 0x100000;

// The clear flags combine: DEPTH | STENCIL (3) clears both in ClearDepthStencilView, and any part
// left out keeps its old values.
constexpr UINT D3D11_CLEAR_DEPTH = 0x1;
constexpr UINT D3D11_CLEAR_STENCIL = 0x2;

// CheckFormatSupport ORs these bits into *support. A format usually reports several, so test one
// with `support & D3D11_FORMAT_SUPPORT_RENDER_TARGET` rather than with equality.
constexpr UINT D3D11_FORMAT_SUPPORT_BUFFER = 0x1;
constexpr UINT D3D11_FORMAT_SUPPORT_IA_VERTEX_BUFFER = 0x2;
constexpr UINT D3D11_FORMAT_SUPPORT_IA_INDEX_BUFFER = 0x4;
constexpr UINT D3D11_FORMAT_SUPPORT_TEXTURE2D = 0x20;
constexpr UINT D3D11_FORMAT_SUPPORT_TEXTURE3D = 0x40;
constexpr UINT D3D11_FORMAT_SUPPORT_TEXTURECUBE = 0x80;
constexpr UINT D3D11_FORMAT_SUPPORT_SHADER_LOAD = 0x100;
constexpr UINT D3D11_FORMAT_SUPPORT_SHADER_SAMPLE = 0x200;
constexpr UINT D3D11_FORMAT_SUPPORT_MIP = 0x1000;
constexpr UINT D3D11_FORMAT_SUPPORT_RENDER_TARGET = 0x4000;
constexpr UINT D3D11_FORMAT_SUPPORT_BLENDABLE = 0x8000;
constexpr UINT D3D11_FORMAT_SUPPORT_DEPTH_STENCIL = 0x10000;
constexpr UINT D3D11_FORMAT_SUPPORT_CPU_LOCKABLE = 0x20000;
constexpr UINT D3D11_FORMAT_SUPPORT_MULTISAMPLE_RESOLVE = 0x40000;
constexpr UINT D3D11_FORMAT_SUPPORT_DISPLAY = 0x80000;
constexpr UINT D3D11_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET = 0x200000;
constexpr UINT D3D11_FORMAT_SUPPORT_MULTISAMPLE_LOAD = 0x400000;

// Upper bound on SampleDesc.Count.
constexpr UINT D3D11_MAX_MULTISAMPLE_SAMPLE_COUNT = 32;
// Largest width or height of a 2D texture; a 16384 by 16384 RGBA8 texture's top level alone is
// 16384 × 16384 × 4 bytes, or 1 GiB.
constexpr UINT D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION = 16384;
// Largest ArraySize of a 2D texture.
constexpr UINT D3D11_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION = 2048;
// Largest width, height or depth of a 3D texture.
constexpr UINT D3D11_REQ_TEXTURE3D_U_V_OR_W_DIMENSION = 2048;
// Counted in 16-byte elements, so a shader sees at most 4096 × 16 = 65536 bytes of one constant
// buffer.
constexpr UINT D3D11_REQ_CONSTANT_BUFFER_ELEMENT_COUNT = 4096;
// Slots of IASetVertexBuffers, so startSlot + count may reach 16 at most.
constexpr UINT D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT = 16;
// Most elements one input layout may hold.
constexpr UINT D3D11_IA_VERTEX_INPUT_STRUCTURE_ELEMENT_COUNT = 32;
// These slot counts bound startSlot + count in the stage setters: 14 constant buffers, 128 shader
// resources and 16 samplers.
constexpr UINT D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT = 14;
constexpr UINT D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT = 128;
constexpr UINT D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT = 16;
// Most render target views OMSetRenderTargets takes, and the length of D3D11_BLEND_DESC's
// RenderTarget array.
constexpr UINT D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT = 8;
// Most viewports RSSetViewports takes.
constexpr UINT D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE = 16;
// As AlignedByteOffset, places the element right after the previous one in its slot; after a
// three-float element at offset 0, the next one lands at 12.
constexpr UINT D3D11_APPEND_ALIGNED_ELEMENT = 0xffffffffu;
// Every bit set, so OMSetBlendState leaves no sample out.
constexpr UINT D3D11_DEFAULT_SAMPLE_MASK = 0xffffffffu;

using D3D11_RESOURCE_DIMENSION = UINT;
// Resource kinds that GetType reports; a caller reads the kind before casting an ID3D11Resource to
// the buffer, 2D or 3D texture interface to call GetDesc.
constexpr D3D11_RESOURCE_DIMENSION D3D11_RESOURCE_DIMENSION_UNKNOWN = 0;
constexpr D3D11_RESOURCE_DIMENSION D3D11_RESOURCE_DIMENSION_BUFFER = 1;
constexpr D3D11_RESOURCE_DIMENSION D3D11_RESOURCE_DIMENSION_TEXTURE2D = 3;
constexpr D3D11_RESOURCE_DIMENSION D3D11_RESOURCE_DIMENSION_TEXTURE3D = 4;

using D3D11_SRV_DIMENSION = UINT;
// ViewDimension picks which member of the description's union is read; the multisampled kinds use
// members that carry no mip range.
constexpr D3D11_SRV_DIMENSION D3D11_SRV_DIMENSION_UNKNOWN = 0;
constexpr D3D11_SRV_DIMENSION D3D11_SRV_DIMENSION_BUFFER = 1;
constexpr D3D11_SRV_DIMENSION D3D11_SRV_DIMENSION_TEXTURE2D = 4;
constexpr D3D11_SRV_DIMENSION D3D11_SRV_DIMENSION_TEXTURE2DARRAY = 5;
constexpr D3D11_SRV_DIMENSION D3D11_SRV_DIMENSION_TEXTURE2DMS = 6;
constexpr D3D11_SRV_DIMENSION D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY = 7;
constexpr D3D11_SRV_DIMENSION D3D11_SRV_DIMENSION_TEXTURE3D = 8;
constexpr D3D11_SRV_DIMENSION D3D11_SRV_DIMENSION_TEXTURECUBE = 9;

using D3D11_RTV_DIMENSION = UINT;
// A render target view reaches one mip level of a 2D texture, of a range of its array slices, or a
// multisampled texture.
constexpr D3D11_RTV_DIMENSION D3D11_RTV_DIMENSION_UNKNOWN = 0;
constexpr D3D11_RTV_DIMENSION D3D11_RTV_DIMENSION_TEXTURE2D = 4;
constexpr D3D11_RTV_DIMENSION D3D11_RTV_DIMENSION_TEXTURE2DARRAY = 5;
constexpr D3D11_RTV_DIMENSION D3D11_RTV_DIMENSION_TEXTURE2DMS = 6;

using D3D11_DSV_DIMENSION = UINT;
// These values differ from the render target ones: TEXTURE2D is 3 here but 4 for render target and
// shader resource views, so constants of one view kind must not stand for another.
constexpr D3D11_DSV_DIMENSION D3D11_DSV_DIMENSION_UNKNOWN = 0;
constexpr D3D11_DSV_DIMENSION D3D11_DSV_DIMENSION_TEXTURE2D = 3;
constexpr D3D11_DSV_DIMENSION D3D11_DSV_DIMENSION_TEXTURE2DARRAY = 4;
constexpr D3D11_DSV_DIMENSION D3D11_DSV_DIMENSION_TEXTURE2DMS = 5;

using D3D11_PRIMITIVE_TOPOLOGY = UINT;
// The topology decides how Draw's vertices group: a triangle list of 6 vertices makes 2 triangles,
// and a strip of 6 makes 4, since each vertex after the second adds one.
constexpr D3D11_PRIMITIVE_TOPOLOGY D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED = 0;
constexpr D3D11_PRIMITIVE_TOPOLOGY D3D11_PRIMITIVE_TOPOLOGY_POINTLIST = 1;
constexpr D3D11_PRIMITIVE_TOPOLOGY D3D11_PRIMITIVE_TOPOLOGY_LINELIST = 2;
constexpr D3D11_PRIMITIVE_TOPOLOGY D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP = 3;
constexpr D3D11_PRIMITIVE_TOPOLOGY D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4;
constexpr D3D11_PRIMITIVE_TOPOLOGY D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5;

using D3D11_INPUT_CLASSIFICATION = UINT;
// PER_VERTEX_DATA elements advance with each vertex; PER_INSTANCE_DATA ones advance once every
// InstanceDataStepRate instances.
constexpr D3D11_INPUT_CLASSIFICATION D3D11_INPUT_PER_VERTEX_DATA = 0;
constexpr D3D11_INPUT_CLASSIFICATION D3D11_INPUT_PER_INSTANCE_DATA = 1;

using D3D11_FILL_MODE = UINT;
// No fill or cull constant is zero, so a zero-filled D3D11_RASTERIZER_DESC names none of them and
// must be filled in.
constexpr D3D11_FILL_MODE D3D11_FILL_WIREFRAME = 2;
constexpr D3D11_FILL_MODE D3D11_FILL_SOLID = 3;
using D3D11_CULL_MODE = UINT;
constexpr D3D11_CULL_MODE D3D11_CULL_NONE = 1;
constexpr D3D11_CULL_MODE D3D11_CULL_FRONT = 2;
constexpr D3D11_CULL_MODE D3D11_CULL_BACK = 3;

using D3D11_COMPARISON_FUNC = UINT;
// Used by the depth and stencil tests and by comparison samplers; NEVER is 1, so zero is none of
// them.
constexpr D3D11_COMPARISON_FUNC D3D11_COMPARISON_NEVER = 1;
constexpr D3D11_COMPARISON_FUNC D3D11_COMPARISON_LESS = 2;
constexpr D3D11_COMPARISON_FUNC D3D11_COMPARISON_EQUAL = 3;
constexpr D3D11_COMPARISON_FUNC D3D11_COMPARISON_LESS_EQUAL = 4;
constexpr D3D11_COMPARISON_FUNC D3D11_COMPARISON_GREATER = 5;
constexpr D3D11_COMPARISON_FUNC D3D11_COMPARISON_NOT_EQUAL = 6;
constexpr D3D11_COMPARISON_FUNC D3D11_COMPARISON_GREATER_EQUAL = 7;
constexpr D3D11_COMPARISON_FUNC D3D11_COMPARISON_ALWAYS = 8;

using D3D11_DEPTH_WRITE_MASK = UINT;
// ZERO stops depth writes while the depth test can still run; ALL writes the depth of every pixel
// that passes.
constexpr D3D11_DEPTH_WRITE_MASK D3D11_DEPTH_WRITE_MASK_ZERO = 0;
constexpr D3D11_DEPTH_WRITE_MASK D3D11_DEPTH_WRITE_MASK_ALL = 1;

using D3D11_STENCIL_OP = UINT;
// Applied through the FrontFace and BackFace entries of D3D11_DEPTH_STENCIL_DESC.
constexpr D3D11_STENCIL_OP D3D11_STENCIL_OP_KEEP = 1;
constexpr D3D11_STENCIL_OP D3D11_STENCIL_OP_DECR = 8;

using D3D11_BLEND = UINT;
// Factors for SrcBlend and DestBlend. BLEND_FACTOR and INV_BLEND_FACTOR read the four floats given
// to OMSetBlendState, and INV_SRC1_ALPHA reads a second pixel shader output.
constexpr D3D11_BLEND D3D11_BLEND_ZERO = 1;
constexpr D3D11_BLEND D3D11_BLEND_ONE = 2;
constexpr D3D11_BLEND D3D11_BLEND_SRC_COLOR = 3;
constexpr D3D11_BLEND D3D11_BLEND_INV_SRC_COLOR = 4;
constexpr D3D11_BLEND D3D11_BLEND_SRC_ALPHA = 5;
constexpr D3D11_BLEND D3D11_BLEND_INV_SRC_ALPHA = 6;
constexpr D3D11_BLEND D3D11_BLEND_DEST_ALPHA = 7;
constexpr D3D11_BLEND D3D11_BLEND_INV_DEST_ALPHA = 8;
constexpr D3D11_BLEND D3D11_BLEND_DEST_COLOR = 9;
constexpr D3D11_BLEND D3D11_BLEND_INV_DEST_COLOR = 10;
constexpr D3D11_BLEND D3D11_BLEND_SRC_ALPHA_SAT = 11;
constexpr D3D11_BLEND D3D11_BLEND_BLEND_FACTOR = 14;
constexpr D3D11_BLEND D3D11_BLEND_INV_BLEND_FACTOR = 15;
constexpr D3D11_BLEND D3D11_BLEND_INV_SRC1_ALPHA = 19;

using D3D11_BLEND_OP = UINT;
// The operation combines source and destination after their factors: ADD gives src × SrcBlend +
// dest × DestBlend, and REV_SUBTRACT takes source from destination.
constexpr D3D11_BLEND_OP D3D11_BLEND_OP_ADD = 1;
constexpr D3D11_BLEND_OP D3D11_BLEND_OP_SUBTRACT = 2;
constexpr D3D11_BLEND_OP D3D11_BLEND_OP_REV_SUBTRACT = 3;
constexpr D3D11_BLEND_OP D3D11_BLEND_OP_MIN = 4;
constexpr D3D11_BLEND_OP D3D11_BLEND_OP_MAX = 5;
// The four channel bits of RenderTargetWriteMask together: red 1, green 2, blue 4 and alpha 8.
constexpr UINT8 D3D11_COLOR_WRITE_ENABLE_ALL = 15;

using D3D11_FILTER = UINT;
// Filters are whole values compared as given; the comparison filter pairs with ComparisonFunc in
// D3D11_SAMPLER_DESC.
constexpr D3D11_FILTER D3D11_FILTER_MIN_MAG_MIP_POINT = 0x0;
constexpr D3D11_FILTER D3D11_FILTER_MIN_MAG_MIP_LINEAR = 0x15;
constexpr D3D11_FILTER D3D11_FILTER_ANISOTROPIC = 0x55;
constexpr D3D11_FILTER D3D11_FILTER_COMPARISON_ANISOTROPIC = 0xd5;

using D3D11_TEXTURE_ADDRESS_MODE = UINT;
// These modes handle coordinates outside 0 to 1. WRAP repeats, so 1.25 reads as 0.25; CLAMP holds
// the edge texel; BORDER reads BorderColor.
constexpr D3D11_TEXTURE_ADDRESS_MODE D3D11_TEXTURE_ADDRESS_WRAP = 1;
constexpr D3D11_TEXTURE_ADDRESS_MODE D3D11_TEXTURE_ADDRESS_MIRROR = 2;
constexpr D3D11_TEXTURE_ADDRESS_MODE D3D11_TEXTURE_ADDRESS_CLAMP = 3;
constexpr D3D11_TEXTURE_ADDRESS_MODE D3D11_TEXTURE_ADDRESS_BORDER = 4;
constexpr D3D11_TEXTURE_ADDRESS_MODE D3D11_TEXTURE_ADDRESS_MIRROR_ONCE = 5;

// {db6f6ddb-ac77-4e88-8253-819df9bbf140}
inline constexpr IID IID_ID3D11Device = {
    0xdb6f6ddb, 0xac77, 0x4e88, {0x82, 0x53, 0x81, 0x9d, 0xf9, 0xbb, 0xf1, 0x40}};
// COM QueryInterface compares these identifiers to hand out the matching interface of an object.
inline constexpr IID IID_ID3D11DeviceContext = {
    0xc0bfa96c, 0xe089, 0x44fb, {0x8e, 0xaf, 0x26, 0xf8, 0x79, 0x61, 0x90, 0xda}};
inline constexpr IID IID_ID3D11DeviceChild = {
    0x1841e5c8, 0x16b0, 0x489b, {0xbc, 0xc8, 0x44, 0xcf, 0xb0, 0xd5, 0xde, 0xae}};
inline constexpr IID IID_ID3D11Resource = {
    0xdc8e63f3, 0xd12b, 0x4952, {0xb4, 0x7b, 0x5e, 0x45, 0x02, 0x6a, 0x86, 0x2d}};
inline constexpr IID IID_ID3D11Buffer = {
    0x48570b85, 0xd1ee, 0x4fcd, {0xa2, 0x50, 0xeb, 0x35, 0x07, 0x22, 0xb0, 0x37}};
inline constexpr IID IID_ID3D11Texture2D = {
    0x6f15aaf2, 0xd208, 0x4e89, {0x9a, 0xb4, 0x48, 0x95, 0x35, 0xd3, 0x4f, 0x9c}};
inline constexpr IID IID_ID3D11Texture3D = {
    0x037e866e, 0xf56d, 0x4357, {0xa8, 0xaf, 0x9d, 0xab, 0xbe, 0x6e, 0x25, 0x0e}};
inline constexpr IID IID_ID3D11View = {
    0x839d1216, 0xbb2e, 0x412b, {0xb7, 0xf4, 0xa9, 0xdb, 0xeb, 0xe0, 0x8e, 0xd1}};
inline constexpr IID IID_ID3D11ShaderResourceView = {
    0xb0e06fe0, 0x8192, 0x4e1a, {0xb1, 0xca, 0x36, 0xd7, 0x41, 0x47, 0x10, 0xb2}};
inline constexpr IID IID_ID3D11RenderTargetView = {
    0xdfdba067, 0x0b8d, 0x4865, {0x87, 0x5b, 0xd7, 0xb4, 0x51, 0x6c, 0xc1, 0x64}};
inline constexpr IID IID_ID3D11DepthStencilView = {
    0x9fdac92a, 0x1876, 0x48c3, {0xaf, 0xad, 0x25, 0xb9, 0x4f, 0x84, 0xa9, 0xb6}};
inline constexpr IID IID_ID3D11InputLayout = {
    0xe4819ddc, 0x4cf0, 0x4025, {0xbd, 0x26, 0x5d, 0xe8, 0x2a, 0x3e, 0x07, 0xb7}};
inline constexpr IID IID_ID3D11VertexShader = {
    0x3b301d64, 0xd678, 0x4289, {0x88, 0x97, 0x22, 0xf8, 0x92, 0x8b, 0x72, 0xf3}};
inline constexpr IID IID_ID3D11PixelShader = {
    0xea82e40d, 0x51dc, 0x4f33, {0x93, 0xd4, 0xdb, 0x7c, 0x91, 0x25, 0xae, 0x8c}};
inline constexpr IID IID_ID3D11GeometryShader = {
    0x38325b96, 0xeffb, 0x4022, {0xba, 0x02, 0x2e, 0x79, 0x5b, 0x70, 0x27, 0x5c}};
inline constexpr IID IID_ID3D11BlendState = {
    0x75b68faa, 0x347d, 0x4159, {0x8f, 0x45, 0xa0, 0x64, 0x0f, 0x01, 0xcd, 0x9a}};
inline constexpr IID IID_ID3D11DepthStencilState = {
    0x03823efb, 0x8d8f, 0x4e1c, {0x9a, 0xa2, 0xf6, 0x4b, 0xb2, 0xcb, 0xfd, 0xf1}};
inline constexpr IID IID_ID3D11RasterizerState = {
    0x9bb4ab81, 0xab1a, 0x4d8f, {0xb5, 0x06, 0xfc, 0x04, 0x20, 0x0b, 0x6e, 0xe7}};
inline constexpr IID IID_ID3D11SamplerState = {
    0xda6fea51, 0x564c, 0x4487, {0x98, 0x10, 0xf0, 0xd0, 0xf9, 0xb4, 0xe3, 0xa5}};

// A half-open region: right, bottom and back are one past the last texel, so left 2 and right 6
// cover four columns. A buffer uses left and right as byte offsets, with top 0, bottom 1, front 0
// and back 1.
struct D3D11_BOX {
  UINT left;
  UINT top;
  UINT front;
  UINT right;
  UINT bottom;
  UINT back;
};

// Maps clip space onto the target: x from -1 to 1 spans TopLeftX to TopLeftX + Width, so with
// Width 800 at 0, x = 0 lands at 400; depth 0 to 1 spans MinDepth to MaxDepth.
struct D3D11_VIEWPORT {
  FLOAT TopLeftX;
  FLOAT TopLeftY;
  FLOAT Width;
  FLOAT Height;
  FLOAT MinDepth;
  FLOAT MaxDepth;
};

// Initial bytes of one subresource. SysMemPitch is the byte step between rows and SysMemSlicePitch
// the step between depth slices of a 3D texture; a 64-texel RGBA8 row needs a pitch of at least
// 256.
struct D3D11_SUBRESOURCE_DATA {
  const void* pSysMem;
  UINT SysMemPitch;
  UINT SysMemSlicePitch;
};

// Filled by Map: pData is used only until the matching Unmap, and rows are stepped by RowPitch,
// not by width times texel size.
struct D3D11_MAPPED_SUBRESOURCE {
  void* pData;
  UINT RowPitch;
  UINT DepthPitch;
};

// ByteWidth is the whole buffer in bytes; StructureByteStride is the size of one element when the
// buffer is read as structured.
struct D3D11_BUFFER_DESC {
  UINT ByteWidth;
  D3D11_USAGE Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
  UINT StructureByteStride;
};

// A subresource index is mip + slice × MipLevels, so with 3 levels, slice 1 level 2 is index 5.
// That matches the order CreateTexture2D reads its data in.
struct D3D11_TEXTURE2D_DESC {
  UINT Width;
  UINT Height;
  UINT MipLevels;
  UINT ArraySize;
  DXGI_FORMAT Format;
  // Count 1 with Quality 0 makes an ordinary texture; more samples make a multisampled one.
  DXGI_SAMPLE_DESC SampleDesc;
  D3D11_USAGE Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
};

// A 3D texture has Depth slices per level in place of array slices, and no sample description.
struct D3D11_TEXTURE3D_DESC {
  UINT Width;
  UINT Height;
  UINT Depth;
  UINT MipLevels;
  DXGI_FORMAT Format;
  D3D11_USAGE Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
};

// MostDetailedMip is the first level seen and MipLevels how many follow from it.
struct D3D11_TEX2D_SRV {
  UINT MostDetailedMip;
  UINT MipLevels;
};
// FirstArraySlice and ArraySize choose which slices the view sees.
struct D3D11_TEX2D_ARRAY_SRV {
  UINT MostDetailedMip;
  UINT MipLevels;
  UINT FirstArraySlice;
  UINT ArraySize;
};
// A multisampled view covers the whole texture, leaving nothing to choose.
struct D3D11_TEX2DMS_SRV {
  UINT UnusedField_NothingToDefine;
};
struct D3D11_TEX2DMS_ARRAY_SRV {
  UINT FirstArraySlice;
  UINT ArraySize;
};
struct D3D11_TEX3D_SRV {
  UINT MostDetailedMip;
  UINT MipLevels;
};
// A cube view sees six array slices as the faces of one cube.
struct D3D11_TEXCUBE_SRV {
  UINT MostDetailedMip;
  UINT MipLevels;
};

// Only the union member named by ViewDimension is read. Format may differ from the resource's when
// the resource is typeless, as CreateShaderResourceView describes.
struct D3D11_SHADER_RESOURCE_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D11_SRV_DIMENSION ViewDimension;
  union {
    D3D11_TEX2D_SRV Texture2D;
    D3D11_TEX2D_ARRAY_SRV Texture2DArray;
    D3D11_TEX2DMS_SRV Texture2DMS;
    D3D11_TEX2DMS_ARRAY_SRV Texture2DMSArray;
    D3D11_TEX3D_SRV Texture3D;
    D3D11_TEXCUBE_SRV TextureCube;
  };
};

// MipSlice is the single level drawn into; a render target view never spans several levels.
struct D3D11_TEX2D_RTV {
  UINT MipSlice;
};
struct D3D11_TEX2D_ARRAY_RTV {
  UINT MipSlice;
  UINT FirstArraySlice;
  UINT ArraySize;
};
struct D3D11_TEX2DMS_RTV {
  UINT UnusedField_NothingToDefine;
};

struct D3D11_RENDER_TARGET_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D11_RTV_DIMENSION ViewDimension;
  union {
    D3D11_TEX2D_RTV Texture2D;
    D3D11_TEX2D_ARRAY_RTV Texture2DArray;
    D3D11_TEX2DMS_RTV Texture2DMS;
  };
};

struct D3D11_TEX2D_DSV {
  UINT MipSlice;
};
struct D3D11_TEX2D_ARRAY_DSV {
  UINT MipSlice;
  UINT FirstArraySlice;
  UINT ArraySize;
};
struct D3D11_TEX2DMS_DSV {
  UINT UnusedField_NothingToDefine;
};

// Unlike the other view descriptions, a Flags field comes before the union; 0 leaves depth and
// stencil writable through the view.
struct D3D11_DEPTH_STENCIL_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D11_DSV_DIMENSION ViewDimension;
  UINT Flags;
  union {
    D3D11_TEX2D_DSV Texture2D;
    D3D11_TEX2D_ARRAY_DSV Texture2DArray;
    D3D11_TEX2DMS_DSV Texture2DMS;
  };
};

// One vertex attribute. SemanticName and SemanticIndex match it to a shader input, so index 1 of
// TEXCOORD is the second one. InputSlot names the vertex buffer slot, and AlignedByteOffset gives
// the element's place in a vertex.
struct D3D11_INPUT_ELEMENT_DESC {
  LPCSTR SemanticName;
  UINT SemanticIndex;
  DXGI_FORMAT Format;
  UINT InputSlot;
  UINT AlignedByteOffset;
  D3D11_INPUT_CLASSIFICATION InputSlotClass;
  UINT InstanceDataStepRate;
};

// With BlendEnable false the pixel's color is written as it is, limited only by
// RenderTargetWriteMask.
struct D3D11_RENDER_TARGET_BLEND_DESC {
  BOOL BlendEnable;
  D3D11_BLEND SrcBlend;
  D3D11_BLEND DestBlend;
  D3D11_BLEND_OP BlendOp;
  D3D11_BLEND SrcBlendAlpha;
  D3D11_BLEND DestBlendAlpha;
  D3D11_BLEND_OP BlendOpAlpha;
  UINT8 RenderTargetWriteMask;
};

// With IndependentBlendEnable false, RenderTarget[0] applies to all eight targets.
struct D3D11_BLEND_DESC {
  BOOL AlphaToCoverageEnable;
  BOOL IndependentBlendEnable;
  D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
};

// One facing's operations: for a failed stencil test, for a passed stencil but failed depth test,
// and for passing both. StencilFunc compares the reference from OMSetDepthStencilState with the
// stored value, both masked by StencilReadMask.
struct D3D11_DEPTH_STENCILOP_DESC {
  D3D11_STENCIL_OP StencilFailOp;
  D3D11_STENCIL_OP StencilDepthFailOp;
  D3D11_STENCIL_OP StencilPassOp;
  D3D11_COMPARISON_FUNC StencilFunc;
};

// FrontFace applies to triangles facing the viewer and BackFace to the rest; StencilWriteMask
// limits which stencil bits change.
struct D3D11_DEPTH_STENCIL_DESC {
  BOOL DepthEnable;
  D3D11_DEPTH_WRITE_MASK DepthWriteMask;
  D3D11_COMPARISON_FUNC DepthFunc;
  BOOL StencilEnable;
  UINT8 StencilReadMask;
  UINT8 StencilWriteMask;
  D3D11_DEPTH_STENCILOP_DESC FrontFace;
  D3D11_DEPTH_STENCILOP_DESC BackFace;
};

// FrontCounterClockwise decides which winding counts as front for CullMode; the three bias fields
// offset depth before the test.
struct D3D11_RASTERIZER_DESC {
  D3D11_FILL_MODE FillMode;
  D3D11_CULL_MODE CullMode;
  BOOL FrontCounterClockwise;
  INT DepthBias;
  FLOAT DepthBiasClamp;
  FLOAT SlopeScaledDepthBias;
  BOOL DepthClipEnable;
  BOOL ScissorEnable;
  BOOL MultisampleEnable;
  BOOL AntialiasedLineEnable;
};

// MinLOD and MaxLOD clamp the mip level sampled. MaxAnisotropy matters only to anisotropic
// filters, BorderColor only to BORDER addressing and ComparisonFunc only to comparison filters.
struct D3D11_SAMPLER_DESC {
  D3D11_FILTER Filter;
  D3D11_TEXTURE_ADDRESS_MODE AddressU;
  D3D11_TEXTURE_ADDRESS_MODE AddressV;
  D3D11_TEXTURE_ADDRESS_MODE AddressW;
  FLOAT MipLODBias;
  UINT MaxAnisotropy;
  D3D11_COMPARISON_FUNC ComparisonFunc;
  FLOAT BorderColor[4];
  FLOAT MinLOD;
  FLOAT MaxLOD;
};

// Declared ahead so that ID3D11DeviceChild::GetDevice can name it before the device class is
// defined.
class ID3D11Device;

// Resources, views, shaders and state objects all derive from it, so each can give back the device
// that made it; the caller releases the reference it receives.
class ID3D11DeviceChild : public IUnknown {
 public:
  // The device that made the object, with a reference.
  virtual void GetDevice(ID3D11Device** device) = 0;
};

// The kind tells which interface with a GetDesc the resource can be read through.
class ID3D11Resource : public ID3D11DeviceChild {
 public:
  virtual void GetType(D3D11_RESOURCE_DIMENSION* dimension) = 0;
};

class ID3D11Buffer : public ID3D11Resource {
 public:
  virtual void GetDesc(D3D11_BUFFER_DESC* desc) = 0;
};

class ID3D11Texture2D : public ID3D11Resource {
 public:
  virtual void GetDesc(D3D11_TEXTURE2D_DESC* desc) = 0;
};

class ID3D11Texture3D : public ID3D11Resource {
 public:
  virtual void GetDesc(D3D11_TEXTURE3D_DESC* desc) = 0;
};

// Common base of the three view kinds.
class ID3D11View : public ID3D11DeviceChild {
 public:
  // The viewed resource, with a reference.
  virtual void GetResource(ID3D11Resource** resource) = 0;
};

class ID3D11ShaderResourceView : public ID3D11View {
 public:
  virtual void GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc) = 0;
};

class ID3D11RenderTargetView : public ID3D11View {
 public:
  virtual void GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* desc) = 0;
};

class ID3D11DepthStencilView : public ID3D11View {
 public:
  virtual void GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC* desc) = 0;
};

// Interfaces with no methods of their own, reached only through IUnknown and GetDevice.
class ID3D11InputLayout : public ID3D11DeviceChild {};
class ID3D11VertexShader : public ID3D11DeviceChild {};
class ID3D11PixelShader : public ID3D11DeviceChild {};
class ID3D11GeometryShader : public ID3D11DeviceChild {};
// Never made by this device; the context's setters take them to unbind.
class ID3D11HullShader : public ID3D11DeviceChild {};
class ID3D11DomainShader : public ID3D11DeviceChild {};
class ID3D11ComputeShader : public ID3D11DeviceChild {};
class ID3D11ClassInstance : public ID3D11DeviceChild {};
class ID3D11ClassLinkage : public ID3D11DeviceChild {};

// State objects have no setters, so changing a state means creating another object.
class ID3D11BlendState : public ID3D11DeviceChild {
 public:
  virtual void GetDesc(D3D11_BLEND_DESC* desc) = 0;
};

class ID3D11DepthStencilState : public ID3D11DeviceChild {
 public:
  virtual void GetDesc(D3D11_DEPTH_STENCIL_DESC* desc) = 0;
};

class ID3D11RasterizerState : public ID3D11DeviceChild {
 public:
  virtual void GetDesc(D3D11_RASTERIZER_DESC* desc) = 0;
};

class ID3D11SamplerState : public ID3D11DeviceChild {
 public:
  virtual void GetDesc(D3D11_SAMPLER_DESC* desc) = 0;
};

// Void methods that are handed bad arguments change nothing and report a
// stand-in error (platform/d3d/DeviceObservation.h).
class ID3D11DeviceContext : public ID3D11DeviceChild {
 public:
  // startSlot + count must stay within the 14 constant buffer slots, and buffers holds count
  // entries.
  virtual void VSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) = 0;
  // startSlot + count stays within the 128 shader resource slots.
  virtual void PSSetShaderResources(UINT startSlot, UINT count,
                                    ID3D11ShaderResourceView* const* views) = 0;
  // With instances null and instanceCount 0, only the shader is bound.
  virtual void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances,
                           UINT instanceCount) = 0;
  // startSlot + count stays within the 16 sampler slots.
  virtual void PSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) = 0;
  virtual void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances,
                           UINT instanceCount) = 0;
  // Reads indexCount indices from the bound index buffer, starting at startIndex, and adds
  // baseVertex to each; index 3 with baseVertex 10 fetches vertex 13.
  virtual void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) = 0;
  // Draws vertexCount vertices in the current topology from startVertex, without an index buffer.
  virtual void Draw(UINT vertexCount, UINT startVertex) = 0;
  // WRITE_DISCARD (and WRITE_NO_OVERWRITE for vertex and index buffers) on
  // dynamic resources; READ, WRITE and READ_WRITE on staging ones, as their
  // CPU access allows. A discarded resource's old bytes are gone.
  virtual HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                      D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
  // Ends a Map of the same resource and subresource; the pointer Map gave out is not to be used
  // afterwards.
  virtual void Unmap(ID3D11Resource* resource, UINT subresource) = 0;
  virtual void PSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) = 0;
  virtual void IASetInputLayout(ID3D11InputLayout* layout) = 0;
  // strides and offsets hold count byte values, one per buffer; vertex i in slot s is read at
  // offsets[s] + i × strides[s].
  virtual void IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers,
                                  const UINT* strides, const UINT* offsets) = 0;
  // With 16-bit indices and offset 8, startIndex 4 of DrawIndexed reads from byte 8 + 4 × 2 = 16.
  virtual void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) = 0;
  virtual void GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const* instances,
                           UINT instanceCount) = 0;
  virtual void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) = 0;
  virtual void VSSetShaderResources(UINT startSlot, UINT count,
                                    ID3D11ShaderResourceView* const* views) = 0;
  virtual void GSSetShaderResources(UINT startSlot, UINT count,
                                    ID3D11ShaderResourceView* const* views) = 0;
  // Binding a resource for output unbinds its shader-resource views, and a
  // view of a resource bound for output is bound as null, as on the platform.
  virtual void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                  ID3D11DepthStencilView* depthView) = 0;
  // blendFactor feeds BLEND_FACTOR and INV_BLEND_FACTOR, and sampleMask usually is
  // D3D11_DEFAULT_SAMPLE_MASK.
  virtual void OMSetBlendState(ID3D11BlendState* state, const FLOAT blendFactor[4],
                               UINT sampleMask) = 0;
  // stencilRef is the reference value that StencilFunc compares against.
  virtual void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) = 0;
  virtual void RSSetState(ID3D11RasterizerState* state) = 0;
  // count may reach D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE, and viewports holds
  // count entries.
  virtual void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) = 0;
  // A null box copies the whole source subresource.
  virtual void CopySubresourceRegion(ID3D11Resource* destination, UINT destinationSubresource,
                                     UINT x, UINT y, UINT z, ID3D11Resource* source,
                                     UINT sourceSubresource, const D3D11_BOX* box) = 0;
  // Both resources of one kind, shape, sample count and format family.
  virtual void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) = 0;
  // Default-usage resources only; a null box writes the whole subresource.
  virtual void UpdateSubresource(ID3D11Resource* destination, UINT subresource,
                                 const D3D11_BOX* box, const void* data, UINT rowPitch,
                                 UINT depthPitch) = 0;
  // The color is red, green, blue, alpha, written into every texel the view reaches.
  virtual void ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) = 0;
  // flags takes D3D11_CLEAR_DEPTH and D3D11_CLEAR_STENCIL; depth is set only with the first and
  // stencil only with the second.
  virtual void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth,
                                     UINT8 stencil) = 0;
  // Samples are kept as one, so a resolve copies.
  virtual void ResolveSubresource(ID3D11Resource* destination, UINT destinationSubresource,
                                  ID3D11Resource* source, UINT sourceSubresource,
                                  DXGI_FORMAT format) = 0;
  virtual void HSSetShader(ID3D11HullShader* shader, ID3D11ClassInstance* const* instances,
                           UINT instanceCount) = 0;
  virtual void DSSetShader(ID3D11DomainShader* shader, ID3D11ClassInstance* const* instances,
                           UINT instanceCount) = 0;
  virtual void CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const* instances,
                           UINT instanceCount) = 0;
  // Unbinds everything and returns every setting to its default.
  virtual void ClearState() = 0;
  virtual void Flush() = 0;
};

// Creators check their arguments first: E_INVALIDARG for a bad one, S_FALSE
// for good ones with a null result pointer (nothing is made).
class ID3D11Device : public IUnknown {
 public:
  // For a buffer, data->pSysMem supplies ByteWidth bytes, and its pitches are not needed.
  virtual HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                               ID3D11Buffer** buffer) = 0;
  // Data: one entry per subresource (mip levels of slice 0 first).
  virtual HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc,
                                  const D3D11_SUBRESOURCE_DATA* data,
                                  ID3D11Texture2D** texture) = 0;
  // Data holds one entry per mip level, each using both row and slice pitch.
  virtual HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc,
                                  const D3D11_SUBRESOURCE_DATA* data,
                                  ID3D11Texture3D** texture) = 0;
  // A null description views the whole resource in its own (typed) format.
  // A typeless resource is seen through a typed member of its family.
  virtual HRESULT CreateShaderResourceView(ID3D11Resource* resource,
                                           const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                           ID3D11ShaderResourceView** view) = 0;
  virtual HRESULT CreateRenderTargetView(ID3D11Resource* resource,
                                         const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                         ID3D11RenderTargetView** view) = 0;
  virtual HRESULT CreateDepthStencilView(ID3D11Resource* resource,
                                         const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                         ID3D11DepthStencilView** view) = 0;
  // The elements are matched by semantic against signatureCode, the compiled bytes of a vertex
  // shader, so the layout fits shaders with that input signature.
  virtual HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                                    const void* signatureCode, SIZE_T codeLength,
                                    ID3D11InputLayout** layout) = 0;
  // code is compiled shader bytecode of codeLength bytes; linkage is null when class linkage is
  // unused.
  virtual HRESULT CreateVertexShader(const void* code, SIZE_T codeLength,
                                     ID3D11ClassLinkage* linkage, ID3D11VertexShader** shader) = 0;
  virtual HRESULT CreateGeometryShader(const void* code, SIZE_T codeLength,
                                       ID3D11ClassLinkage* linkage,
                                       ID3D11GeometryShader** shader) = 0;
  virtual HRESULT CreatePixelShader(const void* code, SIZE_T codeLength,
                                    ID3D11ClassLinkage* linkage, ID3D11PixelShader** shader) = 0;
  virtual HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) = 0;
  virtual HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                          ID3D11DepthStencilState** state) = 0;
  virtual HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc,
                                        ID3D11RasterizerState** state) = 0;
  virtual HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc,
                                     ID3D11SamplerState** state) = 0;
  // The profile's support bits; E_FAIL for a format the device does not know.
  virtual HRESULT CheckFormatSupport(DXGI_FORMAT format, UINT* support) = 0;
  // The profile's quality levels for the count; 0 when the count is not supported.
  virtual HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount,
                                                UINT* levels) = 0;
  // The level picked at creation, as compared in D3D11CreateDevice; a device on 11_0 reports
  // 0xb000.
  virtual D3D_FEATURE_LEVEL GetFeatureLevel() = 0;
  // Hands out the context with a reference that the caller releases.
  virtual void GetImmediateContext(ID3D11DeviceContext** context) = 0;
};

// "d3d11.dll"'s entry. With an adapter the driver type must be UNKNOWN;
// without one, HARDWARE takes the first adapter. The device takes the first
// level of the list that the profile's level reaches; none at 11_0 or above:
// DXGI_ERROR_UNSUPPORTED.
HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software,
                          UINT flags, const D3D_FEATURE_LEVEL* featureLevels, UINT levelCount,
                          UINT sdkVersion, ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel,
                          ID3D11DeviceContext** context);

}  // namespace platform
