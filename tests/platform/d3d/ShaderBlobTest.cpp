// Our shader blobs: their bytes, what is refused, the packages' catalogue
// and the functors the registry finds.
#include "platform/d3d/ShaderBlob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/d3d/ShaderCatalogue.h"
#include "platform/d3d/ShaderFunctors.h"
#include "platform/dxgi/Dxgi.h"

namespace {

using namespace platform;
using Bytes = std::vector<uint8_t>;

// Every field is set to a distinct value, so each byte of the encoding below can be matched to the
// field that produced it.
ShaderBlob Sample() {
  ShaderBlob blob;
  blob.stage = BlobStage::Pixel;
  blob.api = 9;
  blob.package = BlobPackage::D3D11Base;
  blob.family = BlobFamily::PixelTextured;
  blob.entry = 0x1234;
  blob.slot = 0x0102;
  blob.variant = 6;
  blob.signature = {{"TEXCOORD", 1, 2}};
  return blob;
}

TEST(ShaderBlob, BytesAreTheDocumentedLayout) {
  // The test expects this layout: magic at 0 to 3, then stage 1, api 9, package 4 and family 3 at
  // 4 to 7. Entry 0x1234 and slot 0x0102 follow low byte first at 8 to 11, then variant at 12 and
  // signature count at 13. The one element takes length 8 at 14, the name at 15 to 22, index at 23
  // and components at 24.
  const Bytes expected = {'R', 'Z', 'S', 'B', 1, 9, 4, 3, 0x34, 0x12, 0x02, 0x01, 6, 1,
                          8,   'T', 'E', 'X', 'C', 'O', 'O', 'R', 'D', 1, 2};
  EXPECT_EQ(EncodeShaderBlob(Sample()), expected);

  // A comment block after the magic, padded to whole words.
  ShaderBlob commented = Sample();
  // Five comment bytes round up to two four-byte words. So the header after the magic reads 0xFE
  // 0xFF and then a word count of 2, and three zero bytes of padding follow.
  commented.comment = {'C', 'T', 'A', 'B', 'x'};
  const Bytes bytes = EncodeShaderBlob(commented);
  // Only the first 16 bytes are compared: magic, marker, count and the eight padded comment bytes.
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 16),
            (Bytes{'R', 'Z', 'S', 'B', 0xFE, 0xFF, 2, 0, 'C', 'T', 'A', 'B', 'x', 0, 0, 0}));
  ShaderBlob parsed;
  ASSERT_TRUE(ParseShaderBlob(bytes.data(), bytes.size(), &parsed));
  // The parsed comment keeps its padding zeros and is not trimmed back to the five bytes written.
  EXPECT_EQ(parsed.comment, (Bytes{'C', 'T', 'A', 'B', 'x', 0, 0, 0}));
  EXPECT_EQ(parsed.entry, 0x1234);
  EXPECT_EQ(parsed.slot, 0x0102);
  EXPECT_EQ(parsed.variant, 6);
  EXPECT_EQ(parsed.family, BlobFamily::PixelTextured);
  ASSERT_EQ(parsed.signature.size(), 1u);
  EXPECT_EQ(parsed.signature[0].semantic, "TEXCOORD");
  EXPECT_EQ(parsed.signature[0].index, 1);
}

