/*
 * Tests how game data is found and read: archive files classified by their heads, scrambled list
 * and key files decoded and refused at their limits, the data folder searched for a key and an
 * archive extension, key files written, links that lead out of the program folder refused, and the
 * archive reader's keys and in-place unscrambling. Every fixture builds on DataFileTestBase, which
 * makes a scratch folder the game folder and restores shared settings. DataFolderTest instead
 * points GameFolder at the executable's folder and swaps the global DataFolder for a per-test
 * folder. FindDataArchives, KeyFile and ArchiveProbe all read these globals, so each test depends
 * on them being set before its calls.
 */
#include "game/data/DataLocation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "game/data/ArchiveReader.h"
#include "game/shell/ProgramFolder.h"
#include "tests/fixtures/ArchiveKeyWriters.h"
#include "tests/fixtures/ArchiveWriter.h"
#include "tests/fixtures/DataFileWriter.h"
#include "tests/game/data/DataTestSupport.h"
#include "tests/support/ArchiveHead.h"
#include "tests/support/ProgramFolderLock.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Result = ArchiveListContent::Result;

class ArchiveProbeTest : public DataFileTestBase {};

// Each case is checked twice, once through the file with ArchiveProbe and once on the raw bytes
// with ClassifyArchiveHead, so the two must agree.
TEST_F(ArchiveProbeTest, ClassesFilesByTheirHeads) {
  struct Case {
    const char* name;
    Bytes bytes;
    int result;
  };
  // Worked results: with the first two values fixed, a third of 0 gives 10, 300 gives 11, 314
  // gives 12, 1000 passes through as 1000 and 5 gives -3. A second value of 7 or 9 gives 9
  // whatever the third. A fourth argument of 63 gives -2, while 5000 leaves the 300 case at 11.
  const std::vector<Case> cases = {
      {"text.yorv", {'h', 'e', 'l', 'l', 'o'}, -2},
      {"empty.yorv", {}, -2},
      {"short.yorv", ArchiveHead(0x5844, 8, 0, 63), -2},
      {"other.yorv", ArchiveHead(0x5845, 8, 0), -2},
      {"old.yorv", ArchiveHead(0x5844, 7, 314), 9},
      {"new.yorv", ArchiveHead(0x5844, 9, 0), 9},
      {"plain.yorv", ArchiveHead(0x5844, 8, 0), 10},
      {"v300.yorv", ArchiveHead(0x5844, 8, 300), 11},
      {"v314.yorv", ArchiveHead(0x5844, 8, 314), 12},
      {"v1000.yorv", ArchiveHead(0x5844, 8, 1000), 1000},
      {"v5.yorv", ArchiveHead(0x5844, 8, 5), -3},
      {"long.yorv", ArchiveHead(0x5844, 8, 300, 5000), 11},
  };
  for (const Case& test : cases) {
    WriteFixtureBytes(PathOf(test.name), test.bytes);
    EXPECT_EQ(ArchiveProbe(PathOf(test.name)), test.result) << test.name;
    EXPECT_EQ(ClassifyArchiveHead(test.bytes), test.result) << test.name;
  }
  // A real archive from ArchiveWriter must probe the same as the plain head case.
  ArchiveWriter writer;
  writer.AddFile("a.txt", Bytes{1, 2, 3});
  ASSERT_TRUE(writer.WriteTo(PathOf("Real.yorv")));
  EXPECT_EQ(ArchiveProbe(PathOf("Real.yorv")), 10);
}

