/*
 * Tests the archive reader: key derivation and XOR, search-name building, wildcard matching,
 * lookups, directory changes and finds. It also covers every way to open an archive: from a file,
 * read whole into memory, or from a caller's image used in place, copied or left scrambled.
 * Members and MembersWriter build archives with every coding. PlainArchive gives an unscrambled
 * archive whose header fields the tests patch with WriteLe. ReadMember repeats the archive-aware
 * read path so each open way is checked byte for byte. Failures are expected to be silent:
 * LogDouble collects log text, and several tests assert that it stays empty.
 */
#include "Archive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveDecode.h"
#include "Windows/PlatformFile.h"
#include "platform/Paths.h"
#include "tests/doubles/LogDouble.h"
#include "tests/fixtures/ArchiveWriter.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the characters without the terminating null.
Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// About one byte in seven comes from the full byte range and the rest from 'a' to 'd', so the data
// is partly compressible. A fixed seed makes every call with the same arguments give the same
// bytes, which matters because Members() is called again to get the expected data.
Bytes Noise(size_t size, uint32_t seed) {
  Bytes bytes(size);
  std::mt19937 random(seed);
  for (auto& byte : bytes) {
    byte = static_cast<uint8_t>(random() % 7 == 0 ? random() : 'a' + random() % 4);
  }
  return bytes;
}

// Cycles the pattern over the whole size. The pattern must not be empty, since its length is the
// modulus.
Bytes Repeated(size_t size, const std::string& pattern) {
  Bytes bytes(size);
  for (size_t index = 0; index < size; ++index) {
    bytes[index] = static_cast<uint8_t>(pattern[index % pattern.size()]);
  }
  return bytes;
}

// Little-endian: bytes {0x34, 0x12} read at width 2 give 0x1234. The caller keeps at + width
// inside the vector.
uint64_t ReadLe(const Bytes& bytes, size_t at, int width) {
  uint64_t value = 0;
  for (int index = 0; index < width; ++index) value |= uint64_t{bytes[at + index]} << (8 * index);
  return value;
}

// Keeps only the low width bytes of value; for example, 0x5845 written at width 2 stores 0x45 then
// 0x58.
void WriteLe(Bytes& bytes, size_t at, uint64_t value, int width) {
  for (int index = 0; index < width; ++index) {
    bytes[at + index] = static_cast<uint8_t>(value >> (8 * index));
  }
}

std::u16string Wide(const fs::path& path) { return platform::Utf8ToUtf16(path.string()); }

struct Member {
  const char* path;
  Bytes data;
  ArchiveCoding coding;
};

// Every stored form, nested folders and an empty file; "sound/bgm.ogg" is
// partial under a span of 1 KB (6000 > 2048) and "data/map001.bin" is not.
std::vector<Member> Members() {
  return {
      {"readme.txt", AsBytes("plain stored text\r\n"), ArchiveCoding::Stored},
      {"data/map001.bin", Repeated(1500, "map!"), ArchiveCoding::Lz},
      {"data/picture/title.png", Noise(3000, 1), ArchiveCoding::Huffman},
      {"data/picture/face/hero.png", Noise(9000, 2), ArchiveCoding::LzHuffman},
      {"empty.dat", {}, ArchiveCoding::Huffman},
      {"sound/bgm.ogg", Noise(6000, 3), ArchiveCoding::Huffman},
      {"sound/se.wav", Noise(40000, 4), ArchiveCoding::LzHuffman},
  };
}

// Returns the writer unbuilt so callers can build it once and reuse the bytes across every open
// way.
ArchiveWriter MembersWriter(bool scrambled, bool compressedHeader, uint8_t span) {
  ArchiveWriter writer;
  writer.SetScrambled(scrambled);
  writer.SetCompressedHeaderBlock(compressedHeader);
  writer.SetHuffmanSpan(span);
  for (const Member& member : Members()) writer.AddFile(member.path, member.data, member.coding);
  return writer;
}

// A plain archive whose tables can be patched in place: "sub" holds "a.txt".
Bytes PlainArchive() {
  // Stored without scrambling and with an uncompressed header block, so its header and table
  // fields sit at fixed offsets that tests read with ReadLe and overwrite.
  ArchiveWriter writer;
  writer.SetScrambled(false);
  writer.SetCompressedHeaderBlock(false);
  writer.AddFile("top.txt", AsBytes("top"));
  writer.AddFile("sub/a.txt", AsBytes("in sub"));
  return writer.Build();
}

