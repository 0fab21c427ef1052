// The start-up stops with a box naming the file or folder when the game's
// data cannot be found or read.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Main/Archive.h"
#include "Main/ArchiveAccess.h"
#include "Main/FileAccess.h"
#include "game/messages/MessageCatalog.h"
#include "game/shell/GameMain.h"
#include "game/shell/ProgramFolder.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"
#include "platform/MessageBox.h"
#include "tests/fixtures/ArchiveWriter.h"
#include "tests/support/ArchiveHead.h"
#include "tests/support/KeptShellGlobals.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// Each test starts GameMain on one folder below its own scratch folder and collects the boxes it
// shows. kept_ is declared first, so it is built before the other members and destroyed after
// them.
class StartupStops : public ::testing::Test {
 protected:
  KeptShellGlobals kept_;
  void SetUp() override {
    // Every box is recorded and answered with IDOK, so GameMain goes on as if the player pressed
    // OK. The hook captures this, so TearDown removes it before the fixture is destroyed.
    platform::SetMessageBoxHook([this](const platform::MessageBoxRecord& record) {
      boxes_.push_back(record);
      return platform::IDOK;
    });
  }
  void TearDown() override {
    platform::SetMessageBoxHook(nullptr);
    // Puts DataFolder back to "Data/" so the next test starts from the same value, whatever folder
    // this run was given with -f.
    DataFolder = "Data/";
  }

