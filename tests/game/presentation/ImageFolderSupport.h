// A data folder of small image files for the suites that load images by name:
// the library's file layer reads it with UTF-8 paths as the start-up
// configures it, the catalogue answers in Japanese, and the image cache starts
// empty. Everything is put back when it goes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "CharCode.h"
#include "FileAccess.h"
#include "FileHandle.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/ImageCache.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"
#include "tests/fixtures/PngWriter.h"
#include "tests/support/ScratchFolder.h"

class ImageDataFolder {
 public:
  ImageDataFolder() {
    InitFileAccess();
    InstallFileAccessTableWide(nullptr);
    SetCharCode(CharCodeUtf8);
    DataFolder = Path();
    MessageLanguage = 0;
    TestPlayFlag = 0;
    gImageCache = ImageCache();
  }
  ~ImageDataFolder() {
    gImageCache = ImageCache();
    TermFileAccess();
    SetCharCode(savedCharCode_);
    DataFolder = savedDataFolder_;
    GameFolder = savedGameFolder_;
    MessageLanguage = savedLanguage_;
    TestPlayFlag = 0;
  }
  ImageDataFolder(const ImageDataFolder&) = delete;
  ImageDataFolder& operator=(const ImageDataFolder&) = delete;

  // The folder with a trailing "/".
  std::string Path() const { return folder_.Path().string() + "/"; }
  // A flat-colour PNG; its size in bytes.
  int WritePng(const std::string& name, int width, int height, uint32_t argb = 0xFF336699) const {
    const std::vector<uint8_t> bytes = WriteFlatPng(width, height, argb);
    folder_.Write(name, bytes);
    return static_cast<int>(bytes.size());
  }
  void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
    folder_.Write(name, bytes);
  }
  // Makes this folder the game folder, with a folder "Data/" in it where
  // "linked.png" links to an image of the player's beside the game folder;
  // answers the name that leads from "Data/" to that image.
  std::string BecomeGameFolderBeside(const ScratchFolder& player) const {
    GameFolder = Path();
    std::filesystem::create_directories(Path() + "Data");
    player.Write("mine.png", WriteFlatPng(8, 8, 0xFF336699));
    std::filesystem::create_symlink(player.Path() / "mine.png", Path() + "Data/linked.png");
    return "../../" + player.Path().filename().string() + "/mine.png";
  }

 private:
  ScratchFolder folder_{"images"};
  CharEncoding savedCharCode_ = GetCurrentCharCode();
  std::string savedDataFolder_ = DataFolder;
  std::string savedGameFolder_ = GameFolder;
  int savedLanguage_ = MessageLanguage;
};
