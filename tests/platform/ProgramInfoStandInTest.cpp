// What the program asks the system about itself: the default language, its
// own version resource, and the font files it registers for itself.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Files.h"
#include "platform/Locale.h"
#include "platform/Paths.h"
#include "platform/VersionResource.h"
#include "platform/gdi/FontResources.h"
#include "platform/gdi/Fonts.h"
#include "tests/support/PipeAsFile.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ScratchFolder.h"

namespace {

using namespace platform;

// Sets the three locale variables for one test and puts them back after.
class LocaleVariables : public ScopedEnvironment {
 public:
  // The cases below pass nullptr for a variable they treat as unset.
  LocaleVariables(const char* all, const char* messages, const char* lang)
      : ScopedEnvironment{{"LC_ALL", all}, {"LC_MESSAGES", messages}, {"LANG", lang}} {}
};

std::string EnglishLanguageName() {
  char buffer[32] = {};
  // A failed call returns 0, giving "<failed>", which matches no expected name, so the failure
  // shows in the message.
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
  // LC_ALL outranks LC_MESSAGES, which outranks LANG. An empty LC_ALL is passed over, so
  // LC_MESSAGES decides. C, no variable at all, and a first set variable naming another language
  // all answer English.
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
  // A null buffer of size 0 asks for the size needed: "English" is 7 characters plus the
  // terminator, which makes 8.
  EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, nullptr, 0), 8);
  char shortBuffer[4] = {};
  // Four bytes cannot hold the name, so the call gives 0.
  EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, shortBuffer, 4), 0);
  char buffer[16] = {};
  // A query type other than LOCALE_SENGLANGUAGE gives 0 here.
  EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, 0x2, buffer, 16), 0);
}

TEST(StandInVersionResource, OnlyTheProgramFileCarriesTheBuildsVersion) {
  char own[4096] = {};
  ASSERT_GT(GetModuleFileNameA(nullptr, own, sizeof(own)), 0u);
  // Starts at 7 to show that the call writes 0 back.
  DWORD handle = 7;
  const DWORD size = GetFileVersionInfoSizeA(own, &handle);
  // The block holds only the fixed info, with no string tables, which is why the StringFileInfo
  // query below fails.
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
  // Major times 100 plus a tenth of minor: for example, 4 and 10 give 401.
  EXPECT_GE(major * 100 + minor / 10, 400) << "newer than the editors' data";
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo", &value, &length));

  // Any file but the program itself has no version block.
  EXPECT_EQ(GetFileVersionInfoSizeA("/bin/sh", &handle), 0u);
  EXPECT_FALSE(GetFileVersionInfoA("/bin/sh", 0, size, block.data()));
}

std::string DejaVuFile() {
  for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"}) {
    // The first of the two that exists wins; when neither is present the empty result makes the
    // tests skip.
    if (std::filesystem::exists(path)) return path;
  }
  return {};
}

// The faces of the file that fontconfig holds as the program's own.
int ApplicationFacesOf(const std::string& path) {
  // FcSetApplication holds only the fonts the program added, apart from the system's set.
  FcFontSet* fonts = FcConfigGetFonts(FontConfiguration(), FcSetApplication);
  if (fonts == nullptr) return 0;
  int faces = 0;
  for (int index = 0; index < fonts->nfont; ++index) {
    FcChar8* file = nullptr;
    // A collection gives one pattern per face, so this counts faces; the path must match the
    // registered string exactly.
    if (FcPatternGetString(fonts->fonts[index], FC_FILE, 0, &file) == FcResultMatch &&
        path == reinterpret_cast<const char*>(file)) {
      ++faces;
    }
  }
  return faces;
}

bool ApplicationFontsHold(const std::string& path) { return ApplicationFacesOf(path) > 0; }

