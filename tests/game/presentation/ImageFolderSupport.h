// A data folder of small image files for the suites that load images by name:
// the library's file layer reads it with UTF-8 paths as the start-up
// configures it, the catalogue answers in Japanese, and the image cache starts
// empty. Everything is put back when it goes.
#pragma once

#include <cstdint>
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

 private:
  ScratchFolder folder_{"images"};
  CharEncoding savedCharCode_ = GetCurrentCharCode();
  std::string savedDataFolder_ = DataFolder;
  int savedLanguage_ = MessageLanguage;
};