// A member as the archive-aware layer reads it: its stored bytes from the
// image or the file, unscrambled where they are still scrambled, then decoded.
Bytes ReadMember(ArchiveState* state, const char* path) {
  const ArchiveDirRecord* dir = nullptr;
  const ArchiveFileRecord* file = ArchiveLookupFile(state, path, &dir);
  // The markers "absent" and "decode failed" let lookup tests compare against the expected text
  // directly.
  if (file == nullptr) return AsBytes("absent");
  // The stored size is smaller than dataSize when the member is compressed or Huffman-coded.
  const uint64_t storedSize = ArchiveStoredSize(state, file);
  // Member offsets are relative to the data area.
  const uint64_t at = state->header.dataAreaOffset + file->dataOffset;
  uint8_t key[ArchiveKeyBytes];
  ArchiveFileKey(state, file, dir, key);
  Bytes stored(storedSize);
  // Images opened in place or copied were unscrambled at open time, so only an image left
  // scrambled still needs the XOR here.
  if (state->inMemory != 0) {
    if (storedSize > 0) std::memcpy(stored.data(), state->image + at, storedSize);
    // The key run starts at position dataSize, the same starting point ReadAndUnscramble is given
    // below.
    if (state->leftScrambled != 0) ArchiveKeyXor(stored.data(), storedSize, file->dataSize, key);
  } else {
    PlainFileSeek(state->stream, static_cast<int64_t>(at), StreamSeekSet);
    // Reads and unscrambles in one step. A null key means the archive was never scrambled.
    ReadAndUnscramble(stored.data(), storedSize, state->stream,
                      state->notScrambled != 0 ? nullptr : key, file->dataSize);
  }
  Bytes out(file->dataSize);
  if (ArchiveDecodeFile(state, file, stored.data(), storedSize, out.data(), out.size()) != 0) {
    return AsBytes("decode failed");
  }
  return out;
}

class ArchiveFiles : public ::testing::Test {
 protected:
  // Clears the collected log so each test's LoggedText checks see only its own output.
  void SetUp() override { ClearLoggedTexts(); }

  std::u16string Write(const std::string& name, const Bytes& bytes) {
    return Wide(scratch_.Write(name, bytes));
  }

  ScratchFolder scratch_{"archive"};
};

// ---- Keys, search names and wildcards ----

TEST(ArchiveKeys, DerivesTheKeyOfTheCheckSource) {
  const Bytes expected = {0x6A, 0xBE, 0x64, 0x22, 0x3F, 0x6F, 0x3F};
  uint8_t key[ArchiveKeyBytes];
  DeriveArchiveKey("QMTRWPKZB.BINSUB", 0, key);
  EXPECT_EQ(Bytes(key, key + 7), expected);
  // The reader's derivation and the test writer's key must agree, or no scrambled archive the
  // writer builds could be read back.
  EXPECT_EQ(ArchiveWriterKey("QMTRWPKZB.BINSUB"), expected);

  // The member b.bin in the folder sub of an archive with the default key.
  ArchiveWriter writer;
  writer.AddFile("sub/b.bin", AsBytes("payload"));
  Bytes image = writer.Build();
  ArchiveState state{};
  ASSERT_EQ(ArchiveOpenFromMemory(&state, image.data(), image.size(), 1, 0, nullptr, nullptr), 0);
  const ArchiveDirRecord* dir = nullptr;
  const ArchiveFileRecord* file = ArchiveLookupFile(&state, "sub\\b.bin", &dir);
  ASSERT_NE(file, nullptr);
  char source[32] = {};
  // The source is a fixed prefix followed by the upper-cased file name and folder name. Its
  // length, 16, is returned, and the zeroed 32-byte buffer keeps it terminated.
  EXPECT_EQ(
      BuildArchiveKeySource(&state, file, dir, reinterpret_cast<uint8_t*>(source), sizeof(source)),
      16u);
  EXPECT_STREQ(source, "QMTRWPKZB.BINSUB");
  ArchiveFileKey(&state, file, dir, key);
  EXPECT_EQ(Bytes(key, key + 7), expected);
  // Upper-case letters and '/' still find the member, and the bytes decode with the same key.
  EXPECT_EQ(ReadMember(&state, "SUB/B.BIN"), AsBytes("payload"));
  ArchiveClose(&state);
}

TEST(ArchiveKeys, ShortSourcesGetTheDefaultKeyStringAppended) {
  uint8_t shortKey[ArchiveKeyBytes];
  uint8_t longKey[ArchiveKeyBytes];
  DeriveArchiveKey("AB", 2, shortKey);
  DeriveArchiveKey("ABQMTRWPKZ", 0, longKey);
  // A two-byte source gives the same key as the prefix letters appended by hand. The four-byte
  // case shows this does not hold for every short source.
  EXPECT_EQ(Bytes(shortKey, shortKey + 7), Bytes(longKey, longKey + 7));
  DeriveArchiveKey("ABCD", 4, shortKey);
  DeriveArchiveKey("ABCDQMTRWPKZ", 0, longKey);
  EXPECT_NE(Bytes(shortKey, shortKey + 7), Bytes(longKey, longKey + 7));
}

