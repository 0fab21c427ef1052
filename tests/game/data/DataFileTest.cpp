/*
 * Tests the data-file layer: DataFileDescrambler over the body past a header, the global
 * gDataReadCursor that loads loose files or archive members and reads little-endian fields and
 * strings, and OpenDataFileBody with CheckDataFileBody for each file kind. On damage the check
 * throws DataFileExit with a status, renames a loose file to a free ".broken" name and reports
 * through the error window, or through a box outside play. The last fixture links folders and
 * archives out of the game folder and checks that names passing through those links count as
 * missing, while the files they lead to are never changed.
 */
#include "game/data/DataFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "game/data/BasicInfo.h"
#include "game/data/DataLocation.h"
#include "game/data/Database.h"
#include "tests/fixtures/ArchiveWriter.h"
#include "tests/fixtures/DataFileWriter.h"
#include "tests/fixtures/GameDatWriter.h"
#include "tests/game/data/DataTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Keeps the low byte of each FixtureCrtRandom value, so a given seed always yields the same bytes
// and the tests can be repeated.
Bytes PseudoRandomBytes(size_t count, uint32_t seed) {
  FixtureCrtRandom random(seed);
  Bytes bytes(count);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random.Next());
  return bytes;
}

// A body of fields as a reader would walk them: an int, a string, raw bytes.
Bytes SampleBody() {
  // The int and string come first so that tests can read them back after opening; the 40 bytes
  // fill out the summed body.
  DataBodyWriter body;
  body.Int32(123456);
  body.String("Slime");
  body.Bytes(PseudoRandomBytes(40, 9));
  return body.Take();
}

TEST(DataFileDescrambler, CombinedMaskOfSeedsOneTwoThree) {
  // A buffer of zeros makes each byte past the 10-byte header show the mask itself, while the
  // header stays untouched.
  Bytes file(10 + 16, 0);
  const uint8_t seeds[] = {1, 2, 3};
  DataFileDescrambler(file, 10, static_cast<int64_t>(file.size()), 3, seeds, 0, nullptr, {});
  const Bytes mask = {0x00, 0x04, 0x06, 0x06, 0x01, 0x02, 0x06, 0x07,
                      0x01, 0x05, 0x07, 0x06, 0x06, 0x04, 0x04, 0x02};
  EXPECT_EQ(Bytes(file.begin() + 10, file.end()), mask);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 10), Bytes(10, 0)) << "the header stays plain";
}

// Running the descrambler twice with the same seeds restores the bytes, and each step may change
// only the low three bits of a byte.
TEST(DataFileDescrambler, IsItsOwnInverseAndChangesOnlyTheLowThreeBits) {
  const Bytes plain = PseudoRandomBytes(1000, 4);
  Bytes bytes = plain;
  const uint8_t seeds[] = {200, 0, 77};
  DataFileDescrambler(bytes, 20, 1000, 3, seeds, 0, nullptr, {});
  EXPECT_NE(bytes, plain);
  for (size_t index = 0; index < plain.size(); ++index) {
    ASSERT_EQ(bytes[index] & ~7, plain[index] & ~7) << index;
  }
  DataFileDescrambler(bytes, 20, 1000, 3, seeds, 0, nullptr, {});
  EXPECT_EQ(bytes, plain);
}

// With -3 the sum is taken over the bytes before they change; after descrambling, the call without
// seeds but with 3 and the sum checks the result and must not end the run.
TEST(DataFileDescrambler, SumsThePlainBytesAndChecksThemAfterDescrambling) {
  Bytes bytes = PseudoRandomBytes(300, 5);
  const Bytes plain = bytes;
  const uint8_t seeds[] = {9, 8, 7};
  uint8_t sum = 0;
  DataFileDescrambler(bytes, 10, 300, 3, seeds, -3, &sum, {});
  EXPECT_EQ(sum, FixtureByteSum(std::span(plain).subspan(10)));
  DataFileDescrambler(bytes, 10, 300, 3, seeds, 0, nullptr, {});
  DataFileDescrambler(bytes, 10, 300, 0, nullptr, 3, &sum, "unused");
  EXPECT_EQ(bytes, plain);
}

