/*
 * Exercises the archive-aware file layer, which serves a path such as Data/Picture/a.png either
 * from an archive named after a folder on that path (Data.yorv) or from the loose file on disk.
 * The layer keeps global state across tests: the archive extension, an optional root folder, the
 * loose-first switch, a table of open archives with use counts, and a table of stream handles. The
 * fixture resets all of that before and after each test. Tests build archives with ArchiveWriter
 * in a scratch folder and open streams with ArchiveAwareOpen. They then read, seek, query and
 * close those streams, checking lookup order, case, caching, decoding and limits.
 */
#include "ArchiveAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Archive.h"
#include "CharCode.h"
#include "platform/Paths.h"
#include "tests/doubles/LogDouble.h"
#include "tests/fixtures/ArchiveWriter.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WaitFor.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The platform's form of a path, as the file layer builds it.
std::u16string PlatformPath(const fs::path& path) {
  std::u16string wide = platform::Utf8ToUtf16(path.string());
  std::replace(wide.begin(), wide.end(), u'/', u'\\');
  return wide;
}

// Data that Huffman coding shrinks but LZ coding hardly does, so both codings
// of a member give streams longer than a 1 KB Huffman span twice over.
Bytes MemberData(size_t size) {
  Bytes data(size);
  uint32_t state = 12345;
  for (uint8_t& byte : data) {
    state = state * 1103515245 + 12345;
    // Bits from 16 up skip the short cycles of this generator's low bits. The remainder picks one
    // of the twelve letters 'a' to 'l', so each byte carries under four bits of information yet
    // repeats rarely.
    byte = static_cast<uint8_t>('a' + (state >> 16) % 12);
  }
  return data;
}

// Counts occupied entries of the open-archive table. Tests use it to prove which archives a lookup
// opened, or that a preload was shared rather than opened again.
int UsedArchiveSlots() {
  int used = 0;
  for (int index = 0; index < ArchiveTableSlots; ++index) {
    used += GetArchiveTableEntry(index) != nullptr;
  }
  return used;
}

// Every test starts with the game's extension, archives first, no archive
// open, and leaves the defaults and no open file behind.
class ArchiveAwareAccess : public ::testing::Test {
 protected:
  // Closing unreferenced archives drops anything a previous test left open. Clearing the log lets
  // a test assert that its own calls logged nothing.
  void SetUp() override {
    InstallFileAccessTableWide(nullptr);
    SetArchiveExtensionWide(u"yorv");
    SetArchiveRootFolder(nullptr);
    SetLooseFileFirst(0);
    CloseUnreferencedArchives(1);
    ClearLoggedTexts();
  }
  // A null extension restores the default, which TheLastResolvedArchiveIsNotServedStale shows to
  // be one that finds .RZA archives.
  void TearDown() override {
    SetArchiveRootFolder(nullptr);
    SetArchiveExtensionWide(nullptr);
    SetLooseFileFirst(0);
    CloseUnreferencedArchives(1);
  }

  fs::path Put(const std::string& name, const Bytes& bytes) {
    // Nested names such as "Data/Picture/a.png" need their folders created before the scratch
    // folder writes the file.
    fs::create_directories((scratch_.Path() / name).parent_path());
    return scratch_.Write(name, bytes);
  }
  fs::path PutArchive(const std::string& name, const ArchiveWriter& writer) {
    return Put(name, writer.Build());
  }
  // An archive of stored text members, by member path.
  fs::path PutTextArchive(const std::string& name,
                          std::initializer_list<std::pair<std::string, std::string>> members) {
    ArchiveWriter writer;
    for (const auto& [member, text] : members) writer.AddFile(member, Text(text));
    return PutArchive(name, writer);
  }

  // The file's bytes through the archive-aware set, or "<none>"; isArchive
  // gets what the set says of the stream.
  std::string Read(const std::string& name, int* isArchive = nullptr) {
    const std::u16string path = PlatformPath(scratch_.Path() / name);
    // The last argument is the asynchronous flag, as the piecewise tests pass it; zero here, so
    // each read completes before it returns.
    void* stream = ArchiveAwareOpen(path.c_str(), 0, 1, 0);
    if (stream == nullptr) return "<none>";
    if (isArchive != nullptr) *isArchive = ArchiveAwareIsArchive(stream);
    // Reads at most 4096 bytes, enough for the short texts these tests store, then shrinks the
    // string to the count actually read.
    std::string text(4096, '\0');
    text.resize(ArchiveAwareRead(text.data(), 1, text.size(), stream));
    EXPECT_EQ(ArchiveAwareClose(stream), 0);
    return text;
  }