TEST(ArchiveKeys, XorRunsTheKeyByPosition) {
  const uint8_t key[ArchiveKeyBytes] = {1, 2, 3, 4, 5, 6, 7};
  Bytes bytes(40, 0);
  ArchiveKeyXor(bytes.data(), bytes.size(), 12, key);
  for (size_t index = 0; index < bytes.size(); ++index) {
    // Byte i takes key[(12 + i) % 7]; for example, byte 0 gets key[5], which is 6. The bytes start
    // at 0, so they end equal to the key bytes.
    EXPECT_EQ(bytes[index], key[(12 + index) % 7]) << index;
  }
}

TEST(ArchiveSearchNames, UpperCasedPaddedAndSummed) {
  ArchiveState state{};
  state.charCode = CharCodeShiftJis;
  ArchiveSearchName name{};
  size_t used = 0;
  MakeArchiveSearchName(&state, &name, "ab", &used);
  // Names are padded with zeros to whole groups of four bytes. "ab" takes one group, and check is
  // the byte sum 'A' + 'B' = 65 + 66 = 0x83.
  EXPECT_EQ(name.units, 1);
  EXPECT_EQ(name.check, 0x83);
  EXPECT_EQ(Bytes(name.name, name.name + 4), (Bytes{'A', 'B', 0, 0}));
  EXPECT_EQ(used, 2u);

  MakeArchiveSearchName(&state, &name, "abcd/rest", &used);
  // Four letters fill one group and still get a second, all-zero group. used stops at the '/', so
  // it is 4.
  EXPECT_EQ(name.units, 2);
  EXPECT_EQ(Bytes(name.name, name.name + 8), (Bytes{'A', 'B', 'C', 'D', 0, 0, 0, 0}));
  EXPECT_EQ(used, 4u);

  // The trail byte of a double-byte character is neither a separator nor a letter.
  MakeArchiveSearchName(&state, &name,
                        "\x95\x5C"
                        "a\\b",
                        &used);
  // used is 3 because the scan stops at the backslash after 'a', and check sums all three kept
  // bytes.
  EXPECT_EQ(used, 3u);
  EXPECT_EQ(Bytes(name.name, name.name + 4), (Bytes{0x95, 0x5C, 'A', 0}));
  EXPECT_EQ(name.check, 0x95 + 0x5C + 'A');

  MakeArchiveSearchName(&state, &name, "", &used);
  // An empty name still takes one group and uses no input.
  EXPECT_EQ(name.units, 1);
  EXPECT_EQ(used, 0u);
}

TEST(ArchiveSearchNames, WildcardsMatchWithoutBacktracking) {
  struct Case {
    const char* name;
    const char* pattern;
    int expected;
  };
  const Case cases[] = {
      {"A.PNG", "*.PNG", 1},
      {"A", "*", 1},
      {"A.B.PNG", "*.PNG", 0},
      {"AB", "A?", 1},
      {"A", "A?", 0},
      {"ABC", "A?", 0},
      {"", "*", 1},
      {"A", "A**", 1},
      {"ABC", "A*C", 1},
      {"ABCD", "A*C", 0},
      {".", ".", 1},
      {"..", ".", 0},
      {"MAP1.BIN", "MAP?.*", 1},
      {"X.TXT", "*.PNG", 0},
      {"A", "", 0},
      {"", "", 1},
      // A '?' after a run takes the name's next character, as anywhere else.
      {"A.PNG", "*?.PNG", 1},
      {"AB.PNG", "*?.PNG", 0},
      {"AX", "A*?", 1},
      {"A", "A*?", 0},
  };
  // A '*' runs only up to the first match of the next pattern character and is never retried. That
  // is why "A.B.PNG" fails "*.PNG" and "ABCD" fails "A*C".
  for (const Case& item : cases) {
    EXPECT_EQ(MatchWildcard(CharCodeShiftJis, item.name, item.pattern), item.expected)
        << item.name << " / " << item.pattern;
  }
  // UTF-16 names follow the same rules as Shift_JIS.
  EXPECT_EQ(MatchWildcard(CharCodeUtf16LE, u"A.PNG", u"*.PNG"), 1);
  EXPECT_EQ(MatchWildcard(CharCodeUtf16LE, u"A.B.PNG", u"*.PNG"), 0);
}

// ---- Opening ----

enum class OpenWay { File, WholeFile, WholeFileAsync, InPlace, Copied, LeftScrambled };

struct Variant {
  const char* name;
  OpenWay way;
};

