// Restoring graphs after device loss on the recording backend, and graphs
// deleted instead of restored.
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "FileAccess.h"
#include "GraphicsFixture.h"
#include "Graphics/Graphs.h"
#include "tests/fixtures/ImageWriters.h"
#include "tests/support/ScratchFolder.h"

namespace {

using image_fixtures::BmpFileSpec;

// Builds the bytes of a 24-bit BMP file in memory, every pixel 0x808080; PackBmpRows gets width *
// height pixels, so both sizes are taken as positive.
std::vector<uint8_t> GreyBmp(int width, int height) {
  BmpFileSpec spec;
  spec.width = width;
  spec.height = height;
  spec.bitCount = 24;
  spec.data = image_fixtures::PackBmpRows(std::vector<uint32_t>(width * height, 0x808080), width,
                                          height, 24);
  return image_fixtures::WriteBmpFile(spec);
}

// A DXT1 file of width x height pixels (all blocks zero).
std::vector<uint8_t> Dxt1File(int width, int height) {
  image_fixtures::DdsFileSpec spec;
  spec.width = width;
  spec.height = height;
  spec.flags = 0x81007;
  spec.pixelFlags = 0x4;
  spec.fourCc = image_fixtures::FourCc("DXT1");
  spec.rgbBits = 0;
  // One 8-byte block per 4 x 4 pixels: 16 x 16 gives 4 * 4 * 8 = 128 bytes. Integer division
  // rounds sizes that are not multiples of 4 down, and the data is sized to match.
  spec.pitchOrLinearSize = static_cast<uint32_t>((width / 4) * (height / 4) * 8);
  spec.data.assign(spec.pitchOrLinearSize, 0);
  return image_fixtures::WriteDdsFile(spec);
}

// Counts the opens of files whose name ends in the watched text.
std::atomic<int> opens{0};
// The name suffix that CountingOpen counts. It is set by CountOpensOf.
std::string watched;
// Points at the copy of the table that was installed before counting began, so every open can be
// handed on to it.
const FileAccessTable* realTable = nullptr;

// Narrows each char16_t of the path to char and counts the open when the result ends in the
// watched text. The count goes up before the real open, so failed opens count too.
void* CountingOpen(const char16_t* path, int cache, int second, int async) {
  std::string name;
  for (const char16_t* at = path; *at != 0; ++at) name += static_cast<char>(*at);
  // Suffix test: watched "tiles.bmp" matches any path ending in "tiles.bmp", whatever folder it is
  // in.
  if (name.size() >= watched.size() && name.compare(name.size() - watched.size(), watched.size(), watched) == 0) {
    ++opens;
  }
  return realTable->Open(path, cache, second, async);
}

// SetUp starts graphics on the recording backend with 4096-pixel textures. TearDown passes nullptr
// to InstallFileAccessTableWide whether or not the test counted opens.
class GraphRestoreTest : public GraphicsTest {
 protected:
  // The backend and its caps are set before StartGraphics so that startup sees them. The recorded
  // calls are cleared so each test sees only its own calls.
  void SetUp() override {
    GraphicsTest::SetUp();
    Graphics_Image_ResetCreateGraphSettings();
    InstallRecordingBackend(1);
    GraphicsDeviceCaps caps{};
    caps.maxTextureWidth = caps.maxTextureHeight = caps.maxTextureSize = 4096;
    RecordingBackendControl().caps = caps;
    GraphicsScreen.colorDepth = 32;
    ASSERT_EQ(StartGraphics(), 0);
    ClearRecordedCalls();
  }
  void TearDown() override {
    InstallFileAccessTableWide(nullptr);
    Graphics_Image_ResetCreateGraphSettings();
    GraphicsTest::TearDown();
  }

  // Both tables are static because the installed table is used by pointer after this returns. Only
  // Open is replaced; every other entry is the saved table's.
  void CountOpensOf(const std::string& name) {
    static FileAccessTable table;
    static FileAccessTable saved;
    saved = *GetFileAccessTable();
    realTable = &saved;
    table = saved;
    table.Open = &CountingOpen;
    watched = name;
    opens = 0;
    InstallFileAccessTableWide(&table);
  }

  // Counts the recorded calls whose text starts with the transfer call's name; rfind(..., 0) == 0
  // is a prefix test.
  static int TransfersRecorded() {
    int count = 0;
    for (const std::string& call : RecordedCalls()) {
      if (call.rfind("Graphics_D3D9_TransferImageToTexture(", 0) == 0) ++count;
    }
    return count;
  }

  ScratchFolder folder_{"restore"};
};

TEST_F(GraphRestoreTest, TwoGraphsOfOneFileAreRestoredWithOneLoad) {
  const std::string path = folder_.Write("tiles.bmp", GreyBmp(8, 8)).string();
  const int first = LoadGraphFromFile(path.c_str(), 0);
  const int second = LoadGraphFromFile(path.c_str(), 0);
  const int drawable = CreateDrawableGraph(8, 8, 0);
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  ASSERT_GT(drawable, 0);
  // Counting starts after the loads, so only the opens made by the restore are counted.
  CountOpensOf("tiles.bmp");
  ClearRecordedCalls();
  EXPECT_EQ(Graphics_Image_RestoreAllGraphs(), 0);
  EXPECT_EQ(opens, 1);
  // One texture each; the drawable graph keeps no source and is skipped.
  EXPECT_EQ(TransfersRecorded(), 2);
}

// The four handles share one image record (refCount 4), so the restore makes one transfer for all
// of them and marks that record restored.
TEST_F(GraphRestoreTest, TheCellsOfADividedCompressedImageAreRestoredByOneTransfer) {
  const std::vector<uint8_t> file = Dxt1File(16, 16);
  int handles[4];
  LoadGraphSettings settings;
  Graphics_Image_FillLoadGraphSettings(&settings);
  ASSERT_EQ(Graphics_Image_CreateDivGraphWithParam(&settings, nullptr, file.data(),
                                                   static_cast<int>(file.size()), nullptr, 0, 4, 2,
                                                   2, 8, 8.0f, 8, 8.0f, handles, 0, 0, 0, 0),
            0);
  const SharedImageRecord* image = Graphics_Image_LookupGraphRecord(handles[0], 0)->image;
  EXPECT_EQ(image->formatIndex, 12);
  EXPECT_EQ(image->refCount, 4);
  ClearRecordedCalls();
  Graphics_Image_RestoreAllGraphs();
  EXPECT_EQ(TransfersRecorded(), 1);
  EXPECT_EQ(image->restored, 1);
}

TEST_F(GraphRestoreTest, FlaggedGraphsAreDeletedAndTheirOwnersTold) {
  const int drawable = CreateDrawableGraph(16, 16, 0);
  const int kept = CreateDrawableGraph(16, 16, 0);
  ASSERT_GT(drawable, 0);
  // Starts at -1 so the next check shows that registering the flag writes 0 into it.
  int lost = -1;
  EXPECT_EQ(SetGraphDeleteOnDeviceLost(drawable, 1), 0);
  EXPECT_EQ(SetGraphLostNotifyFlag(drawable, &lost), 0);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(SetGraphDeleteOnDeviceLost(-1, 1), -1);
  // The flagged graph is deleted and its flag set to 1, while the unflagged one stays a graph.
  EXPECT_EQ(Graphics_Image_DeleteLostDeviceGraphs(), 0);
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(Graphics_Image_IsGraphHandle(drawable), 0);
  EXPECT_EQ(Graphics_Image_IsGraphHandle(kept), 1);
}

}  // namespace