  ScratchFolder scratch_{"archive_access"};
};

TEST_F(ArchiveAwareAccess, ServesMembersAndLooseFilesInTheConfiguredOrder) {
  ArchiveWriter writer;
  // The member is LZ coded, and the loose file at the same path holds other text, so the result
  // shows which source won.
  writer.AddFile("Picture/a.png", Text("member"), ArchiveCoding::Lz);
  writer.AddFile("Picture/archived.png", Text("only archived"));
  PutArchive("Data.yorv", writer);
  Put("Data/Picture/a.png", Text("loose"));
  Put("Data/Picture/loose.png", Text("only loose"));
  Put("Game.ini", Text("settings"));

  int isArchive = -1;
  // Archives come first by default: the member hides the loose file, and only a path the archive
  // lacks falls through to disk.
  EXPECT_EQ(Read("Data/Picture/a.png", &isArchive), "member");
  EXPECT_EQ(isArchive, 1);
  EXPECT_EQ(Read("Data/Picture/loose.png", &isArchive), "only loose");
  EXPECT_EQ(isArchive, 0);
  EXPECT_EQ(Read("Game.ini", &isArchive), "settings") << "no folder on the path has an archive";
  EXPECT_EQ(isArchive, 0);

  // With loose files first, the disk copy wins. A path found only in the archive is still served
  // from it, and a path in neither yields no stream.
  SetLooseFileFirst(1);
  EXPECT_EQ(Read("Data/Picture/a.png", &isArchive), "loose");
  EXPECT_EQ(isArchive, 0);
  EXPECT_EQ(Read("Data/Picture/archived.png", &isArchive), "only archived");
  EXPECT_EQ(isArchive, 1);
  EXPECT_EQ(Read("Data/Picture/missing.png"), "<none>");
  EXPECT_TRUE(LoggedTexts().empty()) << "a missing file is the caller's to report";
}

TEST_F(ArchiveAwareAccess, FindsTheArchiveInAnyCaseAndPathsInAnyCase) {
  for (const char* onDisk : {"DATA.YORV", "data.yorv", "Data.Yorv"}) {
    SCOPED_TRACE(onDisk);
    const fs::path archive = PutTextArchive(onDisk, {{"Picture/a.png", onDisk}});
    EXPECT_EQ(Read("Data/Picture/a.png"), onDisk);
    EXPECT_EQ(Read("DATA/PICTURE/A.PNG"), onDisk);
    // Closing the archive and removing its file before the next spelling means each iteration can
    // only be served by the archive it just wrote.
    CloseUnreferencedArchives(1);
    fs::remove(archive);
  }
}

TEST_F(ArchiveAwareAccess, FoldersDifferingOnlyInCaseKeepTheirOwnArchives) {
  PutTextArchive("Data.yorv", {{"a.txt", "from Data"}});
  PutTextArchive("DATA.yorv", {{"a.txt", "from DATA"}});
  // Each read finds the other's archive open, and the other's folder cached.
  EXPECT_EQ(Read("Data/a.txt"), "from Data");
  EXPECT_EQ(Read("DATA/a.txt"), "from DATA");
  // Reading Data again after DATA proves the cached lookup for one folder is not reused for the
  // other; both archives stay in the table.
  EXPECT_EQ(Read("Data/a.txt"), "from Data");
  EXPECT_EQ(UsedArchiveSlots(), 2);
}