// One entry for each OpenWay, so every loop over it covers every open path.
const Variant kVariants[] = {
    {"file", OpenWay::File},
    {"whole file", OpenWay::WholeFile},
    {"whole file, asynchronous", OpenWay::WholeFileAsync},
    {"image in place", OpenWay::InPlace},
    {"image copied", OpenWay::Copied},
    {"image left scrambled", OpenWay::LeftScrambled},
};

// The memory ways differ only in the fourth and fifth arguments: InPlace passes 0, 0, Copied
// passes 1, 0, and LeftScrambled passes 0, 1. A value outside the enum returns -1.
int Open(ArchiveState* state, OpenWay way, const std::u16string& path, Bytes& image) {
  switch (way) {
    case OpenWay::File: return ArchiveOpenFromFile(state, path.c_str(), nullptr);
    case OpenWay::WholeFile: return ArchiveOpenFileIntoMemory(state, path.c_str(), nullptr, 0);
    case OpenWay::WholeFileAsync: return ArchiveOpenFileIntoMemory(state, path.c_str(), nullptr, 1);
    case OpenWay::InPlace:
      return ArchiveOpenFromMemory(state, image.data(), image.size(), 0, 0, nullptr, nullptr);
    case OpenWay::Copied:
      return ArchiveOpenFromMemory(state, image.data(), image.size(), 1, 0, nullptr, nullptr);
    case OpenWay::LeftScrambled:
      return ArchiveOpenFromMemory(state, image.data(), image.size(), 0, 1, nullptr, nullptr);
  }
  return -1;
}

TEST_F(ArchiveFiles, OpensEveryWayAndReadsEveryMember) {
  for (bool scrambled : {true, false}) {
    for (bool compressedHeader : {true, false}) {
      for (uint8_t span : {uint8_t{255}, uint8_t{1}}) {
        // 2 x 2 x 2 settings times six open ways gives 48 opens in all.
        const Bytes built = MembersWriter(scrambled, compressedHeader, span).Build();
        const std::u16string path = Write("members.rza", built);
        for (const Variant& variant : kVariants) {
          SCOPED_TRACE(::testing::Message()
                       << variant.name << (scrambled ? ", scrambled" : ", plain")
                       << (compressedHeader ? ", compressed header" : ", plain header") << ", span "
                       << int{span});
          Bytes image = built;
          ArchiveState state{};
          ASSERT_EQ(Open(&state, variant.way, path, image), 0);
          EXPECT_EQ(state.charCode, CharCodeShiftJis);
          for (const Member& member : Members()) {
            EXPECT_EQ(ReadMember(&state, member.path), member.data) << member.path;
          }
          EXPECT_EQ(state.loadPending, 0);
          // Only the file way keeps no image in memory.
          const bool inMemory = variant.way != OpenWay::File;
          EXPECT_EQ(ArchiveImagePointer(&state) != nullptr, inMemory);
          // Only an image unscrambled in place differs from the caller's while open.
          EXPECT_EQ(image != built, scrambled && variant.way == OpenWay::InPlace);
          // A state that is already open refuses a second open.
          EXPECT_EQ(Open(&state, variant.way, path, image), -1) << "the state is in use";
          EXPECT_EQ(ArchiveClose(&state), 0);
          // Closing scrambles an in-place image again.
          EXPECT_EQ(image, built) << "the caller's image is as it was";
          EXPECT_EQ(state.headerBlock, nullptr);
        }
      }
    }
  }
  EXPECT_EQ(LoggedText(), "");
}

TEST(ArchiveImages, HuffmanSpanCodesTheEndsOfLongFiles) {
  struct Case {
    uint8_t span;
    uint64_t middle;
  };
  // 5000 > 2048 x 1: 1024 + 1024 bytes coded and 2952 stored; 6144 >= 5000: all coded.
  for (const Case& item : {Case{1, 2952}, Case{3, 0}}) {
    ArchiveWriter writer;
    writer.SetScrambled(false);
    writer.SetHuffmanSpan(item.span);
    const Bytes data = Noise(5000, 9);
    writer.AddFile("f.bin", data, ArchiveCoding::Huffman);
    Bytes image = writer.Build();
    ArchiveState state{};
    ASSERT_EQ(ArchiveOpenFromMemory(&state, image.data(), image.size(), 0, 0, nullptr, nullptr), 0);
    const ArchiveFileRecord* file = ArchiveLookupFile(&state, "f.bin", nullptr);
    ASSERT_NE(file, nullptr);
    // The stored size is the Huffman part plus the bytes left uncoded in the middle.
    EXPECT_EQ(ArchiveStoredSize(&state, file), file->huffmanSize + item.middle);
    const uint8_t* stored = state.image + state.header.dataAreaOffset + file->dataOffset;
    // With a null output, HuffmanDecode is expected to return the decoded length: 2048 for the two
    // 1024-byte ends, or the whole 5000.
    EXPECT_EQ(HuffmanDecode(stored, file->huffmanSize, nullptr, 0), item.middle == 0 ? 5000 : 2048);
    if (item.middle != 0) {
      // The uncoded middle follows the Huffman part verbatim.
      EXPECT_EQ(Bytes(stored + file->huffmanSize, stored + file->huffmanSize + 2952),
                Bytes(data.begin() + 1024, data.end() - 1024));
    }
    EXPECT_EQ(ReadMember(&state, "f.bin"), data);
    ArchiveClose(&state);
  }
}

