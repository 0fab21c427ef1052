// Direct3D 9 and 9Ex as the library uses them: the object that reports the
// adapters and makes devices, the device with its resources, states and
// draws, and the swap chain. "d3d9.dll" answers only while a device profile
// offers it (platform/d3d/DeviceProfile.h); the devices live in memory and
// keep real bytes for every resource.
#pragma once

#include <cstdint>

#include "platform/GdiTypes.h"
#include "platform/UserTypes.h"
#include "platform/WinTypes.h"
#include "platform/com/ComTypes.h"
#include "platform/com/Unknown.h"
#include "platform/dxgi/Dxgi.h"  // LUID

namespace platform {

constexpr UINT D3D_SDK_VERSION = 32;

constexpr HRESULT D3D_OK = S_OK;
// The D3DERR_ codes have the top (severity) bit of an HRESULT set, so FAILED is true for each of
// them. The codes from here to D3DERR_TOOMANYOPERATIONS are the answers the Direct3D 9 contract
// gives for invalid texture-stage setups.
constexpr HRESULT D3DERR_WRONGTEXTUREFORMAT = static_cast<HRESULT>(0x88760818u);
constexpr HRESULT D3DERR_UNSUPPORTEDCOLOROPERATION = static_cast<HRESULT>(0x88760819u);
constexpr HRESULT D3DERR_UNSUPPORTEDCOLORARG = static_cast<HRESULT>(0x8876081Au);
constexpr HRESULT D3DERR_UNSUPPORTEDALPHAOPERATION = static_cast<HRESULT>(0x8876081Bu);
constexpr HRESULT D3DERR_UNSUPPORTEDALPHAARG = static_cast<HRESULT>(0x8876081Cu);
constexpr HRESULT D3DERR_TOOMANYOPERATIONS = static_cast<HRESULT>(0x8876081Du);
constexpr HRESULT D3DERR_DRIVERINTERNALERROR = static_cast<HRESULT>(0x88760827u);
constexpr HRESULT D3DERR_NOTFOUND = static_cast<HRESULT>(0x88760866u);
constexpr HRESULT D3DERR_MOREDATA = static_cast<HRESULT>(0x88760867u);
// These are the two lost-device answers of Direct3D 9. D3DERR_DEVICELOST holds while the device
// cannot yet be reset, and D3DERR_DEVICENOTRESET holds once Reset may be called.
constexpr HRESULT D3DERR_DEVICELOST = static_cast<HRESULT>(0x88760868u);
constexpr HRESULT D3DERR_DEVICENOTRESET = static_cast<HRESULT>(0x88760869u);
constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086Au);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017Cu);
constexpr HRESULT D3DERR_INVALIDDEVICE = static_cast<HRESULT>(0x8876086Bu);
constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);
// Under Direct3D 9 this is the answer to a lock made with D3DLOCK_DONOTWAIT while the resource is
// still in use.
constexpr HRESULT D3DERR_WASSTILLDRAWING = static_cast<HRESULT>(0x8876021Cu);
constexpr HRESULT D3DERR_DEVICEREMOVED = static_cast<HRESULT>(0x88760870u);
constexpr HRESULT D3DERR_DEVICEHUNG = static_cast<HRESULT>(0x88760874u);
// These four codes lack the severity bit, so SUCCEEDED holds for them even though none equals
// D3D_OK. A test written as == D3D_OK therefore treats them as failures. D3DOK_NOAUTOGEN is the
// CheckDeviceFormat answer for a format that is usable but cannot have its mip levels generated.
constexpr HRESULT S_NOT_RESIDENT = static_cast<HRESULT>(0x08760875u);
constexpr HRESULT S_PRESENT_MODE_CHANGED = static_cast<HRESULT>(0x08760877u);
constexpr HRESULT S_PRESENT_OCCLUDED = static_cast<HRESULT>(0x08760878u);
constexpr HRESULT D3DOK_NOAUTOGEN = static_cast<HRESULT>(0x0876086Fu);

// Adapter ordinals run from 0 up to GetAdapterCount() minus 1, and 0 names the first adapter.
constexpr UINT D3DADAPTER_DEFAULT = 0;

using D3DCOLOR = DWORD;
// Alpha goes in the top byte and blue in the bottom byte. Each argument is masked to its low 8
// bits first, so an out-of-range value wraps instead of spilling into the next channel. Example:
// D3DCOLOR_ARGB(255, 0x12, 0x34, 0x56) is 0xFF123456, and a red of 0x112 contributes only 0x12.
constexpr D3DCOLOR D3DCOLOR_ARGB(UINT a, UINT r, UINT g, UINT b) {
  return ((a & 0xFF) << 24) | ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
}

// The first character lands in the lowest byte, so D3DMakeFourCC('A', 'B', 'C', 'D') is
// 0x44434241. Each char passes through uint8_t before widening, so a negative char cannot
// sign-extend over the higher bytes.
constexpr DWORD D3DMakeFourCC(char a, char b, char c, char d) {
  return DWORD(uint8_t(a)) | (DWORD(uint8_t(b)) << 8) | (DWORD(uint8_t(c)) << 16) |
         (DWORD(uint8_t(d)) << 24);
}

using D3DFORMAT = DWORD;
// Plain formats are small numbers, but the DXT formats below are four-character codes in the
// billions. A format value therefore cannot index a small table directly.
constexpr D3DFORMAT D3DFMT_UNKNOWN = 0;
constexpr D3DFORMAT D3DFMT_R8G8B8 = 20;
// The name lists channels from the high bit down. A D3DFMT_A8R8G8B8 pixel read as a little-endian
// DWORD is therefore a D3DCOLOR, with bytes in memory running blue, green, red, alpha. X8R8G8B8
// uses the same layout and leaves the top byte unused.
constexpr D3DFORMAT D3DFMT_A8R8G8B8 = 21;
constexpr D3DFORMAT D3DFMT_X8R8G8B8 = 22;
constexpr D3DFORMAT D3DFMT_R5G6B5 = 23;
constexpr D3DFORMAT D3DFMT_X1R5G5B5 = 24;
constexpr D3DFORMAT D3DFMT_A1R5G5B5 = 25;
constexpr D3DFORMAT D3DFMT_A4R4G4B4 = 26;
constexpr D3DFORMAT D3DFMT_R3G3B2 = 27;
constexpr D3DFORMAT D3DFMT_A8 = 28;
constexpr D3DFORMAT D3DFMT_A8R3G3B2 = 29;
constexpr D3DFORMAT D3DFMT_X4R4G4B4 = 30;
constexpr D3DFORMAT D3DFMT_A2B10G10R10 = 31;
// A8B8G8R8 reverses the colour order of A8R8G8B8, so red sits in the low byte of the DWORD.
constexpr D3DFORMAT D3DFMT_A8B8G8R8 = 32;
constexpr D3DFORMAT D3DFMT_X8B8G8R8 = 33;
constexpr D3DFORMAT D3DFMT_G16R16 = 34;
constexpr D3DFORMAT D3DFMT_A2R10G10B10 = 35;
constexpr D3DFORMAT D3DFMT_A16B16G16R16 = 36;
constexpr D3DFORMAT D3DFMT_A8P8 = 40;
constexpr D3DFORMAT D3DFMT_P8 = 41;
constexpr D3DFORMAT D3DFMT_L8 = 50;
constexpr D3DFORMAT D3DFMT_A8L8 = 51;
constexpr D3DFORMAT D3DFMT_A4L4 = 52;
constexpr D3DFORMAT D3DFMT_V8U8 = 60;
constexpr D3DFORMAT D3DFMT_L6V5U5 = 61;
constexpr D3DFORMAT D3DFMT_X8L8V8U8 = 62;
constexpr D3DFORMAT D3DFMT_Q8W8V8U8 = 63;
constexpr D3DFORMAT D3DFMT_V16U16 = 64;
constexpr D3DFORMAT D3DFMT_A2W10V10U10 = 67;
// The depth formats hold depth bits and, where S is named, stencil bits. Under the Direct3D 9
// rules, only the _LOCKABLE ones may be locked.
constexpr D3DFORMAT D3DFMT_D16_LOCKABLE = 70;
constexpr D3DFORMAT D3DFMT_D32 = 71;
constexpr D3DFORMAT D3DFMT_D15S1 = 73;
constexpr D3DFORMAT D3DFMT_D24S8 = 75;
constexpr D3DFORMAT D3DFMT_D24X8 = 77;
constexpr D3DFORMAT D3DFMT_D24X4S4 = 79;
constexpr D3DFORMAT D3DFMT_D16 = 80;
constexpr D3DFORMAT D3DFMT_L16 = 81;
constexpr D3DFORMAT D3DFMT_D32F_LOCKABLE = 82;
constexpr D3DFORMAT D3DFMT_D24FS8 = 83;
// These three describe buffers, not pixels. CreateIndexBuffer and DrawIndexedPrimitiveUP take
// INDEX16 or INDEX32 to choose 2-byte or 4-byte indices.
constexpr D3DFORMAT D3DFMT_VERTEXDATA = 100;
constexpr D3DFORMAT D3DFMT_INDEX16 = 101;
constexpr D3DFORMAT D3DFMT_INDEX32 = 102;
constexpr D3DFORMAT D3DFMT_Q16W16V16U16 = 110;
// R16F to A16B16G16R16F store a half float per channel, and R32F to A32B32G32R32F store a full
// float per channel.
constexpr D3DFORMAT D3DFMT_R16F = 111;
constexpr D3DFORMAT D3DFMT_G16R16F = 112;
constexpr D3DFORMAT D3DFMT_A16B16G16R16F = 113;
constexpr D3DFORMAT D3DFMT_R32F = 114;
constexpr D3DFORMAT D3DFMT_G32R32F = 115;
constexpr D3DFORMAT D3DFMT_A32B32G32R32F = 116;
// Block-compressed formats store 4×4 pixel blocks: 8 bytes per block for DXT1 and 16 for DXT2 to
// DXT5. A 64×64 DXT1 level therefore takes 16×16 blocks × 8 = 2048 bytes, and a side below 4 still
// takes one whole block.
constexpr D3DFORMAT D3DFMT_DXT1 = D3DMakeFourCC('D', 'X', 'T', '1');
constexpr D3DFORMAT D3DFMT_DXT2 = D3DMakeFourCC('D', 'X', 'T', '2');
constexpr D3DFORMAT D3DFMT_DXT3 = D3DMakeFourCC('D', 'X', 'T', '3');
constexpr D3DFORMAT D3DFMT_DXT4 = D3DMakeFourCC('D', 'X', 'T', '4');
constexpr D3DFORMAT D3DFMT_DXT5 = D3DMakeFourCC('D', 'X', 'T', '5');