TEST_F(ArchiveAwareAccess, ThePreloadedArchiveServesItsFolderFromMemory) {
  ArchiveWriter writer;
  writer.AddFile("Picture/a.png", Text("preloaded"), ArchiveCoding::LzHuffman);
  const fs::path archive = PutArchive("Data.yorv", writer);
  const CharEncoding saved = GetCurrentCharCode();
  // PreloadArchive takes a narrow path, read here as UTF-8, so the char code is switched for the
  // call and restored at the end.
  SetCharCode(CharCodeUtf8);
  ASSERT_EQ(PreloadArchive(archive.string().c_str(), 0), 0);
  EXPECT_EQ(Read("Data/Picture/a.png"), "preloaded");
  EXPECT_EQ(Read("data/picture/a.png"), "preloaded");
  ASSERT_EQ(UsedArchiveSlots(), 1) << "the preload is shared, not opened again";
  EXPECT_EQ(ReleasePreloadedArchive(archive.string().c_str()), 0);
  // Releasing the preload empties the slot the reads were sharing, since no stream is left open on
  // it.
  EXPECT_EQ(UsedArchiveSlots(), 0);
  SetCharCode(saved);
}

TEST_F(ArchiveAwareAccess, TheShorterPrefixWins) {
  PutTextArchive("Data.yorv", {{"PIC/f.txt", "outer"}});
  PutTextArchive("Data/PIC.yorv", {{"f.txt", "inner"}, {"g.txt", "only inner"}});
  // Data.yorv covers the shorter prefix Data/, so it alone is consulted for Data/PIC/..., even
  // when the member is missing there but present in Data/PIC.yorv.
  EXPECT_EQ(Read("Data/PIC/f.txt"), "outer");
  EXPECT_EQ(Read("Data/PIC/g.txt"), "<none>") << "looked for only in the outer archive";
}

// An archive named like the game folder beside it, or like a folder above it,
// is not the game's: with the game folder as the root neither is opened.
TEST_F(ArchiveAwareAccess, OnlyArchivesBelowTheRootFolderAreOpened) {
  const fs::path inside = PutTextArchive("top/games/G/Data.yorv", {{"Picture/a.png", "inside"}});
  Put("top/games/G/Game.ini", Text("settings"));
  Put("top/games/G/Data/Picture/loose.png", Text("loose"));
  const std::u16string root = PlatformPath(scratch_.Path() / "top/games/G");
  ASSERT_EQ(SetArchiveRootFolder(root.c_str()), 0);
  // Each check passes only if the game's own Data.yorv served the member, the loose and top-level
  // files came from disk, and the name found only in the outer archive is absent. Exactly one
  // archive slot must be in use, that of Data.yorv.
  auto readsOnlyTheGamesOwn = [&](const char* only) {
    int isArchive = -1;
    EXPECT_EQ(Read("top/games/G/Data/Picture/a.png", &isArchive), "inside");
    EXPECT_EQ(isArchive, 1);
    EXPECT_EQ(Read("top/games/G/Data/Picture/loose.png"), "loose");
    EXPECT_EQ(Read("top/games/G/Game.ini"), "settings");
    EXPECT_EQ(Read(std::string("top/games/G/Data/Picture/") + only), "<none>");
    EXPECT_EQ(UsedArchiveSlots(), 1) << "an archive beside or above the root was opened";
    EXPECT_GE(FindOpenArchive(PlatformPath(inside).c_str()), 0);
  };

  // G.yorv sits beside the game folder and holds every path the game reads, so any read returning
  // "beside" would mean it had been opened.
  const fs::path beside = PutTextArchive("top/games/G.yorv", {{"Data/Picture/a.png", "beside"},
                                                              {"Data/Picture/b.png", "beside"},
                                                              {"Game.ini", "beside"}});
  readsOnlyTheGamesOwn("b.png");
  CloseUnreferencedArchives(1);
  fs::remove(beside);

  // top.yorv lies two folders above the root; it stays in place for the final read without a root.
  PutTextArchive("top.yorv", {{"games/G/Data/Picture/a.png", "two up"},
                              {"games/G/Data/Picture/u.png", "two up"},
                              {"games/G/Game.ini", "two up"}});
  readsOnlyTheGamesOwn("u.png");

  // Without a root every folder of the path may have its archive.
  SetArchiveRootFolder(nullptr);
  // With no root, top.yorv covers the shortest prefix of the path, so it serves Game.ini ahead of
  // the loose copy.
  EXPECT_EQ(Read("top/games/G/Game.ini"), "two up");
}

