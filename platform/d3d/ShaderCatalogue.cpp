/*
 * Builds the blob every entry or member of the built-in shader packages should hold, so the
 * package writer and the tests work from one description. Numbered tables map an entry number to
 * stage, family, slot, variant and declared inputs through fixed ranges, or, for the model
 * package, through a running walk over ModelShaderGroups. Archive packages return their named
 * files in order, each paired with its blob. Input signatures come from VertexKindSignature,
 * ModelVertexSignature and two local builders. Channel-mix entries and filter archives are
 * delegated to FilterShaderCatalogue.
 */
#include "platform/d3d/ShaderCatalogue.h"

#include "platform/d3d/FilterShaderCatalogue.h"

namespace platform {
namespace {

using Signature = std::vector<BlobSignatureElement>;

// Entry, slot and variant are narrowed to 16, 16 and 8 bits, so callers must keep them in range;
// the comment block is left empty.
ShaderBlob Blob(BlobStage stage, uint8_t api, BlobPackage package, BlobFamily family, size_t entry,
                size_t slot, int variant, Signature signature = {}) {
  ShaderBlob blob;
  blob.stage = stage;
  blob.api = api;
  blob.package = package;
  blob.family = family;
  blob.entry = static_cast<uint16_t>(entry);
  blob.slot = static_cast<uint16_t>(slot);
  blob.variant = static_cast<uint8_t>(variant);
  blob.signature = std::move(signature);
  return blob;
}

// Each coordinate set is two components, indexed from 0; for example, 2 gives three elements and 8
// gives nine.
Signature TransferSignature(int coordinates) {
  Signature signature{{"POSITION", 0, 2}};
  for (int i = 0; i < coordinates; ++i)
    signature.push_back({"TEXCOORD", static_cast<uint8_t>(i), 2});
  return signature;
}

Signature Generic3DSignature() {
  return {{"POSITION", 0, 3}, {"NORMAL", 0, 3}, {"COLOR", 0, 4}, {"TEXCOORD", 0, 2}};
}

// The ranges run 0-7 vertex kinds, 8-21 untextured, 22-245 textured, 246-247 mask, 248-255 mask
// channel, 256-257 transfer vertex and 258 transfer pixel. Any entry from 259 up fails, which
// matches PackageEntryCount.
bool D3D11BaseEntry(size_t entry, ShaderBlob* blob) {
  constexpr BlobPackage kBase = BlobPackage::D3D11Base;
  if (entry <= 7) {
    *blob = Blob(BlobStage::Vertex, 11, kBase, BlobFamily::Vertex2D, entry, entry, 0,
                 VertexKindSignature(static_cast<int>(entry)));
  } else if (entry <= 21) {
    // For example, entry 13 gives slot 5 and variant 2; an odd slot marks the full-compare form.
    const size_t slot = entry - 8;
    *blob = Blob(BlobStage::Pixel, 11, kBase, BlobFamily::PixelUntextured, entry, slot,
                 static_cast<int>(slot / 2));
  } else if (entry <= 245) {
    // Each group of blend texture spans 56 slots with 8 per variant. For example, entry 100 gives
    // slot 78, 78 % 56 = 22, and variant 22 / 8 = 2.
    const size_t slot = entry - 22;
    *blob = Blob(BlobStage::Pixel, 11, kBase, BlobFamily::PixelTextured, entry, slot,
                 static_cast<int>((slot % 56) / 8));
  } else if (entry <= 247) {
    *blob = Blob(BlobStage::Pixel, 11, kBase, BlobFamily::PixelMask, entry, entry - 246, 0);
  } else if (entry <= 255) {
    *blob = Blob(BlobStage::Pixel, 11, kBase, BlobFamily::PixelMaskChannel, entry, entry - 248, 0);
  } else if (entry <= 257) {
    *blob = Blob(BlobStage::Vertex, 11, kBase, BlobFamily::VertexTransfer, entry, entry - 256, 0,
                 TransferSignature(entry == 256 ? 2 : 8));
  } else if (entry == 258) {
    *blob = Blob(BlobStage::Pixel, 11, kBase, BlobFamily::PixelTransfer, entry, 0, 0);
  } else {
    return false;
  }
  return true;
}

bool D3D11Shader3DEntry(size_t entry, ShaderBlob* blob) {
  // Only entries 0-7 and 2360-2525 are vertex shaders, with the generic 3D inputs; every other
  // entry below 2822 is a pixel shader. The slot repeats the entry number.
  if (entry >= 2822) return false;
  const bool vertex = entry <= 7 || (entry >= 2360 && entry <= 2525);
  *blob = vertex ? Blob(BlobStage::Vertex, 11, BlobPackage::D3D11Shader3D, BlobFamily::Vertex3D,
                        entry, entry, 0, Generic3DSignature())
                 : Blob(BlobStage::Pixel, 11, BlobPackage::D3D11Shader3D, BlobFamily::Pixel3D,
                        entry, entry, 0);
  return true;
}

// Finds the group by summing sizes until the entry falls inside one; the slot is the index within
// that group. The sizes total 2476, so any higher entry falls through to false.
bool D3D11ModelEntry(size_t entry, ShaderBlob* blob) {
  size_t first = 0;
  for (const ModelShaderGroup& group : ModelShaderGroups()) {
    if (entry < first + group.entries) {
      const size_t index = entry - first;
      if (!group.vertex) {
        *blob = Blob(BlobStage::Pixel, 11, BlobPackage::D3D11Model, BlobFamily::Pixel3D, entry,
                     index, 0);
        return true;
      }
      // Vertex families count the vertex type B and skinning K as B + 2K,
      // above the fog mode (x 4) where they have one, and the per-vertex
      // lighting shaders above 20 light combinations as well.
      size_t layout = 0;
      // For the 960-entry group, index 250 gives 250 / 20 = 12, then 12 / 4 = 3, and 3 % 6 = 3.
      // That is layout 3, meaning vertex type 1 with skinning 1.
      if (group.entries == 960) {
        layout = (index / 20 / 4) % 6;
      } else if (group.entries == 48 || group.entries == 24) {
        // The groups of 5 and 1 fall to the last case and use the index itself.
        layout = (index / 4) % 6;
      } else {
        layout = index % 6;
      }
      *blob = Blob(BlobStage::Vertex, 11, BlobPackage::D3D11Model, BlobFamily::Vertex3D, entry,
                   index, 0,
                   ModelVertexSignature(static_cast<int>(layout % 2), static_cast<int>(layout / 2)));
      return true;
    }
    first += group.entries;
  }
  return false;
}

// The entry number counts across every file in order, 248 in all, while each family restarts its
// own slot at 0.
std::vector<std::pair<std::string, ShaderBlob>> D3D9Shader2DFiles() {
  constexpr BlobPackage kPackage = BlobPackage::D3D9Shader2D;
  std::vector<std::pair<std::string, ShaderBlob>> files;
  size_t number = 0;
  files.emplace_back("Base2DVertexShader.vso",
                     Blob(BlobStage::Vertex, 9, kPackage, BlobFamily::Vertex2D, number++, 0, 0,
                          VertexKindSignature(1)));
  for (int type = 0; type < 7; ++type) {
    for (int alpha = 0; alpha < 2; ++alpha) {
      // The slot is type × 2 + alpha-channel flag; the variant is the type.
      files.emplace_back(
          "ps_nonetex_type" + std::to_string(type) + "_ach" + std::to_string(alpha) + ".pso",
          Blob(BlobStage::Pixel, 9, kPackage, BlobFamily::PixelUntextured, number++,
               static_cast<size_t>(type * 2 + alpha), type));
    }
  }
  // Because the innermost loop moves fastest, the slot is blend × 56 + type × 8 + colour × 4 +
  // texture alpha × 2 + alpha channel.
  size_t slot = 0;
  for (int blend = 0; blend < 4; ++blend) {
    for (int type = 0; type < 7; ++type) {
      for (int colour = 0; colour < 2; ++colour) {
        for (int textureAlpha = 0; textureAlpha < 2; ++textureAlpha) {
          for (int alpha = 0; alpha < 2; ++alpha) {
            files.emplace_back("ps_blend" + std::to_string(blend) + "_type" + std::to_string(type) +
                                   "_igcolor" + std::to_string(colour) + "_igtalpha" +
                                   std::to_string(textureAlpha) + "_ach" + std::to_string(alpha) +
                                   ".pso",
                               Blob(BlobStage::Pixel, 9, kPackage, BlobFamily::PixelTextured,
                                    number++, slot++, type));
          }
        }
      }
    }
  }
  files.emplace_back("ps_mask_blend.pso",
                     Blob(BlobStage::Pixel, 9, kPackage, BlobFamily::PixelMask, number++, 0, 0));
  // The four plain channels come first, so the slot is the channel index (alpha, red, green, blue)
  // + 4 × reverse.
  const char* channels[] = {"a", "r", "g", "b"};
  for (int reverse = 0; reverse < 2; ++reverse) {
    for (int channel = 0; channel < 4; ++channel) {
      files.emplace_back(std::string("ps_mask_blend_use_grhandle_ch") + channels[channel] +
                             (reverse != 0 ? "_reverse" : "") + ".pso",
                         Blob(BlobStage::Pixel, 9, kPackage, BlobFamily::PixelMaskChannel, number++,
                              static_cast<size_t>(channel + 4 * reverse), 0));
    }
  }
  return files;
}

}  // namespace

const std::vector<ModelShaderGroup>& ModelShaderGroups() {
  // Built once on first use; the sizes, taken in this order, decide every model entry's group.
  static const std::vector<ModelShaderGroup> groups = {
      {1, false},  {1, false},   {48, true},  {192, false}, {72, false},  {240, false},
      {18, false}, {1, true},    {5, true},   {24, true},   {1, true},    {5, true},
      {24, true},  {960, true},  {24, false}, {2, false},   {4, false},   {4, false},
      {10, false}, {320, false}, {120, false}, {400, false}};
  return groups;
}

// Kinds 2 and 7 share a layout; a kind outside 0-7 gives an empty signature.
std::vector<BlobSignatureElement> VertexKindSignature(int kind) {
  switch (kind) {
    case 0: return {{"POSITION", 0, 4}, {"COLOR", 0, 4}};
    case 1: return {{"POSITION", 0, 4}, {"COLOR", 0, 4}, {"TEXCOORD", 0, 2}};
    case 2:
    case 7:
      return {{"POSITION", 0, 4}, {"COLOR", 0, 4}, {"COLOR", 1, 4}, {"TEXCOORD", 0, 2},
              {"TEXCOORD", 1, 2}};
    case 3: return {{"POSITION", 0, 3}, {"COLOR", 0, 4}};
    case 4: return {{"POSITION", 0, 3}, {"COLOR", 0, 4}, {"TEXCOORD", 0, 2}};
    case 5:
      return {{"POSITION", 0, 3}, {"NORMAL", 0, 3}, {"COLOR", 0, 4}, {"COLOR", 1, 4},
              {"TEXCOORD", 0, 2}, {"TEXCOORD", 1, 2}};
    case 6:
      return {{"POSITION", 0, 3}, {"POSITION", 1, 4}, {"NORMAL", 0, 3}, {"TANGENT", 0, 3},
              {"BINORMAL", 0, 3}, {"COLOR", 0, 4},   {"COLOR", 1, 4},  {"TEXCOORD", 0, 2},
              {"TEXCOORD", 1, 2}};
    default: return {};
  }
}

// Vertex type 1 adds tangent and binormal, and each skinning level adds one index and one weight
// pair. For example, type 1 with skinning 2 gives 6 + 2 + 4 = 12 elements, within the blob limit
// of 16.
std::vector<BlobSignatureElement> ModelVertexSignature(int vertexType, int skinning) {
  Signature signature{{"POSITION", 0, 3}, {"NORMAL", 0, 3},   {"COLOR", 0, 4},
                      {"COLOR", 1, 4},    {"TEXCOORD", 0, 4}, {"TEXCOORD", 1, 4}};
  if (vertexType == 1) {
    signature.push_back({"TANGENT", 0, 3});
    signature.push_back({"BINORMAL", 0, 3});
  }
  for (int i = 0; i < skinning; ++i) {
    signature.push_back({"BLENDINDICES", static_cast<uint8_t>(i), 4});
    signature.push_back({"BLENDWEIGHT", static_cast<uint8_t>(i), 4});
  }
  return signature;
}

bool PackageIsArchive(BlobPackage package) {
  return package == BlobPackage::D3D9Shader2D || package == BlobPackage::D3D9FilterArchive ||
         package == BlobPackage::D3D11FilterArchive || package == BlobPackage::Live2DD3D9 ||
         package == BlobPackage::Live2DD3D11;
}

// These counts are the same bounds PackageEntryBlob enforces, so walking 0 to count-1 meets every
// entry it can describe.
size_t PackageEntryCount(BlobPackage package) {
  switch (package) {
    case BlobPackage::D3D9Numbered: return 512;
    case BlobPackage::D3D11Base: return 259;
    case BlobPackage::D3D11FilterBlend: return 512;
    case BlobPackage::D3D11Shader3D: return 2822;
    case BlobPackage::D3D11Model: return 2476;
    default: return 0;
  }
}

bool PackageEntryBlob(BlobPackage package, size_t entry, ShaderBlob* blob) {
  switch (package) {
    case BlobPackage::D3D11Base: return D3D11BaseEntry(entry, blob);
    case BlobPackage::D3D11Shader3D: return D3D11Shader3DEntry(entry, blob);
    case BlobPackage::D3D11Model: return D3D11ModelEntry(entry, blob);
    // Both tables hold 512 channel mixes and differ only in the API passed on.
    case BlobPackage::D3D9Numbered:
    case BlobPackage::D3D11FilterBlend:
      if (entry >= 512) return false;
      *blob = ChannelMixPackageBlob(package == BlobPackage::D3D9Numbered ? 9 : 11, entry);
      return true;
    default: return false;
  }
}

// A numbered or unknown package gives an empty list.
std::vector<std::pair<std::string, ShaderBlob>> PackageArchiveFiles(BlobPackage package) {
  switch (package) {
    case BlobPackage::D3D9Shader2D: return D3D9Shader2DFiles();
    case BlobPackage::D3D9FilterArchive: return FilterArchiveFiles(9);
    case BlobPackage::D3D11FilterArchive: return FilterArchiveFiles(11);
    case BlobPackage::Live2DD3D9:
    case BlobPackage::Live2DD3D11: {
      // Nothing here reads the Live2D renderer's files; the archive keeps
      // one member so it has the shape the set-up opens.
      const uint8_t api = package == BlobPackage::Live2DD3D9 ? 9 : 11;
      return {{"Live2D.pso", Blob(BlobStage::Pixel, api, package, BlobFamily::Unread, 0, 0, 0)}};
    }
    default: return {};
  }
}

}  // namespace platform