using D3DDEVTYPE = UINT;
constexpr D3DDEVTYPE D3DDEVTYPE_HAL = 1;
constexpr D3DDEVTYPE D3DDEVTYPE_REF = 2;
constexpr D3DDEVTYPE D3DDEVTYPE_SW = 3;
constexpr D3DDEVTYPE D3DDEVTYPE_NULLREF = 4;

// Behaviour flags for CreateDevice are ORed bits. Under Direct3D 9, exactly one of the three
// VERTEXPROCESSING flags must be set, and PUREDEVICE requires hardware vertex processing.
constexpr DWORD D3DCREATE_FPU_PRESERVE = 0x2;
constexpr DWORD D3DCREATE_MULTITHREADED = 0x4;
constexpr DWORD D3DCREATE_PUREDEVICE = 0x10;
constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr DWORD D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;
constexpr DWORD D3DCREATE_NOWINDOWCHANGES = 0x800;

using D3DPOOL = UINT;
// Under Direct3D 9, DEFAULT resources belong to the device and must be released before Reset,
// while MANAGED ones survive Reset. SYSTEMMEM surfaces are the sources and destinations of copies
// such as UpdateSurface and GetRenderTargetData. SCRATCH resources can be locked but never bound.
constexpr D3DPOOL D3DPOOL_DEFAULT = 0;
constexpr D3DPOOL D3DPOOL_MANAGED = 1;
constexpr D3DPOOL D3DPOOL_SYSTEMMEM = 2;
constexpr D3DPOOL D3DPOOL_SCRATCH = 3;

// Creation usages occupy the low bits. A texture level can be passed to SetRenderTarget or
// SetDepthStencilSurface only if it was created with RENDERTARGET or DEPTHSTENCIL.
constexpr DWORD D3DUSAGE_RENDERTARGET = 0x1;
constexpr DWORD D3DUSAGE_DEPTHSTENCIL = 0x2;
constexpr DWORD D3DUSAGE_WRITEONLY = 0x8;
constexpr DWORD D3DUSAGE_SOFTWAREPROCESSING = 0x10;
constexpr DWORD D3DUSAGE_DONOTCLIP = 0x20;
constexpr DWORD D3DUSAGE_POINTS = 0x40;
// DYNAMIC marks a resource that is locked often, which is the case D3DLOCK_DISCARD and
// D3DLOCK_NOOVERWRITE serve. AUTOGENMIPMAP has the lower levels built from level 0 with the
// texture's auto-gen filter.
constexpr DWORD D3DUSAGE_DYNAMIC = 0x200;
constexpr DWORD D3DUSAGE_AUTOGENMIPMAP = 0x400;
// The QUERY_ bits from 0x8000 up are not creation usages. They only go to
// IDirect3D9::CheckDeviceFormat, to ask whether a format supports sRGB reads or writes, filtering,
// blending, vertex sampling or wrap-and-mip.
constexpr DWORD D3DUSAGE_QUERY_LEGACYBUMPMAP = 0x8000;
constexpr DWORD D3DUSAGE_QUERY_SRGBREAD = 0x10000;
constexpr DWORD D3DUSAGE_QUERY_FILTER = 0x20000;
constexpr DWORD D3DUSAGE_QUERY_SRGBWRITE = 0x40000;
constexpr DWORD D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING = 0x80000;
constexpr DWORD D3DUSAGE_QUERY_VERTEXTEXTURE = 0x100000;
constexpr DWORD D3DUSAGE_QUERY_WRAPANDMIP = 0x200000;

using D3DRESOURCETYPE = UINT;
// GetType answers with one of these, the desc structs' Type field holds one, and CheckDeviceFormat
// takes one as its resource type.
constexpr D3DRESOURCETYPE D3DRTYPE_SURFACE = 1;
constexpr D3DRESOURCETYPE D3DRTYPE_VOLUME = 2;
constexpr D3DRESOURCETYPE D3DRTYPE_TEXTURE = 3;
constexpr D3DRESOURCETYPE D3DRTYPE_VOLUMETEXTURE = 4;
constexpr D3DRESOURCETYPE D3DRTYPE_CUBETEXTURE = 5;
constexpr D3DRESOURCETYPE D3DRTYPE_VERTEXBUFFER = 6;
constexpr D3DRESOURCETYPE D3DRTYPE_INDEXBUFFER = 7;

// Lock flags are ORed. READONLY promises no writes. DISCARD gives up the whole previous content of
// a dynamic resource. NOOVERWRITE promises not to touch data an earlier draw still reads.
// DONOTWAIT turns a wait into D3DERR_WASSTILLDRAWING.
constexpr DWORD D3DLOCK_READONLY = 0x10;
constexpr DWORD D3DLOCK_NOSYSLOCK = 0x800;
constexpr DWORD D3DLOCK_NOOVERWRITE = 0x1000;
constexpr DWORD D3DLOCK_DISCARD = 0x2000;
constexpr DWORD D3DLOCK_DONOTWAIT = 0x4000;
constexpr DWORD D3DLOCK_NO_DIRTY_UPDATE = 0x8000;

using D3DMULTISAMPLE_TYPE = UINT;
// In Direct3D 9, values 2 to 16 are sample counts, so only 16 is named among them. The quality
// argument paired with a type must stay below the level count CheckDeviceMultiSampleType reports
// for it.
constexpr D3DMULTISAMPLE_TYPE D3DMULTISAMPLE_NONE = 0;
constexpr D3DMULTISAMPLE_TYPE D3DMULTISAMPLE_NONMASKABLE = 1;
constexpr D3DMULTISAMPLE_TYPE D3DMULTISAMPLE_16_SAMPLES = 16;

using D3DSWAPEFFECT = UINT;
// D3DPRESENT_PARAMETERS::SwapEffect takes one of these. FLIPEX belongs to 9Ex devices, and DISCARD
// leaves the back buffer's content undefined after Present.
constexpr D3DSWAPEFFECT D3DSWAPEFFECT_DISCARD = 1;
constexpr D3DSWAPEFFECT D3DSWAPEFFECT_FLIP = 2;
constexpr D3DSWAPEFFECT D3DSWAPEFFECT_COPY = 3;
constexpr D3DSWAPEFFECT D3DSWAPEFFECT_OVERLAY = 4;
constexpr D3DSWAPEFFECT D3DSWAPEFFECT_FLIPEX = 5;

// Each interval is a single bit, so D3DCAPS9::PresentationIntervals can list several. DEFAULT (0)
// waits for one vertical blank, and IMMEDIATE, the top bit, waits for none.
constexpr UINT D3DPRESENT_INTERVAL_DEFAULT = 0;
constexpr UINT D3DPRESENT_INTERVAL_ONE = 0x1;
constexpr UINT D3DPRESENT_INTERVAL_TWO = 0x2;
constexpr UINT D3DPRESENT_INTERVAL_THREE = 0x4;
constexpr UINT D3DPRESENT_INTERVAL_FOUR = 0x8;
constexpr UINT D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;

// These are the bits of D3DPRESENT_PARAMETERS::Flags. LOCKABLE_BACKBUFFER allows LockRect on the
// back buffer, and DISCARD_DEPTHSTENCIL lets the automatic depth surface's content be dropped
// after each Present.
constexpr DWORD D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1;
constexpr DWORD D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL = 0x2;

using D3DBACKBUFFER_TYPE = UINT;
constexpr D3DBACKBUFFER_TYPE D3DBACKBUFFER_TYPE_MONO = 0;

using D3DSCANLINEORDERING = UINT;
constexpr D3DSCANLINEORDERING D3DSCANLINEORDERING_PROGRESSIVE = 1;

// These flags are ORed and choose which of Clear's colour, z and stencil arguments are written.
constexpr DWORD D3DCLEAR_TARGET = 0x1;
constexpr DWORD D3DCLEAR_ZBUFFER = 0x2;
constexpr DWORD D3DCLEAR_STENCIL = 0x4;

using D3DTEXTUREFILTERTYPE = UINT;
// These values serve the MAGFILTER, MINFILTER and MIPFILTER sampler states, StretchRect and the
// auto-gen filter type. NONE as the mip filter turns mipmapping off. The numbering skips 4 and 5.
constexpr D3DTEXTUREFILTERTYPE D3DTEXF_NONE = 0;
constexpr D3DTEXTUREFILTERTYPE D3DTEXF_POINT = 1;
constexpr D3DTEXTUREFILTERTYPE D3DTEXF_LINEAR = 2;
constexpr D3DTEXTUREFILTERTYPE D3DTEXF_ANISOTROPIC = 3;
constexpr D3DTEXTUREFILTERTYPE D3DTEXF_PYRAMIDALQUAD = 6;
constexpr D3DTEXTUREFILTERTYPE D3DTEXF_GAUSSIANQUAD = 7;

using D3DPRIMITIVETYPE = UINT;
// The type fixes how many vertices a primitive count covers: n points take n, a line list 2n, a
// line strip n + 1, a triangle list 3n, and a triangle strip or fan n + 2. Two triangles therefore
// read 4 vertices as a strip and 6 as a list.
constexpr D3DPRIMITIVETYPE D3DPT_POINTLIST = 1;
constexpr D3DPRIMITIVETYPE D3DPT_LINELIST = 2;
constexpr D3DPRIMITIVETYPE D3DPT_LINESTRIP = 3;
constexpr D3DPRIMITIVETYPE D3DPT_TRIANGLELIST = 4;
constexpr D3DPRIMITIVETYPE D3DPT_TRIANGLESTRIP = 5;
constexpr D3DPRIMITIVETYPE D3DPT_TRIANGLEFAN = 6;