TEST(ShaderBlob, AnythingButOneWholeBlobIsRefused) {
  const Bytes good = EncodeShaderBlob(Sample());
  // Each case changes exactly one byte of a good encoding, so a refusal points at the field at
  // that offset.
  auto with = [&](size_t at, uint8_t value) {
    Bytes bytes = good;
    bytes[at] = value;
    return bytes;
  };
  const std::vector<Bytes> bad = {
      {},
      {'R', 'Z', 'S'},
      Bytes(good.begin(), good.end() - 1),  // cut
      [&] { Bytes b = good; b.push_back(0); return b; }(),  // trailing byte
      with(0, 'D'),                         // magic
      with(4, 3),                           // stage
      with(5, 10),                          // api
      with(6, 11),                          // package
      with(7, 0),                           // family
      with(7, 16),
      with(13, 17),                         // signature count
      with(14, 0),                          // empty semantic
      with(14, 32),                         // semantic too long
      with(15, ' '),                        // not a name
      with(24, 0),                          // no components
      with(24, 5),
      // A comment claiming more words than there are.
      {'R', 'Z', 'S', 'B', 0xFE, 0xFF, 9, 0, 1, 2, 3, 4},
      // A DXBC container.
      {'D', 'X', 'B', 'C', 0, 0, 0, 0, 0, 0, 0, 0},
  };
  // Entry is preset to 7, unlike Sample's 0x1234, so a parse that wrote its output before refusing
  // would be caught.
  for (size_t i = 0; i < bad.size(); ++i) {
    ShaderBlob blob = Sample();
    blob.entry = 7;
    EXPECT_FALSE(ParseShaderBlob(bad[i].data(), bad[i].size(), &blob)) << i;
    EXPECT_EQ(blob.entry, 7) << "untouched on refusal " << i;
  }
  // A null buffer with a non-zero size and a null output must still be refused.
  EXPECT_FALSE(ParseShaderBlob(nullptr, 10, nullptr));
}

TEST(ShaderCatalogue, PackagesHoldTheirCountsAndEveryBlobHasAFunctor) {
  // entries is the count the package reports; withCode is how many of those entries yield a blob.
  struct Case {
    BlobPackage package;
    size_t entries;
    size_t withCode;
  } cases[] = {
      {BlobPackage::D3D11Base, 259, 259},
      {BlobPackage::D3D11Shader3D, 2822, 2822},
      {BlobPackage::D3D11Model, 2476, 2476},
      {BlobPackage::D3D11FilterBlend, 512, 512},
      {BlobPackage::D3D9Numbered, 512, 512},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PackageEntryCount(c.package), c.entries);
    size_t withCode = 0;
    for (size_t entry = 0; entry < c.entries; ++entry) {
      ShaderBlob blob;
      // Entries without a blob are skipped and only the others are counted.
      if (!PackageEntryBlob(c.package, entry, &blob)) continue;
      ++withCode;
      EXPECT_EQ(blob.entry, entry);
      // A null functor pointer only asks whether a functor exists.
      EXPECT_TRUE(FindShaderFunctor(blob, nullptr)) << entry;
    }
    EXPECT_EQ(withCode, c.withCode);
  }
  size_t groups = 0;
  // The model groups partition the model package, so their sizes add up to its entry count.
  for (const ModelShaderGroup& group : ModelShaderGroups()) groups += group.entries;
  EXPECT_EQ(groups, 2476u);

  // The base package's stages and families by entry.
  struct Entry {
    // From the table: Vertex2D holds entries 0 to 7, and PixelUntextured holds 8 to 21 with slot =
    // entry − 8, which is 14 slots. PixelTextured holds 22 to 245 with slot = entry − 22, so entry
    // 107 is slot 85. PixelMask holds 246 and 247, and PixelMaskChannel holds 248 to 255. Transfer
    // takes 256 to 258.
    size_t entry;
    BlobStage stage;
    BlobFamily family;
    uint16_t slot;
    uint8_t variant;
  } entries[] = {
      {0, BlobStage::Vertex, BlobFamily::Vertex2D, 0, 0},
      {7, BlobStage::Vertex, BlobFamily::Vertex2D, 7, 0},
      {8, BlobStage::Pixel, BlobFamily::PixelUntextured, 0, 0},
      {21, BlobStage::Pixel, BlobFamily::PixelUntextured, 13, 6},
      {22, BlobStage::Pixel, BlobFamily::PixelTextured, 0, 0},
      {22 + 56 + 8 * 3 + 5, BlobStage::Pixel, BlobFamily::PixelTextured, 56 + 29, 3},
      {245, BlobStage::Pixel, BlobFamily::PixelTextured, 223, 6},
      {246, BlobStage::Pixel, BlobFamily::PixelMask, 0, 0},
      {247, BlobStage::Pixel, BlobFamily::PixelMask, 1, 0},
      {251, BlobStage::Pixel, BlobFamily::PixelMaskChannel, 3, 0},
      {255, BlobStage::Pixel, BlobFamily::PixelMaskChannel, 7, 0},
      {256, BlobStage::Vertex, BlobFamily::VertexTransfer, 0, 0},
      {257, BlobStage::Vertex, BlobFamily::VertexTransfer, 1, 0},
      {258, BlobStage::Pixel, BlobFamily::PixelTransfer, 0, 0},
  };
  for (const Entry& e : entries) {
    ShaderBlob blob;
    ASSERT_TRUE(PackageEntryBlob(BlobPackage::D3D11Base, e.entry, &blob));
    EXPECT_EQ(blob.stage, e.stage) << e.entry;
    EXPECT_EQ(blob.family, e.family) << e.entry;
    EXPECT_EQ(blob.slot, e.slot) << e.entry;
    EXPECT_EQ(blob.variant, e.variant) << e.entry;
    // Every base entry reports api 11, while the Direct3D 9 archive below reports 9.
    EXPECT_EQ(blob.api, 11);
  }
  ShaderBlob transfer;
  // Entry 257 has already passed the table above, so this return is not checked again.
  PackageEntryBlob(BlobPackage::D3D11Base, 257, &transfer);
  // The second transfer vertex shader has nine inputs, and the last is TEXCOORD index 7.
  ASSERT_EQ(transfer.signature.size(), 9u);
  EXPECT_EQ(transfer.signature[8].semantic, "TEXCOORD");
  EXPECT_EQ(transfer.signature[8].index, 7);

  // The model's per-vertex lighting shader at 80 x (B + 2K) carries the layout (B, K).
  size_t first960 = 0;
  // Sums the sizes of the groups before the first 960-entry group, which gives that group's first
  // entry in the package.
  for (const ModelShaderGroup& group : ModelShaderGroups()) {
    if (group.entries == 960) break;
    first960 += group.entries;
  }
  ShaderBlob model;
  // B = 1 and K = 2 give 80 × 5 = 400 entries into the group. That shader's signature must equal
  // ModelVertexSignature(1, 2), which has twelve elements.
  ASSERT_TRUE(PackageEntryBlob(BlobPackage::D3D11Model, first960 + 80 * (1 + 2 * 2), &model));
  EXPECT_EQ(model.signature, ModelVertexSignature(1, 2));
  EXPECT_EQ(model.signature.size(), 12u);
}