// All-zero seeds leave the bytes alone and skip the check, so a wrong sum with a file name still
// raises no exit.
TEST(DataFileDescrambler, AllZeroSeedsDoNothingNotEvenTheCheck) {
  Bytes bytes = PseudoRandomBytes(64, 6);
  const Bytes before = bytes;
  const uint8_t seeds[] = {0, 0, 0};
  uint8_t wrongSum = static_cast<uint8_t>(FixtureByteSum(std::span(bytes).subspan(10)) + 1);
  DataFileDescrambler(bytes, 10, 64, 3, seeds, 3, &wrongSum, "never.dat");
  EXPECT_EQ(bytes, before);
}

// The range -5 to 1 << 20 is clamped to 0 to 8, so the result is the first eight bytes of the mask
// that seeds 1, 2, 3 give.
TEST(DataFileDescrambler, RangesOutsideTheBufferAreBroughtInside) {
  Bytes bytes(8, 0);
  const uint8_t seeds[] = {1, 2, 3};
  DataFileDescrambler(bytes, -5, 1 << 20, 3, seeds, 0, nullptr, {});
  EXPECT_EQ(bytes, (Bytes{0x00, 0x04, 0x06, 0x06, 0x01, 0x02, 0x06, 0x07}));
}

class DataCursor : public DataFileTestBase {};

// The buffer is 8 bytes long; after reading 7, a 4-byte read does not fit, so it returns 0, sets
// overrun and leaves position at 7.
TEST_F(DataCursor, ReadsLittleEndianFieldsAndStopsAtTheEnd) {
  gDataReadCursor.Load({0xFE, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xAA});
  DataReadCursor& cursor = gDataReadCursor;
  EXPECT_EQ(cursor.ReadByte(), 0xFE);
  EXPECT_EQ(cursor.ReadInt16(), 0x1234);
  EXPECT_EQ(cursor.ReadInt32(), 0x12345678);
  EXPECT_FALSE(cursor.overrun);
  EXPECT_EQ(cursor.ReadInt32(), 0) << "three bytes short";
  EXPECT_TRUE(cursor.overrun);
  EXPECT_EQ(cursor.position, 7);
  EXPECT_EQ(cursor.ReadByte(), 0xAA) << "a read that fits still reads";
  // Seeking to the size itself, 8, succeeds, while seeking to 9 fails.
  EXPECT_FALSE(cursor.Seek(9));
  EXPECT_TRUE(cursor.Seek(8));
  EXPECT_FALSE(cursor.Fits(-1));
}

struct StringCase {
  const char* name;
  Bytes stored;
  int32_t utf8;
  int charset;
  std::string text;
  int32_t endPosition;
  bool overrun;
};