// A path made from the current folder has its links resolved, one made from
// the game folder's name keeps them: both spellings of the root serve the
// game's own archives.
TEST_F(ArchiveAwareAccess, TheRootServesItsArchivesUnderBothItsSpellings) {
  PutTextArchive("real/G/Data.yorv", {{"a.txt", "inside"}});
  PutTextArchive("real/G.yorv", {{"Data/b.txt", "beside"}});
  fs::create_directory_symlink(scratch_.Path() / "real", scratch_.Path() / "link");
  const std::u16string spelled = PlatformPath(scratch_.Path() / "link/G");
  const std::u16string resolved = PlatformPath(scratch_.Path() / "real/G");
  // The two-argument form gives the root both as spelled through the link and as resolved. Reads
  // through either spelling must serve Data.yorv and treat G.yorv as beside the root, so it stays
  // unopened.
  ASSERT_EQ(SetArchiveRootFolder(spelled.c_str(), resolved.c_str()), 0);
  EXPECT_EQ(Read("link/G/Data/a.txt"), "inside");
  EXPECT_EQ(Read("real/G/Data/a.txt"), "inside");
  EXPECT_EQ(Read("link/G/Data/b.txt"), "<none>");
  EXPECT_EQ(Read("real/G/Data/b.txt"), "<none>");
}

TEST_F(ArchiveAwareAccess, TheLastResolvedArchiveIsNotServedStale) {
  const fs::path outer = PutTextArchive("Data.yorv", {{"a.txt", "yorv"}, {"Sub/b.txt", "outer b"}});
  PutTextArchive("Data.RZA", {{"a.txt", "rza"}});
  PutTextArchive("Data/Sub.yorv", {{"b.txt", "inner b"}});

  // Data.yorv and Data.RZA both match the folder Data, and only the current extension decides
  // between them. Each switch must therefore redo the lookup rather than reuse the last resolved
  // archive.
  EXPECT_EQ(Read("Data/a.txt"), "yorv");
  SetArchiveExtensionWide(nullptr);
  EXPECT_EQ(Read("Data/a.txt"), "rza");
  SetArchiveExtensionWide(u"yorv");
  EXPECT_EQ(Read("Data/a.txt"), "yorv");
  // While Data.yorv exists, Sub/b.txt comes from it by the shorter-prefix rule, not from
  // Data/Sub.yorv.
  EXPECT_EQ(Read("Data/Sub/b.txt"), "outer b");

  // The cached archive is gone from the table and the disk: the walk finds the deeper one.
  CloseUnreferencedArchives(1);
  fs::remove(outer);
  EXPECT_EQ(Read("Data/Sub/b.txt"), "inner b");
}

// Where the archive of a piecewise read lies.
enum class Source { File, FileAsync, Preloaded, ImageLeftScrambled };