TEST(ShaderCatalogue, ArchivePackagesNameTheirFiles) {
  // The archive lists 248 files. The set also reaching 248 shows that no name repeats.
  const auto files = PackageArchiveFiles(BlobPackage::D3D9Shader2D);
  ASSERT_EQ(files.size(), 248u);
  std::set<std::string> names;
  for (const auto& [name, blob] : files) {
    names.insert(name);
    EXPECT_EQ(blob.api, 9);
    EXPECT_TRUE(FindShaderFunctor(blob, nullptr)) << name;
  }
  EXPECT_EQ(names.size(), 248u);
  for (const char* name : {"Base2DVertexShader.vso", "ps_nonetex_type6_ach1.pso",
                           "ps_blend3_type6_igcolor1_igtalpha1_ach1.pso", "ps_mask_blend.pso",
                           "ps_mask_blend_use_grhandle_chb.pso",
                           "ps_mask_blend_use_grhandle_cha_reverse.pso"}) {
    EXPECT_TRUE(names.count(name)) << name;
  }
  // The vertex shader comes first in the list.
  EXPECT_EQ(files[0].first, "Base2DVertexShader.vso");
  // ps_blend1_type2_igcolor1_igtalpha0_ach1: slot (((1 x 7 + 2) x 2 + 1) x 2 + 0) x 2 + 1 = 77.
  for (const auto& [name, blob] : files) {
    if (name == "ps_blend1_type2_igcolor1_igtalpha0_ach1.pso") {
      // The variant matches the type number in the file name.
      EXPECT_EQ(blob.slot, 77);
      EXPECT_EQ(blob.variant, 2);
    }
  }
  // Each Live2D package holds a single file.
  EXPECT_EQ(PackageArchiveFiles(BlobPackage::Live2DD3D9).size(), 1u);
  EXPECT_EQ(PackageArchiveFiles(BlobPackage::Live2DD3D11).size(), 1u);
}

}  // namespace

