#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/e2e/GameRun.h"

namespace {

namespace fs = std::filesystem;
using namespace demo_replay;

void WritePng(const fs::path& path, const Picture& picture) {
  std::vector<uint32_t> bgra(picture.size());
  for (size_t i = 0; i < picture.size(); ++i) bgra[i] = picture[i] | 0xFF000000u;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kScreenWidth;
  image.height = kScreenHeight;
  image.format = PNG_FORMAT_BGRA;
  png_image_write_to_file(&image, path.c_str(), 0, bgra.data(), 0, nullptr);
}

TEST(DemoReplay, Explore) {
  const fs::path folder = fs::temp_directory_path() / ("ruraz-e2e-" + std::to_string(getpid()));
  GameRunResult run = RunReplayDemo(folder, "");
  EXPECT_EQ(run.failure, "");
  EXPECT_EQ(run.exitStatus, 0);
  if (const char* dump = std::getenv("E2E_DUMP")) {
    for (const auto& [name, picture] : run.pictures) WritePng(fs::path(dump) / (name + ".png"), picture);
    for (const auto& [name, size] : run.audioBytes) std::printf("%s %ju\n", name.c_str(), size);
  }
}

}  // namespace