TEST(ArchiveImages, RefusesOtherSignaturesAndVersions) {
  for (const auto& [at, value] : {std::pair{2, 7}, std::pair{2, 9}, std::pair{0, 0x5845}}) {
    Bytes image = PlainArchive();
    // Offsets 2 and 0 are patched, the fields the test name calls version and signature. Each
    // value must be refused with nothing left allocated.
    WriteLe(image, at, value, 2);
    ArchiveState state{};
    EXPECT_EQ(ArchiveOpenFromMemory(&state, image.data(), image.size(), 1, 0, nullptr, nullptr), -1)
        << value;
    EXPECT_EQ(state.image, nullptr);
    EXPECT_EQ(state.headerBlock, nullptr);
  }
}

TEST_F(ArchiveFiles, ReadsUnknownNameCodesAs932) {
  for (const auto& [code, expected] :
       {std::pair{32765, 932}, std::pair{0, 932}, std::pair{65001, 65001}, std::pair{1252, 1252}}) {
    Bytes image = PlainArchive();
    // The four bytes at offset 40 are the name code. Unknown values (32765, 0) become 932, while
    // 65001 and 1252 are kept.
    WriteLe(image, 40, static_cast<uint64_t>(code), 4);
    const std::u16string path = Write("codes.rza", image);
    ArchiveState state{};
    ASSERT_EQ(ArchiveOpenFromFile(&state, path.c_str(), nullptr), 0);
    EXPECT_EQ(state.charCode, expected) << code;
    EXPECT_EQ(ReadMember(&state, "sub/a.txt"), AsBytes("in sub"));
    ArchiveClose(&state);
    // Images are always read as code page 932.
    ASSERT_EQ(ArchiveOpenFromMemory(&state, image.data(), image.size(), 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(state.charCode, 932);
    // An image opens as 932 with header.charCode 0, whatever the patched bytes say.
    EXPECT_EQ(state.header.charCode, 0u);
    ArchiveClose(&state);
  }
}

TEST_F(ArchiveFiles, RefusesDamagedArchivesWithoutALogLine) {
  const Bytes plain = PlainArchive();
  const uint64_t block = ReadLe(plain, 16, 8);
  const uint64_t fileTable = block + ReadLe(plain, 24, 8);
  const uint64_t dirTable = block + ReadLe(plain, 32, 8);
  // File records: root, top.txt, sub, then sub's a.txt; directory records: root, sub.
  const uint64_t topRecord = fileTable + 72;
  const uint64_t subRecord = fileTable + 144;
  const uint64_t subDir = dirTable + 32;
  struct Case {
    const char* name;
    uint64_t at;
    uint64_t value;
    int width;
  };
  // Per the case names, the header holds the block size at 4, the data area at 8, the block at 16,
  // and the table offsets within the block at 24 and 32. File records hold the name at 0, the data
  // or directory offset at 40 and the size at 48. Directory records hold the owning record at 0,
  // the parent at 8, the count at 16 and the entries at 24.
  const Case cases[] = {
      {"header block past the end", 16, plain.size() + 1, 8},
      {"header block longer than the file", 4, plain.size(), 4},
      {"data area past the end", 8, plain.size() + 1, 8},
      {"file table past the block", 24, plain.size(), 8},
      {"no room for the root", 32, plain.size() - block - 31, 8},
      {"root with a parent", dirTable + 8, 0, 8},
      {"name past the block", topRecord, plain.size(), 8},
      {"name units past the block", block + ReadLe(plain, topRecord, 8), 0x7FFF, 2},
      {"too many entries", dirTable + 16, 1000, 8},
      {"entries past the table", dirTable + 24, plain.size(), 8},
      {"data past the end", topRecord + 48, plain.size(), 8},
      {"data offset past the end", topRecord + 40, ~0ull - 10, 8},
      {"directory record past the table", subRecord + 40, plain.size(), 8},
      {"directory that is the root", subRecord + 40, 0, 8},
      {"directory that holds itself", subDir + 24, subRecord - fileTable, 8},
      {"directory with another parent", subDir + 8, 32, 8},
      {"directory owned by another record", subDir, 72, 8},
  };
  for (const Case& item : cases) {
    Bytes image = plain;
    WriteLe(image, item.at, item.value, item.width);
    ClearLoggedTexts();
    ArchiveState state{};
    EXPECT_EQ(ArchiveOpenFromMemory(&state, image.data(), image.size(), 0, 0, nullptr, nullptr), -1)
        << item.name;
    // A refused open keeps no header block.
    EXPECT_EQ(state.headerBlock, nullptr) << item.name;
    EXPECT_EQ(LoggedText(), "") << item.name;
  }

  // A compressed header block whose decoded size is not the one stored.
  ArchiveWriter writer;
  writer.SetScrambled(false);
  writer.AddFile("x", AsBytes("x"));
  Bytes image = writer.Build();
  // The stored decoded size is raised by one, so the decoded block no longer matches it.
  WriteLe(image, 4, ReadLe(image, 4, 4) + 1, 4);
  ArchiveState state{};
  EXPECT_EQ(ArchiveOpenFromMemory(&state, image.data(), image.size(), 0, 0, nullptr, nullptr), -1);

  // Cut short: the tables run past the file's end.
  const std::u16string path = Write("cut.rza", Bytes(plain.begin(), plain.end() - 1));
  EXPECT_EQ(ArchiveOpenFromFile(&state, path.c_str(), nullptr), -1);
  EXPECT_EQ(state.stream, nullptr);
  EXPECT_EQ(ArchiveOpenFromFile(&state, Wide(scratch_.Path() / "missing.rza").c_str(), nullptr),
            -1);
  EXPECT_EQ(LoggedText(), "");
}

TEST_F(ArchiveFiles, KeysOfDeepFoldersNeedNoBuffer) {
  std::string path;
  std::string source =
      "QMTRWPKZ"
      "DEEP.BIN";
  for (int depth = 0; depth < 150; ++depth) {
    // Each folder name is 106 or 107 characters, so 150 of them make a key source of over 16000
    // bytes.
    const std::string folder = "folder" + std::to_string(depth) + std::string(100, 'x');
    path += folder + "/";
    std::string upper = folder;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Inserting at 16, right after the prefix and "DEEP.BIN", puts the innermost folder first.
    source.insert(16, upper);
  }
  path += "deep.bin";
  ArchiveWriter writer;
  writer.AddFile(path, AsBytes("at the bottom"), ArchiveCoding::LzHuffman);
  const std::u16string file = Write("deep.rza", writer.Build());
  ArchiveState state{};
  ASSERT_EQ(ArchiveOpenFromFile(&state, file.c_str(), nullptr), 0);
  EXPECT_EQ(ReadMember(&state, path.c_str()), AsBytes("at the bottom"));
  const ArchiveDirRecord* dir = nullptr;
  const ArchiveFileRecord* record = ArchiveLookupFile(&state, path.c_str(), &dir);
  ASSERT_NE(record, nullptr);
  uint8_t small[8] = {};
  // The call returns the size needed and leaves a buffer that is too small untouched.
  EXPECT_EQ(BuildArchiveKeySource(&state, record, dir, small, sizeof(small)), source.size());
  EXPECT_EQ(Bytes(small, small + 8), Bytes(8, 0)) << "nothing written when it does not fit";
  std::string built(source.size(), 0);
  BuildArchiveKeySource(&state, record, dir, reinterpret_cast<uint8_t*>(built.data()),
                        built.size());
  EXPECT_EQ(built, source);
  ArchiveClose(&state);
}

// ---- Lookups, directories and finds ----

class ArchiveLookups : public ::testing::Test {
 protected:
  void SetUp() override {
    ArchiveWriter writer;
    // Creation and last-write times are set, and the middle time is 0.
    const ArchiveFileTimes times{132000000000000000ull, 0, 133000000000000000ull};
    writer.AddFile("readme.txt", AsBytes("read me"), ArchiveCoding::Stored, times);
    writer.AddFile("data/map001.bin", Repeated(100, "m"), ArchiveCoding::Lz);
    writer.AddFile("data/picture/title.png", AsBytes("title"));
    writer.AddFile("data/picture/logo.png", AsBytes("logo"));
    writer.AddFile("data/picture/a.b.png", AsBytes("ab"));
    // An empty folder, so "face" exists only as a directory record.
    writer.AddDirectory("data/picture/face", times);
    writer.AddFile("data/notes.txt", AsBytes("notes"));
    image_ = writer.Build();
    ASSERT_EQ(ArchiveOpenFromMemory(&state_, image_.data(), image_.size(), 0, 0, nullptr, nullptr),
              0);
  }
  void TearDown() override { ArchiveClose(&state_); }

  std::vector<std::string> List(const char* pattern) {
    std::vector<std::string> names;
    FileFindInfoWide info{};
    ArchiveFindRecord* find = ArchiveFindFirst(&state_, pattern, &info);
    // "(none)" when the find starts with no match. Directories get a trailing '/', and names keep
    // the order the find returns them in.
    if (find == nullptr) return {"(none)"};
    do {
      names.push_back(platform::Utf16ToUtf8(info.name) + (info.isDirectory != 0 ? "/" : ""));
    } while (ArchiveFindNext(find, &info) == 0);
    ArchiveFindClose(find);
    return names;
  }

  Bytes image_;
  ArchiveState state_{};
};

TEST_F(ArchiveLookups, FindsFilesByPathAndNeverDirectories) {
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"readme.txt", "read me"},
      {"README.TXT", "read me"},
      {"Data\\Picture\\Title.png", "title"},
      {"data/picture/logo.png", "logo"},
      {"\\readme.txt", "read me"},
      {"/data/notes.txt", "notes"},
      {"data\\\\notes.txt", "absent"},  // the empty component goes back to the root
      {"data", "absent"},
      {"data/picture", "absent"},
      {"data/picture/", "absent"},
      {"data/map001.bin/x", "absent"},  // through a file
      {"data/nothing/title.png", "absent"},
      {"title.png", "absent"},
      {"", "absent"},
  };
  for (const Case& item : cases) {
    EXPECT_EQ(ReadMember(&state_, item.path), AsBytes(item.expected)) << item.path;
    // No lookup, successful or not, moves the current folder away from the root.
    EXPECT_EQ(state_.currentDir, reinterpret_cast<const ArchiveDirRecord*>(state_.dirTable))
        << item.path;
  }
  ASSERT_EQ(ArchiveChangeDir(&state_, "data\\picture", nullptr), 0);
  EXPECT_EQ(ReadMember(&state_, "title.png"), AsBytes("title"));
  // Relative names resolve from the folder entered, and a leading backslash starts again at the
  // root.
  EXPECT_EQ(ReadMember(&state_, "\\data\\notes.txt"), AsBytes("notes"));

  uint64_t offset = 0;
  uint64_t size = 0;
  ASSERT_EQ(ArchiveChangeDir(&state_, "\\", nullptr), 0);
  EXPECT_EQ(ArchiveFileLocation(&state_, CharCodeUtf16LE, u"DATA/PICTURE/LOGO.PNG", &offset, &size),
            0);
  // The member is stored as is, so the location's four bytes in the image spell "logo".
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(std::string(image_.begin() + static_cast<std::ptrdiff_t>(offset),
                        image_.begin() + static_cast<std::ptrdiff_t>(offset + size)),
            "logo");
  EXPECT_EQ(ArchiveFileLocation(&state_, CharCodeUtf16LE, u"data/picture/none.png", &offset, &size),
            -1);
  const std::u16string tooLong(3000, u'x');
  // A 3000-unit name is refused even with null outputs.
  EXPECT_EQ(ArchiveFileLocation(&state_, CharCodeUtf16LE, tooLong.c_str(), nullptr, nullptr), -1);
}