// A missing file gives 0 when the path without its extension names an existing folder or file, and
// -1 otherwise.
TEST_F(ArchiveProbeTest, MissingFilesAreToldByTheNameWithoutExtension) {
  fs::create_directories(PathOf("Data"));
  EXPECT_EQ(ArchiveProbe(PathOf("Data.yorv")), 0);
  EXPECT_EQ(ArchiveProbe(PathOf("Other.yorv")), -1);
  WriteFixtureBytes(PathOf("Loose"), Bytes{1});
  EXPECT_EQ(ArchiveProbe(PathOf("Loose.pak")), 0) << "a file of that name counts too";
  // A folder is no file, whatever its name.
  fs::create_directories(PathOf("Folder.yorv"));
  EXPECT_EQ(ArchiveProbe(PathOf("Folder.yorv")), -1);
  // Here there is no extension to cut, so the existing folder "Data" is itself found.
  EXPECT_EQ(ArchiveProbe(PathOf("Data")), 0) << "no extension: the whole path";
  // Only the file name's extension is cut.
  fs::create_directories(PathOf("v1.2/Data"));
  // Only ".yorv" is cut, not ".2/Data.yorv", so the folder "v1.2/Data" is found.
  EXPECT_EQ(ArchiveProbe(PathOf("v1.2/Data.yorv")), 0);
  fs::create_directories(PathOf("v1"));
  // The folder "v1" exists but must not be found: "Nothing" has no extension, so the whole path is
  // checked and it is missing.
  EXPECT_EQ(ArchiveProbe(PathOf("v1.2/Nothing")), -1);
}

// Round trip for every one of the 8 extension indices, with a different seed each time. The read
// mode alternates between 0 and -1, and both modes accept a non-empty key.
TEST(ArchiveListBytes, GiveTheKeyAndTheExtension) {
  for (uint8_t index = 0; index < 8; ++index) {
    ArchiveListFileContent content;
    content.extensionIndex = index;
    content.seed = static_cast<uint8_t>(index * 37);
    content.key = "Key#" + std::to_string(index) + "-abcdefghij";
    Bytes bytes = WriteArchiveListFile(content);
    ArchiveListContent read = ReadArchiveListFile(bytes, index % 2 == 0 ? 0 : -1);
    EXPECT_EQ(read.result, Result::Key);
    EXPECT_EQ(read.key, content.key);
    EXPECT_EQ(read.extension, kArchiveExtensions[index]);
  }
  EXPECT_STREQ(kArchiveExtensions[7], ".resource");
}

// Limits of the list file: keys up to 127 characters are read and 128 is refused. An empty key
// gives UseKeyFile in mode 0 but Invalid in mode -1. Index 8 is past the table, and a wrong marker
// or a changed size is refused. Seed 0 still decodes.
TEST(ArchiveListBytes, RefuseWhatTheyCannotHold) {
  struct Case {
    const char* name;
    ArchiveListFileContent content;
    int mode;
    Result result;
    std::string key;
  };
  // Builds a default content with key "secret", then applies the one change a case names.
  auto with = [](auto change) {
    ArchiveListFileContent content;
    content.key = "secret";
    change(content);
    return content;
  };
  const std::vector<Case> cases = {
      {"key length 0, data folder", with([](auto& c) { c.key.clear(); }), 0, Result::UseKeyFile, ""},
      {"key length 0, program folder", with([](auto& c) { c.key.clear(); }), -1, Result::Invalid, ""},
      {"longest key", with([](auto& c) { c.key = std::string(127, 'k'); }), 0, Result::Key,
       std::string(127, 'k')},
      {"key too long", with([](auto& c) { c.key = std::string(128, 'k'); }), 0, Result::Invalid, ""},
      {"extension index 8", with([](auto& c) { c.extensionIndex = 8; }), 0, Result::Invalid, ""},
      {"wrong marker", with([](auto& c) { c.marker = 148; }), 0, Result::Invalid, ""},
      {"no marker", with([](auto& c) { c.size = 23735; }), 0, Result::Invalid, ""},
      {"half a file", with([](auto& c) { c.size = 5000; }), 0, Result::Invalid, ""},
      {"head only", with([](auto& c) { c.size = 19; }), 0, Result::Invalid, ""},
      {"seed 0", with([](auto& c) { c.seed = 0; }), 0, Result::Key, "secret"},
  };
  for (const Case& test : cases) {
    Bytes bytes = WriteArchiveListFile(test.content);
    ArchiveListContent read = ReadArchiveListFile(bytes, test.mode);
    EXPECT_EQ(read.result, test.result) << test.name;
    EXPECT_EQ(read.key, test.key) << test.name;
  }
}