using D3DTRANSFORMSTATETYPE = UINT;
// The eight texture transforms run from D3DTS_TEXTURE0 (16) to D3DTS_TEXTURE7 (23), so stage n
// uses 16 + n, for example 19 for stage 3. The first world matrix sits apart at 256.
constexpr D3DTRANSFORMSTATETYPE D3DTS_VIEW = 2;
constexpr D3DTRANSFORMSTATETYPE D3DTS_PROJECTION = 3;
constexpr D3DTRANSFORMSTATETYPE D3DTS_TEXTURE0 = 16;
constexpr D3DTRANSFORMSTATETYPE D3DTS_TEXTURE7 = 23;
constexpr D3DTRANSFORMSTATETYPE D3DTS_WORLD = 256;

using D3DCUBEMAP_FACES = UINT;
// A cube texture's six faces are numbered 0 to 5, and GetCubeMapSurface, LockRect, UnlockRect and
// AddDirtyRect take that number. Only the first and last are named here.
constexpr D3DCUBEMAP_FACES D3DCUBEMAP_FACE_POSITIVE_X = 0;
constexpr D3DCUBEMAP_FACES D3DCUBEMAP_FACE_NEGATIVE_Z = 5;

// Render states.
using D3DRENDERSTATETYPE = UINT;
// Render state numbers are sparse. Each state takes a DWORD, and float states such as fog start,
// end and density, the point sizes and both depth biases pass the float's bit pattern in it.
constexpr D3DRENDERSTATETYPE D3DRS_ZENABLE = 7;
constexpr D3DRENDERSTATETYPE D3DRS_FILLMODE = 8;
constexpr D3DRENDERSTATETYPE D3DRS_SHADEMODE = 9;
constexpr D3DRENDERSTATETYPE D3DRS_ZWRITEENABLE = 14;
constexpr D3DRENDERSTATETYPE D3DRS_ALPHATESTENABLE = 15;
constexpr D3DRENDERSTATETYPE D3DRS_LASTPIXEL = 16;
constexpr D3DRENDERSTATETYPE D3DRS_SRCBLEND = 19;
constexpr D3DRENDERSTATETYPE D3DRS_DESTBLEND = 20;
constexpr D3DRENDERSTATETYPE D3DRS_CULLMODE = 22;
constexpr D3DRENDERSTATETYPE D3DRS_ZFUNC = 23;
constexpr D3DRENDERSTATETYPE D3DRS_ALPHAREF = 24;
constexpr D3DRENDERSTATETYPE D3DRS_ALPHAFUNC = 25;
constexpr D3DRENDERSTATETYPE D3DRS_DITHERENABLE = 26;
constexpr D3DRENDERSTATETYPE D3DRS_ALPHABLENDENABLE = 27;
constexpr D3DRENDERSTATETYPE D3DRS_FOGENABLE = 28;
constexpr D3DRENDERSTATETYPE D3DRS_SPECULARENABLE = 29;
constexpr D3DRENDERSTATETYPE D3DRS_FOGCOLOR = 34;
constexpr D3DRENDERSTATETYPE D3DRS_FOGTABLEMODE = 35;
// FOGSTART and FOGEND are distances for linear fog, and FOGDENSITY is the factor for the
// exponential modes, each sent as float bits.
constexpr D3DRENDERSTATETYPE D3DRS_FOGSTART = 36;
constexpr D3DRENDERSTATETYPE D3DRS_FOGEND = 37;
constexpr D3DRENDERSTATETYPE D3DRS_FOGDENSITY = 38;
constexpr D3DRENDERSTATETYPE D3DRS_RANGEFOGENABLE = 48;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILENABLE = 52;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILFAIL = 53;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILZFAIL = 54;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILPASS = 55;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILFUNC = 56;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILREF = 57;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILMASK = 58;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILWRITEMASK = 59;
constexpr D3DRENDERSTATETYPE D3DRS_TEXTUREFACTOR = 60;
constexpr D3DRENDERSTATETYPE D3DRS_WRAP0 = 128;
constexpr D3DRENDERSTATETYPE D3DRS_CLIPPING = 136;
constexpr D3DRENDERSTATETYPE D3DRS_LIGHTING = 137;
constexpr D3DRENDERSTATETYPE D3DRS_AMBIENT = 139;
constexpr D3DRENDERSTATETYPE D3DRS_FOGVERTEXMODE = 140;
constexpr D3DRENDERSTATETYPE D3DRS_COLORVERTEX = 141;
constexpr D3DRENDERSTATETYPE D3DRS_LOCALVIEWER = 142;
constexpr D3DRENDERSTATETYPE D3DRS_NORMALIZENORMALS = 143;
constexpr D3DRENDERSTATETYPE D3DRS_DIFFUSEMATERIALSOURCE = 145;
constexpr D3DRENDERSTATETYPE D3DRS_SPECULARMATERIALSOURCE = 146;
constexpr D3DRENDERSTATETYPE D3DRS_AMBIENTMATERIALSOURCE = 147;
constexpr D3DRENDERSTATETYPE D3DRS_EMISSIVEMATERIALSOURCE = 148;
constexpr D3DRENDERSTATETYPE D3DRS_VERTEXBLEND = 151;
// This state is a bit mask in which bit n enables user clip plane n, up to
// D3DCAPS9::MaxUserClipPlanes.
constexpr D3DRENDERSTATETYPE D3DRS_CLIPPLANEENABLE = 152;
constexpr D3DRENDERSTATETYPE D3DRS_POINTSIZE = 154;
constexpr D3DRENDERSTATETYPE D3DRS_POINTSIZE_MIN = 155;
constexpr D3DRENDERSTATETYPE D3DRS_POINTSPRITEENABLE = 156;
constexpr D3DRENDERSTATETYPE D3DRS_POINTSCALEENABLE = 157;
constexpr D3DRENDERSTATETYPE D3DRS_MULTISAMPLEANTIALIAS = 161;
constexpr D3DRENDERSTATETYPE D3DRS_MULTISAMPLEMASK = 162;
constexpr D3DRENDERSTATETYPE D3DRS_POINTSIZE_MAX = 166;
// The COLORWRITEENABLE states take a mask of channel bits, with D3DCOLORWRITEENABLE_ALPHA as the
// alpha bit. COLORWRITEENABLE1 to 3 carry the masks for render targets 1 to 3.
constexpr D3DRENDERSTATETYPE D3DRS_COLORWRITEENABLE = 168;
constexpr DWORD D3DCOLORWRITEENABLE_ALPHA = 8;
constexpr D3DRENDERSTATETYPE D3DRS_BLENDOP = 171;
constexpr D3DRENDERSTATETYPE D3DRS_SCISSORTESTENABLE = 174;
constexpr D3DRENDERSTATETYPE D3DRS_SLOPESCALEDEPTHBIAS = 175;
constexpr D3DRENDERSTATETYPE D3DRS_ANTIALIASEDLINEENABLE = 176;
constexpr D3DRENDERSTATETYPE D3DRS_TWOSIDEDSTENCILMODE = 185;
constexpr D3DRENDERSTATETYPE D3DRS_COLORWRITEENABLE1 = 190;
constexpr D3DRENDERSTATETYPE D3DRS_COLORWRITEENABLE2 = 191;
constexpr D3DRENDERSTATETYPE D3DRS_COLORWRITEENABLE3 = 192;
// BLENDFACTOR takes a D3DCOLOR, which D3DBLEND_BLENDFACTOR and D3DBLEND_INVBLENDFACTOR read.
constexpr D3DRENDERSTATETYPE D3DRS_BLENDFACTOR = 193;
constexpr D3DRENDERSTATETYPE D3DRS_SRGBWRITEENABLE = 194;
constexpr D3DRENDERSTATETYPE D3DRS_DEPTHBIAS = 195;
// When SEPARATEALPHABLENDENABLE is set, alpha blends by SRCBLENDALPHA, DESTBLENDALPHA and
// BLENDOPALPHA instead of the colour states.
constexpr D3DRENDERSTATETYPE D3DRS_SEPARATEALPHABLENDENABLE = 206;
constexpr D3DRENDERSTATETYPE D3DRS_SRCBLENDALPHA = 207;
constexpr D3DRENDERSTATETYPE D3DRS_DESTBLENDALPHA = 208;
constexpr D3DRENDERSTATETYPE D3DRS_BLENDOPALPHA = 209;
// This is one more than the highest state named (D3DRS_BLENDOPALPHA, 209), so an array of this
// size can be indexed by any render state above.
constexpr UINT kD3D9RenderStateCount = 210;