TEST(StandInFontResources, APrivateFontStaysUntilEachRegistrationIsRemoved) {
  const std::string system = DejaVuFile();
  if (system.empty()) GTEST_SKIP() << "no DejaVu font installed";
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "ruraz-private-fonts";
  std::filesystem::create_directories(folder);
  // A copy in a temporary folder keeps the registered file separate from the system font of the
  // same content.
  std::filesystem::copy_file(system, folder / "Game.ttf",
                             std::filesystem::copy_options::overwrite_existing);
  const std::string path = (folder / "Game.ttf").string();
  const std::u16string wide(path.begin(), path.end());

  EXPECT_EQ(AddFontResourceExW(wide.c_str(), FR_PRIVATE, nullptr), 1);
  // The second registration of the same file is also counted, so two removals are needed below.
  EXPECT_EQ(AddFontResourceExW(wide.c_str(), FR_PRIVATE, nullptr), 1);
  EXPECT_TRUE(ApplicationFontsHold(path));
  // Removal must give the same flags as the registration; 0 does not match FR_PRIVATE.
  EXPECT_FALSE(RemoveFontResourceExW(wide.c_str(), 0, nullptr)) << "other flags";
  EXPECT_TRUE(RemoveFontResourceExW(wide.c_str(), FR_PRIVATE, nullptr));
  EXPECT_TRUE(ApplicationFontsHold(path)) << "registered twice";
  EXPECT_TRUE(RemoveFontResourceExW(wide.c_str(), FR_PRIVATE, nullptr));
  EXPECT_FALSE(ApplicationFontsHold(path));
  // Both registrations are gone, so one more removal fails.
  EXPECT_FALSE(RemoveFontResourceExW(wide.c_str(), FR_PRIVATE, nullptr));
  // The narrow form takes a registration of the same file back.
  EXPECT_EQ(AddFontResourceExW(wide.c_str(), FR_PRIVATE, nullptr), 1);
  EXPECT_TRUE(RemoveFontResourceExA(path.c_str(), FR_PRIVATE, nullptr));
  EXPECT_FALSE(ApplicationFontsHold(path));
  EXPECT_FALSE(RemoveFontResourceExA(nullptr, FR_PRIVATE, nullptr));

  const std::u16string missing = u"/no/such/folder/font.ttf";
  // A file that cannot be opened adds no fonts.
  EXPECT_EQ(AddFontResourceExW(missing.c_str(), FR_PRIVATE, nullptr), 0);
  std::filesystem::remove_all(folder);
}

// Reads `size` bytes at `at` as one big-endian number: bytes 0x01 0x02 give 258.
uint32_t Be(const std::vector<uint8_t>& bytes, size_t at, int size) {
  uint32_t value = 0;
  for (int i = 0; i < size; ++i) value = value << 8 | bytes[at + i];
  return value;
}