// Reading descrambles the caller's buffer in place from offset 20. Scrambling again with one pass
// of seed 99 over 20 to the end restores the written bytes, so the read reached the end of this
// 100-byte file.
TEST(ArchiveListBytes, AShortFileIsDescrambledToItsEnd) {
  ArchiveListFileContent content;
  content.seed = 99;
  content.size = 100;
  const Bytes scrambled = WriteArchiveListFile(content);
  Bytes bytes = scrambled;
  ReadArchiveListFile(bytes, 0);
  ScrambleOnePass(bytes, 20, bytes.size(), 99);
  EXPECT_EQ(bytes, scrambled);
}

// Limits of the key file: keys up to 23 characters are read, while 24 or empty give "". A wrong
// marker or changed size gives "", and seed 0 still decodes.
TEST(KeyFileBytes, GiveTheKeyOrNothing) {
  struct Case {
    const char* name;
    KeyFileContent content;
    std::string key;
  };
  auto with = [](auto change) {
    KeyFileContent content;
    content.key = "OldKey";
    content.secondText = "second";
    content.furtherText = "further text";
    change(content);
    return content;
  };
  const std::vector<Case> cases = {
      {"key", with([](auto&) {}), "OldKey"},
      {"longest key", with([](auto& c) { c.key = std::string(23, 'q'); }), std::string(23, 'q')},
      {"key too long", with([](auto& c) { c.key = std::string(24, 'q'); }), ""},
      {"key length 0", with([](auto& c) { c.key.clear(); }), ""},
      {"wrong marker", with([](auto& c) { c.marker = 146; }), ""},
      {"no marker", with([](auto& c) { c.size = 17725; }), ""},
      {"head only", with([](auto& c) { c.size = 9; }), ""},
      {"seed 0", with([](auto& c) { c.seed = 0; }), "OldKey"},
  };
  for (const Case& test : cases) {
    Bytes bytes = WriteKeyFile(test.content);
    EXPECT_EQ(ReadKeyFileBytes(bytes), test.key) << test.name;
  }
}

// Tests in a data folder of their own below the program folder.
class DataFolderTest : public DataFileTestBase {
 protected:
  // The data folder must lie below the program folder, so GameFolder becomes the executable's
  // folder. The process id and test name in the stem keep parallel runs and tests apart.
  // DataFolder is global, so it is saved for TearDown.
  void SetUp() override {
    DataFileTestBase::SetUp();
    GameFolder = GetExeFolder();
    savedDataFolder_ = DataFolder;
    stem_ = "data_location_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    DataFolder = stem_ + "/";
    fs::create_directories(InData(""));
  }
  // Also removes any archive named after the stem with each extension in the program folder, since
  // a test creates one. DataFolder is restored before the base TearDown runs.
  void TearDown() override {
    fs::remove_all(InData(""));
    for (const char* extension : kArchiveExtensions) fs::remove(GetExeFolder() + stem_ + extension);
    DataFolder = savedDataFolder_;
    DataFileTestBase::TearDown();
  }

  // Built from the current DataFolder, so a test that changes DataFolder also redirects these
  // paths.
  std::string InData(const std::string& name) const { return GetExeFolder() + DataFolder + name; }
  // A failing ASSERT here ends only this helper, not the calling test.
  void PutListFile(const std::string& path, const ArchiveListFileContent& content) {
    ASSERT_TRUE(WriteFixtureBytes(path, WriteArchiveListFile(content)));
  }

  std::string stem_;

 private:
  std::string savedDataFolder_;
};

// The real archive Game.pak and the folder Game.bin are passed over. List.bin is the first valid
// list file, giving "ListKey" and, for index 3, ".bin". Data2.yorv is never reached. In mode 3
// nothing is found and the extension is left untouched.
TEST_F(DataFolderTest, TheSearchPassesOverArchivesAndFolders) {
  ArchiveWriter writer;
  writer.AddFile("x.txt", Bytes{1});
  ASSERT_TRUE(writer.WriteTo(InData("Game.pak")));
  fs::create_directories(InData("Game.bin"));
  ArchiveListFileContent content;
  content.key = "ListKey";
  content.extensionIndex = 3;
  PutListFile(InData("List.bin"), content);
  content.key = "LaterKey";
  PutListFile(InData("Data2.yorv"), content);

  std::string extension = "unchanged";
  EXPECT_EQ(FindDataArchives(0, extension), "ListKey");
  EXPECT_EQ(extension, ".bin");
  extension = "unchanged";
  EXPECT_EQ(FindDataArchives(3, extension), "");
  EXPECT_EQ(extension, "unchanged");
}