TEST_F(ArchiveLookups, ChangesDirectories) {
  const auto* root = reinterpret_cast<const ArchiveDirRecord*>(state_.dirTable);
  // The root has no parent, so ".." fails there, while "." succeeds and stays put.
  EXPECT_EQ(ArchiveChangeDir(&state_, "..", nullptr), -1);
  EXPECT_EQ(ArchiveChangeDir(&state_, ".", nullptr), 0);
  EXPECT_EQ(state_.currentDir, root);
  ASSERT_EQ(ArchiveChangeDir(&state_, "DATA", nullptr), 0);
  const ArchiveDirRecord* data = state_.currentDir;
  EXPECT_NE(data, root);
  // A trailing separator is accepted.
  ASSERT_EQ(ArchiveChangeDir(&state_, "picture/face/", nullptr), 0);
  EXPECT_EQ(ArchiveChangeDir(&state_, "..", nullptr), 0);
  EXPECT_EQ(ArchiveChangeDir(&state_, "..", nullptr), 0);
  EXPECT_EQ(state_.currentDir, data);
  EXPECT_EQ(ArchiveChangeDir(&state_, "/", nullptr), 0);
  EXPECT_EQ(state_.currentDir, root);

  // A walk that fails keeps the folder it reached and reports the name it tried.
  ArchiveSearchName tried{};
  EXPECT_EQ(ArchiveChangeDir(&state_, "data\\missing\\face", &tried), -1);
  EXPECT_EQ(state_.currentDir, data);
  // The reported name is upper-cased and zero-padded, so it reads as a terminated string.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(tried.name)), "MISSING");
  EXPECT_EQ(ArchiveChangeDir(&state_, "notes.txt", &tried), -1) << "a file is not entered";
  EXPECT_EQ(ArchiveChangeDir(&state_, "\\data\\picture", nullptr), 0);
  ArchiveSearchName face{};
  MakeArchiveSearchName(&state_, &face, "FACE", nullptr);
  EXPECT_EQ(ArchiveEnterSubdir(&state_, &face), 0);
  // "face" has no folder named face, so entering a second time fails.
  EXPECT_EQ(ArchiveEnterSubdir(&state_, &face), -1);
}

