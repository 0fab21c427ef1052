// Makes a scratch folder the current folder while it lives, so that the
// error log ("Game_ErrorLog.txt", written to the current folder) starts empty
// and is the test's own; Entries() reads it back.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ScratchFolder.h"

class ErrorLogFolder {
 public:
  ErrorLogFolder() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder_.Path());
  }
  ~ErrorLogFolder() { std::filesystem::current_path(previous_); }
  ErrorLogFolder(const ErrorLogFolder&) = delete;
  ErrorLogFolder& operator=(const ErrorLogFolder&) = delete;

  // The logged entries, each without the CR CR LF that ends it.
  std::vector<std::string> Entries() const {
    std::ifstream file(folder_.Path() / "Game_ErrorLog.txt", std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    const std::string text = bytes.str();
    std::vector<std::string> entries;
    size_t start = 0;
    for (size_t end = text.find("\r\r\n"); end != std::string::npos;
         end = text.find("\r\r\n", start)) {
      entries.push_back(text.substr(start, end - start));
      start = end + 3;
    }
    return entries;
  }

 private:
  ScratchFolder folder_{"error_log"};
  std::filesystem::path previous_;
};