// The empty key defers to the key file, so nothing is found until GameFile.data exists. KeyFile
// reads it in mode 0 and gives "" in modes 10 and 2.
TEST_F(DataFolderTest, AListWithoutKeyDefersToTheKeyFile) {
  // "GameFile.data" is a list name too, after "Game.*": the list must come first.
  ArchiveListFileContent content;
  content.extensionIndex = 2;
  PutListFile(InData("Game.assets"), content);
  std::string extension = ".yorv";
  EXPECT_EQ(FindDataArchives(0, extension), "");

  KeyFileContent keyFile;
  keyFile.key = "FromKeyFile";
  ASSERT_TRUE(WriteFixtureBytes(InData("GameFile.data"), WriteKeyFile(keyFile)));
  EXPECT_EQ(FindDataArchives(0, extension), "FromKeyFile");
  EXPECT_EQ(extension, ".yorv") << "the extension is left as it was";
  EXPECT_EQ(KeyFile(0), "FromKeyFile");
  EXPECT_EQ(KeyFile(10), "");
  EXPECT_EQ(KeyFile(2), "");
}

// Neither a missing list file nor one with marker 0 yields a key, and the extension stays as
// passed.
TEST_F(DataFolderTest, NoListFileGivesNoKey) {
  std::string extension = ".yorv";
  EXPECT_EQ(FindDataArchives(0, extension), "");
  ArchiveListFileContent content;
  content.key = "x";
  content.marker = 0;
  PutListFile(InData("List.yorv"), content);
  EXPECT_EQ(FindDataArchives(0, extension), "");
  EXPECT_EQ(extension, ".yorv");
}

// The lock holds the program folder for this test. Remove deletes the list file there even when an
// assertion ends the test early. In mode -1, Data2.content with index 6 gives ".res".
TEST_F(DataFolderTest, TheProgramFolderHoldsTheListFileOfModeMinusOne) {
  ProgramFolderLock lock(GetExeFolder());
  const std::string inProgram = GetExeFolder() + "Data2.content";
  struct Remove {
    std::string path;
    ~Remove() { fs::remove(path); }
  } remove{inProgram};
  ArchiveListFileContent content;
  content.key = "ProgramKey";
  content.extensionIndex = 6;
  PutListFile(inProgram, content);
  std::string extension;
  EXPECT_EQ(FindDataArchives(-1, extension), "ProgramKey");
  EXPECT_EQ(extension, ".res");

  // A data folder whose last list name is a valid list file that looks like an
  // archive: it is read all the same, and since an archive of the data
  // folder's name with its extension exists, the program folder is searched.
  content.key = "DataKey";
  content.extensionIndex = 0;
  content.head = {0x44, 0x58};
  PutListFile(InData("BasicData2.resource"), content);
  extension.clear();
  EXPECT_EQ(FindDataArchives(0, extension), "DataKey");
  EXPECT_EQ(extension, ".yorv");
  // This one-byte file is the archive named after the data folder. TearDown deletes it.
  ASSERT_TRUE(WriteFixtureBytes(GetExeFolder() + stem_ + ".yorv", Bytes{0}));
  EXPECT_EQ(FindDataArchives(0, extension), "ProgramKey");
  EXPECT_EQ(extension, ".res");
}