TEST_F(ArchiveAwareAccess, ReadingInPiecesGivesTheWholeMemberForEveryForm) {
  // Six thousand bytes give coded streams longer than the two 1 KB Huffman spans, so each coding
  // has a stored middle between its coded ends.
  const Bytes data = MemberData(6000);
  const struct {
    const char* name;
    ArchiveCoding coding;
  } forms[] = {{"stored.bin", ArchiveCoding::Stored},
               {"lz.bin", ArchiveCoding::Lz},
               {"huffman.bin", ArchiveCoding::Huffman},
               {"both.bin", ArchiveCoding::LzHuffman}};
  const CharEncoding saved = GetCurrentCharCode();
  SetCharCode(CharCodeUtf8);
  // Every source is tried with the archive scrambled and plain, and each round rebuilds and
  // replaces the archive with all four codings.
  for (const Source source :
       {Source::File, Source::FileAsync, Source::Preloaded, Source::ImageLeftScrambled}) {
    for (const bool scrambled : {true, false}) {
      SCOPED_TRACE(testing::Message() << "source " << static_cast<int>(source) << " scrambled "
                                      << scrambled);
      ArchiveWriter writer;
      writer.SetScrambled(scrambled);
      writer.SetHuffmanSpan(1);  // partial Huffman coding: first and last KB
      for (const auto& form : forms) {
        writer.AddFile(std::string("In/") + form.name, data, form.coding);
      }
      Bytes image = writer.Build();
      const fs::path archive = Put("Data.yorv", image);
      if (source == Source::Preloaded) {
        ASSERT_EQ(PreloadArchive(archive.string().c_str(), 0), 0);
      }
      if (source == Source::ImageLeftScrambled) {
        // Hands the layer the built image in memory, unchanged, and asserts that a table index
        // came back; the file path serves only as its name.
        ASSERT_GE(FindOrOpenArchive(PlatformPath(archive).c_str(), image.data(), image.size(), 0,
                                    1, -1, 0, 0),
                  0);
      }
      for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        const std::u16string path = PlatformPath(scratch_.Path() / "Data/In" / form.name);
        const int asyncFlag = source == Source::FileAsync ? 1 : 0;
        void* whole = ArchiveAwareOpen(path.c_str(), 0, 1, asyncFlag);
        ASSERT_NE(whole, nullptr);
        EXPECT_EQ(ArchiveAwareIsArchive(whole), 1);
        // The buffer is ten bytes longer than the member, so the read count must stop at the
        // member's end rather than fill the buffer.
        Bytes all(data.size() + 10);
        ASSERT_EQ(ArchiveAwareRead(all.data(), 1, all.size(), whole), data.size());
        all.resize(data.size());
        EXPECT_EQ(all, data);
        ArchiveAwareClose(whole);

        void* pieces = ArchiveAwareOpen(path.c_str(), 0, 1, asyncFlag);
        ASSERT_NE(pieces, nullptr);
        Bytes joined;
        uint8_t piece[3];
        // Three-byte pieces divide 6000 evenly. The loop ends on the first read that returns zero,
        // after which the stream must report itself idle.
        for (size_t got; (got = ArchiveAwareRead(piece, 1, sizeof(piece), pieces)) != 0;) {
          joined.insert(joined.end(), piece, piece + got);
        }
        EXPECT_EQ(joined, data);
        EXPECT_EQ(ArchiveAwareIdleCheck(pieces), 1);
        ArchiveAwareClose(pieces);
      }
      // Releasing the preload and closing unreferenced archives empties the table before the next
      // archive of the same name is written.
      if (source == Source::Preloaded) ReleasePreloadedArchive(archive.string().c_str());
      CloseUnreferencedArchives(1);
    }
  }
  SetCharCode(saved);
}

TEST_F(ArchiveAwareAccess, AnAsynchronousMemberIsReadAtOnceLikeALooseFile) {
  const Bytes data = MemberData(3000);
  ArchiveWriter writer;
  writer.AddFile("lz.bin", data, ArchiveCoding::LzHuffman);
  writer.AddFile("stored.bin", data);
  PutArchive("Data.yorv", writer);
  Put("Loose/same.bin", data);
  // The loose copy is opened asynchronously too, so each member read is compared with a read whose
  // bytes arrive only later.
  void* loose = ArchiveAwareOpen(PlatformPath(scratch_.Path() / "Loose/same.bin").c_str(), 0, 1, 1);
  ASSERT_NE(loose, nullptr);
  for (const char* name : {"Data/lz.bin", "Data/stored.bin"}) {
    SCOPED_TRACE(name);
    void* member = ArchiveAwareOpen(PlatformPath(scratch_.Path() / name).c_str(), 0, 1, 1);
    ASSERT_NE(member, nullptr);
    // Decoded during the open, and every read done when it returns: the
    // member is never busy.
    EXPECT_EQ(ArchiveAwareIdleCheck(member), 1);
    // One loose stream serves both members, so it is rewound before each one.
    ASSERT_EQ(ArchiveAwareSeek(loose, 0, StreamSeekSet), 0);
    const struct {
      int64_t offset;
      int origin;
    } steps[] = {{0, StreamSeekCurrent}, {700, StreamSeekSet}, {-60, StreamSeekEnd}};
    for (const auto& step : steps) {
      SCOPED_TRACE(step.offset);
      ASSERT_EQ(ArchiveAwareSeek(member, step.offset, step.origin), 0);
      ASSERT_EQ(ArchiveAwareSeek(loose, step.offset, step.origin), 0);
      Bytes fromMember(100, 0), fromLoose(100, 0);
      EXPECT_EQ(ArchiveAwareRead(fromMember.data(), 1, 100, member),
                ArchiveAwareRead(fromLoose.data(), 1, 100, loose));
      EXPECT_EQ(ArchiveAwareIdleCheck(member), 1);
      // The loose file's bytes arrive when its read has finished.
      ASSERT_TRUE(test_support::WaitFor([&] { return ArchiveAwareIdleCheck(loose) == 1; }));
      EXPECT_EQ(fromMember, fromLoose);
      EXPECT_EQ(ArchiveAwareTell(member), ArchiveAwareTell(loose));
    }
    EXPECT_EQ(ArchiveAwareClose(member), 0);
  }
  EXPECT_EQ(ArchiveAwareClose(loose), 0);
}

