// Set-up shared by the data-file tests: the file layer on UTF-8 paths with
// ".yorv" archives, message boxes recorded, the damaged-file exit thrown as
// DataFileExit, the library counted as started with its end observed, the
// scratch folder as the game folder, and the settings a load changes put back
// afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Archive.h"
#include "AsyncLoad.h"
#include "CharCode.h"
#include "FileAccess.h"
#include "FileHandle.h"
#include "Windows/System.h"
#include "game/data/DataFile.h"
#include "game/messages/MessageCatalog.h"
#include "game/shell/RuntimeGlobals.h"
#include "platform/MessageBox.h"
#include "tests/doubles/CallLog.h"
#include "tests/support/ShownReports.h"
#include "tests/support/NeighbourRecorder.h"
#include "tests/support/ScratchFolder.h"

inline std::vector<uint8_t> ReadBytesOf(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    int byte;
    while ((byte = std::fgetc(file)) != EOF) bytes.push_back(static_cast<uint8_t>(byte));
    std::fclose(file);
  }
  return bytes;
}

// What the damaged-file exit throws in tests.
struct DataFileExit {
  int status;
};

class DataFileTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    InitFileAccess();
    InstallFileAccessTableWide(nullptr);
    SetCharCode(CharCodeUtf8);
    SetArchiveExtensionWide(u"yorv");
    SetASyncLoadOn(0);
    GameFolder = scratch_.Path().string() + "/";
    neighbour_test::UseQuietStartedLibrary();
    ClearRecordedCalls();
    ShowReportsInPlay();
    SetDataFileExitHook([](int status) { throw DataFileExit{status}; });
    platform::SetMessageBoxHook([this](const platform::MessageBoxRecord& record) {
      boxes_.push_back(record);
      return platform::IDOK;
    });
  }
  void TearDown() override {
    platform::SetMessageBoxHook(nullptr);
    SetDataFileExitHook(nullptr);
    LibraryNeighbours = DefaultLibraryNeighbours();
    LibraryFrame.started = 0;
    gDataReadCursor.Free();
    ClearRecordedCalls();
    MessageLanguage = savedLanguage_;
    RuntimeSettings.CharsetIndex = savedCharset_;
    ProgramVersion = savedProgramVersion_;
    GameFolder = savedGameFolder_;
    TermFileAccess();
    SetArchiveExtensionWide(nullptr);
    SetCharCode(savedCharCode_);
    CloseUnreferencedArchives(1);
  }

  std::string PathOf(const std::string& name) const { return (scratch_.Path() / name).string(); }

  ScratchFolder scratch_{"game_data"};
  std::vector<platform::MessageBoxRecord> boxes_;

 private:
  int savedLanguage_ = MessageLanguage;
  int savedCharset_ = RuntimeSettings.CharsetIndex;
  int savedProgramVersion_ = ProgramVersion;
  std::string savedGameFolder_ = GameFolder;
  CharEncoding savedCharCode_ = GetCurrentCharCode();
};