  // The data folder argument that reaches the scratch folder's entry `name`
  // from the program folder.
  std::string FolderArgument(const std::string& name) const {
    // For example, the entry "Missing" becomes the path of scratch/Missing relative to the program
    // folder, which StartOn passes after "-f".
    return fs::relative(scratch_.Path() / name, GetExeFolder()).string();
  }
  // Parent folders are created first, so a name such as "Mixed/a.yorv" lands in a new subfolder.
  void WriteArchive(const std::string& relative, const std::vector<uint8_t>& bytes) const {
    const fs::path path = scratch_.Path() / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Starts the game on the named data folder; the one box it showed.
  platform::MessageBoxRecord StartOn(const std::string& name) {
    boxes_.clear();
    // A stopped start-up returns -1 and shows exactly one box. If it shows none, an empty record
    // is returned, so the caller's checks fail instead of reading past the end.
    EXPECT_EQ(GameMain(nullptr, nullptr, "-f " + FolderArgument(name), 1), -1);
    EXPECT_EQ(boxes_.size(), 1u);
    return boxes_.empty() ? platform::MessageBoxRecord{} : boxes_.back();
  }
  static std::string Expected(std::u16string_view key, const std::string& first,
                              const std::string& second = {}) {
    // MessageLanguage is set to 1 before the lookup. first and second fill the message's two %s
    // places; second is empty for one-place messages.
    MessageLanguage = 1;
    return FormatText(LookupMessage(key), first.c_str(), second.c_str());
  }

  // For the fixture's life, LANG is C and LC_ALL and LC_MESSAGES are unset.
  ScopedEnvironment locale_{{"LANG", "C"}, {"LC_ALL", nullptr}, {"LC_MESSAGES", nullptr}};
  ScratchFolder scratch_{"startup_stops"};
  std::vector<platform::MessageBoxRecord> boxes_;
};

TEST_F(StartupStops, NoDataFolderAndNoArchive) {
  const platform::MessageBoxRecord box = StartOn("Missing");
  EXPECT_EQ(box.caption, "Error!");
  EXPECT_EQ(box.text, Expected(u"以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s",
                               DataFolderPath));
  // The reported path ends with the folder name followed by a slash.
  EXPECT_NE(DataFolderPath.find("Missing/"), std::string::npos);
}

// Both archives stand beside their missing data folders. The path in each message is the game
// folder plus the folder argument plus ".yorv".
TEST_F(StartupStops, TheDataArchiveIsOfAnUnsupportedVariantOrNotAnArchive) {
  WriteArchive("Odd.yorv", ArchiveHead(0x5844, 8, 5));
  platform::MessageBoxRecord box = StartOn("Odd");
  EXPECT_EQ(box.text, Expected(u"以下のゲームデータの読み込みに失敗しました。起動を中止します。\r\n\r\n %s",
                               GameFolder + FolderArgument("Odd") + ".yorv"));
  WriteArchive("Other.yorv", ArchiveHead(0x5845, 8, 0));
  box = StartOn("Other");
  EXPECT_EQ(box.text,
            Expected(u"以下のゲームデータが古すぎるバージョンで読み込めないか、\r\nゲームデータと認識できませんでした。起動を中止します。\r\n\r\n %s",
                     GameFolder + FolderArgument("Other") + ".yorv"));
}

// Two archives with different heads and a three-byte file share one folder. The message names the
// two archives, and either order is accepted.
TEST_F(StartupStops, TheFoldersArchivesMustShareOneKnownKind) {
  WriteArchive("Mixed/a.yorv", ArchiveHead(0x5844, 8, 0));
  WriteArchive("Mixed/b.yorv", ArchiveHead(0x5844, 8, 300));
  WriteArchive("Mixed/note.yorv", {1, 2, 3});
  const platform::MessageBoxRecord box = StartOn("Mixed");
  const std::u16string_view key =
      u"以下の2つの暗号化データの種類が異なります。\r\n暗号化のバージョンが統一されていなければデータを読み込むことはできません。\r\n起動を中断します。\r\n\r\n %s\r\n\r\n %s";
  EXPECT_TRUE(box.text == Expected(key, "a.yorv", "b.yorv") ||
              box.text == Expected(key, "b.yorv", "a.yorv"))
      << box.text;

  WriteArchive("Unknown/v5.yorv", ArchiveHead(0x5844, 8, 5));
  EXPECT_EQ(StartOn("Unknown").text,
            Expected(u"以下の暗号化データは、現在の Game.exe では\r\n動作させられない未知のバージョンのため読み込めません。\r\n起動を中断します。\r\n\r\n %s",
                     "v5.yorv"));
  // This head differs from the one above only in its middle argument.
  WriteArchive("Old/old.yorv", ArchiveHead(0x5844, 7, 314));
  EXPECT_EQ(StartOn("Old").text,
            Expected(u"以下の暗号化データは、古すぎるフォーマットのため\r\n読み込むことができませんでした。\r\n起動を中断します。\r\n\r\n %s",
                     "old.yorv"));
}

// The game's archives are the data folder's and those inside its folder: an
// archive named like the game folder beside it stands for none of its files.
TEST_F(StartupStops, AnArchiveBesideTheGameFolderIsNotTheGames) {
  // G.yorv holds a Data/BasicData/Game.dat entry, yet starting on G/Data still stops with an error
  // box.
  ArchiveWriter writer;
  const std::string text = "beside";
  writer.AddFile("Data/BasicData/Game.dat", std::vector<uint8_t>(text.begin(), text.end()));
  WriteArchive("G.yorv", writer.Build());
  EXPECT_EQ(StartOn("G/Data").caption, "Error!");

  // With the archive extension set, Game.dat is opened below the game folder, as a game read would
  // do. It must not be found through G.yorv.
  SetArchiveExtensionWide(u"yorv");
  ChangeArchiveKeyString(nullptr);
  const std::string path = (scratch_.Path() / "G/Data/BasicData/Game.dat").string();
  void* stream = FileAccessOpen(Utf8ToWide(path.c_str()), 0, 1, 0);
  EXPECT_EQ(stream, nullptr) << "read from the archive beside the game folder";
  if (stream != nullptr) FileOpsClose(stream);
  // Resets the archive extension and root folder and closes the archives this test opened, so
  // later tests do not find them.
  SetArchiveExtensionWide(nullptr);
  SetArchiveRootFolder(nullptr);
  CloseUnreferencedArchives(1);
}

}  // namespace