TEST_F(ArchiveAwareAccess, EndOfMemberAndSeeks) {
  ArchiveWriter writer;
  const std::string ten = "0123456789";
  writer.AddFile("ten.txt", Text(ten), ArchiveCoding::Lz);
  writer.AddFile("stored.txt", Text(ten));
  PutArchive("Data.yorv", writer);
  for (const char* name : {"Data/ten.txt", "Data/stored.txt"}) {
    SCOPED_TRACE(name);
    const std::u16string path = PlatformPath(scratch_.Path() / name);
    void* stream = ArchiveAwareOpen(path.c_str(), 0, 1, 0);
    ASSERT_NE(stream, nullptr);
    uint32_t words[4] = {};
    // 10 bytes as 4-byte elements: two whole ones, and the piece counts as none.
    EXPECT_EQ(ArchiveAwareRead(words, 4, 4, stream), 2u);
    // Tell reports 10, so the bytes of the partial element are consumed even though they are not
    // counted.
    EXPECT_EQ(ArchiveAwareTell(stream), 10);
    EXPECT_EQ(std::memcmp(words, ten.data(), 10), 0);
    // Reaching the end exactly does not set end of file. Only the next read that returns nothing
    // makes Eof report -1.
    EXPECT_EQ(ArchiveAwareEof(stream), 0);
    EXPECT_EQ(ArchiveAwareRead(words, 4, 4, stream), 0u);
    EXPECT_EQ(ArchiveAwareEof(stream), -1);

    struct Row {
      int64_t offset;
      int origin;
      int64_t expected;
    };
    // Offsets clamp to the member: below zero to 0, past the end to 10, and INT64_MIN from the end
    // to 0 without overflowing. Each seek also clears the end-of-file state.
    const Row rows[] = {{-1, StreamSeekSet, 0},      {4, StreamSeekSet, 4},
                        {3, StreamSeekCurrent, 7},   {100, StreamSeekCurrent, 10},
                        {-3, StreamSeekEnd, 7},      {INT64_MIN, StreamSeekEnd, 0},
                        {6, 7, 6}};  // another origin takes the offset alone
    for (const Row& row : rows) {
      EXPECT_EQ(ArchiveAwareSeek(stream, row.offset, row.origin), 0);
      EXPECT_EQ(ArchiveAwareTell(stream), row.expected) << row.offset << " from " << row.origin;
      EXPECT_EQ(ArchiveAwareEof(stream), 0);
    }
    char byte = 0;
    EXPECT_EQ(ArchiveAwareRead(&byte, 1, 1, stream), 1u);
    EXPECT_EQ(byte, '6');
    // Seeking to the end leaves the next one-byte read empty and sets end of file again.
    ArchiveAwareSeek(stream, 0, StreamSeekEnd);
    EXPECT_EQ(ArchiveAwareRead(&byte, 1, 1, stream), 0u);
    EXPECT_EQ(ArchiveAwareEof(stream), -1);
    EXPECT_EQ(ArchiveAwareClose(stream), 0);
  }
}

