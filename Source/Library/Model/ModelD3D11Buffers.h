// Model geometry on Direct3D 11: the vertex layout the model shaders read,
// the base's shared vertex and 16-bit index buffers (lists sorted by vertex
// format into a few large records), the per-instance buffers of shape
// meshes, and the model layer's work buffer.
#pragma once

#include <cstdint>

#include "Model/ModelRecords.h"
#include "platform/d3d11/D3D11.h"

// Offsets in a model vertex (ModelVertexLayoutD3D11); the blend groups
// follow the texture coordinates, or the binormal with a normal map.
namespace ModelVertexLayoutD3D11 {
constexpr int kPosition = 0;
constexpr int kNormal = 12;
constexpr int kDiffuse = 24;
constexpr int kSpecular = 28;
constexpr int kTexCoord0 = 32;
constexpr int kTexCoord1 = 48;
constexpr int kTangent = 64;
constexpr int kBinormal = 76;
constexpr int kBlendWithoutNormalMap = 64;
constexpr int kBlendWithNormalMap = 88;
}  // namespace ModelVertexLayoutD3D11

// One buffer pair of a base and the lists placed in it.
struct ModelVertexBufferRecordD3D11 {
  int vertexCount;
  int indexCount;  // outline indices included
  void* vertexData;  // only during set-up
  void* indexData;
  int stride;
  platform::ID3D11Buffer** buffers;  // this record's own pair below
  ModelVertexBufferRecordD3D11* next;
  ModelVertexBufferRecordD3D11* previous;
  platform::ID3D11Buffer* vertexBuffer;
  platform::ID3D11Buffer* indexBuffer;
};

// A record takes a further list only below these counts.
constexpr int kModelD3D11RecordVertexLimit = 0x60000;
constexpr int kModelD3D11RecordIndexLimit = 0xC0000;
// The local-world matrices a draw can use.
constexpr int kModelD3D11LocalWorldMatrices = 54;

struct ModelD3D11WorkBufferState {
  void* block;
  int size;
};
extern ModelD3D11WorkBufferState ModelD3D11WorkBuffer;

// 64, 84 or 104 bytes by kind (any kind but 1 and 2 is rigid), 24 more with
// a normal map.
int MDL_D3D11_GetVertexSize(int normalMap, int kind);

// Writes one vertex at *cursor and moves the cursor past it. Colours are
// 0xAARRGGBB values; a null coordinate 1 repeats coordinate 0, both null give
// (0, 0); null tangent, binormal or blend group leave the field out. Blend
// indices are local-world entries, stored times 3 (in 8 bits).
void MDL_D3D11_WriteVertex(uint8_t** cursor, const float* position, const float* normal,
                           const uint32_t* diffuse, const uint32_t* specular,
                           const float* texCoord0, const float* texCoord1, const float* tangent,
                           const float* binormal, const uint8_t* blendIndices0,
                           const float* blendWeights0, const uint8_t* blendIndices1,
                           const float* blendWeights1);

// List vertex k of a list in the rigid layout (no blend fields) with the
// given position: normal, colours and coordinates from its mesh vertex.
void MDL_D3D11_WriteRigidListVertex(uint8_t** cursor, const ModelBaseTriangleList* list, int k,
                                    const float* position);
// List vertex k of a four- or eight-bone list, its blend data from its skin
// record, with the given position.
void MDL_D3D11_WriteSkinnedListVertex(uint8_t** cursor, const ModelBaseTriangleList* list, int k,
                                      const float* position);
// The position in list vertex k's skin record.
const float* MDL_D3D11_SkinRecordPosition(const ModelBaseTriangleList* list, int k);
// 1 when the list's mesh material has a normal map.
int MDL_D3D11_ListHasNormalMap(const ModelBaseTriangleList* list);

int MDL_D3D11_ReserveWorkBuffer(int bytes);
