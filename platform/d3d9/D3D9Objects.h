// The stand-in's objects behind the Direct3D 9 interfaces: the device's
// shared core, the bytes of surfaces, textures, volumes and buffers with the
// pool and usage they were made with, and the objects that hand them out.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/d3d/ZeroedBytes.h"
#include "platform/d3d/DeviceProfile.h"
#include "platform/d3d/LevelReadBack.h"
#include "platform/d3d/ShaderFunctors.h"
#include "platform/d3d/StandInObject.h"
#include "platform/d3d9/D3D9.h"

namespace platform {

// What a device and everything made on it share; it outlives the device
// while objects made on it live.
struct D3D9Core {
  std::thread::id owner;
  std::shared_ptr<const DeviceProfile> profile;
  IDirect3DDevice9Ex* device = nullptr;  // null once the device object ended
  bool ex = false;
};

// Hands the core's device out with a reference (null once it ended).
HRESULT GetCoreDevice(const D3D9Core& core, IDirect3DDevice9** device);

// One level (of one cube face) of a resource.
struct D3D9Level {
  UINT width = 0;
  UINT height = 0;
  UINT depth = 1;
  UINT rowPitch = 0;    // bytes from one row (of blocks) to the next
  UINT slicePitch = 0;  // bytes from one slice to the next
  UINT rows = 0;        // rows of elements, or of blocks
  ZeroedBytes bytes;
  bool locked = false;
};

enum class D3D9Shape { Surface, Texture, CubeTexture, VolumeTexture, VertexBuffer, IndexBuffer };

// The bytes of one resource, level by level (index = face x levels + level).
struct D3D9Storage {
  D3D9Shape shape = D3D9Shape::Surface;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  DWORD usage = 0;
  D3DPOOL pool = D3DPOOL_DEFAULT;
  D3DMULTISAMPLE_TYPE samples = D3DMULTISAMPLE_NONE;
  DWORD quality = 0;
  UINT levelCount = 1;
  UINT faces = 1;
  bool lockable = true;     // its surfaces and volumes lock
  bool offscreen = false;   // an offscreen plain surface
  bool backBuffer = false;  // a swap chain's
  DWORD fvf = 0;            // vertex buffers
  int bufferLocks = 0;      // buffers nest their locks
  std::vector<D3D9Level> levels;
  // Textures that make their own sub-levels, from the top one with this filter.
  D3DTEXTUREFILTERTYPE autoGenFilter = D3DTEXF_LINEAR;

  D3D9Level& Level(UINT face, UINT level) { return levels[face * levelCount + level]; }
  bool AutoGen() const { return (usage & D3DUSAGE_AUTOGENMIPMAP) != 0; }
  // The levels the program reaches: the top one alone where the device makes the rest.
  UINT VisibleLevels() const { return AutoGen() ? 1 : levelCount; }
  bool IsDepth() const;
  bool IsRenderTarget() const { return (usage & D3DUSAGE_RENDERTARGET) != 0 || backBuffer; }
};

// Bytes per element (per 4 x 4 block for DXT formats) of a format the
// stand-in keeps, 0 for one it does not know.
UINT D3D9ElementBytes(D3DFORMAT format);
bool IsD3D9BlockFormat(D3DFORMAT format);
bool IsD3D9DepthFormat(D3DFORMAT format);
// Lays out `levelCount` levels (0: the whole chain) of each face, zeroed.
// False when the format is unknown or a size is 0.
bool LayOutD3D9Storage(D3D9Storage* storage, UINT width, UINT height, UINT depth);

// The part every surface, texture, volume and buffer shares, reachable with
// dynamic_cast from any of their interfaces.
class D3D9ResourceBody {
 public:
  D3D9ResourceBody(std::shared_ptr<D3D9Core> core, std::shared_ptr<D3D9Storage> storage)
      : core_(std::move(core)), storage_(std::move(storage)) {}
  virtual ~D3D9ResourceBody() = default;
  const std::shared_ptr<D3D9Core>& core() const { return core_; }
  const std::shared_ptr<D3D9Storage>& storage() const { return storage_; }