TEST_F(ArchiveAwareAccess, UnknownStreamsAreRefused) {
  // Covers the null pointer, the first handle value, the value one past the last of the 32768
  // handles (neither is open here), and an unrelated address. Every call must refuse each with -1
  // or a zero count.
  void* const unknown[] = {nullptr, reinterpret_cast<void*>(uintptr_t{0xF0000000}),
                           reinterpret_cast<void*>(uintptr_t{0xF0008000}),
                           reinterpret_cast<void*>(uintptr_t{0x12345678})};
  for (void* stream : unknown) {
    char byte = 0;
    EXPECT_EQ(ArchiveAwareTell(stream), -1);
    EXPECT_EQ(ArchiveAwareSeek(stream, 0, StreamSeekSet), -1);
    EXPECT_EQ(ArchiveAwareRead(&byte, 1, 1, stream), 0u);
    EXPECT_EQ(ArchiveAwareEof(stream), -1);
    EXPECT_EQ(ArchiveAwareIdleCheck(stream), -1);
    EXPECT_EQ(ArchiveAwareIsArchive(stream), -1);
    EXPECT_EQ(ArchiveAwareClose(stream), -1);
  }
}

// Adds one to the recorded data size of a root member of an archive built
// with a plain, unscrambled header block; the name is its search name (upper
// case).
void GrowRecordedSize(Bytes& archive, const std::string& searchName) {
  auto u64 = [&](size_t at) {
    uint64_t value = 0;
    std::memcpy(&value, &archive[at], 8);
    return value;
  };
  const uint64_t block = u64(16);
  // Steps over 72-byte entries between two bounds read from the header block. Each entry's first
  // word locates its NUL-terminated name within the block, and the word 48 bytes in is the size
  // that gets one added.
  for (uint64_t at = block + u64(24); at + 72 <= block + u64(32); at += 72) {
    const char* name = reinterpret_cast<const char*>(&archive[block + u64(at) + 4]);
    if (searchName == name) {
      const uint64_t size = u64(at + 48) + 1;
      std::memcpy(&archive[at + 48], &size, 8);
      return;
    }
  }
  ADD_FAILURE() << searchName << " not found";
}

TEST_F(ArchiveAwareAccess, AMemberThatDecodesToAnotherSizeFailsAlone) {
  const Bytes data = MemberData(3000);
  for (const ArchiveCoding coding : {ArchiveCoding::Lz, ArchiveCoding::Huffman}) {
    ArchiveWriter writer;
    // A plain, unscrambled header block lets GrowRecordedSize patch the recorded size directly in
    // the built bytes.
    writer.SetCompressedHeaderBlock(false);
    writer.SetScrambled(false);
    writer.AddFile("bad.bin", data, coding);
    writer.AddFile("good.bin", data, coding);
    Bytes archive = writer.Build();
    GrowRecordedSize(archive, "BAD.BIN");
    Put("Data.yorv", archive);
    // The member now decodes to one byte fewer than recorded, so it yields no stream. Its
    // neighbour in the same archive is still served whole.
    EXPECT_EQ(Read("Data/bad.bin"), "<none>");
    EXPECT_EQ(Read("Data/good.bin"), std::string(data.begin(), data.end()));
    CloseUnreferencedArchives(1);
  }
}

