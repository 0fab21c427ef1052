// What the program asks the system about itself: the default language, its
// own version resource, and the font files it registers for itself.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Files.h"
#include "platform/Locale.h"
#include "platform/VersionResource.h"
#include "platform/gdi/FontResources.h"
#include "platform/gdi/Fonts.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

using namespace platform;

// Sets the three locale variables for one test and puts them back after.
class LocaleVariables : public ScopedEnvironment {
 public:
  LocaleVariables(const char* all, const char* messages, const char* lang)
      : ScopedEnvironment{{"LC_ALL", all}, {"LC_MESSAGES", messages}, {"LANG", lang}} {}
};

std::string EnglishLanguageName() {
  char buffer[32] = {};
  const int length = GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, buffer, 32);
  return length > 0 ? std::string(buffer) : "<failed>";
}

TEST(StandInLocale, TheLanguageComesFromTheFirstSetLocaleVariable) {
  struct Case {
    const char* all;
    const char* messages;
    const char* lang;
    const char* expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, "ja_JP.UTF-8", "Japanese"},
      {nullptr, nullptr, "C", "English"},
      {nullptr, nullptr, nullptr, "English"},
      {"en_US.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8", "English"},
      {"", "ja_JP.UTF-8", "C", "Japanese"},
      {nullptr, "de_DE", "ja_JP", "English"},
  };
  for (const Case& entry : cases) {
    LocaleVariables set(entry.all, entry.messages, entry.lang);
    EXPECT_EQ(EnglishLanguageName(), entry.expected) << (entry.lang ? entry.lang : "(unset)");
  }
}

TEST(StandInLocale, SizesAndOtherQueries) {
  LocaleVariables set(nullptr, nullptr, "C");
  EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, nullptr, 0), 8);
  char shortBuffer[4] = {};
  EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, shortBuffer, 4), 0);
  char buffer[16] = {};
  EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, 0x2, buffer, 16), 0);
}

TEST(StandInVersionResource, OnlyTheProgramFileCarriesTheBuildsVersion) {
  char own[4096] = {};
  ASSERT_GT(GetModuleFileNameA(nullptr, own, sizeof(own)), 0u);
  DWORD handle = 7;
  const DWORD size = GetFileVersionInfoSizeA(own, &handle);
  ASSERT_EQ(size, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(handle, 0u);
  std::string block(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoA(own, 0, size, block.data()));
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(info->dwSignature, kFixedFileInfoSignature);
  const int major = static_cast<int>(info->dwFileVersionMS >> 16);
  const int minor = static_cast<int>(info->dwFileVersionMS & 0xFFFF);
  EXPECT_GE(major * 100 + minor / 10, 400) << "newer than the editors' data";
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo", &value, &length));

  EXPECT_EQ(GetFileVersionInfoSizeA("/bin/sh", &handle), 0u);
  EXPECT_FALSE(GetFileVersionInfoA("/bin/sh", 0, size, block.data()));
}

std::string DejaVuFile() {
  for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"}) {
    if (std::filesystem::exists(path)) return path;
  }
  return {};
}

bool ApplicationFontsHold(const std::string& path) {
  FcFontSet* fonts = FcConfigGetFonts(FontConfiguration(), FcSetApplication);
  if (fonts == nullptr) return false;
  for (int index = 0; index < fonts->nfont; ++index) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(fonts->fonts[index], FC_FILE, 0, &file) == FcResultMatch &&
        path == reinterpret_cast<const char*>(file)) {
      return true;
    }
  }
  return false;
}

TEST(StandInFontResources, APrivateFontStaysUntilEachRegistrationIsRemoved) {
  const std::string system = DejaVuFile();
  if (system.empty()) GTEST_SKIP() << "no DejaVu font installed";
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "ruraz-private-fonts";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(system, folder / "Game.ttf",
                             std::filesystem::copy_options::overwrite_existing);
  const std::string path = (folder / "Game.ttf").string();
  const std::u16string wide(path.begin(), path.end());

  EXPECT_EQ(AddFontResourceExW(wide.c_str(), FR_PRIVATE, nullptr), 1);
  EXPECT_EQ(AddFontResourceExW(wide.c_str(), FR_PRIVATE, nullptr), 1);
  EXPECT_TRUE(ApplicationFontsHold(path));
  EXPECT_FALSE(RemoveFontResourceExW(wide.c_str(), 0, nullptr)) << "other flags";
  EXPECT_TRUE(RemoveFontResourceExW(wide.c_str(), FR_PRIVATE, nullptr));
  EXPECT_TRUE(ApplicationFontsHold(path)) << "registered twice";
  EXPECT_TRUE(RemoveFontResourceExW(wide.c_str(), FR_PRIVATE, nullptr));
  EXPECT_FALSE(ApplicationFontsHold(path));
  EXPECT_FALSE(RemoveFontResourceExW(wide.c_str(), FR_PRIVATE, nullptr));
  // The narrow form takes a registration of the same file back.
  EXPECT_EQ(AddFontResourceExW(wide.c_str(), FR_PRIVATE, nullptr), 1);
  EXPECT_TRUE(RemoveFontResourceExA(path.c_str(), FR_PRIVATE, nullptr));
  EXPECT_FALSE(ApplicationFontsHold(path));
  EXPECT_FALSE(RemoveFontResourceExA(nullptr, FR_PRIVATE, nullptr));

  const std::u16string missing = u"/no/such/folder/font.ttf";
  EXPECT_EQ(AddFontResourceExW(missing.c_str(), FR_PRIVATE, nullptr), 0);
  std::filesystem::remove_all(folder);
}

}  // namespace
