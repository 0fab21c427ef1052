// Textures of the Direct3D 9 backend: the objects of a tile and the transfer
// of image pixels into them.
#include "Direct3D9/D3D9Texture.h"

#include "Graphics/Graphs.h"
#include "Graphics/ShaderHandles.h"

using namespace platform;

D3D9ImageTextures* Graphics_D3D9_TileTextures(TextureTile* tile) {
  if (tile == nullptr || tile->texture == nullptr) return nullptr;
  return reinterpret_cast<D3D9ImageTextures*>(static_cast<BackendTextureRecord*>(tile->texture)->storage);
}

IDirect3DBaseTexture9* Graphics_D3D9_GraphTexture(int graph) {
  GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
  if (record == nullptr || record->image == nullptr || record->image->textureCount < 1 ||
      record->image->tiles == nullptr)
    return nullptr;
  const D3D9ImageTextures* textures = Graphics_D3D9_TileTextures(&record->image->tiles[0]);
  return textures != nullptr ? textures->texture : nullptr;
}

IDirect3DBaseTexture9* Graphics_D3D9_ShadowMapTexture(int shadowMap) {
  ShadowMapRecord* record = Graphics_ShadowMap_LookupRecord(shadowMap, 0);
  if (record == nullptr || record->backend == nullptr) return nullptr;
  // The backend part starts with the shadow map's texture.
  return *static_cast<IDirect3DBaseTexture9**>(record->backend);
}