// Appends the low `size` bytes of value, most significant first; a value of 0 with size 6 appends
// six zero bytes.
void PutBe(std::vector<uint8_t>& bytes, uint32_t value, int size) {
  for (int i = size - 1; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The tables of an sfnt font file by tag.
using SfntTables = std::map<std::string, std::vector<uint8_t>>;

// The table count sits at byte 4; each 16-byte record starting at byte 12 holds the tag, then the
// table's offset at +8 and its length at +12.
SfntTables TablesOf(const std::vector<uint8_t>& font) {
  SfntTables tables;
  for (uint32_t i = 0; i < Be(font, 4, 2); ++i) {
    const size_t record = 12 + 16 * i;
    const auto data = font.begin() + Be(font, record + 8, 4);
    tables[std::string(font.begin() + record, font.begin() + record + 4)] =
        std::vector<uint8_t>(data, data + Be(font, record + 12, 4));
  }
  return tables;
}

// An sfnt font of the tables, for a file that holds it from byte `at` on.
std::vector<uint8_t> SfntOf(const SfntTables& tables, uint32_t at) {
  // The TrueType sfnt version, then the table count, then six zero bytes for the header's search
  // fields.
  std::vector<uint8_t> font{0, 1, 0, 0};
  PutBe(font, static_cast<uint32_t>(tables.size()), 2);
  PutBe(font, 0, 6);
  // Tables follow the header and records. With at = 0 and two tables, the first starts at 12 + 32
  // = 44, and a 5-byte table moves the next one to 52.
  uint32_t offset = at + 12 + 16 * static_cast<uint32_t>(tables.size());
  for (const auto& [tag, data] : tables) {
    font.insert(font.end(), tag.begin(), tag.end());
    // The checksum is left as zero.
    PutBe(font, 0, 4);
    PutBe(font, offset, 4);
    PutBe(font, static_cast<uint32_t>(data.size()), 4);
    offset += (static_cast<uint32_t>(data.size()) + 3) & ~3u;
  }
  for (const auto& entry : tables) {
    font.insert(font.end(), entry.second.begin(), entry.second.end());
    // Pads each table to four bytes, the same rounding as above. Both loops walk the map in the
    // same order, so each recorded offset finds its table.
    font.resize((font.size() + 3) & ~size_t{3});
  }
  return font;
}

// A font collection whose every entry is the one face of the tables.
std::vector<uint8_t> CollectionOf(const SfntTables& tables, uint32_t faces) {
  // The collection tag and version, followed by the face count.
  std::vector<uint8_t> file{'t', 't', 'c', 'f', 0, 1, 0, 0};
  PutBe(file, faces, 4);
  const uint32_t header = 12 + 4 * faces;
  // Every face offset points at the same place: the one sfnt right after this offset table, at
  // byte 12 + 4 × faces.
  for (uint32_t i = 0; i < faces; ++i) PutBe(file, header, 4);
  // Passing the header as `at` makes the table offsets count from the start of the collection
  // file.
  const std::vector<uint8_t> face = SfntOf(tables, header);
  file.insert(file.end(), face.begin(), face.end());
  // FreeType takes a collection of fewer than 32 bytes a face for damage.
  file.resize(std::max<size_t>(file.size(), 32 * size_t{faces}));
  return file;
}

// The face made a variable font of one weight axis with that many named
// instances; its glyphs do not vary.
std::vector<uint8_t> VariableFontOf(SfntTables tables, uint16_t instances) {
  // The tables are taken by value, so adding fvar and gvar leaves the caller's set unchanged.
  std::vector<uint8_t>& axes = tables["fvar"];
  for (const uint32_t value : {0x10000u, 16u << 16 | 2u, 1u << 16 | 20u}) PutBe(axes, value, 4);
  // The instance count goes in at byte 12 of the table, right after the three 32-bit words.
  PutBe(axes, instances, 2);
  PutBe(axes, 8, 2);
  axes.insert(axes.end(), {'w', 'g', 'h', 't'});
  for (const uint32_t value : {100u << 16, 400u << 16, 900u << 16, 256u}) PutBe(axes, value, 4);
  for (uint32_t i = 0; i < instances; ++i) {
    PutBe(axes, 2u << 16, 4);
    // Each instance is 8 bytes; i % 800 keeps the second word's high half between 100 and 899.
    PutBe(axes, (100 + i % 800) << 16, 4);
  }
  // The glyph count is read from byte 4 of maxp.
  const uint32_t glyphs = Be(tables.at("maxp"), 4, 2);
  // A 20-byte header plus a 2-byte offset for each glyph and one more: 10 glyphs give 42.
  const uint32_t dataAt = 20 + 2 * (glyphs + 1);
  std::vector<uint8_t>& variations = tables["gvar"];
  for (const uint32_t value : {1u << 16, 1u << 16, dataAt, glyphs << 16, dataAt}) PutBe(variations, value, 4);
  // Zero fill makes all the glyph offsets equal.
  variations.resize(dataAt, 0);
  return SfntOf(tables, 0);
}

TEST(StandInFontResources, AFileOfMoreFacesThanAreLookedAtIsNeverHandedToFontconfig) {
  const std::string system = DejaVuFile();
  if (system.empty()) GTEST_SKIP() << "no DejaVu font installed";
  std::ifstream in(system, std::ios::binary);
  const SfntTables tables = TablesOf(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
  ScratchFolder folder("font_faces");
  const uint32_t most = static_cast<uint32_t>(kMostFacesOfFontFile);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    // -1 marks a file that must be held but whose face count is not compared.
    int faces;  // held by fontconfig; 0 when refused
  };
  // fontconfig reads each face of a collection of 65,535 for minutes.
  const Case cases[] = {
      {"Two.ttc", CollectionOf(tables, 2), 2},
      {"Most.ttc", CollectionOf(tables, most), static_cast<int>(most)},
      {"OneTooMany.ttc", CollectionOf(tables, most + 1), 0},
      {"Largest.ttc", CollectionOf(tables, 65535), 0},
      {"FewInstances.ttf", VariableFontOf(tables, 2), -1},
      {"ManyInstances.ttf", VariableFontOf(tables, static_cast<uint16_t>(most + 1)), 0},
  };
  for (const Case& entry : cases) {
    const std::string path = folder.Write(entry.name, entry.file).string();
    const std::u16string wide = Utf8ToUtf16(path);
    // A held file reports 1 from the add; a refused one reports 0.
    EXPECT_EQ(AddFontResourceExW(wide.c_str(), FR_PRIVATE, nullptr), entry.faces != 0 ? 1 : 0) << entry.name;
    EXPECT_EQ(ApplicationFontsHold(path), entry.faces != 0) << entry.name;
    if (entry.faces > 0) {
      EXPECT_EQ(ApplicationFacesOf(path), entry.faces) << entry.name;
    }
    // Removing each held file keeps later cases and tests free of it.
    if (entry.faces != 0) {
      EXPECT_TRUE(RemoveFontResourceExW(wide.c_str(), FR_PRIVATE, nullptr)) << entry.name;
    }
  }
}

TEST(StandInFontResources, APipeNamedAsAFontIsNoFontAndRegistersAtOnce) {
  ScratchFolder folder("font_pipe");
  const std::string path = (folder.Path() / "Pipe.ttf").string();
  PipeAsFile pipe(path);
  const std::u16string wide = Utf8ToUtf16(path);
  // The add runs inside ReturnsAtOnce, which must report true, and it must give 0.
  EXPECT_TRUE(pipe.ReturnsAtOnce([&] { EXPECT_EQ(AddFontResourceExW(wide.c_str(), FR_PRIVATE, nullptr), 0); }));
  EXPECT_FALSE(ApplicationFontsHold(path));
}

}  // namespace