TEST_F(ArchiveAwareAccess, AMembersUseKeepsItsArchiveOpen) {
  const fs::path archive = PutTextArchive("Data.yorv", {{"a.txt", "a"}});
  const std::u16string path = PlatformPath(scratch_.Path() / "Data/a.txt");
  void* first = ArchiveAwareOpen(path.c_str(), 0, 1, 0);
  void* second = ArchiveAwareOpen(path.c_str(), 0, 1, 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  const int index = FindOpenArchive(PlatformPath(archive).c_str());
  ASSERT_GE(index, 0);
  // Each open stream adds one use to its archive, and CloseUnreferencedArchives(0) leaves an
  // archive in use where it is.
  EXPECT_EQ(GetArchiveTableEntry(index)->useCount, 2);
  CloseUnreferencedArchives(0);
  EXPECT_NE(GetArchiveTableEntry(index), nullptr);
  ArchiveAwareClose(first);
  ArchiveAwareClose(second);
  // Closing both streams brings the count to zero but does not by itself remove the entry.
  EXPECT_EQ(GetArchiveTableEntry(index)->useCount, 0);
  // The handle is already free, so a second close is refused.
  EXPECT_EQ(ArchiveAwareClose(first), -1) << "closed once";
}

TEST_F(ArchiveAwareAccess, TheOpenFileLimitIs32768) {
  // An archive in memory: members then hold no descriptor each.
  ArchiveWriter writer;
  writer.SetScrambled(false);
  writer.AddFile("a.txt", Text("a"));
  Bytes image = writer.Build();
  const fs::path archive = scratch_.Path() / "Data.yorv";
  // Registers the image from memory under the archive's path, so no archive file exists on disk.
  ASSERT_GE(FindOrOpenArchive(PlatformPath(archive).c_str(), image.data(), image.size(), 0, 0, -1,
                              0, 0),
            0);
  const std::u16string path = PlatformPath(scratch_.Path() / "Data/a.txt");
  std::vector<void*> streams;
  // Opens until refused or until 32768 streams exist, so the assert fails if the limit is lower.
  // The first and last handle values are then checked.
  for (int count = 0; count < 32768; ++count) {
    void* stream = ArchiveAwareOpen(path.c_str(), 0, 1, 0);
    if (stream == nullptr) break;
    streams.push_back(stream);
  }
  ASSERT_EQ(streams.size(), 32768u);
  EXPECT_EQ(streams[0], reinterpret_cast<void*>(uintptr_t{0xF0000000}));
  EXPECT_EQ(streams.back(), reinterpret_cast<void*>(uintptr_t{0xF0007FFF}));
  EXPECT_TRUE(LoggedTexts().empty());
  // The next open fails and logs the limit message, the first log entry of the test.
  EXPECT_EQ(ArchiveAwareOpen(path.c_str(), 0, 1, 0), nullptr);
  EXPECT_EQ(LoggedText(), "同時に開けるファイルの数が限界を超えました\n");

  // A closed slot is taken again.
  EXPECT_EQ(ArchiveAwareClose(streams[100]), 0);
  // The freed handle is the only free one, so the next open must return that same value.
  EXPECT_EQ(ArchiveAwareOpen(path.c_str(), 0, 1, 0), streams[100]);
  for (void* stream : streams) EXPECT_EQ(ArchiveAwareClose(stream), 0);
}

TEST_F(ArchiveAwareAccess, FindsListArchiveFoldersOrLooseFolders) {
  const fs::path archive = PutTextArchive(
      "Data.yorv", {{"Picture/a.png", "a"}, {"Picture/b.png", "bb"}, {"Picture/c.txt", "c"}});
  Put("Loose/x.png", Text("x"));

  FileFindInfoWide info{};
  const std::u16string pattern = PlatformPath(scratch_.Path() / "Data/Picture/*.png");
  // The pattern's folder lies inside Data.yorv, so the find lists its members, and the pattern
  // filters out c.txt.
  const FindHandle find = ArchiveAwareFindFirst(pattern.c_str(), &info);
  ASSERT_NE(find, -1);
  std::vector<std::u16string> names{info.name};
  while (ArchiveAwareFindNext(find, &info) == 0) names.push_back(info.name);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"a.png", u"b.png"}));
  const int index = FindOpenArchive(PlatformPath(archive).c_str());
  ASSERT_GE(index, 0);
  // A live find holds one use of the archive until FindClose returns it.
  EXPECT_EQ(GetArchiveTableEntry(index)->useCount, 1) << "held by the find";
  EXPECT_EQ(ArchiveAwareFindClose(find), 0);
  EXPECT_EQ(GetArchiveTableEntry(index)->useCount, 0);

  const std::u16string nothing = PlatformPath(scratch_.Path() / "Data/Picture/*.bmp");
  // A pattern that matches no member yields -1 and must not leave a use behind.
  EXPECT_EQ(ArchiveAwareFindFirst(nothing.c_str(), &info), -1);
  EXPECT_EQ(GetArchiveTableEntry(index)->useCount, 0);

  const std::u16string loose = PlatformPath(scratch_.Path() / "Loose/*.png");
  // With no archive for Loose, the find falls through to the folder on disk. FindNext gives -1
  // once its one match is listed.
  const FindHandle looseFind = ArchiveAwareFindFirst(loose.c_str(), &info);
  ASSERT_NE(looseFind, -1);
  EXPECT_EQ(std::u16string(info.name), u"x.png");
  EXPECT_EQ(ArchiveAwareFindNext(looseFind, &info), -1);
  EXPECT_EQ(ArchiveAwareFindClose(looseFind), 0);
}

}  // namespace