// ZENABLE takes these values, where D3DZB_TRUE turns z-buffering on.
constexpr DWORD D3DZB_FALSE = 0;
constexpr DWORD D3DZB_TRUE = 1;
constexpr DWORD D3DFILL_POINT = 1;
constexpr DWORD D3DFILL_WIREFRAME = 2;
constexpr DWORD D3DFILL_SOLID = 3;
constexpr DWORD D3DSHADE_FLAT = 1;
constexpr DWORD D3DSHADE_GOURAUD = 2;
// CULLMODE takes these values. CW culls triangles whose vertices appear clockwise on screen, CCW
// culls counter-clockwise ones, and NONE culls nothing.
constexpr DWORD D3DCULL_NONE = 1;
constexpr DWORD D3DCULL_CW = 2;
constexpr DWORD D3DCULL_CCW = 3;
// Comparisons: D3DCMP_NEVER 1 to D3DCMP_ALWAYS 8.
constexpr DWORD D3DCMP_NEVER = 1;
constexpr DWORD D3DCMP_LESS = 2;
constexpr DWORD D3DCMP_EQUAL = 3;
constexpr DWORD D3DCMP_LESSEQUAL = 4;
constexpr DWORD D3DCMP_GREATER = 5;
constexpr DWORD D3DCMP_NOTEQUAL = 6;
constexpr DWORD D3DCMP_GREATEREQUAL = 7;
constexpr DWORD D3DCMP_ALWAYS = 8;
// Blend factors and operations, numbered as the rasteriser's TargetBlend.
constexpr DWORD D3DBLEND_ZERO = 1;
constexpr DWORD D3DBLEND_ONE = 2;
constexpr DWORD D3DBLEND_SRCCOLOR = 3;
constexpr DWORD D3DBLEND_INVSRCCOLOR = 4;
constexpr DWORD D3DBLEND_SRCALPHA = 5;
constexpr DWORD D3DBLEND_INVSRCALPHA = 6;
constexpr DWORD D3DBLEND_DESTALPHA = 7;
constexpr DWORD D3DBLEND_INVDESTALPHA = 8;
constexpr DWORD D3DBLEND_DESTCOLOR = 9;
constexpr DWORD D3DBLEND_INVDESTCOLOR = 10;
// SRCALPHASAT uses min(source alpha, 1 − destination alpha) for the colour channels and 1 for
// alpha.
constexpr DWORD D3DBLEND_SRCALPHASAT = 11;
// In Direct3D 9, BOTHSRCALPHA and BOTHINVSRCALPHA work as D3DRS_SRCBLEND only, and they also set
// the destination factor to the inverse of the source factor.
constexpr DWORD D3DBLEND_BOTHSRCALPHA = 12;
constexpr DWORD D3DBLEND_BOTHINVSRCALPHA = 13;
constexpr DWORD D3DBLEND_BLENDFACTOR = 14;
constexpr DWORD D3DBLEND_INVBLENDFACTOR = 15;
// With S as source × source factor and D as destination × destination factor, ADD gives S + D,
// SUBTRACT gives S − D and REVSUBTRACT gives D − S. MIN and MAX compare the unweighted colours per
// channel.
constexpr DWORD D3DBLENDOP_ADD = 1;
constexpr DWORD D3DBLENDOP_SUBTRACT = 2;
constexpr DWORD D3DBLENDOP_REVSUBTRACT = 3;
constexpr DWORD D3DBLENDOP_MIN = 4;
constexpr DWORD D3DBLENDOP_MAX = 5;
// FOGTABLEMODE (per pixel) and FOGVERTEXMODE (per vertex) take these modes. Linear fog gives (end
// − d) / (end − start), so with start 10 and end 110, a depth of 60 gives 0.5. EXP gives
// e^(−density·d), and EXP2 gives e^(−(density·d)²).
constexpr DWORD D3DFOG_NONE = 0;
constexpr DWORD D3DFOG_EXP = 1;
constexpr DWORD D3DFOG_EXP2 = 2;
constexpr DWORD D3DFOG_LINEAR = 3;
// These are the sources for the four MATERIALSOURCE states: the D3DMATERIAL9 colour, the vertex
// diffuse colour or the vertex specular colour. The vertex colours count only while COLORVERTEX is
// on and the vertex carries that colour.
constexpr DWORD D3DMCS_MATERIAL = 0;
constexpr DWORD D3DMCS_COLOR1 = 1;
constexpr DWORD D3DMCS_COLOR2 = 2;

// Texture-stage states, operations and arguments.
using D3DTEXTURESTAGESTATETYPE = UINT;
// Stages are evaluated from 0 upward. Each computes a colour and an alpha from its operation and
// arguments, and hands the result to the next stage as D3DTA_CURRENT.
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLOROP = 1;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLORARG1 = 2;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLORARG2 = 3;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAOP = 4;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAARG1 = 5;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAARG2 = 6;
// In Direct3D 9, the 2×2 bump matrix entries 00, 01, 10 and 11 take numbers 7 to 10. A bump-map
// stage uses them together with BUMPENVLSCALE and BUMPENVLOFFSET.
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BUMPENVMAT00 = 7;
// The low bits of TEXCOORDINDEX pick the vertex's texture coordinate set. Its higher bits can ask
// for generated coordinates, and D3DTSS_TCI_PASSTHRU (0) asks for none.
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_TEXCOORDINDEX = 11;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BUMPENVLSCALE = 22;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BUMPENVLOFFSET = 23;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_TEXTURETRANSFORMFLAGS = 24;
// ARG0 is the third argument of the three-argument operations. RESULTARG sends the stage's result
// to CURRENT or TEMP.
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLORARG0 = 26;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAARG0 = 27;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_RESULTARG = 28;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_CONSTANT = 32;
// This is one more than D3DTSS_CONSTANT (32), so an array of this size per stage can hold every
// stage state.
constexpr UINT kD3D9StageStateCount = 33;

// Setting D3DTOP_DISABLE on a stage ends the cascade, so every later stage is ignored.
constexpr DWORD D3DTOP_DISABLE = 1;
constexpr DWORD D3DTOP_SELECTARG1 = 2;
constexpr DWORD D3DTOP_SELECTARG2 = 3;
// MODULATE multiplies the two arguments, and the 2X and 4X forms scale the product and saturate.
// For example, 0.5 × 0.8 under MODULATE2X gives 0.8.
constexpr DWORD D3DTOP_MODULATE = 4;
constexpr DWORD D3DTOP_MODULATE2X = 5;
constexpr DWORD D3DTOP_MODULATE4X = 6;
constexpr DWORD D3DTOP_ADD = 7;
// ADDSIGNED computes a + b − 0.5, so 0.7 and 0.6 give 0.8. ADDSIGNED2X doubles that and clamps to
// 1. ADDSMOOTH computes a + b − a·b.
constexpr DWORD D3DTOP_ADDSIGNED = 8;
constexpr DWORD D3DTOP_ADDSIGNED2X = 9;
constexpr DWORD D3DTOP_SUBTRACT = 10;
constexpr DWORD D3DTOP_ADDSMOOTH = 11;
// These operations compute arg1·α + arg2·(1 − α), with α taken from diffuse, texture, texture
// factor or current alpha. The PM form computes arg1 + arg2·(1 − α) for premultiplied input.
constexpr DWORD D3DTOP_BLENDDIFFUSEALPHA = 12;
constexpr DWORD D3DTOP_BLENDTEXTUREALPHA = 13;
constexpr DWORD D3DTOP_BLENDFACTORALPHA = 14;
constexpr DWORD D3DTOP_BLENDTEXTUREALPHAPM = 15;
constexpr DWORD D3DTOP_BLENDCURRENTALPHA = 16;

// An argument keeps its source in the low four bits, which D3DTA_SELECTMASK extracts, and modifier
// flags above them. For example, D3DTA_TEXTURE | D3DTA_COMPLEMENT is 0x12, its masked source is 2,
// and the value used is 1 − texture.
constexpr DWORD D3DTA_SELECTMASK = 0xF;
constexpr DWORD D3DTA_DIFFUSE = 0;
constexpr DWORD D3DTA_CURRENT = 1;
constexpr DWORD D3DTA_TEXTURE = 2;
constexpr DWORD D3DTA_TFACTOR = 3;
constexpr DWORD D3DTA_SPECULAR = 4;
constexpr DWORD D3DTA_TEMP = 5;
constexpr DWORD D3DTA_CONSTANT = 6;
constexpr DWORD D3DTA_COMPLEMENT = 0x10;
// ALPHAREPLICATE copies the argument's alpha into all its colour channels before the operation
// uses it.
constexpr DWORD D3DTA_ALPHAREPLICATE = 0x20;

constexpr DWORD D3DTSS_TCI_PASSTHRU = 0;
// D3DTTFF_DISABLE as TEXTURETRANSFORMFLAGS passes texture coordinates through untransformed.
constexpr DWORD D3DTTFF_DISABLE = 0;

// Sampler states; samplers 0-15 and the vertex samplers after the displacement map's.
using D3DSAMPLERSTATETYPE = UINT;
// The address modes handle coordinates outside 0 to 1. WRAP repeats, MIRROR repeats flipped, CLAMP
// keeps the edge texel, BORDER uses BORDERCOLOR, and MIRRORONCE mirrors once and then clamps. A
// coordinate of 1.25 under WRAP therefore samples at 0.25.
constexpr D3DSAMPLERSTATETYPE D3DSAMP_ADDRESSU = 1;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_ADDRESSV = 2;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_ADDRESSW = 3;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_BORDERCOLOR = 4;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_MAGFILTER = 5;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_MINFILTER = 6;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_MIPFILTER = 7;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_MIPMAPLODBIAS = 8;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_MAXMIPLEVEL = 9;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_MAXANISOTROPY = 10;
// A non-zero SRGBTEXTURE makes sampling convert sRGB texel values to linear.
constexpr D3DSAMPLERSTATETYPE D3DSAMP_SRGBTEXTURE = 11;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_ELEMENTINDEX = 12;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_DMAPOFFSET = 13;
// This is one more than D3DSAMP_DMAPOFFSET (13), so an array of 14 entries per sampler holds every
// sampler state.
constexpr UINT kD3D9SamplerStateCount = 14;
constexpr DWORD D3DTADDRESS_WRAP = 1;
constexpr DWORD D3DTADDRESS_MIRROR = 2;
constexpr DWORD D3DTADDRESS_CLAMP = 3;
constexpr DWORD D3DTADDRESS_BORDER = 4;
constexpr DWORD D3DTADDRESS_MIRRORONCE = 5;
// The displacement-map sampler is 256, and the four vertex-texture samplers follow at 257 to 260.
// Vertex sampler k is D3DVERTEXTEXTURESAMPLER0 + k, for example 259 for k = 2.
constexpr DWORD D3DDMAPSAMPLER = 256;
constexpr DWORD D3DVERTEXTEXTURESAMPLER0 = 257;
constexpr DWORD D3DVERTEXTEXTURESAMPLER3 = 260;

