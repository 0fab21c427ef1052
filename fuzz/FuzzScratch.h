// Files of fuzz targets whose readers take paths: a scratch folder of the
// process, removed with it, the input written to a file and a file read back.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

inline const std::string& FuzzScratchFolder(const char* name) {
  static const struct Scratch {
    std::string path;
    explicit Scratch(const char* prefix)
        : path((std::filesystem::temp_directory_path() / (std::string(prefix) + "-" + std::to_string(::getpid())))
                   .string()) {
      std::filesystem::create_directories(path);
    }
    ~Scratch() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } scratch(name);
  return scratch.path;
}

inline void WriteFuzzFile(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// The file's bytes; none when it cannot be opened, so a file that is gone is
// told from one left empty.
inline std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