TEST_F(ArchiveLookups, ListsWithWildcardsAndPseudoEntries) {
  // The root lists "." but no "..". Entries come in the order added, followed by the pseudo
  // entries.
  EXPECT_EQ(List("*"), (std::vector<std::string>{"readme.txt", "data/", "./"}));
  EXPECT_EQ(List("data\\picture\\*"),
            (std::vector<std::string>{"title.png", "logo.png", "a.b.png", "face/", "./", "../"}));
  // "a.b.png" is left out because the '*' stops at its first '.'.
  EXPECT_EQ(List("data/picture/*.png"), (std::vector<std::string>{"title.png", "logo.png"}));
  EXPECT_EQ(List("DATA/PICTURE/?OGO.*"), (std::vector<std::string>{"logo.png"}));
  EXPECT_EQ(List("data/."), (std::vector<std::string>{"./"}));
  EXPECT_EQ(List("data/.."), (std::vector<std::string>{"../"}));
  EXPECT_EQ(List(".."), (std::vector<std::string>{"(none)"}));
  EXPECT_EQ(List("data/none/*"), (std::vector<std::string>{"(none)"}));
  // A leading backslash searches the root even when another folder is current.
  EXPECT_EQ(List("\\*.txt"), (std::vector<std::string>{"readme.txt"}));
  ASSERT_EQ(ArchiveChangeDir(&state_, "data", nullptr), 0);
  EXPECT_EQ(List("*.txt"), (std::vector<std::string>{"notes.txt"}));
  EXPECT_EQ(List("picture\\f*"), (std::vector<std::string>{"face/"}));

  // Names as written, sizes, and local dates of the stored times.
  ASSERT_EQ(ArchiveChangeDir(&state_, "\\", nullptr), 0);
  FileFindInfoWide info{};
  ArchiveFindRecord* find = ArchiveFindFirst(&state_, "read*", &info);
  ASSERT_NE(find, nullptr);
  FileDate creation{};
  FileDate lastWrite{};
  const platform::FILETIME created{static_cast<platform::DWORD>(132000000000000000ull),
                                   static_cast<platform::DWORD>(132000000000000000ull >> 32)};
  const platform::FILETIME written{static_cast<platform::DWORD>(133000000000000000ull),
                                   static_cast<platform::DWORD>(133000000000000000ull >> 32)};
  ConvertFileTimeToDate(&created, &creation);
  ConvertFileTimeToDate(&written, &lastWrite);
  // "read me" is seven bytes, and its dates are the stored times converted to local dates.
  EXPECT_EQ(info.size, 7u);
  EXPECT_EQ(info.isDirectory, 0);
  EXPECT_EQ(std::memcmp(&info.creationDate, &creation, sizeof(FileDate)), 0);
  EXPECT_EQ(std::memcmp(&info.lastWriteDate, &lastWrite, sizeof(FileDate)), 0);
  EXPECT_EQ(info.creationDate.year, 2019);
  EXPECT_EQ(ArchiveFindNext(find, &info), -1);
  ArchiveFindClose(find);
  find = ArchiveFindFirst(&state_, ".", &info);
  ASSERT_NE(find, nullptr);
  EXPECT_EQ(info.isDirectory, 1);
  // Pseudo entries report no size and zero dates.
  EXPECT_EQ(info.size, 0u);
  EXPECT_EQ(info.lastWriteDate.year, 0);
  ArchiveFindClose(find);
}

TEST_F(ArchiveLookups, FindsWaitForTheArchiveLock) {
  // Workers open members under the lock while they move the current folder.
  std::atomic<bool> holding{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    CsHold hold(GetArchiveLock(), __FILE__, __LINE__);
    holding = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::atomic<bool> found{false};
  std::thread finder([&] {
    ArchiveFindRecord* find = ArchiveFindFirst(&state_, "data\\*", nullptr);
    found = find != nullptr;
    ArchiveFindClose(find);
  });
  // For 50 ms the finder must still be waiting on the lock the holder keeps.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(found);
  release = true;
  holder.join();
  finder.join();
  // Once the lock is released, the find completes and succeeds.
  EXPECT_TRUE(found);
}

}  // namespace