// Mode 1 writes the file and returns "OK". In the 17726-byte result, byte 8 holds 3, the length of
// "2nd". Byte 9 holds 10, and only ten characters of the further text are kept. One pass seeded by
// byte 4 over 10 to 17725 descrambles it. The step is 16705 / 10 = 1670, so "2nd" sits at 52, 1722
// and 3392. No descrambled byte from 20 onward is zero.
TEST_F(DataFolderTest, KeyFilesAreWrittenAndReadBack) {
  EXPECT_EQ(KeyFile(1, "WrittenKey", "further text beyond ten", "2nd"), "OK");
  EXPECT_EQ(KeyFile(0), "WrittenKey");

  Bytes bytes = ReadBytesOf(InData("GameFile.data"));
  ASSERT_EQ(bytes.size(), 17726u);
  EXPECT_EQ(bytes[17725], 145);
  EXPECT_EQ(bytes[9], 10);
  EXPECT_EQ(bytes[8], 3);
  ScrambleOnePass(bytes, 10, 17725, bytes[4]);
  const size_t step = 16705 / 10;
  EXPECT_EQ(std::string(bytes.begin() + 10, bytes.begin() + 20), "further te");
  const std::string second = {static_cast<char>(bytes[52]), static_cast<char>(bytes[52 + step]),
                              static_cast<char>(bytes[52 + 2 * step])};
  EXPECT_EQ(second, "2nd");
  EXPECT_EQ(bytes[84 + step], static_cast<uint8_t>(~'n'));
  for (size_t index = 20; index < 17725; ++index) ASSERT_NE(bytes[index], 0) << index;

  // An empty key, a 24-character key and a missing data folder are all refused with this message,
  // and the earlier file is kept.
  EXPECT_EQ(KeyFile(1, ""), "FILE CAN'T OPEN.");
  EXPECT_EQ(KeyFile(1, std::string(24, 'k')), "FILE CAN'T OPEN.");
  EXPECT_EQ(KeyFile(0), "WrittenKey") << "a refused write leaves the file";
  DataFolder = stem_ + "/missing/";
  EXPECT_EQ(KeyFile(1, "k"), "FILE CAN'T OPEN.");
  // Put back so TearDown removes the right folder.
  DataFolder = stem_ + "/";
}

// A game can ship links: the key file replaces one at its name that leads out
// of the program folder, and is not written at all where the data folder
// itself leads out.
TEST_F(DataFolderTest, TheKeyFileIsNeverWrittenThroughALinkOutOfTheProgramFolder) {
  // The link's target must keep its bytes. The link itself is replaced by a regular file that
  // reads back the new key.
  ScratchFolder outside{"key_file_outside"};
  const fs::path kept = outside.Write("kept.data", {'o', 'l', 'd'});
  fs::create_symlink(kept, InData("GameFile.data"));
  EXPECT_EQ(KeyFile(1, "WrittenKey"), "OK");
  EXPECT_EQ(ReadBytesOf(kept.string()), (Bytes{'o', 'l', 'd'}));
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(InData("GameFile.data"))));
  EXPECT_EQ(KeyFile(0), "WrittenKey");

  // The data folder itself is now a link out, so the write is refused and nothing appears in the
  // outside folder. The link is removed by hand because TearDown cleans only the stem's own folder
  // and archives.
  const std::string linkedData = GetExeFolder() + stem_ + "_linked";
  fs::create_directory_symlink(outside.Path(), linkedData);
  DataFolder = stem_ + "_linked/";
  EXPECT_EQ(KeyFile(1, "k"), "FILE CAN'T OPEN.");
  DataFolder = stem_ + "/";
  fs::remove(linkedData);
  EXPECT_FALSE(fs::exists(outside.Path() / "GameFile.data"));
}

// A game can ship its list and key files as links out of the game folder:
// they are missing, never read.
TEST_F(DataFolderTest, ListAndKeyFilesThatLeadOutAreMissing) {
  // Links to valid list and key files outside count as missing. The search finds nothing and
  // leaves the extension untouched, KeyFile gives "", and ArchiveProbe gives -1.
  ScratchFolder outside{"list_file_outside"};
  ArchiveListFileContent list;
  list.key = "OutsideKey";
  ASSERT_TRUE(WriteFixtureBytes((outside.Path() / "List.yorv").string(), WriteArchiveListFile(list)));
  KeyFileContent keyFile;
  keyFile.key = "OutsideKey";
  ASSERT_TRUE(WriteFixtureBytes((outside.Path() / "GameFile.data").string(), WriteKeyFile(keyFile)));
  fs::create_symlink(outside.Path() / "List.yorv", InData("List.yorv"));
  fs::create_symlink(outside.Path() / "GameFile.data", InData("GameFile.data"));

  std::string extension = "unchanged";
  EXPECT_EQ(FindDataArchives(0, extension), "");
  EXPECT_EQ(extension, "unchanged");
  EXPECT_EQ(KeyFile(0), "");
  EXPECT_EQ(ArchiveProbe(InData("List.yorv")), -1);
}