// Flexible vertex formats.
constexpr DWORD D3DFVF_XYZ = 0x2;
// XYZRHW marks positions already in screen space (x, y, z and 1/w), which skip transform and
// lighting. It matches D3DDECLUSAGE_POSITIONT.
constexpr DWORD D3DFVF_XYZRHW = 0x4;
// XYZB1 to XYZB5 are a position followed by 1 to 5 blend weights, stepping by 2 through bits 1 to
// 3.
constexpr DWORD D3DFVF_XYZB1 = 0x6;
constexpr DWORD D3DFVF_XYZB2 = 0x8;
constexpr DWORD D3DFVF_XYZB3 = 0xA;
constexpr DWORD D3DFVF_XYZB4 = 0xC;
constexpr DWORD D3DFVF_XYZB5 = 0xE;
constexpr DWORD D3DFVF_XYZW = 0x4002;
// The position kind is fvf & D3DFVF_POSITION_MASK. The mask includes 0x4000 because XYZW adds that
// bit to the XYZ bit. Example: XYZB2 | DIFFUSE is 0x48, and 0x48 & 0x400E is 0x8, XYZB2.
constexpr DWORD D3DFVF_POSITION_MASK = 0x400E;
// NORMAL adds three floats and PSIZE one float, and DIFFUSE and SPECULAR add one D3DCOLOR each.
// They follow the position in that order.
constexpr DWORD D3DFVF_NORMAL = 0x10;
constexpr DWORD D3DFVF_PSIZE = 0x20;
constexpr DWORD D3DFVF_DIFFUSE = 0x40;
constexpr DWORD D3DFVF_SPECULAR = 0x80;
// The texture set count is (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT. D3DFVF_TEX2
// gives 0x200 >> 8 = 2, because each TEXn is n << 8.
constexpr DWORD D3DFVF_TEXCOUNT_MASK = 0xF00;
constexpr DWORD D3DFVF_TEXCOUNT_SHIFT = 8;
constexpr DWORD D3DFVF_TEX1 = 0x100;
constexpr DWORD D3DFVF_TEX2 = 0x200;
constexpr DWORD D3DFVF_TEX8 = 0x800;
// The LASTBETA flags turn the last blend weight of an XYZB format into packed matrix indices, read
// as UBYTE4 or as a D3DCOLOR.
constexpr DWORD D3DFVF_LASTBETA_UBYTE4 = 0x1000;
constexpr DWORD D3DFVF_LASTBETA_D3DCOLOR = 0x8000;
// The size of texture set n: 0 two floats, 1 three, 2 four, 3 one.
constexpr DWORD D3DFVF_TEXCOORDSIZE1(int n) { return 3u << (n * 2 + 16); }
constexpr DWORD D3DFVF_TEXCOORDSIZE2(int) { return 0; }
constexpr DWORD D3DFVF_TEXCOORDSIZE3(int n) { return 1u << (n * 2 + 16); }
constexpr DWORD D3DFVF_TEXCOORDSIZE4(int n) { return 2u << (n * 2 + 16); }

// Vertex declarations.
struct D3DVERTEXELEMENT9 {
  // Stream is the stream index from SetStreamSource that the element reads. Only the D3DDECL_END
  // terminator uses 0xFF here.
  WORD Stream;
  // Offset is the byte offset of the element within one vertex of its stream.
  WORD Offset;
  BYTE Type;
  BYTE Method;
  // Usage and UsageIndex together name the input. For example, TEXCOORD with index 1 is the second
  // texture coordinate set.
  BYTE Usage;
  BYTE UsageIndex;
};
// Sizes in bytes: FLOAT1 to FLOAT4 take 4 to 16, the 4-byte packed types take 4, and SHORT4,
// SHORT4N, USHORT4N and FLOAT16_4 take 8. A FLOAT3 position at offset 0 followed by a D3DCOLOR at
// offset 12 makes a 16-byte vertex.
constexpr BYTE D3DDECLTYPE_FLOAT1 = 0;
constexpr BYTE D3DDECLTYPE_FLOAT2 = 1;
constexpr BYTE D3DDECLTYPE_FLOAT3 = 2;
constexpr BYTE D3DDECLTYPE_FLOAT4 = 3;
constexpr BYTE D3DDECLTYPE_D3DCOLOR = 4;
constexpr BYTE D3DDECLTYPE_UBYTE4 = 5;
constexpr BYTE D3DDECLTYPE_SHORT2 = 6;
constexpr BYTE D3DDECLTYPE_SHORT4 = 7;
// The N types are normalised: UBYTE4N divides each byte by 255, so 0x80 reads as about 0.502, and
// SHORT2N divides by 32767.
constexpr BYTE D3DDECLTYPE_UBYTE4N = 8;
constexpr BYTE D3DDECLTYPE_SHORT2N = 9;
constexpr BYTE D3DDECLTYPE_SHORT4N = 10;
constexpr BYTE D3DDECLTYPE_USHORT2N = 11;
constexpr BYTE D3DDECLTYPE_USHORT4N = 12;
constexpr BYTE D3DDECLTYPE_UDEC3 = 13;
constexpr BYTE D3DDECLTYPE_DEC3N = 14;
constexpr BYTE D3DDECLTYPE_FLOAT16_2 = 15;
constexpr BYTE D3DDECLTYPE_FLOAT16_4 = 16;
constexpr BYTE D3DDECLTYPE_UNUSED = 17;
constexpr BYTE D3DDECLMETHOD_DEFAULT = 0;
constexpr BYTE D3DDECLUSAGE_POSITION = 0;
constexpr BYTE D3DDECLUSAGE_BLENDWEIGHT = 1;
constexpr BYTE D3DDECLUSAGE_BLENDINDICES = 2;
constexpr BYTE D3DDECLUSAGE_NORMAL = 3;
constexpr BYTE D3DDECLUSAGE_PSIZE = 4;
constexpr BYTE D3DDECLUSAGE_TEXCOORD = 5;
constexpr BYTE D3DDECLUSAGE_TANGENT = 6;
constexpr BYTE D3DDECLUSAGE_BINORMAL = 7;
constexpr BYTE D3DDECLUSAGE_TESSFACTOR = 8;
// POSITIONT is a pre-transformed position, the declaration form of D3DFVF_XYZRHW.
constexpr BYTE D3DDECLUSAGE_POSITIONT = 9;
constexpr BYTE D3DDECLUSAGE_COLOR = 10;
constexpr BYTE D3DDECLUSAGE_FOG = 11;
constexpr BYTE D3DDECLUSAGE_DEPTH = 12;
constexpr BYTE D3DDECLUSAGE_SAMPLE = 13;
// Every element array passed to CreateVertexDeclaration must end with this entry.
constexpr D3DVERTEXELEMENT9 D3DDECL_END = {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};
// This is the most elements a declaration can hold, the terminator included.
constexpr UINT MAXD3DDECLLENGTH = 64;

// Caps bits the library reads.
constexpr DWORD D3DCAPS2_CANAUTOGENMIPMAP = 0x40000000;
constexpr DWORD D3DCAPS2_DYNAMICTEXTURES = 0x20000000;
constexpr DWORD D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000;
constexpr DWORD D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES = 0x10;
// POW2 demands power-of-two sizes. If NONPOW2CONDITIONAL is also set, other sizes work when
// clamped and without mipmaps. SQUAREONLY demands width equal to height.
constexpr DWORD D3DPTEXTURECAPS_POW2 = 0x2;
constexpr DWORD D3DPTEXTURECAPS_ALPHA = 0x4;
constexpr DWORD D3DPTEXTURECAPS_SQUAREONLY = 0x20;
constexpr DWORD D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100;
constexpr DWORD D3DPTEXTURECAPS_MIPMAP = 0x4000;
constexpr DWORD D3DPTEXTURECAPS_VOLUMEMAP = 0x2000;
constexpr DWORD D3DPTEXTURECAPS_CUBEMAP = 0x800;
constexpr DWORD D3DPRASTERCAPS_SCISSORTEST = 0x1000000;
constexpr DWORD D3DPMISCCAPS_SEPARATEALPHABLEND = 0x20000;
constexpr DWORD D3DPMISCCAPS_BLENDOP = 0x800;
constexpr DWORD D3DPMISCCAPS_COLORWRITEENABLE = 0x80;
// Minification bits start at 0x100 and magnification bits at 0x1000000. A check for linear
// filtering both ways must therefore test MINFLINEAR and MAGFLINEAR.
constexpr DWORD D3DPTFILTERCAPS_MINFPOINT = 0x100;
constexpr DWORD D3DPTFILTERCAPS_MINFLINEAR = 0x200;
constexpr DWORD D3DPTFILTERCAPS_MINFANISOTROPIC = 0x400;
constexpr DWORD D3DPTFILTERCAPS_MINFPYRAMIDALQUAD = 0x800;
constexpr DWORD D3DPTFILTERCAPS_MINFGAUSSIANQUAD = 0x1000;
constexpr DWORD D3DPTFILTERCAPS_MAGFPOINT = 0x1000000;
constexpr DWORD D3DPTFILTERCAPS_MAGFLINEAR = 0x2000000;
constexpr DWORD D3DPTADDRESSCAPS_WRAP = 0x1;
constexpr DWORD D3DPTADDRESSCAPS_MIRROR = 0x2;
constexpr DWORD D3DPTADDRESSCAPS_CLAMP = 0x4;
constexpr DWORD D3DPTADDRESSCAPS_BORDER = 0x8;
constexpr DWORD D3DPBLENDCAPS_BLENDFACTOR = 0x2000;
constexpr DWORD D3DTEXOPCAPS_SELECTARG1 = 0x2;
constexpr DWORD D3DTEXOPCAPS_MODULATE = 0x8;
constexpr DWORD D3DVTXPCAPS_TEXGEN = 0x1;
// This is the largest BackBufferCount a D3DPRESENT_PARAMETERS may ask for.
constexpr DWORD D3DPRESENT_BACK_BUFFERS_MAX = 3;

// The version token has 0xFFFE in the high word, the major version in bits 8 to 15 and the minor
// in the low byte, so D3DVS_VERSION(3, 0) is 0xFFFE0300. Because the prefix is fixed, >= orders
// tokens by major and then minor, which is how a VertexShaderVersion check works.
constexpr DWORD D3DVS_VERSION(int major, int minor) {
  return 0xFFFE0000u | (DWORD(major) << 8) | DWORD(minor);
}
// This uses the same layout with prefix 0xFFFF: D3DPS_VERSION(2, 0) is 0xFFFF0200. A pixel token
// therefore never equals a vertex token.
constexpr DWORD D3DPS_VERSION(int major, int minor) {
  return 0xFFFF0000u | (DWORD(major) << 8) | DWORD(minor);
}

// These are the extended vertex shader limits kept in D3DCAPS9::VS20Caps: temporaries and the
// nesting depths of dynamic and static flow control.
struct D3DVSHADERCAPS2_0 {
  DWORD Caps;
  INT DynamicFlowControlDepth;
  INT NumTemps;
  INT StaticFlowControlDepth;
};