// A 4-byte little-endian count followed by the bytes, as the reader expects a string to be stored.
Bytes Stored(int32_t count, const Bytes& bytes) {
  Bytes out = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
               static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

TEST_F(DataCursor, ReadsStringsInUtf8AndInTheGamesCodePage) {
  // The count includes the terminator, and reading stops at the first zero while position moves
  // past all counted bytes: "embedded 0" gives "a" at 4 + 5 = 9. A negative count, or one past the
  // end, gives "" with position left at 0 and overrun set.
  const std::vector<StringCase> cases = {
      {"utf-8", Stored(4, {'a', 'b', 'c', 0}), 1, 1, "abc", 8, false},
      {"one zero byte", Stored(1, {0}), 1, 1, "", 5, false},
      {"count 0", Stored(0, {}), 0, 1, "", 4, false},
      {"embedded 0", Stored(5, {'a', 0, 'b', 'c', 0}), 1, 1, "a", 9, false},
      {"no terminator", Stored(2, {'h', 'i'}), 1, 1, "hi", 6, false},
      {"Shift-JIS", Stored(7, {0x83, 0x65, 0x83, 0x58, 0x83, 0x67, 0}), 0, 1, "テスト", 11, false},
      {"Korean", Stored(3, {0xB0, 0xA1, 0}), 0, 2, "가", 7, false},
      {"charset past the table", Stored(3, {0x82, 0xA0, 0}), 0, 50, "あ", 7, false},
      {"negative count", Stored(-1, {0}), 1, 1, "", 0, true},
      {"count past the end", Stored(9, {'a', 'b', 0}), 1, 1, "", 0, true},
  };
  for (const StringCase& test : cases) {
    RuntimeSettings.CharsetIndex = test.charset;
    gDataReadCursor.Load(test.stored);
    gDataReadCursor.utf8 = test.utf8;
    EXPECT_EQ(gDataReadCursor.ReadString(), test.text) << test.name;
    EXPECT_EQ(gDataReadCursor.position, test.endPosition) << test.name;
    EXPECT_EQ(gDataReadCursor.overrun, test.overrun) << test.name;
  }
}

TEST_F(DataCursor, KeepsControlSequencesOfCodePageTextWhenAsked) {
  RuntimeSettings.CharsetIndex = 1;
  // "あ", the sequence 01 03 05 41 42, "い"
  const Bytes text = {0x82, 0xA0, 0x01, 0x03, 0x05, 0x41, 0x42, 0x82, 0xA2, 0};
  gDataReadCursor.Load(Stored(static_cast<int32_t>(text.size()), text));
  gDataReadCursor.utf8 = 0;
  // With true, the bytes 01 03 05 pass through unchanged in the middle of the converted text.
  EXPECT_EQ(gDataReadCursor.ReadString(true), "あ\x01\x03\x05" "ABい");
}

// Both files hold the same bytes, so the buffer must match whichever path served the name.
TEST_F(DataCursor, LoadsLooseFilesAndArchiveMembersAlike) {
  const Bytes data = PseudoRandomBytes(500, 11);
  WriteFixtureBytes(PathOf("Loose/a.dat"), data);
  ArchiveWriter writer;
  writer.AddFile("BasicData/b.dat", data, ArchiveCoding::LzHuffman);
  ASSERT_TRUE(writer.WriteTo(PathOf("Packed.yorv")));

  ASSERT_TRUE(gDataReadCursor.LoadFile(PathOf("Loose/a.dat")));
  EXPECT_EQ(gDataReadCursor.buffer, data);
  gDataReadCursor.position = 7;
  // A name under "Packed/" is served from Packed.yorv, the archive beside it; each load also
  // resets position to 0.
  ASSERT_TRUE(gDataReadCursor.LoadFile(PathOf("Packed/BasicData/b.dat")));
  EXPECT_EQ(gDataReadCursor.buffer, data);
  EXPECT_EQ(gDataReadCursor.position, 0);
  // A failed load returns false and leaves the buffer empty.
  EXPECT_FALSE(gDataReadCursor.LoadFile(PathOf("missing.dat")));
  EXPECT_TRUE(gDataReadCursor.buffer.empty());
}

struct KindCase {
  FixtureDataKind writerKind;
  DataFileKind kind;
  int headerSize;
};

// Each kind's header size: 10 bytes for four kinds, and 20 for Map and Save.
const KindCase kKinds[] = {
    {FixtureDataKind::GameDat, DataFileKind::GameDat, 10},
    {FixtureDataKind::Database, DataFileKind::Database, 10},
    {FixtureDataKind::CommonEvent, DataFileKind::CommonEvent, 10},
    {FixtureDataKind::TileSet, DataFileKind::TileSet, 10},
    {FixtureDataKind::Map, DataFileKind::Map, 20},
    {FixtureDataKind::Save, DataFileKind::Save, 20},
};

TEST_F(DataCursor, OpensPlainAndScrambledBodiesOfEveryKind) {
  const Bytes body = SampleBody();
  for (const KindCase& kind : kKinds) {
    for (bool scrambled : {false, true}) {
      DataFileOptions options;
      options.scrambled = scrambled;
      options.utf8 = scrambled;
      options.seeds = {31, 41, 59};
      gDataReadCursor.Load(WriteDataFile(kind.writerKind, body, options));
      DataFileHeader header;
      ASSERT_TRUE(OpenDataFileBody(kind.kind, gDataReadCursor, header));
      SCOPED_TRACE(kind.headerSize);
      SCOPED_TRACE(scrambled);
      const bool save = kind.kind == DataFileKind::Save;
      // header.plain is false for Save files even when they are written unscrambled.
      EXPECT_EQ(header.plain, !scrambled && !save);
      EXPECT_EQ(gDataReadCursor.position, kind.headerSize);
      EXPECT_EQ(gDataReadCursor.utf8, scrambled ? 1 : 0);
      EXPECT_EQ(Bytes(gDataReadCursor.buffer.begin() + kind.headerSize, gDataReadCursor.buffer.end()),
                body);
      EXPECT_EQ(gDataReadCursor.ReadInt32(), 123456);
      EXPECT_EQ(gDataReadCursor.ReadString(), "Slime");
      // Moving to the end makes the check cover the whole body; these bodies are sound, so it must
      // not throw.
      gDataReadCursor.position = gDataReadCursor.Size();
      CheckDataFileBody(header, gDataReadCursor, "unused");
    }
  }
  // 19 bytes are one short of the Map header.
  gDataReadCursor.Load(Bytes(19, 0));
  DataFileHeader header;
  EXPECT_FALSE(OpenDataFileBody(DataFileKind::Map, gDataReadCursor, header)) << "short header";
}

class DamagedDataFile : public DataFileTestBase {
 protected:
  // Loads the file as a database reader would, reads the whole body and
  // checks it; the exit's status, -1 when the check passed, or kNotRead.
  static constexpr int kNotRead = -2;
  int LoadAndCheck(const std::string& path) {
    // A file that cannot be loaded never reaches the check.
    if (!gDataReadCursor.LoadFile(path)) return kNotRead;
    DataFileHeader header;
    EXPECT_TRUE(OpenDataFileBody(DataFileKind::Database, gDataReadCursor, header));
    // Only the bytes before position are checked, so trailing_ leaves the last bytes out.
    gDataReadCursor.position = gDataReadCursor.Size() - trailing_;
    try {
      CheckDataFileBody(header, gDataReadCursor, path);
    } catch (const DataFileExit& exit) {
      return exit.status;
    }
    return -1;
  }

  // flipAt counts body bytes past the 10-byte Database header and flips bit 6 of that byte; -1
  // leaves the file sound.
  std::string WriteDatabase(const std::string& name, DataFileOptions options, int flipAt = -1) {
    Bytes file = WriteDataFile(FixtureDataKind::Database, SampleBody(), options);
    if (flipAt >= 0) file[10 + flipAt] ^= 0x40;
    WriteFixtureBytes(PathOf(name), file);
    return PathOf(name);
  }

  size_t trailing_ = 0;
};

TEST_F(DamagedDataFile, OneFlippedByteRenamesReportsAndEnds) {
  DataFileOptions options;
  options.scrambled = true;
  options.seeds = {1, 2, 3};
  const std::string path = WriteDatabase("DataBase.dat", options, 6);
  const Bytes damaged = ReadBytesOf(path);
  MessageLanguage = 0;
  // Status 1 ends the run, the file is renamed with its bytes unchanged, and the calls below are
  // logged in this order.
  EXPECT_EQ(LoadAndCheck(path), 1);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(ReadBytesOf(path + ".broken"), damaged);
  // The error window shows the text from past the game folder on.
  EXPECT_EQ(LoggedCalls(),
            (std::vector<LoggedCall>{
                {"ShowErrorWindow",
                 {"1", "DataBase.dat が改竄されたか、破損している可能性があります。\n"
                       "ファイル名を変更しました。", "", ""}},
                {"UnloadApiTable", {}}}));
}

// The start and a return to the title read the data files while the error
// window takes no reports: the program still ends, and says why in a box.
TEST_F(DamagedDataFile, OutsidePlayTheReportIsShownInABox) {
  DataFileOptions options;
  options.scrambled = true;
  options.seeds = {1, 2, 3};
  MessageLanguage = 0;
  // Checked both at the start, with SceneMode 0, and on a return to the title, with SceneMode 1
  // and a reload pending; both times ShowReportsInPlay shows nothing, and one box carries the full
  // path.
  for (bool replacing : {false, true}) {
    SCOPED_TRACE(replacing);
    const std::string path = WriteDatabase("SysDataBase.dat", options, 6);
    gSystemState.SceneMode = replacing ? 1 : 0;
    ReloadPending = replacing;
    boxes_.clear();
    EXPECT_EQ(LoadAndCheck(path), 1);
    ShowReportsInPlay();
    EXPECT_TRUE(fs::exists(path + ".broken"));
    EXPECT_TRUE(ShownReports().empty());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Error");
    EXPECT_EQ(boxes_[0].text, "ファイル " + path +
                                  " が改竄されたか、破損している可能性があります。\n"
                                  "ファイル名を変更しました。");
    // Removing the renamed file lets the second pass take the same ".broken" name.
    fs::remove(path + ".broken");
  }
}

// ".broken" and ".brokenx" already exist, so the damaged file becomes ".brokenxx", and both older
// files keep their contents.
TEST_F(DamagedDataFile, TheRenameNeverOverwritesAndAddsLetters) {
  DataFileOptions options;
  options.seeds = {0, 0, 4};  // plain, but checked
  WriteFixtureBytes(PathOf("CDataBase.dat.broken"), Bytes{'o', 'l', 'd'});
  WriteFixtureBytes(PathOf("CDataBase.dat.brokenx"), Bytes{'o', 'l', 'd', 'e', 'r'});
  const std::string path = WriteDatabase("CDataBase.dat", options, 30);
  EXPECT_EQ(LoadAndCheck(path), 1);
  EXPECT_TRUE(fs::exists(path + ".brokenxx"));
  EXPECT_EQ(ReadBytesOf(path + ".broken"), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(ReadBytesOf(path + ".brokenx").size(), 5u);
}

// The flipped byte lies two bytes from the end, inside the four bytes that are neither summed nor
// read, so the check passes: no exit, no rename, and nothing logged.
TEST_F(DamagedDataFile, OnlyTheBytesReadAreChecked) {
  DataFileOptions options;
  options.scrambled = true;
  options.seeds = {5, 0, 0};
  options.summedBytes = SampleBody().size() - 4;
  trailing_ = 4;
  const std::string path = WriteDatabase("SysDataBase.dat", options, static_cast<int>(SampleBody().size()) - 2);
  EXPECT_EQ(LoadAndCheck(path), -1);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_TRUE(LoggedCalls().empty());
}

// With all seeds zero, a flipped byte and a written sum of 0x55 still end in no exit.
TEST_F(DamagedDataFile, ZeroSeedsAreNeverChecked) {
  DataFileOptions options;
  options.sum = 0x55;
  const std::string path = WriteDatabase("DataBase.project", options, 3);
  EXPECT_EQ(LoadAndCheck(path), -1);
}

TEST_F(DamagedDataFile, AnArchiveMemberIsReportedOnceWithoutRename) {
  DataFileOptions options;
  options.scrambled = true;
  options.seeds = {7, 7, 7};
  Bytes file = WriteDataFile(FixtureDataKind::Database, SampleBody(), options);
  // Flips bit 0 of body byte 5 inside the archive member.
  file[15] ^= 1;
  ArchiveWriter writer;
  writer.AddFile("BasicData/DataBase.dat", file);
  ASSERT_TRUE(writer.WriteTo(PathOf("Data.yorv")));
  const std::string member = PathOf("Data/BasicData/DataBase.dat");
  EXPECT_EQ(LoadAndCheck(member), 1);
  EXPECT_EQ(LoggedCallsNamed("ShowErrorWindow").size(), 1u);
  EXPECT_TRUE(fs::exists(PathOf("Data.yorv")));
  // The scratch folder still holds only the archive, so a damaged member is never renamed or
  // written out.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch_.Path()), fs::directory_iterator()), 1);
  EXPECT_EQ(RenameBrokenFile(member), "");
}

// A file layer whose reads end after the first 16 bytes of a file, as a disk
// error part way through would.
FileAccessTable gWholeReads{};
// Reads stop at offset 16: at offset 10 with count 100, only 6 bytes are read, and from 16 on
// every read returns 0, as do reads whose element size is not 1.
size_t ReadEndingAt16(void* buffer, size_t elementSize, size_t count, void* stream) {
  const int64_t at = gWholeReads.Tell(stream);
  if (at < 0 || at >= 16 || elementSize != 1) return 0;
  return gWholeReads.Read(buffer, 1, std::min<size_t>(count, static_cast<size_t>(16 - at)), stream);
}

// A read that fails is no damage: the file is not read, and not renamed.
TEST_F(DamagedDataFile, AFailedReadIsAFileNotReadNotADamagedOne) {
  DataFileOptions options;
  options.scrambled = true;
  options.seeds = {1, 2, 3};
  const std::string path = WriteDatabase("DataBase.dat", options);
  const Bytes file = ReadBytesOf(path);
  ArchiveWriter writer;
  writer.AddFile("BasicData/DataBase.dat", file);
  ASSERT_TRUE(writer.WriteTo(PathOf("Data.yorv")));
  gWholeReads = *GetFileAccessTable();
  FileAccessTable failing = gWholeReads;
  failing.Read = ReadEndingAt16;
  // The failing table serves both loose reads and archive reads until it is removed with nullptr.
  InstallFileAccessTableWide(&failing);
  for (const std::string& name : {path, PathOf("Data/BasicData/DataBase.dat")}) {
    SCOPED_TRACE(name);
    // The buffer is filled beforehand so the test can show that a failed load empties it.
    gDataReadCursor.Load(Bytes(4, 1));
    EXPECT_EQ(LoadAndCheck(name), kNotRead);
    EXPECT_TRUE(gDataReadCursor.buffer.empty());
  }
  InstallFileAccessTableWide(nullptr);
  EXPECT_EQ(ReadBytesOf(path), file);
  EXPECT_FALSE(fs::exists(path + ".broken"));
  EXPECT_TRUE(LoggedCalls().empty());
  // The same file, read whole, passes the check, so kNotRead came from the short read alone.
  EXPECT_EQ(LoadAndCheck(path), -1) << "read whole, the same file is sound";
}

// The game's data folder, with links a game could ship that lead out of the
// game folder to files of the player's: the runtime's own names that pass
// through them are missing files, never read, renamed or written.
class FixedNamesOutside : public DamagedDataFile {
 protected:
  // The data folder becomes "Data/" inside the game folder, with DataFolderPath kept in step with
  // it.
  void SetUp() override {
    DamagedDataFile::SetUp();
    DataFolder = "Data/";
    DataFolderPath = GameFolder + DataFolder;
    fs::create_directories(PathOf("Data"));
  }
  // The saved values were taken by the member initializers, which run before SetUp, so they are
  // the values from before the test. gUserDatabase is reset because a test loads into it.
  void TearDown() override {
    DataFolder = savedDataFolder_;
    DataFolderPath = savedDataFolderPath_;
    gUserDatabase = Database();
    DamagedDataFile::TearDown();
  }

  // What the outside folder holds, name and bytes.
  std::vector<std::pair<std::string, Bytes>> OutsideFiles() const {
    std::vector<std::pair<std::string, Bytes>> files;
    for (const auto& entry : fs::directory_iterator(outside_.Path())) {
      files.emplace_back(entry.path().filename().string(), ReadBytesOf(entry.path().string()));
    }
    // Sorting makes the before-and-after comparison independent of directory order.
    std::sort(files.begin(), files.end());
    return files;
  }

  // A scratch folder of its own, outside the game folder, for the links to point at.
  ScratchFolder outside_{"fixed_names_outside"};

 private:
  std::string savedDataFolder_ = DataFolder;
  std::string savedDataFolderPath_ = DataFolderPath;
};

TEST_F(FixedNamesOutside, ABasicDataLinkOutLeavesADamagedFileThereAlone) {
  DataFileOptions options;
  options.scrambled = true;
  options.seeds = {1, 2, 3};
  Bytes damaged = WriteDataFile(FixtureDataKind::Database, SampleBody(), options);
  damaged[16] ^= 0x40;
  WriteFixtureBytes((outside_.Path() / "DataBase.dat").string(), damaged);
  WriteFixtureBytes((outside_.Path() / "Game.dat").string(), WriteGameDat(StandardGameDat()));
  const auto before = OutsideFiles();
  // Data/BasicData now leads into the outside folder, which holds a damaged database and a sound
  // Game.dat.
  fs::create_directory_symlink(outside_.Path(), PathOf("Data/BasicData"));

  // Both the relative name and the full path resolve to nothing, and renaming finds no file.
  EXPECT_EQ(ResolveDataFile("Data/BasicData/DataBase.dat"), "");
  EXPECT_EQ(ResolveDataFile(PathOf("Data/BasicData/Game.dat")), "");
  EXPECT_EQ(RenameBrokenFile(PathOf("Data/BasicData/DataBase.dat")), "");
  BasicInfo info;
  EXPECT_EQ(info.LoadGameDat(PathOf("Data/BasicData/Game.dat"), false), 0);
  MessageLanguage = 0;
  int status = -1;
  try {
    gUserDatabase.LoadDatabase("BasicData/DataBase");
  } catch (const DataFileExit& exit) {
    status = exit.status;
  }
  // The load ends the run with status 1 but reports a missing file in a box, opens no error
  // window, and leaves the outside files unchanged.
  EXPECT_EQ(status, 1);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, "読み込みエラー") << "a missing file, not a damaged one";
  EXPECT_TRUE(LoggedCallsNamed("ShowErrorWindow").empty());
  EXPECT_EQ(OutsideFiles(), before);
}

// The data folder's archive as a link out: its members are missing.
TEST_F(FixedNamesOutside, AnArchiveThatLeadsOutIsMissing) {
  ArchiveWriter writer;
  writer.AddFile("BasicData/Game.dat", WriteGameDat(StandardGameDat()));
  ASSERT_TRUE(writer.WriteTo((outside_.Path() / "Data.yorv").string()));
  const auto before = OutsideFiles();
  // Data.yorv in the game folder is a link to the archive outside.
  fs::create_symlink(outside_.Path() / "Data.yorv", PathOf("Data.yorv"));

  BasicInfo info;
  EXPECT_EQ(info.LoadGameDat(PathOf("Data/BasicData/Game.dat"), false), 0);
  EXPECT_EQ(ArchiveProbe(PathOf("Data.yorv")), 0) << "missing beside its folder";
  EXPECT_EQ(OutsideFiles(), before);

  // The same archive inside the game folder serves the name.
  fs::remove(PathOf("Data.yorv"));
  fs::copy_file(outside_.Path() / "Data.yorv", PathOf("Data.yorv"));
  EXPECT_EQ(info.LoadGameDat(PathOf("Data/BasicData/Game.dat"), false), 1);
}

}  // namespace