// MakeKey with 0 must match the fixture's ArchiveWriterKey. XorWithKey at offset 5 starts at key
// byte 5 and wraps after 7 bytes: 32, 64, then 1, 2 and onward.
TEST(ArchiveReaderKeys, MakeKeyAndXorAreTheArchiveFormats) {
  for (const std::string text : {"abc", "A long key text of the game"}) {
    uint8_t key[ArchiveKeyBytes];
    RzArchiveReader::MakeKey(text.c_str(), 0, key);
    EXPECT_EQ(Bytes(key, key + ArchiveKeyBytes), ArchiveWriterKey(text)) << text;
  }
  const uint8_t key[ArchiveKeyBytes] = {1, 2, 4, 8, 16, 32, 64};
  Bytes data(10, 0);
  RzArchiveReader::XorWithKey(data.data(), key, data.size(), 5);
  EXPECT_EQ(data, (Bytes{32, 64, 1, 2, 4, 8, 16, 32, 64, 1}));
}

class ArchiveReaderImage : public DataFileTestBase {};

// Build yields an image with no plain data in it. RekeyDirectory fails with -1 before any open.
// OpenMemoryImage unscrambles the caller's buffer in place. BuildFilePath puts the upper-cased
// file name before the folder, giving 11 characters, or 4 plus the terminator in 5 bytes. A file's
// key matches MakeKey on the archive key followed by that path. RekeyDirectory scrambles the
// buffer again, and Close leaves it byte for byte as built.
TEST_F(ArchiveReaderImage, UnscramblesInPlaceAndGivesTheImageBackAtClose) {
  const Bytes data = {'p', 'l', 'a', 'i', 'n', ' ', 'd', 'a', 't', 'a'};
  ArchiveWriter writer;
  writer.SetKeyString("ImageKey");
  writer.AddFile("Sub/File.txt", data);
  Bytes image = writer.Build();
  const Bytes original = image;
  auto contains = [&](const Bytes& bytes) {
    return std::search(bytes.begin(), bytes.end(), data.begin(), data.end()) != bytes.end();
  };
  ASSERT_FALSE(contains(image));

  RzArchiveReader reader;
  ASSERT_EQ(reader.RekeyDirectory(nullptr), -1);
  ASSERT_EQ(reader.OpenMemoryImage(image.data(), image.size(), "ImageKey"), 0);
  EXPECT_TRUE(contains(image));
  const ArchiveDirRecord* dir = nullptr;
  const ArchiveFileRecord* file = ArchiveLookupFile(reader.Image(), "Sub/File.txt", &dir);
  ASSERT_NE(file, nullptr);
  char path[RzArchiveReader::kFilePathBytes];
  EXPECT_EQ(reader.BuildFilePath(file, dir, path, sizeof(path)), 11u);
  EXPECT_STREQ(path, "FILE.TXTSUB");
  EXPECT_EQ(reader.BuildFilePath(file, dir, path, 5), 4u);
  EXPECT_STREQ(path, "FILE");
  uint8_t viaPath[ArchiveKeyBytes];
  uint8_t viaArchive[ArchiveKeyBytes];
  RzArchiveReader::MakeKey("ImageKeyFILE.TXTSUB", 0, viaPath);
  ArchiveFileKey(reader.Image(), file, dir, viaArchive);
  EXPECT_EQ(Bytes(viaPath, viaPath + 7), Bytes(viaArchive, viaArchive + 7));

  EXPECT_EQ(reader.RekeyDirectory(nullptr), 0);
  EXPECT_FALSE(contains(image));
  EXPECT_EQ(reader.RekeyDirectory(nullptr), 0);
  reader.Close();
  EXPECT_EQ(image, original);
}

}  // namespace
