/*
 * Checks the process-wide archive table. Archives opened by path or from a memory image land in
 * numbered slots, and every open of the same archive shares one slot and adds to its use count.
 * Slots whose count reaches zero stay open until a sweep closes them. Preloads hold whole archives
 * in memory, and the module can be started and ended. The fixture sweeps with
 * CloseUnreferencedArchives(1) before and after each test, so no slot carries over between tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Archive.h"
#include "platform/Paths.h"
#include "tests/fixtures/ArchiveWriter.h"
#include "tests/support/ScratchFolder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One LZ-Huffman member, "pic/a.png", of three bytes. The flag decides whether the writer
// scrambles it, which matters where a test watches an image being unscrambled in place.
Bytes TableArchive(bool scrambled) {
  ArchiveWriter writer;
  writer.SetScrambled(scrambled);
  writer.AddFile("pic/a.png", Bytes{'p', 'n', 'g'}, ArchiveCoding::LzHuffman);
  return writer.Build();
}

// Folds only a to z, so separators and bytes above 127 pass through unchanged.
std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Every test leaves the table empty.
class ArchiveTable : public ::testing::Test {
 protected:
  // With 1 the sweep also closes archives still in use. ImagesComeBackUnchangedWhenTheTableCloses
  // relies on this, and it is why a failed test leaves no slot taken.
  void SetUp() override { CloseUnreferencedArchives(1); }
  void TearDown() override { CloseUnreferencedArchives(1); }

  std::string Write(const std::string& name, const Bytes& bytes) {
    return scratch_.Write(name, bytes).string();
  }

  // Returns -1 when GetArchiveTableEntry gives no entry, so an empty slot can be told apart from a
  // use count of 0.
  static int UseCount(int index) {
    ArchiveTableEntry* entry = GetArchiveTableEntry(index);
    return entry != nullptr ? entry->useCount : -1;
  }

  ScratchFolder scratch_{"archive_table"};
};

// Ending first puts the module in a known state whatever ran before. A second start or end returns
// -1, and the last start leaves the module running for later tests.
TEST_F(ArchiveTable, ModuleStartsAndEndsOnce) {
  EndArchiveModule();
  EXPECT_EQ(InitArchiveModule(), 0);
  EXPECT_EQ(InitArchiveModule(), -1);
  Bytes image = TableArchive(false);
  ASSERT_GE(FindOrOpenArchive(u"kept", image.data(), image.size(), 0, 0, -1, 0, 0), 0);
  EXPECT_EQ(EndArchiveModule(), 0);
  EXPECT_EQ(FindOpenArchive(u"kept"), -1) << "the end closes archives still in use";
  EXPECT_EQ(EndArchiveModule(), -1);
  EXPECT_EQ(InitArchiveModule(), 0);
}

TEST_F(ArchiveTable, SharesOpenArchivesByPathWithUseCounts) {
  const std::u16string path = platform::Utf8ToUtf16(Write("data.rza", TableArchive(true)));
  const int slot = FindOrOpenArchive(path.c_str(), nullptr, 0, 0, 0, -1, 0, 0);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(UseCount(slot), 1);
  EXPECT_NE(GetArchiveTableEntry(slot)->state.stream, nullptr) << "read from the file";
  // Reopening the same path returns its slot and adds a use.
  EXPECT_EQ(FindOrOpenArchive(path.c_str(), nullptr, 0, 0, 0, slot, 0, 0), slot);
  // Letters folded find the same archive; the exact search does not.
  const std::u16string upper = platform::Utf8ToUtf16(UpperAscii(platform::Utf16ToUtf8(path)));
  EXPECT_EQ(FindOrOpenArchive(upper.c_str(), nullptr, 0, 0, 0, -1, 0, 0), slot);
  // Three uses: the first open, the reopen and the upper-cased path.
  EXPECT_EQ(UseCount(slot), 3);
  EXPECT_EQ(FindOpenArchive(path.c_str()), slot);
  EXPECT_EQ(FindOpenArchive(upper.c_str()), -1);
  EXPECT_EQ(FindOrOpenArchive(u"/nowhere/data.rza", nullptr, 0, 0, 0, -1, 0, 0), -1);

  // Four releases against three uses: the extra release still returns 0 and leaves the count at 0.
  for (int release = 0; release < 4; ++release) EXPECT_EQ(ReleaseArchiveUse(slot), 0);
  EXPECT_EQ(UseCount(slot), 0) << "not below 0";
  EXPECT_EQ(ReleaseArchiveUse(slot + 1), -1);
  // An unreferenced archive stays open until the table is swept.
  EXPECT_EQ(FindOpenArchive(path.c_str()), slot);
  // The sweep with 0 returns how many slots it closed: 1 here, then 0 once nothing is left.
  EXPECT_EQ(CloseUnreferencedArchives(0), 1);
  EXPECT_EQ(FindOpenArchive(path.c_str()), -1);
  EXPECT_EQ(CloseUnreferencedArchives(0), 0);
}

TEST_F(ArchiveTable, ImagesComeBackUnchangedWhenTheTableCloses) {
  const Bytes built = TableArchive(true);
  Bytes image = built;
  // The image is opened in place, so the caller's bytes are unscrambled while the slot holds them.
  const int slot = FindOrOpenArchive(u"image", image.data(), image.size(), 0, 0, -1, 0, 0);
  ASSERT_GE(slot, 0);
  EXPECT_NE(image, built);
  EXPECT_NE(ArchiveLookupFile(&GetArchiveTableEntry(slot)->state, "PIC\\A.PNG", nullptr), nullptr);
  // Closing the table scrambles the image again, so the caller gets back exactly the bytes it
  // built.
  CloseUnreferencedArchives(1);
  EXPECT_EQ(image, built);
}

TEST_F(ArchiveTable, PreloadsKeepArchivesInMemoryUntilReleased) {
  for (int asyncFlag : {0, 1}) {
    SCOPED_TRACE(asyncFlag);
    const std::string path = Write("Data.rza", TableArchive(true));
    // Both the synchronous and the asynchronous pass expect the load to be finished once
    // PreloadArchive returns.
    ASSERT_EQ(PreloadArchive(path.c_str(), asyncFlag), 0);
    std::string full = UpperAscii(path);
    for (char& c : full) c = c == '/' ? '\\' : c;
    const std::u16string key = platform::Utf8ToUtf16(full);
    int slot = FindOpenArchive(key.c_str());
    ASSERT_GE(slot, 0) << "kept under its upper-cased full path";
    ArchiveState* state = &GetArchiveTableEntry(slot)->state;
    EXPECT_EQ(state->inMemory, 1);
    EXPECT_NE(ArchiveLookupFile(state, "pic/a.png", nullptr), nullptr);
    EXPECT_EQ(state->loadPending, 0);
    EXPECT_EQ(state->stream, nullptr);
    EXPECT_EQ(ReleasePreloadedArchive(path.c_str()), 0);
    EXPECT_EQ(FindOpenArchive(key.c_str()), -1) << "no open file used it";

    // An archive still in use outlives its release until its last use ends.
    ASSERT_EQ(PreloadArchive(path.c_str(), asyncFlag), 0);
    slot = FindOrOpenArchive(key.c_str(), nullptr, 0, 0, 0, -1, 0, 0);
    // Two uses: the preload's own and this open.
    EXPECT_EQ(UseCount(slot), 2);
    EXPECT_EQ(ReleasePreloadedArchive(path.c_str()), 0);
    EXPECT_EQ(FindOpenArchive(key.c_str()), slot);
    ReleaseArchiveUse(slot);
    EXPECT_EQ(FindOpenArchive(key.c_str()), slot);
    CloseUnreferencedArchives(0);
    EXPECT_EQ(FindOpenArchive(key.c_str()), -1);
  }
  // Preloading a missing file fails, while releasing a preload that never happened still returns
  // 0.
  EXPECT_EQ(PreloadArchive((scratch_.Path() / "missing.rza").string().c_str(), 0), -1);
  EXPECT_EQ(ReleasePreloadedArchive((scratch_.Path() / "missing.rza").string().c_str()), 0);
}

TEST_F(ArchiveTable, AFullTableMakesRoomFromUnreferencedArchives) {
  Bytes image = TableArchive(false);
  std::vector<int> slots;
  for (int index = 0; index < ArchiveTableSlots; ++index) {
    const std::u16string name = u"image" + platform::Utf8ToUtf16(std::to_string(index));
    slots.push_back(FindOrOpenArchive(name.c_str(), image.data(), image.size(), 0, 0, -1, 0, 0));
  }
  // Slots are handed out in order, so "image17" holds slot 17.
  ASSERT_EQ(slots.back(), ArchiveTableSlots - 1);
  EXPECT_EQ(FindOrOpenArchive(u"one more", image.data(), image.size(), 0, 0, -1, 0, 0), -1);
  // Only slot 17 drops to zero uses, so the next open reuses it and closes "image17" to make room.
  ReleaseArchiveUse(17);
  EXPECT_EQ(FindOrOpenArchive(u"one more", image.data(), image.size(), 0, 0, -1, 0, 0), 17);
  EXPECT_EQ(FindOpenArchive(u"image17"), -1);
}

}  // namespace