// These are the pixel-shader limits in PS20Caps, with the instruction slot count added.
struct D3DPSHADERCAPS2_0 {
  DWORD Caps;
  INT DynamicFlowControlDepth;
  INT NumTemps;
  INT StaticFlowControlDepth;
  INT NumInstructionSlots;
};

// GetDeviceCaps on IDirect3D9 or on a device fills this struct. The caps bits above are tested
// against its DWORD fields, and VertexShaderVersion and PixelShaderVersion hold the version tokens
// built above.
struct D3DCAPS9 {
  D3DDEVTYPE DeviceType;
  UINT AdapterOrdinal;
  DWORD Caps;
  DWORD Caps2;
  DWORD Caps3;
  DWORD PresentationIntervals;
  DWORD CursorCaps;
  DWORD DevCaps;
  DWORD PrimitiveMiscCaps;
  DWORD RasterCaps;
  DWORD ZCmpCaps;
  DWORD SrcBlendCaps;
  DWORD DestBlendCaps;
  DWORD AlphaCmpCaps;
  DWORD ShadeCaps;
  DWORD TextureCaps;
  DWORD TextureFilterCaps;
  DWORD CubeTextureFilterCaps;
  DWORD VolumeTextureFilterCaps;
  DWORD TextureAddressCaps;
  DWORD VolumeTextureAddressCaps;
  DWORD LineCaps;
  // MaxTextureWidth and MaxTextureHeight bound texture sizes, and MaxVolumeExtent bounds each side
  // of a volume texture.
  DWORD MaxTextureWidth;
  DWORD MaxTextureHeight;
  DWORD MaxVolumeExtent;
  DWORD MaxTextureRepeat;
  DWORD MaxTextureAspectRatio;
  DWORD MaxAnisotropy;
  float MaxVertexW;
  float GuardBandLeft;
  float GuardBandTop;
  float GuardBandRight;
  float GuardBandBottom;
  float ExtentsAdjust;
  DWORD StencilCaps;
  DWORD FVFCaps;
  DWORD TextureOpCaps;
  // MaxTextureBlendStages counts the fixed-function stages, and MaxSimultaneousTextures counts the
  // textures those stages can sample at once.
  DWORD MaxTextureBlendStages;
  DWORD MaxSimultaneousTextures;
  DWORD VertexProcessingCaps;
  DWORD MaxActiveLights;
  DWORD MaxUserClipPlanes;
  DWORD MaxVertexBlendMatrices;
  DWORD MaxVertexBlendMatrixIndex;
  float MaxPointSize;
  DWORD MaxPrimitiveCount;
  DWORD MaxVertexIndex;
  DWORD MaxStreams;
  DWORD MaxStreamStride;
  DWORD VertexShaderVersion;
  DWORD MaxVertexShaderConst;
  DWORD PixelShaderVersion;
  float PixelShader1xMaxValue;
  DWORD DevCaps2;
  float MaxNpatchTessellationLevel;
  DWORD Reserved5;
  UINT MasterAdapterOrdinal;
  UINT AdapterOrdinalInGroup;
  UINT NumberOfAdaptersInGroup;
  DWORD DeclTypes;
  // NumSimultaneousRTs bounds SetRenderTarget: valid indices run from 0 to NumSimultaneousRTs − 1.
  DWORD NumSimultaneousRTs;
  DWORD StretchRectFilterCaps;
  D3DVSHADERCAPS2_0 VS20Caps;
  D3DPSHADERCAPS2_0 PS20Caps;
  DWORD VertexTextureFilterCaps;
  DWORD MaxVShaderInstructionsExecuted;
  DWORD MaxPShaderInstructionsExecuted;
  DWORD MaxVertexShader30InstructionSlots;
  DWORD MaxPixelShader30InstructionSlots;
};

// RefreshRate is in hertz, with 0 meaning the default rate.
struct D3DDISPLAYMODE {
  UINT Width;
  UINT Height;
  UINT RefreshRate;
  D3DFORMAT Format;
};

// In Direct3D 9Ex, Size holds sizeof(D3DDISPLAYMODEEX) when the struct is passed in, and
// D3DDISPLAYMODEFILTER::Size works the same way.
struct D3DDISPLAYMODEEX {
  UINT Size;
  UINT Width;
  UINT Height;
  UINT RefreshRate;
  D3DFORMAT Format;
  D3DSCANLINEORDERING ScanLineOrdering;
};

// Format and ScanLineOrdering restrict the modes that GetAdapterModeCountEx counts and
// EnumAdapterModesEx returns.
struct D3DDISPLAYMODEFILTER {
  UINT Size;
  D3DFORMAT Format;
  D3DSCANLINEORDERING ScanLineOrdering;
};

using D3DDISPLAYROTATION = UINT;
constexpr D3DDISPLAYROTATION D3DDISPLAYROTATION_IDENTITY = 1;

// Driver, Description and DeviceName are null-terminated within their fixed sizes. VendorId,
// DeviceId, SubSysId and Revision identify the adapter's hardware.
struct D3DADAPTER_IDENTIFIER9 {
  char Driver[512];
  char Description[512];
  char DeviceName[32];
  int64_t DriverVersion;  // LARGE_INTEGER
  DWORD VendorId;
  DWORD DeviceId;
  DWORD SubSysId;
  DWORD Revision;
  GUID DeviceIdentifier;
  DWORD WHQLLevel;
};

// In Direct3D 9, a windowed device with BackBufferWidth or BackBufferHeight 0 takes the device
// window's client size, and BackBufferCount 0 counts as 1. CreateDevice and Reset take the struct
// by non-const pointer and may write their chosen values back.
struct D3DPRESENT_PARAMETERS {
  UINT BackBufferWidth;
  UINT BackBufferHeight;
  D3DFORMAT BackBufferFormat;
  UINT BackBufferCount;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  D3DSWAPEFFECT SwapEffect;
  HWND hDeviceWindow;
  BOOL Windowed;
  // EnableAutoDepthStencil has the device create and set a depth surface of AutoDepthStencilFormat
  // at the back buffer's size.
  BOOL EnableAutoDepthStencil;
  D3DFORMAT AutoDepthStencilFormat;
  DWORD Flags;
  UINT FullScreen_RefreshRateInHz;
  UINT PresentationInterval;
};

// GetCreationParameters returns the adapter, device type, focus window and behaviour flags that
// the device was created with.
struct D3DDEVICE_CREATION_PARAMETERS {
  UINT AdapterOrdinal;
  D3DDEVTYPE DeviceType;
  HWND hFocusWindow;
  DWORD BehaviorFlags;
};

struct D3DSURFACE_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  UINT Width;
  UINT Height;
};

struct D3DVOLUME_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  UINT Width;
  UINT Height;
  UINT Depth;
};

// Size is in bytes, and FVF is the value CreateVertexBuffer received.
struct D3DVERTEXBUFFER_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  UINT Size;
  DWORD FVF;
};

struct D3DINDEXBUFFER_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  UINT Size;
};

// Pitch is the byte distance between row starts and may exceed width × bytes per pixel. In
// A8R8G8B8, pixel (x, y) is at pBits + y·Pitch + x·4, so (3, 2) with Pitch 256 is at offset 524.
// For DXT formats a row is a row of 4×4 blocks.
struct D3DLOCKED_RECT {
  INT Pitch;
  void* pBits;
};

// Right, Bottom and Back are exclusive, so the box holding only voxel (0, 0, 0) is {0, 0, 1, 1, 0,
// 1}.
struct D3DBOX {
  UINT Left;
  UINT Top;
  UINT Right;
  UINT Bottom;
  UINT Front;
  UINT Back;
};

// Voxel (x, y, z) is at pBits + z·SlicePitch + y·RowPitch + x·bytes per texel. For A8R8G8B8 with
// RowPitch 64 and SlicePitch 1024, voxel (1, 2, 3) is at 3·1024 + 2·64 + 4 = 3204.
struct D3DLOCKED_BOX {
  INT RowPitch;
  INT SlicePitch;
  void* pBits;
};

// In Clear's rectangles, x2 and y2 lie one past the covered area.
struct D3DRECT {
  LONG x1;
  LONG y1;
  LONG x2;
  LONG y2;
};

// X, Y, Width and Height are pixels of the render target. MinZ and MaxZ, both within 0 to 1, are
// the range that depth 0 to 1 maps onto.
struct D3DVIEWPORT9 {
  DWORD X;
  DWORD Y;
  DWORD Width;
  DWORD Height;
  float MinZ;
  float MaxZ;
};

// The matrix is indexed m[row][column]. Under the Direct3D row-vector convention, a vector v
// transforms as v × M, so translation sits in m[3][0], m[3][1] and m[3][2].
struct D3DMATRIX {
  float m[4][4];
};

struct D3DCOLORVALUE {
  float r;
  float g;
  float b;
  float a;
};

struct D3DVECTOR {
  float x;
  float y;
  float z;
};

// Power is the specular exponent, and Emissive adds its colour regardless of the lights.
struct D3DMATERIAL9 {
  D3DCOLORVALUE Diffuse;
  D3DCOLORVALUE Ambient;
  D3DCOLORVALUE Specular;
  D3DCOLORVALUE Emissive;
  float Power;
};

using D3DLIGHTTYPE = UINT;
// Point lights use Position and Range. Spot lights also use Direction, Theta, Phi and Falloff.
// Directional lights use Direction only.
constexpr D3DLIGHTTYPE D3DLIGHT_POINT = 1;
constexpr D3DLIGHTTYPE D3DLIGHT_SPOT = 2;
constexpr D3DLIGHTTYPE D3DLIGHT_DIRECTIONAL = 3;

// Within Range, intensity scales by 1 / (Attenuation0 + Attenuation1·d + Attenuation2·d²), so (1,
// 0, 0.01) at d = 10 gives 0.5. Theta and Phi are the inner and outer spot cone angles in radians.
struct D3DLIGHT9 {
  D3DLIGHTTYPE Type;
  D3DCOLORVALUE Diffuse;
  D3DCOLORVALUE Specular;
  D3DCOLORVALUE Ambient;
  D3DVECTOR Position;
  D3DVECTOR Direction;
  float Range;
  float Falloff;
  float Attenuation0;
  float Attenuation1;
  float Attenuation2;
  float Theta;
  float Phi;
};