namespace {

// The Direct3D 9 2D pair through the rasteriser as that device runs it:
// the vertex functor with the projection in registers c2 to c5, then the
// viewport with pixel centres on whole coordinates.
TEST(ShaderFunctors, Direct3D9TwoDimensionalPairDrawsItsQuad) {
  const auto files = PackageArchiveFiles(BlobPackage::D3D9Shader2D);
  ShaderFunctor vertex, pixel;
  for (const auto& [name, blob] : files) {
    if (name == "Base2DVertexShader.vso") {
      ASSERT_TRUE(FindShaderFunctor(blob, &vertex));
    }
    // Variant 2 (inverted), ignoring the texture's alpha.
    if (name == "ps_blend0_type2_igcolor0_igtalpha1_ach0.pso") {
      ASSERT_TRUE(FindShaderFunctor(blob, &pixel));
    }
  }
  ASSERT_TRUE(vertex.vertex && pixel.pixel);

  // Eight four-float registers per stage, all zero apart from the projection.
  std::vector<float> vertexRegisters(4 * 8, 0.0f), pixelRegisters(4 * 8, 0.0f);
  // Transposed projection of a 64 x 64 screen: x / 32 - 1, 1 - y / 32.
  const float projection[16] = {1 / 32.0f, 0, 0, -1, 0, -1 / 32.0f, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1};
  // The copy starts at float 8, which is register c2, so the 16 floats fill c2 to c5.
  std::copy(projection, projection + 16, vertexRegisters.begin() + 8);
  // A single texel with zero alpha, which this pixel shader is chosen to ignore.
  const uint8_t texel[4] = {200, 100, 50, 0};
  TextureSource texture;
  texture.format = DXGI_FORMAT_R8G8B8A8_UNORM;
  texture.levels = {TextureLevel{texel, 1, 1, 1, 4, 4}};
  ShaderBindings bindings;
  bindings.vertexConstants[0] = {vertexRegisters.data(), vertexRegisters.size()};
  bindings.pixelConstants[0] = {pixelRegisters.data(), pixelRegisters.size()};
  bindings.textures[0] = &texture;

  std::vector<RasterVertex> vertices;
  // Edges at −0.5 and 31.5 with centres on whole coordinates cover exactly pixels 0 to 31 on each
  // axis.
  const float corners[4][2] = {{-0.5f, -0.5f}, {31.5f, -0.5f}, {-0.5f, 31.5f}, {31.5f, 31.5f}};
  for (const auto& corner : corners) {
    // Inputs are position, white vertex colour, and a coordinate at the centre of the one texel.
    const Vec4 inputs[3] = {{corner[0], corner[1], 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.0f, 0.0f}};
    RasterVertex v;
    vertex.vertex(bindings, inputs, &v);
    vertices.push_back(v);
  }
  // The target starts at zero, so pixels the quad does not cover stay 0, 0, 0, 0.
  std::vector<uint8_t> target(64 * 64 * 4, 0);
  RasterState state;
  state.targets[0] = RasterSurface{target.data(), 64, 64, 64 * 4, DXGI_FORMAT_R8G8B8A8_UNORM};
  state.viewportWidth = state.viewportHeight = 64;
  state.pixelCentre = 0.0f;
  // Four vertices as a strip make two triangles that share the quad's diagonal.
  RasterisePrimitives(state, RasterTopology::TriangleStrip, vertices,
                      [&](const PixelContext& p, std::array<Vec4, 8>* out) { return pixel.pixel(bindings, p, out); });
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const uint8_t* p = &target[(y * 64 + x) * 4];
      // The colour is inverted: 255 − 200 = 55, 255 − 100 = 155 and 255 − 50 = 205. Alpha comes
      // out 255 because the texel's zero alpha is ignored.
      const std::vector<uint8_t> expected =
          x < 32 && y < 32 ? std::vector<uint8_t>{55, 155, 205, 255} : std::vector<uint8_t>{0, 0, 0, 0};
      ASSERT_EQ(std::vector<uint8_t>(p, p + 4), expected) << x << "," << y;
    }
  }
}

}  // namespace