 private:
  std::shared_ptr<D3D9Core> core_;
  std::shared_ptr<D3D9Storage> storage_;
};

// A surface: its storage and which level of which face it is.
struct D3D9SurfaceView {
  D3D9Storage* storage = nullptr;
  UINT face = 0;
  UINT level = 0;
  D3D9Level& Level() const { return storage->Level(face, level); }
};
// False for null or a foreign surface.
bool SurfaceViewOf(IDirect3DSurface9* surface, D3D9SurfaceView* view);
// The storage behind a texture, or null.
D3D9Storage* TextureStorageOf(IDirect3DBaseTexture9* texture);
D3D9Storage* BufferStorageOf(IUnknown* buffer);

// Remakes each sub-level of an AUTOGENMIPMAP texture from the level above:
// the point filter takes the top-left element of each 2 x 2 (x 2) group, the
// others average the group. Formats without a colour layout are left alone.
void GenerateD3D9SubLevels(D3D9Storage* storage);

// Whether the profile's card offers the usage for the format and resource type.
bool D3D9ProfileSupports(const D3D9Profile& profile, D3DFORMAT format, D3DRESOURCETYPE type,
                         DWORD usage);

// Makers: the storage laid out already; the result holds one reference.
IDirect3DSurface9* MakeD3D9Surface(std::shared_ptr<D3D9Core> core,
                                   std::shared_ptr<D3D9Storage> storage);
IDirect3DTexture9* MakeD3D9Texture(std::shared_ptr<D3D9Core> core,
                                   std::shared_ptr<D3D9Storage> storage);
IDirect3DCubeTexture9* MakeD3D9CubeTexture(std::shared_ptr<D3D9Core> core,
                                           std::shared_ptr<D3D9Storage> storage);
IDirect3DVolumeTexture9* MakeD3D9VolumeTexture(std::shared_ptr<D3D9Core> core,
                                               std::shared_ptr<D3D9Storage> storage);
IDirect3DVertexBuffer9* MakeD3D9VertexBuffer(std::shared_ptr<D3D9Core> core,
                                             std::shared_ptr<D3D9Storage> storage);
IDirect3DIndexBuffer9* MakeD3D9IndexBuffer(std::shared_ptr<D3D9Core> core,
                                           std::shared_ptr<D3D9Storage> storage);

// The level as the sampler and the read-back see it; `format` gets the
// format code of Formats.h (0 when it has no reading).
TextureLevel D3D9TextureLevel(D3D9Level& level);

// The Direct3D 9 object's adapters: every output of every profile adapter.
struct D3D9Adapter {
  const AdapterProfile* adapter = nullptr;
  OutputProfile output;
};
std::vector<D3D9Adapter> D3D9Adapters(const DeviceProfile& profile);

// A vertex declaration's elements (D3DDECL_END not included) or a shader's
// code and functor.
struct D3D9Declaration {
  std::vector<D3DVERTEXELEMENT9> elements;
};
D3D9Declaration* DeclarationOf(IDirect3DVertexDeclaration9* declaration);
IDirect3DVertexDeclaration9* MakeD3D9Declaration(std::shared_ptr<D3D9Core> core,
                                                 std::vector<D3DVERTEXELEMENT9> elements);

struct D3D9Shader {
  ShaderBlob blob;
  ShaderFunctor functor;
  std::vector<uint8_t> code;
};
const D3D9Shader* ShaderOf(IUnknown* shader);
// The functor of a stand-in shader, or null.
const ShaderFunctor* ShaderFunctorOf(IUnknown* shader);
// Null (with a stand-in error) for code that is not one of our blobs of the
// stage with a functor. `words` bounds the read; the blob's own length ends it.
IDirect3DVertexShader9* MakeD3D9VertexShader(std::shared_ptr<D3D9Core> core, const DWORD* code);
IDirect3DPixelShader9* MakeD3D9PixelShader(std::shared_ptr<D3D9Core> core, const DWORD* code);

constexpr UINT kD3D9Samplers = 20;  // 0-15, then the four vertex samplers
constexpr UINT kD3D9Stages = 8;
constexpr UINT kD3D9Streams = 16;
constexpr UINT kD3D9VertexConstants = 256;
constexpr UINT kD3D9PixelConstants = 224;

struct D3D9Stream {
  ComRef<IDirect3DVertexBuffer9> buffer;
  UINT offset = 0;
  UINT stride = 0;
};

// Everything a draw reads, as the device's setters left it.
struct D3D9DeviceState {
  std::array<DWORD, kD3D9RenderStateCount> renderStates{};
  std::array<std::array<DWORD, kD3D9StageStateCount>, kD3D9Stages> stageStates{};
  std::array<std::array<DWORD, kD3D9SamplerStateCount>, kD3D9Samplers> samplerStates{};
  std::array<ComRef<IDirect3DBaseTexture9>, kD3D9Samplers> textures;
  std::map<UINT, D3DMATRIX> transforms;  // absent: identity
  D3DVIEWPORT9 viewport{};
  RECT scissor{};
  D3DMATERIAL9 material{};
  std::map<DWORD, D3DLIGHT9> lights;
  std::map<DWORD, bool> lightsEnabled;
  DWORD fvf = 0;
  ComRef<IDirect3DVertexDeclaration9> declaration;
  std::array<D3D9Stream, kD3D9Streams> streams;
  ComRef<IDirect3DIndexBuffer9> indices;
  ComRef<IDirect3DVertexShader9> vertexShader;
  ComRef<IDirect3DPixelShader9> pixelShader;
  std::vector<float> vertexF = std::vector<float>(kD3D9VertexConstants * 4);
  std::vector<int> vertexI = std::vector<int>(16 * 4);
  std::vector<BOOL> vertexB = std::vector<BOOL>(16);
  std::vector<float> pixelF = std::vector<float>(kD3D9PixelConstants * 4);
  std::vector<int> pixelI = std::vector<int>(16 * 4);
  std::vector<BOOL> pixelB = std::vector<BOOL>(16);
  std::array<ComRef<IDirect3DSurface9>, 8> renderTargets;
  ComRef<IDirect3DSurface9> depthStencil;
};

// One draw: vertices in draw order as raw bytes of stream 0 (or of the
// user pointer), resolved through the indices.
struct D3D9DrawInput {
  D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
  UINT vertexCount = 0;  // after the indices
};
// Draws with the rasteriser; the refusals are the device's to make first.
// `fetch(s, i, n)` gives the first `n` bytes of stream `s`'s ith vertex in
// draw order, or null where they pass the end of the stream's data.
using D3D9VertexFetch = std::function<const uint8_t*(UINT stream, UINT vertex, UINT bytes)>;
void RasteriseD3D9(const D3D9DeviceState& state, const D3D9DrawInput& input,
                   const D3D9VertexFetch& fetch);

// The mode of the primary display while a full-screen device holds it.
bool D3D9FullScreenDisplayMode(D3DDISPLAYMODE* mode);

// The device; `direct3d` is the object that made it (held with a reference);
// `method` names the creator in the stand-in's refusals.
HRESULT MakeD3D9Device(const char* method, IDirect3D9Ex* direct3d,
                       std::shared_ptr<const DeviceProfile> profile, bool ex, UINT adapter,
                       HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* parameters,
                       IDirect3DDevice9Ex** device);

}  // namespace platform
