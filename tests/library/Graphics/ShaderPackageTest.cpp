// The built-in shader packages as the backends expand them: sized Base64,
// then LZ, then a size table or an archive, giving back exactly what the
// writer encoded; and the stand-in rasteriser reading compressed blocks as
// the library's own block decoder does.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Graphics/ShaderVariant.h"
#include "Image/BlockDecode.h"
#include "Main/Archive.h"
#include "Main/ArchiveDecode.h"
#include "Main/CharCode.h"
#include "platform/d3d/Sampling.h"
#include "platform/d3d/ShaderBlob.h"
#include "platform/d3d/ShaderCatalogue.h"
#include "platform/dxgi/Dxgi.h"
#include "tests/fixtures/ShaderPackageWriter.h"
#include "tests/library/Image/ImageTestSupport.h"

namespace {

using platform::BlobPackage;
using Bytes = std::vector<uint8_t>;

// Maps the name a writer definition gives to its package global, returning null for an unknown
// name so the first test stops on any definition without a matching global.
const ShaderCodePackage* PackageNamed(const char* variable) {
  struct Named {
    const char* name;
    const ShaderCodePackage* package;
  } const packages[] = {
      {"gD3D9Shader2DPackage", &gD3D9Shader2DPackage},
      {"gD3D9NumberedShaderPackage", &gD3D9NumberedShaderPackage},
      {"gD3D9FilterShaderPackage", &gD3D9FilterShaderPackage},
      {"gD3D11BaseShaderPackage", &gD3D11BaseShaderPackage},
      {"gD3D11FilterBlendShaderPackage", &gD3D11FilterBlendShaderPackage},
      {"gD3D11FilterShaderPackage", &gD3D11FilterShaderPackage},
      {"gD3D11Shader3DPackage", &gD3D11Shader3DPackage},
      {"gD3D11ModelShaderPackage", &gD3D11ModelShaderPackage},
      {"gLive2DD3D9ShaderPackage", &gLive2DD3D9ShaderPackage},
      {"gLive2DD3D11ShaderPackage", &gLive2DD3D11ShaderPackage},
  };
  for (const Named& named : packages) {
    if (std::strcmp(named.name, variable) == 0) return named.package;
  }
  return nullptr;
}

// A package's text decoded (on a copy, as the backend does in place) and expanded.
Bytes Expand(const ShaderCodePackage& package) {
  std::string text(package.text);
  // With a null output, the call only measures and returns the decoded size, or a negative value
  // for bad text.
  const int64_t decoded = DecodeBase64Sized(text.c_str(), nullptr, 0);
  if (decoded < 0) return {};
  // Decodes in place into the copy, since the package text itself is const; the written size must
  // match the measured size.
  if (DecodeBase64Sized(text.data(), text.data(), text.size()) != decoded) return {};
  // Measures the expanded size the same way before allocating the output.
  const int64_t expanded = LzDecode(text.data(), static_cast<size_t>(decoded), nullptr, 0);
  if (expanded < 0) return {};
  Bytes out(static_cast<size_t>(expanded));
  // Any mismatch yields an empty vector, which cannot equal the writer's expansion.
  if (LzDecode(text.data(), static_cast<size_t>(decoded), out.data(), out.size()) != expanded) return {};
  return out;
}

TEST(ShaderPackages, EveryPackageExpandsToTheWritersInput) {
  for (const ShaderPackageDefinition& definition : ShaderPackageDefinitions()) {
    const ShaderCodePackage* package = PackageNamed(definition.variable);
    ASSERT_NE(package, nullptr) << definition.variable;
    // converted 0 means the package text has not yet been decoded in place.
    EXPECT_EQ(package->converted, 0);
    EXPECT_EQ(package->entryCount, static_cast<int>(platform::PackageEntryCount(definition.package)));
    EXPECT_EQ(Expand(*package), ExpandedShaderPackage(definition.package)) << definition.variable;
  }
}

TEST(ShaderPackages, NumberedTablesHoldTheirEntriesInOrder) {
  struct Case {
    const ShaderCodePackage* package;
    size_t entries;
    size_t withCode;
  } const cases[] = {
      {&gD3D11BaseShaderPackage, 259, 259},      {&gD3D11Shader3DPackage, 2822, 2822},
      {&gD3D11ModelShaderPackage, 2476, 2476},   {&gD3D11FilterBlendShaderPackage, 512, 512},
      {&gD3D9NumberedShaderPackage, 512, 512},
  };
  for (const Case& c : cases) {
    const Bytes block = Expand(*c.package);
    // The block starts with one 2-byte size per entry, followed by the code blobs back to back in
    // entry order.
    ASSERT_GE(block.size(), c.entries * 2);
    size_t at = c.entries * 2;
    size_t withCode = 0;
    for (size_t entry = 0; entry < c.entries; ++entry) {
      // Little-endian: bytes 0x34, 0x12 give size 0x1234.
      const size_t size = block[entry * 2] | (block[entry * 2 + 1] << 8);
      // A zero size marks an entry with no code; it takes no bytes after the table.
      if (size == 0) continue;
      ASSERT_LE(at + size, block.size());
      platform::ShaderBlob blob;
      ASSERT_TRUE(platform::ParseShaderBlob(block.data() + at, size, &blob)) << entry;
      // Each blob carries its own entry number, so a blob out of order fails here.
      EXPECT_EQ(blob.entry, entry);
      at += size;
      ++withCode;
    }
    // Every byte is consumed, with nothing trailing after the last blob.
    EXPECT_EQ(at, block.size());
    EXPECT_EQ(withCode, c.withCode);
  }
}

TEST(ShaderPackages, ArchivesOpenFromMemoryWithTheirFiles) {
  struct Case {
    const ShaderCodePackage* package;
    BlobPackage kind;
    size_t files;
  } const cases[] = {
      {&gD3D9Shader2DPackage, BlobPackage::D3D9Shader2D, 248},
      {&gD3D9FilterShaderPackage, BlobPackage::D3D9FilterArchive, 109},
      {&gD3D11FilterShaderPackage, BlobPackage::D3D11FilterArchive, 111},
      {&gLive2DD3D9ShaderPackage, BlobPackage::Live2DD3D9, 1},
      {&gLive2DD3D11ShaderPackage, BlobPackage::Live2DD3D11, 1},
  };
  for (const Case& c : cases) {
    Bytes image = Expand(*c.package);
    ASSERT_FALSE(image.empty());
    ArchiveState state{};
    // The expanded image is opened straight from memory.
    ASSERT_EQ(ArchiveOpenFromMemory(&state, image.data(), image.size(), 0, 0, nullptr, nullptr), 0);
    const auto files = platform::PackageArchiveFiles(c.kind);
    EXPECT_EQ(files.size(), c.files);
    for (const auto& [name, blob] : files) {
      uint64_t offset = 0, size = 0;
      // Looks each catalogue name up as Shift-JIS and compares the stored bytes with that blob
      // encoded afresh.
      ASSERT_EQ(ArchiveFileLocation(&state, CharCodeShiftJis, name.c_str(), &offset, &size), 0) << name;
      const uint8_t* data = ArchiveImagePointer(&state) + offset;
      EXPECT_EQ(Bytes(data, data + size), platform::EncodeShaderBlob(blob)) << name;
    }
    ArchiveCloseAndClear(&state);
  }
}

// Compressed blocks read by the rasteriser's sampler and by the library's
// block decoder agree texel for texel.
TEST(ShaderPackages, RasteriserReadsBlocksAsTheLibraryDecodes) {
  struct Case {
    int kind;
    platform::UINT format;
    size_t bytes;
  } const cases[] = {
      {COLOR_FORMAT_KIND_DXT1, platform::DXGI_FORMAT_BC1_UNORM, 8},
      {COLOR_FORMAT_KIND_DXT3, platform::DXGI_FORMAT_BC2_UNORM, 16},
      {COLOR_FORMAT_KIND_DXT5, platform::DXGI_FORMAT_BC3_UNORM, 16},
  };
  // A fixed seed with this linear congruential step makes every run test the same blocks.
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    // Takes bits 16 to 23 of the state as the next byte.
    return static_cast<uint8_t>(seed >> 16);
  };
  for (const Case& c : cases) {
    for (int round = 0; round < 64; ++round) {
      Bytes block(c.bytes);
      for (uint8_t& byte : block) byte = next();
      if (round % 2 == 1) std::swap(block[c.bytes - 8], block[c.bytes - 6]);  // both colour orders
      BASEIMAGE image = image_test::Compressed(c.kind, 4, 4, block);
      ASSERT_EQ(DecodeDXTBaseImage(&image, 1), 0);
      // One 4 x 4 texture level made of a single block, so the row pitch and slice size both equal
      // the block size.
      const platform::TextureLevel level{block.data(), 4, 4, 1, static_cast<platform::UINT>(c.bytes),
                                         static_cast<platform::UINT>(c.bytes)};
      for (int i = 0; i < 16; ++i) {
        // Texel i sits at row i / 4 and column i % 4 of the decoded image, 4 bytes per pixel.
        const uint8_t* argb = static_cast<uint8_t*>(image.pixels) + (i / 4) * image.pitch + (i % 4) * 4;
        const platform::Vec4 texel = platform::FetchTexel(c.format, level, i % 4, i / 4, 0);
        // The decoded bytes are in B, G, R, A order and are reordered to match the texel's R, G,
        // B, A channels.
        const uint8_t rgba[4] = {argb[2], argb[1], argb[0], argb[3]};
        // A transparent texel of a three-colour block is black on the
        // devices, as the format defines it; the library keeps a colour there.
        for (int k = rgba[3] == 0 ? 3 : 0; k < 4; ++k) {
          // Rounds the float to a byte: 0.5 * 255 = 127.5, plus 0.5, truncates to 128.
          ASSERT_EQ(static_cast<int>(texel[k] * 255.0f + 0.5f), rgba[k])
              << c.kind << " round " << round << " texel " << i << " channel " << k;
        }
      }
      ReleaseBaseImage(&image);
    }
  }
}

}  // namespace