struct D3DRASTER_STATUS {
  BOOL InVBlank;
  UINT ScanLine;
};

// {81BDCBCA-64D4-426D-AE8D-AD0147F4275C}
inline constexpr IID IID_IDirect3D9 = {0x81BDCBCA, 0x64D4, 0x426D, {0xAE, 0x8D, 0xAD, 0x01, 0x47, 0xF4, 0x27, 0x5C}};
// {02177241-69FC-400C-8FF1-93A44DF6861D}
inline constexpr IID IID_IDirect3D9Ex = {0x02177241, 0x69FC, 0x400C, {0x8F, 0xF1, 0x93, 0xA4, 0x4D, 0xF6, 0x86, 0x1D}};
// {D0223B96-BF7A-43FD-92BD-A43B0D82B9EB}
inline constexpr IID IID_IDirect3DDevice9 = {0xD0223B96, 0xBF7A, 0x43FD, {0x92, 0xBD, 0xA4, 0x3B, 0x0D, 0x82, 0xB9, 0xEB}};
// {B18B10CE-2649-405A-870F-95F777D4313A}
inline constexpr IID IID_IDirect3DDevice9Ex = {0xB18B10CE, 0x2649, 0x405A, {0x87, 0x0F, 0x95, 0xF7, 0x77, 0xD4, 0x31, 0x3A}};
// {0CFBAF3A-9FF6-429A-99B3-A2796AF8B89B}
inline constexpr IID IID_IDirect3DSurface9 = {0x0CFBAF3A, 0x9FF6, 0x429A, {0x99, 0xB3, 0xA2, 0x79, 0x6A, 0xF8, 0xB8, 0x9B}};
// {85C31227-3DE5-4F00-9B3A-F11AC38C18B5}
inline constexpr IID IID_IDirect3DTexture9 = {0x85C31227, 0x3DE5, 0x4F00, {0x9B, 0x3A, 0xF1, 0x1A, 0xC3, 0x8C, 0x18, 0xB5}};
// {794950F2-ADFC-458A-905E-10A10B0B503B}
inline constexpr IID IID_IDirect3DSwapChain9 = {0x794950F2, 0xADFC, 0x458A, {0x90, 0x5E, 0x10, 0xA1, 0x0B, 0x0B, 0x50, 0x3B}};

// The device is declared here so the interfaces below can name it in GetDevice before its
// definition further down.
class IDirect3DDevice9;

// Surfaces, textures and buffers share this base. Volumes, declarations, shaders and swap chains
// derive from IUnknown directly and have no GetType.
class IDirect3DResource9 : public IUnknown {
 public:
  // The device that made the resource, with a reference.
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  // In Direct3D 9, SetPriority returns the previous priority.
  virtual DWORD SetPriority(DWORD priority) = 0;
  virtual DWORD GetPriority() = 0;
  virtual void PreLoad() = 0;
  virtual D3DRESOURCETYPE GetType() = 0;
};

class IDirect3DSurface9 : public IDirect3DResource9 {
 public:
  // The texture or swap chain holding the surface, as `iid`.
  virtual HRESULT GetContainer(REFIID iid, void** container) = 0;
  virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
  // LockRect and UnlockRect come in pairs, and a null rect locks the whole surface. GetDC and
  // ReleaseDC pair up the same way.
  virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect() = 0;
  virtual HRESULT GetDC(HDC* dc) = 0;
  virtual HRESULT ReleaseDC(HDC dc) = 0;
};

// The volume derives from IUnknown, so it has no priority or GetType, and its GetContainer leads
// to the volume texture.
class IDirect3DVolume9 : public IUnknown {
 public:
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  virtual HRESULT GetContainer(REFIID iid, void** container) = 0;
  virtual HRESULT GetDesc(D3DVOLUME_DESC* desc) = 0;
  // A null box locks the whole volume. D3DLOCKED_BOX above gives the addressing.
  virtual HRESULT LockBox(D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) = 0;
  virtual HRESULT UnlockBox() = 0;
};

// GetLevelCount counts mip levels. GenerateMipSubLevels rebuilds the lower levels of a texture
// made with D3DUSAGE_AUTOGENMIPMAP, using the filter from SetAutoGenFilterType.
class IDirect3DBaseTexture9 : public IDirect3DResource9 {
 public:
  virtual DWORD SetLOD(DWORD lod) = 0;
  virtual DWORD GetLOD() = 0;
  virtual DWORD GetLevelCount() = 0;
  virtual HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) = 0;
  virtual D3DTEXTUREFILTERTYPE GetAutoGenFilterType() = 0;
  virtual void GenerateMipSubLevels() = 0;
};

// Level 0 is the largest, and each level halves width and height, never below 1. A 100×30
// texture's level 2 is therefore 25×7.
class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
 public:
  virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
  // The surface comes with a reference the caller must release, and its GetContainer leads back to
  // this texture.
  virtual HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) = 0;
  virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect(UINT level) = 0;
  // Under Direct3D 9, AddDirtyRect marks what UpdateTexture copies, and a null rect marks the
  // whole texture.
  virtual HRESULT AddDirtyRect(const RECT* rect) = 0;
};

// Each of the six faces has its own mip chain of square levels, addressed by face and level.
class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9 {
 public:
  virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
  virtual HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level,
                                    IDirect3DSurface9** surface) = 0;
  virtual HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked,
                           const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) = 0;
  virtual HRESULT AddDirtyRect(D3DCUBEMAP_FACES face, const RECT* rect) = 0;
};

// Here the depth halves with each level too, never below 1.
class IDirect3DVolumeTexture9 : public IDirect3DBaseTexture9 {
 public:
  virtual HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) = 0;
  virtual HRESULT GetVolumeLevel(UINT level, IDirect3DVolume9** volume) = 0;
  virtual HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) = 0;
  virtual HRESULT UnlockBox(UINT level) = 0;
  virtual HRESULT AddDirtyBox(const D3DBOX* box) = 0;
};

class IDirect3DVertexBuffer9 : public IDirect3DResource9 {
 public:
  // Offset and size are bytes. In Direct3D 9, a size of 0 locks from offset to the end of the
  // buffer.
  virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) = 0;
};

class IDirect3DIndexBuffer9 : public IDirect3DResource9 {
 public:
  virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) = 0;
};

class IDirect3DVertexDeclaration9 : public IUnknown {
 public:
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  // With null `elements` the count (D3DDECL_END included) only.
  virtual HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) = 0;
};

class IDirect3DVertexShader9 : public IUnknown {
 public:
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  // Under Direct3D 9, a null data pointer reports the byte size of the function through size, and
  // a second call with a large enough buffer copies it.
  virtual HRESULT GetFunction(void* data, UINT* size) = 0;
};

class IDirect3DPixelShader9 : public IUnknown {
 public:
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  virtual HRESULT GetFunction(void* data, UINT* size) = 0;
};

class IDirect3DSwapChain9 : public IUnknown {
 public:
  virtual HRESULT Present(const RECT* source, const RECT* destination, HWND window,
                          const void* dirtyRegion, DWORD flags) = 0;
  virtual HRESULT GetFrontBufferData(IDirect3DSurface9* destination) = 0;
  // Back buffers are indexed from 0 to BackBufferCount − 1, and the surface comes with a
  // reference.
  virtual HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type,
                                IDirect3DSurface9** surface) = 0;
  virtual HRESULT GetRasterStatus(D3DRASTER_STATUS* status) = 0;
  virtual HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) = 0;
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  virtual HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* parameters) = 0;
};

class IDirect3D9 : public IUnknown {
 public:
  virtual UINT GetAdapterCount() = 0;
  virtual HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags,
                                       D3DADAPTER_IDENTIFIER9* identifier) = 0;
  // EnumAdapterModes takes mode indices from 0 to GetAdapterModeCount − 1 for the same adapter and
  // format.
  virtual UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) = 0;
  virtual HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode,
                                   D3DDISPLAYMODE* displayMode) = 0;
  virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) = 0;
  // CheckDeviceType answers D3D_OK when the device type can present with that display and
  // back-buffer format pair, and D3DERR_NOTAVAILABLE when it cannot.
  virtual HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                  D3DFORMAT backBufferFormat, BOOL windowed) = 0;
  // CheckDeviceFormat answers D3D_OK, D3DERR_NOTAVAILABLE or, for AUTOGENMIPMAP, D3DOK_NOAUTOGEN.
  // The usage argument may carry the QUERY bits.
  virtual HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                    DWORD usage, D3DRESOURCETYPE resourceType,
                                    D3DFORMAT checkFormat) = 0;
  // CheckDeviceMultiSampleType writes through qualityLevels the number of quality values that
  // surfaceFormat supports with that sample type.
  virtual HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type,
                                             D3DFORMAT surfaceFormat, BOOL windowed,
                                             D3DMULTISAMPLE_TYPE samples,
                                             DWORD* qualityLevels) = 0;
  // CheckDepthStencilMatch asks whether the depth format can be used together with the render
  // target format.
  virtual HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                         D3DFORMAT renderTargetFormat,
                                         D3DFORMAT depthStencilFormat) = 0;
  virtual HRESULT CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type,
                                              D3DFORMAT sourceFormat,
                                              D3DFORMAT targetFormat) = 0;
  virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) = 0;
  virtual HMONITOR GetAdapterMonitor(UINT adapter) = 0;
  // CreateDevice takes a non-const parameters pointer and may write back the back-buffer size and
  // count it chose.
  virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow,
                               DWORD behaviorFlags, D3DPRESENT_PARAMETERS* parameters,
                               IDirect3DDevice9** device) = 0;
};

// This is declared ahead of its definition so CreateDeviceEx can return it.
class IDirect3DDevice9Ex;

