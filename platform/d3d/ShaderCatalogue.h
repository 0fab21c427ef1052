// What every built-in shader package holds, as blobs: the package writer
// encodes these, and tests compare the expanded packages with them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/d3d/ShaderBlob.h"

namespace platform {

// Whether the package is an archive of named files (else a numbered table).
bool PackageIsArchive(BlobPackage package);
// Entries of a numbered table: 512, 259, 512, 2822, 2476; 0 for an archive.
size_t PackageEntryCount(BlobPackage package);
// The blob of a numbered entry; false for an entry without code.
bool PackageEntryBlob(BlobPackage package, size_t entry, ShaderBlob* blob);
// The files of an archive package, in order, with their blobs.
std::vector<std::pair<std::string, ShaderBlob>> PackageArchiveFiles(BlobPackage package);

// The model package's groups, in order, and whether each holds vertex shaders.
struct ModelShaderGroup {
  size_t entries;
  bool vertex;
};
const std::vector<ModelShaderGroup>& ModelShaderGroups();

// The signature the Direct3D 11 vertex kinds 0 to 7 declare (their layouts'
// elements), and the model layouts' for vertex type 0 or 1 and skinning 0 to 2.
std::vector<BlobSignatureElement> VertexKindSignature(int kind);
std::vector<BlobSignatureElement> ModelVertexSignature(int vertexType, int skinning);

}  // namespace platform