// Because it derives from IDirect3D9, a 9Ex object serves wherever IDirect3D9 is taken.
class IDirect3D9Ex : public IDirect3D9 {
 public:
  virtual UINT GetAdapterModeCountEx(UINT adapter, const D3DDISPLAYMODEFILTER* filter) = 0;
  virtual HRESULT EnumAdapterModesEx(UINT adapter, const D3DDISPLAYMODEFILTER* filter, UINT mode,
                                     D3DDISPLAYMODEEX* displayMode) = 0;
  virtual HRESULT GetAdapterDisplayModeEx(UINT adapter, D3DDISPLAYMODEEX* mode,
                                          D3DDISPLAYROTATION* rotation) = 0;
  // In Direct3D 9Ex, fullscreenMode is null for a windowed device and describes the mode for a
  // full-screen one.
  virtual HRESULT CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focusWindow,
                                 DWORD behaviorFlags, D3DPRESENT_PARAMETERS* parameters,
                                 D3DDISPLAYMODEEX* fullscreenMode,
                                 IDirect3DDevice9Ex** device) = 0;
  // GetAdapterLUID gives the adapter's LUID, the same kind DXGI uses to identify adapters.
  virtual HRESULT GetAdapterLUID(UINT adapter, LUID* luid) = 0;
};

class IDirect3DDevice9 : public IUnknown {
 public:
  // TestCooperativeLevel answers D3D_OK, or one of the lost-device codes above.
  virtual HRESULT TestCooperativeLevel() = 0;
  virtual UINT GetAvailableTextureMem() = 0;
  virtual HRESULT EvictManagedResources() = 0;
  virtual HRESULT GetDirect3D(IDirect3D9** direct3d) = 0;
  virtual HRESULT GetDeviceCaps(D3DCAPS9* caps) = 0;
  virtual HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) = 0;
  virtual HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) = 0;
  virtual HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* parameters,
                                            IDirect3DSwapChain9** swapChain) = 0;
  virtual HRESULT GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain) = 0;
  virtual UINT GetNumberOfSwapChains() = 0;
  // Under Direct3D 9, every D3DPOOL_DEFAULT resource must be released before Reset succeeds.
  virtual HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) = 0;
  virtual HRESULT Present(const RECT* source, const RECT* destination, HWND window,
                          const void* dirtyRegion) = 0;
  virtual HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                IDirect3DSurface9** surface) = 0;
  virtual HRESULT GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status) = 0;
  virtual HRESULT SetDialogBoxMode(BOOL enable) = 0;
  // A levels value of 0 asks for the full chain down to 1×1. For 256×64 that is 9 levels, because
  // the larger side halves 8 times.
  virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture,
                                HANDLE* shared) = 0;
  virtual HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels,
                                      DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DVolumeTexture9** texture, HANDLE* shared) = 0;
  virtual HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                                    D3DPOOL pool, IDirect3DCubeTexture9** texture,
                                    HANDLE* shared) = 0;
  // Length is in bytes. An fvf of 0 makes a buffer that is described only by a vertex declaration.
  virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                     IDirect3DVertexBuffer9** buffer, HANDLE* shared) = 0;
  // Length is in bytes, so a D3DFMT_INDEX16 buffer of 600 bytes holds 300 indices.
  virtual HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DIndexBuffer9** buffer, HANDLE* shared) = 0;
  virtual HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                     D3DMULTISAMPLE_TYPE samples, DWORD quality, BOOL lockable,
                                     IDirect3DSurface9** surface, HANDLE* shared) = 0;
  virtual HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                            D3DMULTISAMPLE_TYPE samples, DWORD quality,
                                            BOOL discard, IDirect3DSurface9** surface,
                                            HANDLE* shared) = 0;
  // Under Direct3D 9, UpdateSurface copies from a SYSTEMMEM surface to a DEFAULT one, and a null
  // point means the destination's origin.
  virtual HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect,
                                IDirect3DSurface9* destination, const POINT* destinationPoint) = 0;
  virtual HRESULT UpdateTexture(IDirect3DBaseTexture9* source,
                                IDirect3DBaseTexture9* destination) = 0;
  // GetRenderTargetData copies a render target into a SYSTEMMEM surface of the same size and
  // format.
  virtual HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget,
                                      IDirect3DSurface9* destination) = 0;
  virtual HRESULT GetFrontBufferData(UINT swapChain, IDirect3DSurface9* destination) = 0;
  // Null rects mean the whole surfaces, and the filter applies when the sizes differ.
  virtual HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect,
                              IDirect3DSurface9* destination, const RECT* destinationRect,
                              D3DTEXTUREFILTERTYPE filter) = 0;
  virtual HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) = 0;
  virtual HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format,
                                              D3DPOOL pool, IDirect3DSurface9** surface,
                                              HANDLE* shared) = 0;
  // The index runs from 0 to NumSimultaneousRTs − 1, and under Direct3D 9 index 0 cannot be set to
  // null.
  virtual HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) = 0;
  virtual HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) = 0;
  virtual HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) = 0;
  virtual HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) = 0;
  // Draws are issued between BeginScene and EndScene, which come in pairs.
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  // A count of 0 with null rects clears the whole viewport. Only the parts chosen by the D3DCLEAR
  // flags are written.
  virtual HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                        DWORD stencil) = 0;
  virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
  virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
  virtual HRESULT SetViewport(const D3DVIEWPORT9* viewport) = 0;
  virtual HRESULT GetViewport(D3DVIEWPORT9* viewport) = 0;
  virtual HRESULT SetMaterial(const D3DMATERIAL9* material) = 0;
  virtual HRESULT GetMaterial(D3DMATERIAL9* material) = 0;
  virtual HRESULT SetLight(DWORD index, const D3DLIGHT9* light) = 0;
  virtual HRESULT GetLight(DWORD index, D3DLIGHT9* light) = 0;
  virtual HRESULT LightEnable(DWORD index, BOOL enable) = 0;
  virtual HRESULT GetLightEnable(DWORD index, BOOL* enable) = 0;
  // The state is a D3DRS_ number below kD3D9RenderStateCount.
  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
  virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
  virtual HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) = 0;
  virtual HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) = 0;
  virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                       DWORD* value) = 0;
  virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                       DWORD value) = 0;
  virtual HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) = 0;
  virtual HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) = 0;
  // The scissor rectangle clips drawing only while D3DRS_SCISSORTESTENABLE is on.
  virtual HRESULT SetScissorRect(const RECT* rect) = 0;
  virtual HRESULT GetScissorRect(RECT* rect) = 0;
  // primitives is a primitive count, not a vertex count, and the primitive type converts it to
  // vertices as described at D3DPT_POINTLIST.
  virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitives) = 0;
  // Each index, read from startIndex onward, has baseVertex added. minIndex and vertices describe
  // the range of vertices those indices reach.
  virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex,
                                       UINT vertices, UINT startIndex, UINT primitives) = 0;
  // The vertices come from caller memory with stride bytes per vertex, not from a stream.
  virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitives, const void* vertices,
                                  UINT stride) = 0;
  virtual HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices,
                                         UINT primitives, const void* indices,
                                         D3DFORMAT indexFormat, const void* vertexData,
                                         UINT stride) = 0;
  virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                          IDirect3DVertexDeclaration9** declaration) = 0;
  virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) = 0;
  virtual HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) = 0;
  // Under Direct3D 9, SetFVF and SetVertexDeclaration replace each other as the input description.
  virtual HRESULT SetFVF(DWORD fvf) = 0;
  virtual HRESULT GetFVF(DWORD* fvf) = 0;
  virtual HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) = 0;
  virtual HRESULT SetVertexShader(IDirect3DVertexShader9* shader) = 0;
  virtual HRESULT GetVertexShader(IDirect3DVertexShader9** shader) = 0;
  virtual HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) = 0;
  virtual HRESULT GetVertexShaderConstantF(UINT start, float* data, UINT count) = 0;
  virtual HRESULT SetVertexShaderConstantI(UINT start, const int* data, UINT count) = 0;
  virtual HRESULT GetVertexShaderConstantI(UINT start, int* data, UINT count) = 0;
  virtual HRESULT SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) = 0;
  virtual HRESULT GetVertexShaderConstantB(UINT start, BOOL* data, UINT count) = 0;
  // offset is the byte position of the first vertex in the buffer, and stride is the byte size of
  // one vertex.
  virtual HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                                  UINT stride) = 0;
  virtual HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset,
                                  UINT* stride) = 0;
  virtual HRESULT SetIndices(IDirect3DIndexBuffer9* indices) = 0;
  virtual HRESULT GetIndices(IDirect3DIndexBuffer9** indices) = 0;
  virtual HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) = 0;
  virtual HRESULT SetPixelShader(IDirect3DPixelShader9* shader) = 0;
  virtual HRESULT GetPixelShader(IDirect3DPixelShader9** shader) = 0;
  virtual HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) = 0;
  virtual HRESULT GetPixelShaderConstantF(UINT start, float* data, UINT count) = 0;
  virtual HRESULT SetPixelShaderConstantI(UINT start, const int* data, UINT count) = 0;
  virtual HRESULT GetPixelShaderConstantI(UINT start, int* data, UINT count) = 0;
  virtual HRESULT SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) = 0;
  virtual HRESULT GetPixelShaderConstantB(UINT start, BOOL* data, UINT count) = 0;
};

class IDirect3DDevice9Ex : public IDirect3DDevice9 {
 public:
  // Under Direct3D 9Ex, the latency is the number of frames that may be queued ahead of the
  // display.
  virtual HRESULT SetMaximumFrameLatency(UINT latency) = 0;
  virtual HRESULT GetMaximumFrameLatency(UINT* latency) = 0;
  virtual HRESULT CheckDeviceState(HWND window) = 0;
  virtual HRESULT PresentEx(const RECT* source, const RECT* destination, HWND window,
                            const void* dirtyRegion, DWORD flags) = 0;
  // fullscreenMode follows the same rule as in CreateDeviceEx.
  virtual HRESULT ResetEx(D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* fullscreenMode) = 0;
};

// "d3d9.dll"'s entries. Null when the SDK version is not D3D_SDK_VERSION.
IDirect3D9* Direct3DCreate9(UINT sdkVersion);
// D3DERR_NOTAVAILABLE where the profile offers no 9Ex.
HRESULT Direct3DCreate9Ex(UINT sdkVersion, IDirect3D9Ex** direct3d);

}  // namespace platform
